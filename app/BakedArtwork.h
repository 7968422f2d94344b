// SPDX-License-Identifier: MIT
// What start-up shows, as Artwork.cpp drew it at build time: shown without drawing it again.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace artwork {

QPixmap SplashBackground(); // 490 x 282; the window shows it unscaled and cuts it
QPixmap SplashPicture();    // Image1, 128 x 128
QIcon WindowIcon();         // 16, 32 and 48 pixels

} // namespace artwork
