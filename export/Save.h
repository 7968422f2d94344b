// SPDX-License-Identifier: MIT
// The Save button: the preview written as an icon at the path the user picks, then loaded back
// as the preview's picture.
//
// Cancel and every failure end in "Status: Idle" with the default pointer; nothing escapes to the
// caller but desktop::ProgramEnding. The command lets waiting events run twice, so another command
// can run nested inside it; the chosen path and the capture of the preview stay this run's own.
// When the program is told to end there, the command stops at once: before the write, the old
// file stays whole and no new one is left.
#pragma once

#include "desktop/CommandHost.h"
#include "desktop/CommonDialog.h"
#include "desktop/MessageBox.h"
#include "desktop/PictureLoader.h"

namespace glyphgrab {

// messages receives the colour-key substitution's one message box.
void Save(desktop::CommandHost& host, desktop::CommonDialog& cd1, desktop::PictureLoader& loader,
          desktop::MessageBoxService* messages = nullptr);

} // namespace glyphgrab
