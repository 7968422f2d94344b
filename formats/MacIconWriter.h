// SPDX-License-Identifier: MIT
// The macOS icon file (.icns) as Apple's iconutil writes it today: a "TOC " entry listing the
// others, then for each size the entries iconutil gives it. 16 is ic04 and 32 ic05, run-length
// coded ARGB; every larger slot, the @2x ones included, holds a PNG of exactly its pixel size:
//
//   16: ic04 (ARGB)        32: ic05 (ARGB), ic11 (16@2x, PNG)        64: ic12 (32@2x)
//   128: ic07              256: ic08, ic13 (128@2x)                   512: ic09, ic14 (256@2x)
//   1024: ic10 (512@2x)
//
// No PNG goes in a legacy slot (is32, il32, ih32, it32, which Finder reads as RGB), and iconutil
// writes no icp6 for 64: an iconset's 64 pixels are its 32@2x. Plain C++: the caller encodes the
// PNGs, as for the multi-size .ico.
#pragma once

#include "formats/ByteSink.h"

#include <cstdint>
#include <span>
#include <vector>

namespace formats {

// The sizes an .icns file has a place for, ascending.
inline constexpr int kMacIconSizes[] = {16, 32, 64, 128, 256, 512, 1024};

bool HoldsMacIconSize(int size);

struct MacIconImage {
    int size = 0;                    // one of kMacIconSizes
    std::vector<std::uint32_t> argb; // 16 and 32: size x size straight 0xAARRGGBB, top row first
    std::vector<std::uint8_t> png;   // 32 and up: the picture encoded at size x size
};

// The entries ascending by pixel size, whatever order the images come in. A bad image (a size the
// file has no place for or given twice, a missing or miscounted ARGB, a missing PNG or one whose
// IHDR is not size x size, no images at all, a file past 4 GiB) throws std::invalid_argument before
// the first byte reaches the sink; the sink's own errors pass unchanged.
void WriteMacIcon(ByteSink& sink, std::span<const MacIconImage> images);

// The icns run-length code of one channel: a control byte below 128 is followed by that many plus
// one bytes as they are, one from 128 up by one byte repeated that many less 125 times (3 to 130).
std::vector<std::uint8_t> MacIconRunLength(std::span<const std::uint8_t> channel);

} // namespace formats
