// SPDX-License-Identifier: MIT
// At most 256 colours with black: nothing to choose, the table is the colours themselves. Black
// first, then every colour in ascending 0x00BBGGRR order, so that the same colours give the same
// table whatever order the pixels came in.
#include "quantize/Stages.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quantize {

Mapping ExactTable(const Histogram& histogram) {
    const std::vector<std::uint32_t> order = AscendingOrder(histogram);
    Mapping mapping;
    mapping.entryOf.assign(histogram.colors.size(), 0); // black, number 0, on entry 0
    for (std::size_t rank = 0; rank < order.size(); ++rank) {
        mapping.table[rank + 1] = Quad(histogram.colors[order[rank]].color);
        mapping.entryOf[order[rank]] = static_cast<std::uint8_t>(rank + 1);
    }
    return mapping;
}

} // namespace quantize
