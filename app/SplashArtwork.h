// SPDX-License-Identifier: MIT
// The splash window's pictures as drawn by Artwork.cpp at build time: shown without drawing them.
#pragma once

#include <QPixmap>

namespace artwork {

QPixmap SplashBackground(); // 490 x 282; the window shows it unscaled and cuts it
QPixmap SplashPicture();    // Image1, 128 x 128

} // namespace artwork
