// SPDX-License-Identifier: MIT
// A main window stand-in for the commands: a real preview box and a log of what the command did.
#pragma once

#include "desktop/CommandHost.h"
#include "desktop/KeyColor.h"
#include "desktop/PictureBox.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

// Each DoEvents runs the next scripted click, if any, as a click made meanwhile would.
class FakeHost : public desktop::CommandHost {
public:
    std::vector<std::string> log;
    desktop::PictureBox preview{32, 32, desktop::KeyColor};
    desktop::MousePointer pointer = desktop::MousePointer::Default;
    std::deque<std::function<void()>> clicks;

    void SetStatusText(std::string_view text) override { log.emplace_back(text); }
    desktop::PictureBox& Preview() override { return preview; }
    void SetMousePointer(desktop::MousePointer p) override {
        pointer = p;
        log.emplace_back(p == desktop::MousePointer::Default ? "pointer: default" : "pointer: hourglass");
    }
    void SloP() override { log.emplace_back("SloP"); }
    void Repaint() override { log.emplace_back("Repaint"); }
    void DoEvents() override {
        log.emplace_back("DoEvents");
        if (clicks.empty())
            return;
        std::function<void()> click = std::move(clicks.front());
        clicks.pop_front();
        click();
    }

    raster::COLORREF Pixel(int x, int y) const { return raster::GetPixel(preview.hDC(), x, y); }
    bool AllKeyColor() const {
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                if (Pixel(x, y) != desktop::KeyColor)
                    return false;
        return true;
    }
};

inline const std::vector<std::string> Extracted{"Status: Browsing for File...", "Status: Icon Extracted!",
                                                "SloP", "Repaint", "pointer: default"};

} // namespace testing_support
