// SPDX-License-Identifier: MIT
#include "export/PreviewIcon.h"

#include "export/IconWriter.h"

#include <utility>

namespace glyphgrab {

namespace {

constexpr int kSize = 32;

} // namespace

PreviewCapture& PreviewCapture::operator=(PreviewCapture&& other) noexcept {
    // Without the check, Release would free the very surface about to be moved into itself.
    if (this != &other) {
        Release();
        surface_ = std::move(other.surface_);
    }
    return *this;
}

void PreviewCapture::Release() {
    // The context is reset before its bitmap.
    surface_.dc.reset();
    surface_.bitmap.reset();
}

PreviewCapture CapturePreview(raster::HDC preview) {
    PreviewCapture capture;
    // 5 bits a channel: every KeyColor pixel becomes one value.
    capture.surface_ = raster::MakeDibSurface({}, raster::DibHeader(kSize, kSize, 16));
    if (!capture.surface_.dc)
        throw RasterError("Cannot make the capture surface");
    if (!capture.surface_.bitmap)
        throw RasterError("Cannot make the capture bitmap");
    if (!capture.surface_)
        throw RasterError("Cannot select the capture bitmap");
    // Copies the preview's top-left 32 × 32 into the capture.
    if (!raster::BitBlt(capture.hDC(), 0, 0, kSize, kSize, preview, 0, 0, raster::SRCCOPY))
        throw RasterError("Cannot copy the preview");
    return capture;
}

} // namespace glyphgrab
