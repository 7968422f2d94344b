// SPDX-License-Identifier: MIT
// What the Browse and Save commands know of the main window.
#pragma once

#include <string_view>

namespace desktop {

class PictureBox;

enum class MousePointer { Default, Hourglass };

class CommandHost {
public:
    virtual ~CommandHost() = default;
    virtual void SetStatusText(std::string_view text) = 0;
    virtual PictureBox& Preview() = 0;
    virtual void SetMousePointer(MousePointer pointer) = 0;
    // Outline around the preview; the window keeps its frame in its own painting.
    virtual void SloP() = 0;
    virtual void Repaint() = 0;
    // Lets the waiting window events run once, so a click can start a command nested in this one.
    virtual void DoEvents() = 0;
};

} // namespace desktop
