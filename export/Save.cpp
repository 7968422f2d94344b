// SPDX-License-Identifier: MIT
#include "export/Save.h"

#include "desktop/KeyColor.h"
#include "desktop/PictureBox.h"
#include "export/IconWriter.h"
#include "export/PreviewIcon.h"
#include "io/FileSink.h"

#include <filesystem>

namespace glyphgrab {

namespace {

constexpr int kSize = 32;
// The static_assert pins the combined value of the two dialog flags.
constexpr std::uint32_t kSaveFlags = desktop::OFN_OVERWRITEPROMPT | desktop::OFN_NOREADONLYRETURN;
static_assert(kSaveFlags == 32770);

} // namespace

void Save(desktop::CommandHost& host, desktop::CommonDialog& cd1, desktop::PictureLoader& loader,
          desktop::MessageBoxService* messages) {
    host.SetStatusText("Status: Saving Icon...");
    // Declared outside the try, so the catch can release it.
    PreviewCapture capture;
    try {
        cd1.FileName = "Icon";
        cd1.Flags = kSaveFlags;
        cd1.Filter = "Icons (*.ico)|*.ico|Bitmaps (*.bmp)|*.bmp|Cursors (*.cur)|*.cur";
        // Cancel leaves through an exception into the catch(...) below, like any failure.
        cd1.ShowSave();
        // Read once: a command nested in the events below may reuse cd1.
        const std::filesystem::path path = cd1.FileName;
        host.SetMousePointer(desktop::MousePointer::Hourglass);

        desktop::PictureBox& preview = host.Preview();
        // The capture is taken before DoEvents, so a nested command cannot change what gets
        // written.
        capture = CapturePreview(preview.hDC());
        host.DoEvents();
        // The sink is opened only after DoEvents, so ProgramEnding raised there leaves no
        // temporary file. If WriteIcon throws, the sink's destructor removes the temporary file
        // and the old file stays.
        io::FileSink file(path);
        formats::SinkFor sink(file);
        WriteIcon(sink, capture.hDC(), messages);
        // The file is committed before anything loads the path back.
        file.Commit();
        capture.Release();

        preview.SetBackColor(desktop::KeyColor);
        host.DoEvents();
        host.SloP();
        host.SetMousePointer(desktop::MousePointer::Default);
        host.Repaint();
        // Loads the file just written back at 32 × 32 as the preview's picture.
        preview.SetPicture(loader.LoadPicture(path, kSize, kSize));
        host.SetStatusText("Status: Icon Saved!");
    } catch (const desktop::ProgramEnding&) {
        // ProgramEnding is passed on so the program can end; every other exception is swallowed
        // below.
        throw;
    } catch (...) {
        host.SetMousePointer(desktop::MousePointer::Default);
        capture.Release();
        host.SetStatusText("Status: Idle");
    }
}

} // namespace glyphgrab
