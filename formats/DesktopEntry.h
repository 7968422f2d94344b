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

// A theme name longer than a file name can be, or a path longer than a path can be, names nothing;
// past these the theme's lookup is not even asked.
inline constexpr std::size_t MaxIconNameBytes = 255;
inline constexpr std::size_t MaxIconPathBytes = 4095;

// The Icon key of the [Desktop Entry] group, for this process's locale, unescaped (UTF-8): an
// absolute path to a picture, or a name for the icon theme. NoIcon when the entry names none,
// TooLarge for a name or path longer than the system allows.
ErrorOr<std::string> DesktopEntryIcon(std::span<const std::uint8_t> bytes);

// True when the bytes start as a desktop entry does: blank and comment lines, then the
// [Desktop Entry] group's header.
bool LooksLikeDesktopEntry(std::span<const std::uint8_t> head);

} // namespace formats
