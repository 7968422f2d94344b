// SPDX-License-Identifier: MIT
// Glyphgrab's own artwork, drawn in code so the program needs no image plugin and the sources stay
// readable in the repository. What start-up shows (the splash window's pictures, the window icon) is
// drawn once at build time and its pixels compiled in (BakeArtwork.cpp, BakedArtwork.h): drawn at
// start-up, it delayed the splash window's first paint.
#pragma once

#include <QImage>
#include <QPixmap>

namespace artwork {

QImage DrawSplashBackground();   // 490 x 282, RGB32; the window shows it unscaled and cuts it
QImage DrawSplashPicture();      // Image1, 128 x 128, premultiplied ARGB32
QImage MainBackground();         // 515 x 217, 24-bit
QImage DrawWindowIcon(int size); // 16, 32 or 48 pixels, premultiplied ARGB32

// 32 x 32 pictures of the picture buttons.
QPixmap HomeIcon();
QPixmap SignUpIcon();
QPixmap AboutIcon();

} // namespace artwork
