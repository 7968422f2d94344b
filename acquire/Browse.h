// SPDX-License-Identifier: MIT
#pragma once

#include "desktop/CommandHost.h"
#include "desktop/CommonDialog.h"
#include "desktop/PictureBox.h"
#include "desktop/Shell.h"

#include <string>

namespace acquire {

// What Browse draws: the preview cleared of any picture, then the desktop's icon for path at its
// top-left through its mask. False when the shell had no icon for the file (the preview is then
// left cleared). Shared with the command-line exporter, so both show the same pixels.
bool DrawFileIcon(desktop::Shell& shell, desktop::PictureBox& preview, const std::string& path);

// The Browse button: the chosen file's desktop icon drawn into the preview. Cancel and every
// failure end in "Status: Idle"; nothing escapes to the caller but desktop::ProgramEnding.
void Browse(desktop::CommandHost& host, desktop::CommonDialog& cd1, desktop::Shell& shell);

// Browse for a file already chosen (dropped on the window): the same steps, texts and drawing,
// without the dialog; the same escapes.
void BrowsePath(desktop::CommandHost& host, desktop::Shell& shell, const std::string& path);

} // namespace acquire
