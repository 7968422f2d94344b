// SPDX-License-Identifier: MIT
// The save's first step for the benchmarks: the 32 x 32 preview copied into a 16-bit (5-5-5)
// capture surface, as the Save command does before it writes.
#pragma once

#include "desktop/KeyColor.h"
#include "raster/raster.h"
#include "testing/Surfaces.h"

namespace bench {

inline constexpr int kIconSize = 32;

using Surface = raster::OwnedSurface;

inline Surface MakeSurface(raster::HDC reference, std::uint16_t bits) {
    return testing_support::MakeSurface(reference, kIconSize, kIconSize, bits);
}

inline Surface Capture(raster::HDC preview) {
    Surface capture = MakeSurface(preview, 16);
    raster::BitBlt(capture.get(), 0, 0, kIconSize, kIconSize, preview, 0, 0, raster::SRCCOPY);
    return capture;
}

// 8 bits from 5 by bit replication, as the raster layer loads a 16-bit pixel.
constexpr std::uint8_t Widen5(std::uint8_t c) {
    const auto five = static_cast<unsigned>(c >> 3);
    return static_cast<std::uint8_t>((five << 3) | (five >> 2));
}

// KeyColor as a 16-bit capture holds it.
inline constexpr raster::COLORREF kCapturedKey =
    raster::RGB(Widen5(raster::GetRValue(desktop::KeyColor)), Widen5(raster::GetGValue(desktop::KeyColor)),
                Widen5(raster::GetBValue(desktop::KeyColor)));

} // namespace bench
