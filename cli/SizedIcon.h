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
#include <span>
#include <string>
#include <vector>

namespace cli {

enum class Large256 {
    Bitmap, // what every reader reads, GTK's too
    Png,    // a tenth of the bytes; GTK's loader cannot read it
};

// One entry per size from the image drawn at that size (images[i] at sizes[i], each at most
// size x size), centred.
std::vector<formats::ModernIconEntry> SizedIcon(const std::vector<raster::ArgbImage>& images,
                                                std::span<const int> sizes,
                                                Large256 large = Large256::Bitmap);

// The desktop's icon for the file at each of sizes, from the theme's own pixels at that size;
// throws std::runtime_error with the reason when there is none.
std::vector<raster::ArgbImage> DrawFileIconsAt(desktop::Shell& shell, const std::string& path,
                                               std::span<const int> sizes);

// The image centred on a transparent size x size square, scaled smoothly to fit if it is larger.
raster::ArgbImage Squared(const raster::ArgbImage& image, int size);

} // namespace cli
