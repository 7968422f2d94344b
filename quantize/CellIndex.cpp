// SPDX-License-Identifier: MIT
// The cell index's scan order and its lent table of cell heads.
#include "quantize/CellIndex.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>

namespace quantize {
namespace {

constexpr double kCellWidth2 = 64.0; // a cell spans 8 values a channel: that, squared

} // namespace

CellIndex::CellIndex(std::size_t items) : next_(items, kNone), cellOf_(items, kNoCell) {
    assert(items < kMaxItems);
    Heads& shared = SharedHeads();
    if (!shared.busy) {
        shared.busy = true;
        heads_ = &shared.heads;
    } else {
        own_.assign(kCells, kNone);
        heads_ = &own_;
    }
}

CellIndex::~CellIndex() {
    // Leaves the shared table empty for the next index; only the cells used are touched.
    for (const std::uint32_t cell : cellOf_) {
        if (cell != kNoCell) {
            (*heads_)[cell] = kNone;
        }
    }
    if (heads_ != &own_) {
        SharedHeads().busy = false;
    }
}

CellIndex::Offsets CellIndex::MakeNeighbourhood() noexcept {
    Offsets o;
    std::size_t n = 0;
    for (int r = -kReach; r <= kReach; ++r) {
        for (int g = -kReach; g <= kReach; ++g) {
            for (int b = -kReach; b <= kReach; ++b) {
                o.at[n++] = {r, g, b};
            }
        }
    }
    auto squared = [](const Offset& x) { return x.r * x.r + x.g * x.g + x.b * x.b; };
    // Nearest cells first, so the limit falls early.
    std::stable_sort(o.at.begin(), o.at.end(),
                     [&](const Offset& x, const Offset& y) { return squared(x) < squared(y); });
    auto any = [](const Offset& x) {
        double sum = 0;
        for (const int d : {x.r, x.g, x.b}) {
            const int apart = std::max(std::abs(d) - 1, 0);
            sum += kCellWidth2 * apart * apart;
        }
        return sum;
    };
    for (std::size_t i = 0; i < kOffsets; ++i) {
        o.step[i] = (o.at[i].r * kSide + o.at[i].g) * kSide + o.at[i].b;
    }
    // Outside the block some channel is at least kReach + 1 cells away.
    o.rest[kOffsets] = kCellWidth2 * kReach * kReach;
    for (std::size_t i = kOffsets; i-- > 0;) {
        o.rest[i] = std::min(o.rest[i + 1], any(o.at[i]));
    }
    return o;
}

CellIndex::Heads& CellIndex::SharedHeads() {
    thread_local Heads heads;
    return heads;
}

} // namespace quantize
