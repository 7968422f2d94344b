// SPDX-License-Identifier: MIT
// The bitmap form of an icon entry: a BITMAPINFOHEADER whose height counts the XOR picture and the
// AND mask below it, a palette for 1, 4 and 8 bits, the XOR rows bottom-up, then the mask rows.
// Untrusted: every size is checked against the entry's bytes before a row is read.
#pragma once

#include "formats/ByteSource.h"
#include "raster/ArgbImage.h"

#include <cstdint>
#include <span>

namespace formats {

// Directory entries and bitmaps cannot say more than 256.
inline constexpr int MaxBitmapSide = 256;

// Straight alpha: the mask's transparent pixels get alpha 0, the rest 255; a 32-bit entry with any
// alpha keeps its own and ignores the mask. 16-bit channels are widened by bit replication.
ErrorOr<raster::ArgbImage> DecodeDibEntry(std::span<const std::uint8_t> data);

} // namespace formats
