// SPDX-License-Identifier: MIT
// The multi-size icon that today's desktops and toolkits read: one image per size, each with its
// own alpha, nothing keyed and nothing quantized. Entries of up to 255 pixels are 32-bit BGRA
// bitmaps with an AND mask that agrees with the alpha (alpha 0 is mask bit 1), for readers that
// still look at the mask. The 256 entry is such a bitmap too, since GTK's loader cannot read a PNG
// entry, or, when the caller hands it one, a PNG: a tenth of the bytes, for Windows resource files.
// The directory lists the entries in ascending size, whatever order they were given in.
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
    std::vector<std::uint32_t> argb; // size x size straight 0xAARRGGBB, top row first
    std::vector<std::uint8_t> png;   // or, at 256 only, the encoded 256 x 256 picture in its place
};

// The caller owns the sink: a FileSink it commits once WriteModernIcon returns, or memory. A bad
// entry (size out of range or given twice, a pixel count that is not size x size, a PNG that is
// not the 256 entry or no 256 x 256 PNG, both pixels and a PNG, no entries at all) throws
// std::invalid_argument before the first byte reaches the sink; the sink's own errors pass unchanged.
void WriteModernIcon(ByteSink& sink, std::span<const ModernIconEntry> entries);

} // namespace formats
