// SPDX-License-Identifier: MIT
#include "cli/SizedIcon.h"

#include "raster/qt/QtPictures.h"

#include <algorithm>
#include <stdexcept>

namespace cli {

namespace {

// Squares the image to size first, so every entry holds exactly size x size pixels; only the
// format's largest size, when large is Large256::Png, is stored as PNG bytes, and every other
// entry carries the squared pixels themselves.
formats::ModernIconEntry Entry(const raster::ArgbImage& image, int size, Large256 large) {
    formats::ModernIconEntry entry;
    entry.size = size;
    raster::ArgbImage square = Squared(image, size);
    if (size == formats::kModernIconMaxSize && large == Large256::Png) {
        entry.png = raster::EncodePng(square);
        // An empty result is the only failed-encoding case checked here, and it ends the whole
        // icon rather than falling back to the bitmap form.
        if (entry.png.empty())
            throw std::runtime_error("cannot encode the 256-pixel image as PNG");
    } else {
        // The squared image is a local, so its pixel buffer is moved into the entry instead of
        // copied.
        entry.argb = std::move(square.pixels);
    }
    return entry;
}

} // namespace

std::vector<formats::ModernIconEntry> SizedIcon(const std::vector<raster::ArgbImage>& images,
                                                std::span<const int> sizes, Large256 large) {
    // Images and sizes are paired by index; a count mismatch is a caller's mistake, caught before
    // any image is squared.
    if (images.size() != sizes.size())
        throw std::logic_error("one image for each size");
    std::vector<formats::ModernIconEntry> entries;
    // Entries keep the order of sizes; an exception from any one of them discards the entries
    // already made.
    for (std::size_t i = 0; i < sizes.size(); ++i)
        entries.push_back(Entry(images[i], sizes[i], large));
    return entries;
}

std::vector<raster::ArgbImage> DrawFileIconsAt(desktop::Shell& shell, const std::string& path,
                                               std::span<const int> sizes) {
    desktop::IconOr<std::vector<raster::ArgbImage>> icons = shell.FileIconsAt(path, sizes);
    if (!icons)
        throw std::runtime_error(icons.error().Text());
    return std::move(*icons);
}

// Larger images are scaled down into the size x size box; smaller ones keep their own pixels and
// are only centred, never enlarged.
raster::ArgbImage Squared(const raster::ArgbImage& image, int size) {
    if (!image.WellFormed())
        throw std::runtime_error("the picture is empty");
    // Already square at the size: returned as a copy with no scaling and no padding.
    if (image.width == size && image.height == size)
        return image;
    raster::ArgbImage fitted = image;
    // Either side over size is enough to scale: a 20 x 40 picture at 32 is scaled, a 20 x 10 one
    // is not.
    if (image.width > size || image.height > size) {
        const QImage view = raster::View(image);
        fitted = raster::ToArgbImage(raster::FitPremultiplied(view, raster::WithinBox(view.size(), size)));
    }
    raster::ArgbImage square;
    square.width = size;
    square.height = size;
    // Zero is a fully transparent pixel, so whatever the fitted image does not cover stays clear.
    square.pixels.assign(static_cast<std::size_t>(size) * static_cast<std::size_t>(size), 0);
    // Integer halves put an odd pixel of slack on the right and bottom: 15 x 15 at 32 starts at 8,
    // 8 and leaves 9 columns after it; 20 x 10 at 32 starts at column 6, row 11.
    const int left = (size - fitted.width) / 2;
    const int top = (size - fitted.height) / 2;
    for (int y = 0; y < fitted.height; ++y) {
        // Rows are copied one at a time because a fitted row is fitted.width pixels long while a
        // square row is size pixels long.
        const auto from = fitted.pixels.begin() + static_cast<std::ptrdiff_t>(y) * fitted.width;
        std::copy(from, from + fitted.width,
                  square.pixels.begin() + static_cast<std::ptrdiff_t>(top + y) * size + left);
    }
    return square;
}

} // namespace cli
