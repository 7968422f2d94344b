// SPDX-License-Identifier: MIT
// The desktop's icon theme, through Qt's own lookup: which of a chain of names the theme has, each
// icon drawn at a size, and the theme's own bitmap of that size exactly as stored where Qt's drawing
// would round it. Outside a full desktop Qt is given no theme; then one is chosen where the desktops
// keep theirs.
#pragma once

#include "raster/ArgbImage.h"

#include <QHash>
#include <QImage>
#include <QMimeType>
#include <QMultiHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>

namespace desktop {

// The icons folders of the XDG data folders, the user's first.
QStringList XdgIconFolders();

class IconTheme {
public:
    enum class Choice { Keep, MayChoose };
    // Qt's pixmaps premultiply, which rounds the colour of faint pixels; the theme's file has them
    // exactly. Browse has always shown them rounded, and its icons stay as they were.
    enum class Pixels { AsDrawn, AsStored };

    // The first of names the theme has. When none is there and the choice allows, a theme of our
    // own is chosen first.
    QString FirstOf(const QStringList& names, Choice choice);
    // The icon of a type: its own icon name, its generic one, then the generic file and text icons.
    QString IconFor(const QMimeType& type);
    // The icon at size x size: the theme's bitmap of that size, else its scalable picture drawn at
    // it, else the nearest larger bitmap scaled down.
    std::optional<raster::ArgbImage> Render(const std::string& iconName, int size, Pixels pixels);

private:
    QImage OwnBitmap(const QString& name, int size, const QImage& chosen);
    // The theme's folders of fixed-size bitmaps, by size, read from its index.theme once.
    const QMultiHash<int, QString>& FixedFolders(const QString& theme, const QStringList& searchPaths);
    QStringList ThemeChain(const QStringList& searchPaths);

    bool ownThemeSet_ = false;
    QHash<QString, QMultiHash<int, QString>> fixedFolders_;
    QHash<QString, QStringList> inherits_;
};

} // namespace desktop
