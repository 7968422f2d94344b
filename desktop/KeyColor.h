// SPDX-License-Identifier: MIT
#pragma once

#include "raster/raster.h"

namespace desktop {

// The preview's background colour; the icon writer turns every pixel of it into transparency.
inline constexpr raster::COLORREF KeyColor = raster::RGB(197, 197, 197);
static_assert(KeyColor == 0xC5C5C5);

} // namespace desktop
