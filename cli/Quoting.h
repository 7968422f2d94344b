// SPDX-License-Identifier: MIT
// A name as standard error may show it: unchanged unless it holds control characters or bytes that
// are not UTF-8, which are written as the shell's $'\033' escapes between quoted runs, as GNU
// coreutils show such names ('caf'$'\351''.txt'), so no name can drive the terminal or garble it.
#pragma once

#include <string>
#include <string_view>

namespace cli {

std::string QuotedName(std::string_view name);

// A name always in quotes, as GNU cp shows the two names of "are the same file": 'a b', or
// "it's" where a single quote is the only character that asks for quoting, else as QuotedName.
std::string AlwaysQuoted(std::string_view name);

} // namespace cli
