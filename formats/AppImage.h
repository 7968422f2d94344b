// SPDX-License-Identifier: MIT
// AppImages (type 2): an ELF program with a SquashFS image appended where its section headers end.
// The icon is the picture file the image holds for it, read without mounting and without ever
// leaving the image: its links are followed inside it, an absolute one from the image's root.
#pragma once

#include "formats/ByteSource.h"
#include "formats/ErrorOr.h"

#include <cstdint>
#include <span>
#include <vector>

namespace formats {

// No picture file of an icon is larger; one that claims more is refused before anything is held.
inline constexpr std::uint64_t MaxAppImagePictureBytes = 8u << 20;
// Links followed on the way to one file; the next one ends the search as a loop.
inline constexpr int MaxAppImageLinks = 8;

// Where the file system starts: e_shoff + e_shentsize * e_shnum of the ELF header, 32 or 64 bits,
// either byte order. Malformed when the header is cut short or the sum overflows.
ErrorOr<std::uint64_t> AppImageImageOffset(std::span<const std::uint8_t> head);

// The ELF signature with "AI" 2 at byte 8, and a header that gives the image's offset.
bool LooksLikeAppImage(std::span<const std::uint8_t> head);

// The bytes of the icon's picture file, of whatever format: the image's .DirIcon; else the icon its
// top-level .desktop file names, from usr/share/icons/hicolor (the size nearest size x size, a
// larger one first, then scalable/apps), then the image's root. NoIcon when there is none.
ErrorOr<std::vector<std::uint8_t>> ReadAppImageIcon(ByteSource& file, int size);

} // namespace formats
