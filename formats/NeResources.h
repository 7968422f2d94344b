// SPDX-License-Identifier: MIT
// The icon a 16-bit Windows program or library carries (the NE format): its first RT_GROUP_ICON in
// resource-table order, the group's entry nearest the wanted size, and that entry's RT_ICON.
// Recognised by content (MZ, then NE where the DOS header points), whatever the file is called.
// Only the headers, the resource table, the group and the one image are read.
#pragma once

#include "formats/ByteSource.h"
#include "formats/IconDirectory.h"
#include "formats/IconGroups.h"

#include <cstdint>
#include <span>

namespace formats {

// The resource table lies between two 16-bit offsets from the NE header, so it never needs more
// than this; a real table is a few hundred bytes.
inline constexpr std::size_t MaxNeResourceTableBytes = 0x10000;
inline constexpr std::size_t MaxNeResourceTypes = 1024;
// An alignment shift past this would put resources beyond any 32-bit file offset.
inline constexpr unsigned MaxNeAlignmentShift = 16;

// True when the head is a DOS header whose e_lfanew points at an NE signature the head holds.
bool LooksLikeWin16Program(std::span<const std::uint8_t> head);

// The group chosen, the first by default; NoSuchIcon when the program has groups but not that one.
ErrorOr<IconPicture> ReadWin16ProgramIcon(ByteSource& file, int size, IconChoice choice = {});

// Every RT_GROUP_ICON in table order, the entries of each named by their RT_ICON ids.
ErrorOr<IconListing> ListWin16ProgramIcons(ByteSource& file);

} // namespace formats
