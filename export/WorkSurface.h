// SPDX-License-Identifier: MIT
// A memory surface and its bitmap, made for one routine; the surface is released first.
#pragma once

#include "raster/raster.h"

namespace glyphgrab::detail {

struct WorkSurface {
    raster::UniqueBitmap bitmap;
    raster::UniqueDC dc;
    bool selected = false; // whether the surface took the bitmap
};

// A 24-bit DIB surface compatible with reference.
inline WorkSurface MakeColourSurface(raster::HDC reference, int width, int height) {
    WorkSurface surface;
    surface.dc.reset(raster::CreateCompatibleDC(reference));
    surface.bitmap.reset(raster::CreateDIBSection(surface.dc.get(), raster::DibHeader(width, height, 24),
                                                  raster::DIB_RGB_COLORS));
    surface.selected = surface.dc && surface.bitmap &&
                       static_cast<bool>(raster::SelectObject(surface.dc.get(), surface.bitmap.get()));
    return surface;
}

// A monochrome surface compatible with reference (the screen for a null one).
inline WorkSurface MakeMonoSurface(raster::HDC reference, int width, int height) {
    WorkSurface surface;
    surface.dc.reset(raster::CreateCompatibleDC(reference));
    surface.bitmap.reset(raster::CreateBitmap(width, height, 1, 1, nullptr));
    surface.selected = surface.dc && surface.bitmap &&
                       static_cast<bool>(raster::SelectObject(surface.dc.get(), surface.bitmap.get()));
    return surface;
}

} // namespace glyphgrab::detail
