// SPDX-License-Identifier: MIT
// Qt's pictures on their way to a raster surface.
#pragma once

#include "raster/ArgbImage.h"

#include <QImage>

namespace raster {

// The image as straight-alpha 0xAARRGGBB words, whatever its format; empty for a null image.
ArgbImage ToArgbImage(QImage image);

} // namespace raster
