// SPDX-License-Identifier: MIT
// The conversion's top level: count the colours, choose the way to a table by how many there are
// and what kind, then give each pixel its colour's entry. The stages are in Stages.h.
#include "quantize/quantize.h"

#include "quantize/Stages.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

namespace quantize {

static_assert(std::is_same_v<Table, decltype(Palette8::table)>);

Palette8 QuantizeTo256(std::span<const Colour> pixels) {
    const Histogram histogram = CountColors(pixels);
    std::vector<std::uint8_t> entryOf(histogram.colors.size());
    Palette8 result;
    if (histogram.colors.size() <= kEntries) {
        ExactTable(histogram, result.table, entryOf);
    } else if (histogram.colors.size() - 1 > kWardInputLimit ||
               !CapturedTable(histogram, result.table, entryOf)) {
        ClusteredTable(histogram, result.table, entryOf);
    }
    result.indices.resize(pixels.size());
    const std::uint32_t* const colorOf = histogram.pixelColor.data();
    std::uint8_t* const out = result.indices.data();
    for (std::size_t p = 0; p < pixels.size(); ++p) {
        out[p] = entryOf[colorOf[p]];
    }
    return result;
}

} // namespace quantize
