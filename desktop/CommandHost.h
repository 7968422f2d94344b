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
    // Throws ProgramEnding when the program was told to end meanwhile.
    virtual void DoEvents() = 0;
};

// The program is ending (Exit answered Yes inside DoEvents, say): the running commands take no
// further step. Their error traps let it pass; whoever started the command catches it. Not a
// std::exception, so that no handler for failures takes it for one.
class ProgramEnding {};

} // namespace desktop
