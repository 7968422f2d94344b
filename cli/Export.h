// SPDX-License-Identifier: MIT
// The exporter's run: each input drawn into a preview box of its own, as the window's Browse draws
// it (or, for --image, the picture fitted and centred), and written as the window's Save writes it.
#pragma once

#include "cli/CommandLine.h"
#include "desktop/Shell.h"

#include <ostream>

namespace cli {

enum class Progress { Off, OnTerminal };

// Every input is tried; each failure is told on err with the input's path and the reason.
// Returns the exit status: 0 when every icon was written, else 1.
int RunExport(const Options& options, desktop::Shell& shell, std::ostream& err, Progress progress);

} // namespace cli
