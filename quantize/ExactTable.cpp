// SPDX-License-Identifier: MIT
// At most 256 colours with black: nothing to choose, the table is the colours themselves. Black
// first, then every colour in ascending 0x00BBGGRR order, so that the same colours give the same
// table whatever order the pixels came in.
#include "quantize/Stages.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quantize {

void ExactTable(const Histogram& histogram, Table& table, std::vector<std::uint8_t>& entryOf) {
    std::vector<std::uint32_t> order(histogram.colors.size() - 1);
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = static_cast<std::uint32_t>(i + 1);
    }
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return histogram.colors[a].color < histogram.colors[b].color;
    });
    entryOf[0] = 0;
    for (std::size_t rank = 0; rank < order.size(); ++rank) {
        table[rank + 1] = Quad(histogram.colors[order[rank]].color);
        entryOf[order[rank]] = static_cast<std::uint8_t>(rank + 1);
    }
}

} // namespace quantize
