// SPDX-License-Identifier: MIT
#include "raster/qt/QtPictures.h"

#include <cstring>

namespace raster {

ArgbImage ToArgbImage(QImage image) {
    ArgbImage out;
    if (image.isNull())
        return out;
    image.convertTo(QImage::Format_ARGB32);
    out.width = image.width();
    out.height = image.height();
    const auto width = static_cast<std::size_t>(out.width);
    out.pixels.resize(width * static_cast<std::size_t>(out.height));
    for (int y = 0; y < out.height; ++y)
        std::memcpy(&out.pixels[static_cast<std::size_t>(y) * width], image.constScanLine(y),
                    width * sizeof(std::uint32_t));
    return out;
}

} // namespace raster
