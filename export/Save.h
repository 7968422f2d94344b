// SPDX-License-Identifier: MIT
// The Save button: the preview written as an icon at the path the user picks, then loaded back
// as the preview's picture.
//
// Cancel and every failure end in "Status: Idle" with the default pointer; nothing escapes to the
// caller. The command lets waiting events run twice, so another command can run nested inside
// it; the chosen path and the capture of the preview stay this run's own.
#pragma once

#include "CommandHost.h"
#include "CommonDialog.h"
#include "MessageBox.h"
#include "PictureLoader.h"

namespace glyphgrab {

// messages receives the colour-key substitution's one message box.
void Save(platform::CommandHost& host, platform::CommonDialog& cd1, platform::PictureLoader& loader,
          platform::MessageBoxService* messages = nullptr);

} // namespace glyphgrab
