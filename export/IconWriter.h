// SPDX-License-Identifier: MIT
// The icon writer: a 32 x 32 capture surface becomes a one-image, 256-colour icon of 2238 bytes in
// which every KeyColor pixel is transparent. The layout is the same whatever the file name's
// extension.
//
// The caller owns the sink: a FileSink it commits once WriteIcon returns, or memory. Errors are
// exceptions: RasterError when the raster layer fails, and whatever the sink throws. Every raster
// read comes before the first byte reaches the sink, so a raster failure leaves it untouched; every
// raster object made here is released on every path. The writer sets the source's background colour
// to KeyColor and changes nothing else of it.
#pragma once

#include "desktop/KeyColor.h"
#include "desktop/MessageBox.h"
#include "formats/ByteSink.h"
#include "raster/raster.h"

#include <cstddef>
#include <stdexcept>

namespace glyphgrab {

using desktop::KeyColor;

class RasterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::size_t kIconFileBytes = 2238;

// messages receives the colour-key substitution's one message box.
void WriteIcon(formats::ByteSink& sink, raster::HDC source, desktop::MessageBoxService* messages = nullptr);

} // namespace glyphgrab
