// SPDX-License-Identifier: MIT
#include "cli/SizedIcon.h"

#include "raster/qt/QtPictures.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace cli {

namespace {

// Shares the pixels; the image must not outlive them.
QImage View(const raster::ArgbImage& image) {
    return QImage(reinterpret_cast<const uchar*>(image.pixels.data()), image.width, image.height,
                  image.width * 4, QImage::Format_ARGB32);
}

formats::ModernIconEntry Entry(const raster::ArgbImage& image, int size) {
    formats::ModernIconEntry entry;
    entry.size = size;
    raster::ArgbImage square = Squared(image, size);
    if (size == formats::kModernIconMaxSize)
        entry.png = EncodePng(square);
    else
        entry.argb = std::move(square.pixels);
    return entry;
}

} // namespace

std::vector<formats::ModernIconEntry> SizedIcon(const SizeDrawer& draw, std::span<const int> sizes) {
    std::vector<formats::ModernIconEntry> entries;
    for (const int size : sizes)
        entries.push_back(Entry(draw(size), size));
    return entries;
}

raster::ArgbImage DrawFileIconAt(desktop::Shell& shell, const std::string& path, int size) {
    std::optional<raster::ArgbImage> icon = shell.FileIconAt(path, size);
    if (icon)
        return std::move(*icon);
    // The shell answers "no icon" for a file that is not there; say why instead.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        throw std::runtime_error(std::strerror(errno));
    throw std::runtime_error("no icon found");
}

raster::ArgbImage Squared(const raster::ArgbImage& image, int size) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
        throw std::runtime_error("the picture is empty");
    if (image.width == size && image.height == size)
        return image;
    raster::ArgbImage fitted = image;
    if (image.width > size || image.height > size) {
        // Premultiplied, so transparent pixels lend no colour to the edges they are averaged into.
        fitted = raster::ToArgbImage(View(image)
                                         .convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                         .scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    raster::ArgbImage square;
    square.width = size;
    square.height = size;
    square.pixels.assign(static_cast<std::size_t>(size) * static_cast<std::size_t>(size), 0);
    const int left = (size - fitted.width) / 2;
    const int top = (size - fitted.height) / 2;
    for (int y = 0; y < fitted.height; ++y) {
        const auto from = fitted.pixels.begin() + static_cast<std::ptrdiff_t>(y) * fitted.width;
        std::copy(from, from + fitted.width,
                  square.pixels.begin() + static_cast<std::ptrdiff_t>(top + y) * size + left);
    }
    return square;
}

std::vector<std::uint8_t> EncodePng(const raster::ArgbImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !View(image).save(&buffer, "PNG"))
        throw std::runtime_error("cannot encode the 256-pixel image as PNG");
    return {bytes.begin(), bytes.end()};
}

} // namespace cli
