// SPDX-License-Identifier: MIT
// The icon a Windows program or library carries: its first RT_GROUP_ICON in resource order (in the
// language that suits the user best), the group's entry nearest the wanted size, and that entry's
// RT_ICON. Recognised by content (MZ, then
// PE\0\0 where the DOS header points), whatever the file is called. Only the headers, the resource
// directories on the way and the one image are read, so a 2 GB program costs what a small one does.
#pragma once

#include "formats/ByteSource.h"
#include "formats/IconDirectory.h"
#include "formats/IconGroups.h"

#include <cstdint>
#include <optional>

namespace formats {

// Bounds on what a resource tree may make us read; a real tree is far inside them.
inline constexpr std::size_t MaxSections = 1024;
inline constexpr std::size_t MaxDirectoryEntries = 32768;
inline constexpr std::uint32_t MaxGroupBytes = 6 + 14 * 0xFFFF;

// True when the bytes start like a program the reader below would look at.
bool LooksLikeProgram(std::span<const std::uint8_t> head);

// The group chosen (the first by default; NoSuchIcon when the program has groups but not that one),
// in the language of the user's messages where the group comes in it (UserLanguageId), else in the
// neutral language, else in its first.
ErrorOr<IconPicture> ReadProgramIcon(ByteSource& file, int size, IconChoice choice = {});
// The same for the language given, none for the neutral one or the first.
ErrorOr<IconPicture> ReadProgramIcon(ByteSource& file, int size, std::optional<std::uint16_t> language,
                                     IconChoice choice = {});

// Every RT_GROUP_ICON in resource order with the languages it comes in; the entries of each as the
// group in the language ReadProgramIcon would take lists them, each named by its RT_ICON id.
ErrorOr<IconListing> ListProgramIcons(ByteSource& file);
ErrorOr<IconListing> ListProgramIcons(ByteSource& file, std::optional<std::uint16_t> language);

} // namespace formats
