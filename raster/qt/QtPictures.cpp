// SPDX-License-Identifier: MIT
#include "raster/qt/QtPictures.h"

#include <QBuffer>
#include <QByteArray>

#include <algorithm>
#include <cstring>

namespace raster {

ArgbImage ToArgbImage(QImage image) {
    ArgbImage out;
    if (image.isNull())
        return out;
    // Format_ARGB32 is straight alpha held as 0xAARRGGBB words in host order, which is the layout
    // ArgbImage stores.
    image.convertTo(QImage::Format_ARGB32);
    out.width = image.width();
    out.height = image.height();
    const auto width = static_cast<std::size_t>(out.width);
    out.pixels.resize(width * static_cast<std::size_t>(out.height));
    // Copying one scan line at a time keeps the copy independent of Qt's bytesPerLine.
    for (int y = 0; y < out.height; ++y)
        std::memcpy(&out.pixels[static_cast<std::size_t>(y) * width], image.constScanLine(y),
                    width * sizeof(std::uint32_t));
    return out;
}

QImage View(const ArgbImage& image) {
    // The line length width * 4 matches ArgbImage's unpadded rows.
    return QImage(reinterpret_cast<const uchar*>(image.pixels.data()), image.width, image.height,
                  static_cast<qsizetype>(image.width) * 4, QImage::Format_ARGB32);
}

QSize WithinBox(QSize size, int box) {
    QSize fitted = size.scaled(box, box, Qt::KeepAspectRatio);
    // A side that rounds to 0 is raised to 1: 1000 x 1 fitted into 16 gives 16 x 1.
    return {std::max(fitted.width(), 1), std::max(fitted.height(), 1)};
}

QImage FitPremultiplied(QImage image, QSize size) {
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    // The null check comes after the conversion, so a failed conversion is returned as the null
    // image.
    if (image.isNull() || image.size() == size)
        return image;
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

std::optional<QImage> DecodePng(std::span<const std::uint8_t> png, QSize declared) {
    QImage image;
    // The "PNG" argument restricts Qt to its PNG decoder.
    if (!image.loadFromData(png.data(), static_cast<int>(png.size()), "PNG") || image.size() != declared)
        return std::nullopt;
    return image;
}

std::vector<std::uint8_t> EncodePng(const ArgbImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // WellFormed is tested before View wraps the pixels; any failure returns an empty vector.
    if (!image.WellFormed() || !buffer.open(QIODevice::WriteOnly) || !View(image).save(&buffer, "PNG"))
        return {};
    return {bytes.begin(), bytes.end()};
}

} // namespace raster
