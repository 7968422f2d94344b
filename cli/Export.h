// SPDX-License-Identifier: MIT
// The exporter's run: each input drawn into a preview box of its own, as the window's Browse draws
// it (or, for --image, the picture fitted and centred), and written as the window's Save writes it.
#pragma once

#include "cli/CommandLine.h"
#include "desktop/Shell.h"
#include "sandbox/BoundedDecoder.h"

#include <ostream>

namespace cli {

enum class Progress { Off, OnTerminal };

// How an --into batch reaches the disk. The program always syncs once a group of icons (all
// written, one syncfs, the renames, the folder once); the benchmark holds that against the same
// build syncing each icon on its own.
enum class BatchSync { Grouped, EachIcon };

// Every input is tried; each failure is told on err with the input's path and the reason. --image
// pictures are decoded by decoder's worker, the same one shell's icon source uses.
// Returns the exit status: 0 when every icon was written, else 1.
int RunExport(const Options& options, desktop::Shell& shell, sandbox::BoundedDecoder& decoder,
              std::ostream& err, Progress progress, BatchSync sync = BatchSync::Grouped);

} // namespace cli
