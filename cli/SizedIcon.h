// SPDX-License-Identifier: MIT
// The images of a multi-size icon for one input, each drawn from its source at that size rather
// than scaled from another: the desktop's icon for a file rendered at the size (the theme's own
// bitmap where it has one), or, for --image, the picture fitted at the size as the 32 x 32 icon
// fits it. Pixels keep their alpha; nothing is keyed. Free of the rest of the exporter, so the
// benchmark times it alone.
#pragma once

#include "desktop/Shell.h"
#include "formats/ModernIcon.h"
#include "raster/ArgbImage.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace cli {

// Draws the input at one size, size x size at most; throws std::runtime_error with the reason
// when it cannot.
using SizeDrawer = std::function<raster::ArgbImage(int size)>;

// One entry per size, each drawn by draw at that size and centred; the 256 one encoded as PNG.
std::vector<formats::ModernIconEntry> SizedIcon(const SizeDrawer& draw, std::span<const int> sizes);

// The desktop's icon for the file at size x size, from the theme's own pixels at that size.
raster::ArgbImage DrawFileIconAt(desktop::Shell& shell, const std::string& path, int size);

// The image centred on a transparent size x size square, scaled smoothly to fit if it is larger.
raster::ArgbImage Squared(const raster::ArgbImage& image, int size);

} // namespace cli
