// SPDX-License-Identifier: MIT
// macOS icon files (.icns): "icns", the file's length, then typed entries, each with its own length.
// The bitmap entries are decoded here: 24-bit RGB run-length coded per channel with an 8-bit mask
// beside it, 1-bit pictures with their mask, and run-length coded ARGB. The larger entries hold a
// PNG, handed on as its bytes, or JPEG 2000, which is passed over. Untrusted: every length is
// checked against the file and the entries are walked, never a table of contents.
#pragma once

#include "formats/ByteSource.h"
#include "formats/IconDirectory.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace formats {

// Real files hold a few dozen entries; a walk past this is refused as TooLarge.
inline constexpr std::size_t MaxMacIconEntries = 1024;

// "icns" and a length that could hold the family, with a first entry that reads where the head
// holds it.
bool LooksLikeMacIcon(std::span<const std::uint8_t> head);

// The entry nearest size x size: that size exactly, else the nearest larger, else the largest;
// among equals the most colours, then the first in the file. Only that entry (and its mask) is read.
ErrorOr<IconPicture> ReadMacIcon(ByteSource& file, int size);

// One group: the first entry of each type the reader knows, masks included, in file order, each
// named by its type; JPEG 2000 ones listed, though never shown.
ErrorOr<IconListing> ListMacIcon(ByteSource& file);

} // namespace formats
