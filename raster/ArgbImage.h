// SPDX-License-Identifier: MIT
#pragma once

#include "raster/raster.h"

#include <cstdint>
#include <vector>

namespace raster {

// Straight (not premultiplied) 0xAARRGGBB pixels, top row first: the form icons and loaded pictures
// take on their way from the desktop to a raster surface.
struct ArgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
    // Sides above 0 and one pixel for each place.
    bool WellFormed() const {
        return width > 0 && height > 0 &&
               pixels.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    }
};

// Draws the image with its top-left at (x, y) through its alpha: alpha 0 leaves the surface as it
// was, 255 replaces, anything between blends. Clipped to the surface. False for a bad surface or an
// image whose pixels do not match its size.
bool DrawThroughAlpha(HDC dc, int x, int y, const ArgbImage& image);

} // namespace raster
