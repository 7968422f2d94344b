// SPDX-License-Identifier: MIT
// A main window stand-in for the commands: a real preview box and a log of what the command did.
#pragma once

#include "desktop/CommandHost.h"
#include "desktop/CommonDialog.h"
#include "desktop/KeyColor.h"
#include "desktop/PictureBox.h"

#include <deque>
#include <string>
#include <vector>

namespace testing_support {

class FakeHost : public desktop::CommandHost {
public:
    std::vector<std::string> log;
    desktop::PictureBox preview{32, 32, desktop::KeyColor};

    void SetStatusText(std::string_view text) override { log.emplace_back(text); }
    desktop::PictureBox& Preview() override { return preview; }
    void SetMousePointer(desktop::MousePointer pointer) override {
        log.emplace_back(pointer == desktop::MousePointer::Default ? "pointer: default"
                                                                   : "pointer: hourglass");
    }
    void SloP() override { log.emplace_back("SloP"); }
    void Repaint() override { log.emplace_back("Repaint"); }
    void DoEvents() override { log.emplace_back("DoEvents"); }

    raster::COLORREF Pixel(int x, int y) const { return raster::GetPixel(preview.hDC(), x, y); }
    bool AllKeyColor() const {
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                if (Pixel(x, y) != desktop::KeyColor)
                    return false;
        return true;
    }
};

// Answers each dialog with the next scripted path (nullopt: Cancel) and keeps every request.
class ScriptedDialog : public desktop::FileDialogBackend {
public:
    std::deque<std::optional<std::string>> answers;
    std::vector<desktop::FileDialogRequest> requests;

    std::optional<std::string> Run(const desktop::FileDialogRequest& request) override {
        requests.push_back(request);
        if (answers.empty())
            return std::nullopt;
        std::optional<std::string> answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

inline const std::vector<std::string> Extracted{"Status: Browsing for File...", "Status: Icon Extracted!",
                                                "SloP", "Repaint", "pointer: default"};

} // namespace testing_support
