// SPDX-License-Identifier: MIT
// A main window stand-in for the commands: a real preview box and a log of what the command did.
#pragma once

#include "CommandHost.h"
#include "CommonDialog.h"
#include "KeyColor.h"
#include "PictureBox.h"

#include <deque>
#include <string>
#include <vector>

namespace testing_support {

// FakeHost answers every command-host call by appending one string to log, in call order: status
// text verbatim, the pointer as "pointer: default" or "pointer: hourglass", and SloP, Repaint and
// DoEvents by name. Preview hands out a real picture box, so a test can check both what was called
// and what was drawn.
class FakeHost : public platform::CommandHost {
public:
    std::vector<std::string> log;
    // Starts as 32 x 32 on the key colour, the state AllKeyColor tests for.
    platform::PictureBox preview{32, 32, platform::KeyColor};

    void SetStatusText(std::string_view text) override { log.emplace_back(text); }
    platform::PictureBox& Preview() override { return preview; }
    void SetMousePointer(platform::MousePointer pointer) override {
        log.emplace_back(pointer == platform::MousePointer::Default ? "pointer: default"
                                                                    : "pointer: hourglass");
    }
    void SloP() override { log.emplace_back("SloP"); }
    void Repaint() override { log.emplace_back("Repaint"); }
    void DoEvents() override { log.emplace_back("DoEvents"); }

    // Reads the pixel through the preview's device context, so it reports what was drawn into the
    // box.
    raster::COLORREF Pixel(int x, int y) const { return raster::GetPixel(preview.hDC(), x, y); }
    // True only while all 1024 pixels still equal the key colour. It stops at the first pixel that
    // differs. The fixed bound of 32 must track the preview's size.
    bool AllKeyColor() const {
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                if (Pixel(x, y) != platform::KeyColor)
                    return false;
        return true;
    }
};

// Answers each dialog with the next scripted path (nullopt: Cancel) and keeps every request.
class ScriptedDialog : public platform::FileDialogBackend {
public:
    std::deque<std::optional<std::string>> answers;
    std::vector<platform::FileDialogRequest> requests;

    // The request is stored before answering, so calls made after the script runs out are still
    // recorded. An empty script answers nullopt, the same as Cancel. Answers are used front first,
    // one per call.
    std::optional<std::string> Run(const platform::FileDialogRequest& request) override {
        requests.push_back(request);
        if (answers.empty())
            return std::nullopt;
        std::optional<std::string> answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// A log a test can compare against, in FakeHost's own spelling: two status texts, then SloP,
// Repaint and the pointer set back to default.
inline const std::vector<std::string> Extracted{"Status: Browsing for File...", "Status: Icon Extracted!",
                                                "SloP", "Repaint", "pointer: default"};

} // namespace testing_support
