// SPDX-License-Identifier: MIT
// glyphgrab-export --list: what icons each file holds, one tab-separated record a line, for scripts.
// Only the files' headers and tables are read, by the same readers Browse uses; no Qt is needed.
#pragma once

#include "cli/CommandLine.h"

#include <iosfwd>

namespace cli {

// Lists each input on out, or says on err why it cannot be, and goes on with the next. The exit
// status: 0 when every input was listed, else 1.
int ListIcons(const Options& options, std::ostream& out, std::ostream& err);

} // namespace cli
