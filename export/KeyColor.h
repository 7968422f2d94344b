// SPDX-License-Identifier: MIT
// The preview's background colour; the icon writer turns every pixel of it into transparency.
#pragma once

#include "raster.h"

namespace glyphgrab {

inline constexpr raster::COLORREF KeyColor = raster::RGB(197, 197, 197);
static_assert(KeyColor == 12961221);

} // namespace glyphgrab
