// SPDX-License-Identifier: MIT
#pragma once

#include "raster.h"

namespace platform {

// The preview's background colour; the icon writer turns every pixel of it into transparency.
inline constexpr raster::COLORREF KeyColor = raster::RGB(197, 197, 197);
static_assert(KeyColor == 0xC5C5C5);

} // namespace platform
