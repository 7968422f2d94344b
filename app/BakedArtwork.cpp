// SPDX-License-Identifier: MIT
#include "app/BakedArtwork.h"

#include <QImage>

#include <cstdint>

namespace artwork {

namespace baked {
// In the source that bake_artwork writes.
extern const std::uint32_t kSplashBackground[];
extern const std::uint32_t kSplashPicture[];
extern const std::uint32_t kWindowIcon16[];
extern const std::uint32_t kWindowIcon32[];
extern const std::uint32_t kWindowIcon48[];
} // namespace baked

// Wrapped where the program's image holds them, not drawn: in the screen's usual format, not copied either.
QPixmap BakedPixmap(const std::uint32_t* pixels, int width, int height, QImage::Format format) {
    return QPixmap::fromImage(QImage(reinterpret_cast<const uchar*>(pixels), width, height,
                                     width * static_cast<int>(sizeof(std::uint32_t)), format));
}

QPixmap SplashBackground() {
    return BakedPixmap(baked::kSplashBackground, 490, 282, QImage::Format_RGB32);
}

QPixmap SplashPicture() {
    return BakedPixmap(baked::kSplashPicture, 128, 128, QImage::Format_ARGB32_Premultiplied);
}

QIcon WindowIcon() {
    QIcon icon;
    icon.addPixmap(BakedPixmap(baked::kWindowIcon16, 16, 16, QImage::Format_ARGB32_Premultiplied));
    icon.addPixmap(BakedPixmap(baked::kWindowIcon32, 32, 32, QImage::Format_ARGB32_Premultiplied));
    icon.addPixmap(BakedPixmap(baked::kWindowIcon48, 48, 48, QImage::Format_ARGB32_Premultiplied));
    return icon;
}

} // namespace artwork
