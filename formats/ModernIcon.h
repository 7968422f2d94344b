// SPDX-License-Identifier: MIT
// The multi-size icon that today's desktops and toolkits read: one image per size, each with its
// own alpha, nothing keyed and nothing quantized. Entries of up to 255 pixels are 32-bit BGRA
// bitmaps with an AND mask that agrees with the alpha (alpha 0 is mask bit 1), for readers that
// still look at the mask; the 256 entry is a PNG, as readers expect that size. The directory lists
// the entries in ascending size, whatever order they were given in.
//
// The fixed 32 x 32, 256-colour icon of the window's Save is IconWriter's, and unrelated to this.
#pragma once

#include "formats/ByteSink.h"

#include <cstdint>
#include <span>
#include <vector>

namespace formats {

inline constexpr int kModernIconMinSize = 1;
inline constexpr int kModernIconMaxSize = 256;

struct ModernIconEntry {
    int size = 0;                    // width and height alike, kModernIconMinSize to kModernIconMaxSize
    std::vector<std::uint32_t> argb; // below 256: size x size straight 0xAARRGGBB, top row first
    std::vector<std::uint8_t> png;   // 256: the encoded picture, 256 x 256
};

// The caller owns the sink: a FileSink it commits once WriteModernIcon returns, or memory. A bad
// entry (size out of range or given twice, a pixel count that is not size x size, a 256 entry that
// is no 256 x 256 PNG, no entries at all) throws std::invalid_argument before the first byte
// reaches the sink; the sink's own errors pass unchanged.
void WriteModernIcon(ByteSink& sink, std::span<const ModernIconEntry> entries);

} // namespace formats
