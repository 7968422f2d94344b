// SPDX-License-Identifier: MIT
#pragma once

#include "CommandHost.h"
#include "CommonDialog.h"
#include "Shell.h"

namespace acquire {

// The Browse button: the chosen file's desktop icon drawn into the preview. Cancel and every
// failure end in "Status: Idle"; nothing escapes to the caller.
void Browse(platform::CommandHost& host, platform::CommonDialog& cd1, platform::Shell& shell);

} // namespace acquire
