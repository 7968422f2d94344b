// SPDX-License-Identifier: MIT
// The desktop's icon for a file: its type from the shared MIME database, its icon from the icon
// theme, as a file manager shows them.
#pragma once

#include "desktop/Shell.h"

#include <QHash>
#include <QImage>
#include <QMimeDatabase>
#include <QMimeType>
#include <QMultiHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>

namespace desktop {

class QtFileIconSource final : public FileIconSource {
public:
    std::optional<FileType> TypeOf(const std::string& path) override;
    std::optional<raster::ArgbImage> Render(const std::string& iconName, int size) override;
    std::optional<raster::ArgbImage> RenderAsStored(const std::string& iconName, int size) override;
    // A launcher's Icon, a program's first icon group, an icon file's own picture.
    std::optional<raster::ArgbImage> RenderOwnIcon(const std::string& path, const std::string& key,
                                                   int size) override;

    // The file's type without touching anything that could block: special files are never opened
    // and at most 16 KiB of a regular file is read. Invalid when the path cannot be looked at.
    static QMimeType MimeTypeOf(const QMimeDatabase& db, const std::string& path);

private:
    // Qt's pixmaps premultiply, which rounds the colour of faint pixels; the theme's file has them
    // exactly. Browse has always shown them rounded, and its icons stay as they were.
    enum class Pixels { AsDrawn, AsStored };

    std::optional<raster::ArgbImage> RenderWith(const std::string& iconName, int size, Pixels pixels);
    QString ThemeIconFor(const QMimeType& type);
    // The theme's own bitmap of size x size, as stored, when it is the picture Qt chose.
    QImage OwnBitmap(const QString& name, int size, const QImage& chosen);
    // The theme's folders of fixed-size bitmaps, by size, read from its index.theme once.
    const QMultiHash<int, QString>& FixedFolders(const QString& theme, const QStringList& searchPaths);
    QStringList ThemeChain(const QStringList& searchPaths);
    // The first of names the theme has. When none is there and mayChooseTheme, a theme of our own
    // is chosen first, as outside a full desktop Qt has none.
    QString FirstInTheme(const QStringList& names, bool mayChooseTheme);
    std::optional<raster::ArgbImage> LauncherIcon(const std::string& value, int size);

    QMimeDatabase db_;
    bool ownThemeSet_ = false;
    QHash<QString, QMultiHash<int, QString>> fixedFolders_;
    QHash<QString, QStringList> inherits_;
};

} // namespace desktop
