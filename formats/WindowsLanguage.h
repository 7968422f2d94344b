// SPDX-License-Identifier: MIT
// The Windows language id (LANGID) of a POSIX locale name, for choosing among the languages a
// program's resources come in: "de_AT.UTF-8" gives 0x0C07, "pt" 0x0416's primary language with the
// default sublanguage, "C" and "POSIX" none.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace formats {

// The primary language of a LANGID: its low 10 bits; 0 is the neutral language.
inline constexpr std::uint16_t PrimaryLanguage(std::uint16_t language) {
    return static_cast<std::uint16_t>(language & 0x3FF);
}

std::optional<std::uint16_t> LanguageIdOf(std::string_view locale);

// The language of this process's messages, as LC_ALL, LC_MESSAGES and LANG name it, read once.
std::optional<std::uint16_t> UserLanguageId();

} // namespace formats
