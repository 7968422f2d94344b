// SPDX-License-Identifier: MIT
// Colour-key substitution through block transfers and a monochrome mask, never pixel by pixel.
//
// Results follow the system's Boolean convention (true -1, false 0). On every path these routines
// release what they made and give the source its background colour back; a failure before the final
// copy leaves the destination unchanged.
#pragma once

#include "desktop/MessageBox.h"
#include "raster/raster.h"

namespace glyphgrab {

using VbBool = int;
inline constexpr VbBool VbTrue = -1;
inline constexpr VbBool VbFalse = 0;

// Copies the width x height rectangle at (x, y) of source to the same place in dest, with every pixel
// that matches keyColor in the source's own format replaced by newColor. The one failure the user is
// told of (the working surface cannot be selected) goes to messages, when given.
VbBool ChangePixels(raster::HDC source, int x, int y, int width, int height, raster::COLORREF keyColor,
                    raster::COLORREF newColor, raster::HDC dest,
                    desktop::MessageBoxService* messages = nullptr);

// ChangePixels' companions. fill holds the new colour in its top-left width x height pixels.
VbBool ReplaceByMask(raster::HDC source, int x, int y, int width, int height, raster::COLORREF keyColor,
                     raster::HDC fill, raster::HDC dest);
// Writes 1 where the source pixel at (x + i, y + j) has color, else 0, into the mask's top-left.
VbBool MakeColorMask(raster::HDC source, int x, int y, int width, int height, raster::HDC mask,
                     raster::COLORREF color);

} // namespace glyphgrab
