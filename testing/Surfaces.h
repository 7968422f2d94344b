// SPDX-License-Identifier: MIT
// Surfaces for tests and benchmarks, made through the layer's own helper.
#pragma once

#include "raster/raster.h"

#include <cstdint>
#include <stdexcept>

namespace testing_support {

// A surface compatible with reference (the screen for a null one) holding a new bitmap of bits per
// pixel, 1 for monochrome. Throws when the layer refuses, so no test works on a half-made surface.
inline raster::OwnedSurface MakeSurface(raster::HDC reference, int width, int height, int bits) {
    raster::OwnedSurface s =
        bits == 1 ? raster::MakeMonoSurface(reference, width, height)
                  : raster::MakeDibSurface(
                        reference, raster::DibHeader(width, height, static_cast<std::uint16_t>(bits)));
    if (!s)
        throw std::runtime_error("cannot make a test surface");
    return s;
}

inline void Fill(raster::HDC dc, int left, int top, int right, int bottom, raster::COLORREF color) {
    raster::RECT rect;
    raster::SetRect(rect, left, top, right, bottom);
    raster::UniqueBrush brush(raster::CreateSolidBrush(color));
    if (!raster::FillRect(dc, rect, brush.get()))
        throw std::runtime_error("cannot fill a test surface");
}

} // namespace testing_support
