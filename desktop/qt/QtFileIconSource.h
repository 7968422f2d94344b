// SPDX-License-Identifier: MIT
// The desktop's icon for a file: its type from the shared MIME database, its icon from the icon
// theme, as a file manager shows them.
#pragma once

#include "desktop/Shell.h"

#include <QMimeDatabase>
#include <QMimeType>
#include <QString>

#include <optional>
#include <string>

namespace desktop {

class QtFileIconSource final : public FileIconSource {
public:
    std::optional<FileType> TypeOf(const std::string& path) override;
    std::optional<ArgbImage> Render(const std::string& iconName, int size) override;
    // A launcher's Icon, a program's first icon group, an icon file's own picture.
    std::optional<ArgbImage> RenderOwnIcon(const std::string& path, const std::string& key,
                                           int size) override;

    // The file's type without touching anything that could block: special files are never opened
    // and at most 16 KiB of a regular file is read. Invalid when the path cannot be looked at.
    static QMimeType MimeTypeOf(const QMimeDatabase& db, const std::string& path);

private:
    QString ThemeIconFor(const QMimeType& type);
    // The first of names the theme has. When none is there and mayChooseTheme, a theme of our own
    // is chosen first, as outside a full desktop Qt has none.
    QString FirstInTheme(const QStringList& names, bool mayChooseTheme);
    std::optional<ArgbImage> LauncherIcon(const std::string& value, int size);

    QMimeDatabase db_;
    bool ownThemeSet_ = false;
};

} // namespace desktop
