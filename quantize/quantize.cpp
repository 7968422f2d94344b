// SPDX-License-Identifier: MIT
// The conversion's top level: count the colours, choose the way to a table by how many there are
// and what kind, then give each pixel its colour's entry. The stages are in Stages.h.
#include "quantize/quantize.h"

#include "quantize/Stages.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace quantize {
namespace {

static_assert(std::is_same_v<Table, decltype(Palette8::table)>);

Mapping TableFor(const Histogram& histogram) {
    if (histogram.colors.size() <= kEntries) {
        return ExactTable(histogram);
    }
    if (histogram.colors.size() - 1 <= kWardInputLimit) {
        if (std::optional<Mapping> captured = CapturedTable(histogram)) {
            return std::move(*captured);
        }
    }
    return ClusteredTable(histogram);
}

} // namespace

Palette8 QuantizeTo256(std::span<const Colour> pixels) {
    const Histogram histogram = CountColors(pixels);
    const Mapping mapping = TableFor(histogram);
    Palette8 result{mapping.table, std::vector<std::uint8_t>(pixels.size())};
    const std::uint32_t* const colorOf = histogram.pixelColor.data();
    const std::uint8_t* const entryOf = mapping.entryOf.data();
    std::uint8_t* const out = result.indices.data();
    for (std::size_t p = 0; p < pixels.size(); ++p) {
        out[p] = entryOf[colorOf[p]];
    }
    return result;
}

} // namespace quantize
