// SPDX-License-Identifier: MIT
// The 8-bit conversion behind GetDIBits: an adaptive 256-entry table built from the picture's own
// colours. Exact when the picture has at most 256 distinct colours (pure black counted in); beyond
// that the colours are clustered without dithering. Pure black is always in the table and every pure
// black pixel points at it; unused entries are zero; the same input always gives the same output.
#pragma once

#include "quantize/Colour.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace quantize {

struct Palette8 {
    std::array<TableEntry, 256> table{};
    std::vector<std::uint8_t> indices; // one per input pixel, in input order
};

// pixels are 0x00BBGGRR values (the top byte is ignored). Entry order: black at 0, then the
// colours in ascending 0x00BBGGRR order.
Palette8 QuantizeTo256(std::span<const Colour> pixels);

} // namespace quantize
