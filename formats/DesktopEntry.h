// SPDX-License-Identifier: MIT
// The icon a desktop entry (a launcher, application/x-desktop) names for itself, read with GLib's
// key-file parser, which follows the Desktop Entry rules for groups, escapes and locale keys.
#pragma once

#include "formats/ByteSource.h"

#include <cstdint>
#include <span>
#include <string>

namespace formats {

// Launchers are a few kilobytes; anything past this is not one we read.
inline constexpr std::size_t MaxDesktopEntryBytes = 1u << 20;

// The Icon key of the [Desktop Entry] group, for this process's locale, unescaped (UTF-8): an
// absolute path to a picture, or a name for the icon theme. NoIcon when the entry names none.
ErrorOr<std::string> DesktopEntryIcon(std::span<const std::uint8_t> bytes);

} // namespace formats
