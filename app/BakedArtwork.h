// SPDX-License-Identifier: MIT
// What start-up shows, as Artwork.cpp drew it at build time: shown without drawing it again.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <cstdint>

namespace artwork {

QPixmap SplashBackground(); // 490 x 282; the window shows it unscaled and cuts it
QPixmap SplashPicture();    // Image1, 128 x 128
QIcon WindowIcon();         // 16, 32 and 48 pixels

// Pixels baked into the program, wrapped where they are rather than copied.
QPixmap BakedPixmap(const std::uint32_t* pixels, int width, int height, QImage::Format format);

} // namespace artwork
