// SPDX-License-Identifier: MIT
#include "app/SplashArtwork.h"

#include <QImage>

#include <cstdint>

namespace artwork {

namespace baked {
// In the source that bake_artwork writes.
extern const std::uint32_t kSplashBackground[];
extern const std::uint32_t kSplashPicture[];
} // namespace baked

namespace {

// Wrapped where the program's image holds them, not drawn: in the screen's usual format, not copied either.
QPixmap Baked(const std::uint32_t* pixels, int width, int height, QImage::Format format) {
    return QPixmap::fromImage(QImage(reinterpret_cast<const uchar*>(pixels), width, height,
                                     width * static_cast<int>(sizeof(std::uint32_t)), format));
}

} // namespace

QPixmap SplashBackground() {
    return Baked(baked::kSplashBackground, 490, 282, QImage::Format_RGB32);
}

QPixmap SplashPicture() {
    return Baked(baked::kSplashPicture, 128, 128, QImage::Format_ARGB32_Premultiplied);
}

} // namespace artwork
