// SPDX-License-Identifier: MIT
#include "export/PreviewIcon.h"

#include "export/IconWriter.h"

#include <utility>

namespace glyphgrab {

namespace {

constexpr int kSize = 32;

raster::BITMAPINFOHEADER CaptureHeader() {
    raster::BITMAPINFOHEADER h;
    h.biSize = sizeof(raster::BITMAPINFOHEADER);
    h.biWidth = kSize;
    h.biHeight = kSize; // bottom-up
    h.biPlanes = 1;
    h.biBitCount = 16; // 5 bits a channel: every KeyColor pixel becomes one value
    h.biCompression = raster::BI_RGB;
    return h;
}

} // namespace

PreviewCapture& PreviewCapture::operator=(PreviewCapture&& other) noexcept {
    if (this != &other) {
        Release();
        bitmap_ = std::move(other.bitmap_);
        dc_ = std::move(other.dc_);
    }
    return *this;
}

void PreviewCapture::Release() {
    dc_.reset();
    bitmap_.reset();
}

PreviewCapture CapturePreview(raster::HDC preview) {
    PreviewCapture capture;
    capture.dc_.reset(raster::CreateCompatibleDC({}));
    if (!capture.dc_)
        throw RasterError("Cannot make the capture surface");
    capture.bitmap_.reset(
        raster::CreateDIBSection(capture.dc_.get(), CaptureHeader(), raster::DIB_RGB_COLORS));
    if (!capture.bitmap_)
        throw RasterError("Cannot make the capture bitmap");
    if (!raster::SelectObject(capture.dc_.get(), capture.bitmap_.get()))
        throw RasterError("Cannot select the capture bitmap");
    if (!raster::BitBlt(capture.dc_.get(), 0, 0, kSize, kSize, preview, 0, 0, raster::SRCCOPY))
        throw RasterError("Cannot copy the preview");
    return capture;
}

void WriteCapturedIcon(const std::filesystem::path& path, const PreviewCapture& capture,
                       desktop::MessageBoxService* messages) {
    WriteIconFile(path, capture.hDC(), 8, messages);
}

void WritePreviewIcon(const std::filesystem::path& path, const desktop::PictureBox& preview,
                      desktop::MessageBoxService* messages) {
    const PreviewCapture capture = CapturePreview(preview.hDC());
    WriteCapturedIcon(path, capture, messages);
}

} // namespace glyphgrab
