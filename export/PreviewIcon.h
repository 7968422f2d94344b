// SPDX-License-Identifier: MIT
// The preview as the Save command writes it: copied into a 32 x 32, 16-bit capture surface (5 bits
// a channel, so every KeyColor pixel becomes one value), which WriteIcon turns into the 2238-byte
// icon. The window's Save and the command-line exporter both capture through here, so they write
// the same bytes for the same preview.
#pragma once

#include "desktop/PictureBox.h"
#include "raster/raster.h"

namespace glyphgrab {

// Owns the capture surface; the context goes before its bitmap.
class PreviewCapture {
public:
    PreviewCapture() = default;
    PreviewCapture(PreviewCapture&&) noexcept = default;
    // Releases what this one held first, in the same order.
    PreviewCapture& operator=(PreviewCapture&& other) noexcept;

    raster::HDC hDC() const { return surface_.get(); }
    void Release();

private:
    friend PreviewCapture CapturePreview(raster::HDC preview);
    raster::OwnedSurface surface_; // the context goes before its bitmap
};

// Throws RasterError when the surface cannot be made, selected or filled: the writer would
// otherwise get whatever it held.
PreviewCapture CapturePreview(raster::HDC preview);

} // namespace glyphgrab
