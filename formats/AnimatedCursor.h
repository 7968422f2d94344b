// SPDX-License-Identifier: MIT
// Windows animated cursors (.ani): a RIFF "ACON" form whose "anih" header counts the frames, an
// optional "seq " chunk orders them, and a LIST "fram" holds each frame as a whole .ico or .cur
// file. The icon shown is the first frame of the sequence, read as its own icon file is read.
#pragma once

#include "formats/ByteSource.h"
#include "formats/IconDirectory.h"

#include <cstdint>
#include <span>

namespace formats {

// Past these a file is refused as too large: real cursors hold a handful of chunks and a few
// dozen frames.
inline constexpr int MaxAniChunks = 256;
inline constexpr std::uint32_t MaxAniFrames = 4096;

// True when the bytes start as a RIFF ACON form does.
bool LooksLikeAnimatedCursor(std::span<const std::uint8_t> head);

// The first frame shown, its entry nearest size x size, reading only the chunk headers on the way
// and what that frame's icon file needs.
ErrorOr<IconPicture> ReadAnimatedCursor(ByteSource& file, int size);

// One group: the entries of the frame shown first.
ErrorOr<IconListing> ListAnimatedCursor(ByteSource& file);

} // namespace formats
