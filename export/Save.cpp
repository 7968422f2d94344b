// SPDX-License-Identifier: MIT
#include "Save.h"

#include "IconWriter.h"
#include "KeyColor.h"
#include "PictureBox.h"
#include "raster.h"

#include <filesystem>

namespace glyphgrab {

namespace {

constexpr int kSize = 32;
constexpr std::uint32_t kSaveFlags = platform::OFN_OVERWRITEPROMPT | platform::OFN_NOREADONLYRETURN;
static_assert(kSaveFlags == 32770);

// The capture of the preview; the context goes before its bitmap.
struct Capture {
    raster::UniqueBitmap bitmap;
    raster::UniqueDC dc;

    void Release() {
        dc.reset();
        bitmap.reset();
    }
};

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

// A surface that cannot be made, selected or filled would hand the writer whatever it holds.
void MakeCapture(Capture& capture, raster::HDC preview) {
    capture.dc.reset(raster::CreateCompatibleDC({}));
    if (!capture.dc)
        throw RasterError("Cannot make the capture surface");
    capture.bitmap.reset(raster::CreateDIBSection(capture.dc.get(), CaptureHeader(), raster::DIB_RGB_COLORS));
    if (!capture.bitmap)
        throw RasterError("Cannot make the capture bitmap");
    if (!raster::SelectObject(capture.dc.get(), capture.bitmap.get()))
        throw RasterError("Cannot select the capture bitmap");
    if (!raster::BitBlt(capture.dc.get(), 0, 0, kSize, kSize, preview, 0, 0, raster::SRCCOPY))
        throw RasterError("Cannot copy the preview");
}

} // namespace

void Save(platform::CommandHost& host, platform::CommonDialog& cd1, platform::PictureLoader& loader,
          platform::MessageBoxService* messages) {
    host.SetStatusText("Status: Saving Icon...");
    Capture capture;
    try {
        cd1.FileName = "Icon";
        cd1.Flags = kSaveFlags;
        cd1.Filter = "Icons (*.ico)|*.ico|Bitmaps (*.bmp)|*.bmp|Cursors (*.cur)|*.cur";
        cd1.ShowSave();
        // Read once: a command nested in the events below may reuse cd1.
        const std::filesystem::path path = cd1.FileName;
        host.SetMousePointer(platform::MousePointer::Hourglass);

        platform::PictureBox& preview = host.Preview();
        MakeCapture(capture, preview.hDC());
        host.DoEvents();
        WriteIconFile(path, capture.dc.get(), 8, messages);
        capture.Release();

        preview.SetBackColor(KeyColor);
        host.DoEvents();
        host.SloP();
        host.SetMousePointer(platform::MousePointer::Default);
        host.Repaint();
        preview.SetPicture(loader.LoadPicture(path, kSize, kSize));
        host.SetStatusText("Status: Icon Saved!");
    } catch (...) {
        host.SetMousePointer(platform::MousePointer::Default);
        capture.Release();
        host.SetStatusText("Status: Idle");
    }
}

} // namespace glyphgrab
