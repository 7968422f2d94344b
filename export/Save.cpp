// SPDX-License-Identifier: MIT
#include "Save.h"

#include "KeyColor.h"
#include "PictureBox.h"
#include "PreviewIcon.h"

#include <filesystem>

namespace glyphgrab {

namespace {

constexpr int kSize = 32;
constexpr std::uint32_t kSaveFlags = platform::OFN_OVERWRITEPROMPT | platform::OFN_NOREADONLYRETURN;
static_assert(kSaveFlags == 32770);

} // namespace

void Save(platform::CommandHost& host, platform::CommonDialog& cd1, platform::PictureLoader& loader,
          platform::MessageBoxService* messages) {
    host.SetStatusText("Status: Saving Icon...");
    PreviewCapture capture;
    try {
        cd1.FileName = "Icon";
        cd1.Flags = kSaveFlags;
        cd1.Filter = "Icons (*.ico)|*.ico|Bitmaps (*.bmp)|*.bmp|Cursors (*.cur)|*.cur";
        cd1.ShowSave();
        // Read once: a command nested in the events below may reuse cd1.
        const std::filesystem::path path = cd1.FileName;
        host.SetMousePointer(platform::MousePointer::Hourglass);

        platform::PictureBox& preview = host.Preview();
        capture = CapturePreview(preview.hDC());
        host.DoEvents();
        WriteCapturedIcon(path, capture, messages);
        capture.Release();

        preview.SetBackColor(platform::KeyColor);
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
