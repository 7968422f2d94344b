// SPDX-License-Identifier: MIT
// Points filed by their cell of the 5-bit colour cube, the 16-bit capture's own resolution, for
// searches that look at the cells around a point, nearest first, and stop once no cell left can hold
// anything better. Each cell holds a chain of items, so any colours work. The general Ward merger
// and the nearest-centre search use it. Internal to quantize/.
#pragma once

#include "quantize/Basics.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quantize {

class CellIndex {
public:
    explicit CellIndex(std::size_t items);
    ~CellIndex();

    CellIndex(const CellIndex&) = delete;
    CellIndex& operator=(const CellIndex&) = delete;

    void Insert(std::size_t item, const Vec3& at) {
        const std::size_t cell = CellOf(at);
        std::uint16_t& head = (*heads_)[cell];
        next_[item] = head;
        head = static_cast<std::uint16_t>(item);
        cellOf_[item] = static_cast<std::uint32_t>(cell);
    }

    void Remove(std::size_t item) {
        std::uint16_t* link = &(*heads_)[cellOf_[item]];
        while (*link != item) {
            link = &next_[*link];
        }
        *link = next_[item];
    }

    // Calls visit(item) for the items in the cells around at, nearest cells first, until no item
    // left can be nearer than limit (squared distance), which visit may lower as it goes.
    template <typename Visit> void Search(const Vec3& at, const double& limit, Visit visit) const {
        const Offsets& offsets = Neighbourhood();
        const std::array<double, kOffsets + 1>& rest = offsets.rest;
        const std::uint16_t* centre = heads_->data() + CellOf(at);
        for (std::size_t i = 0; i < kOffsets; ++i) {
            if (rest[i] > limit) {
                return;
            }
            for (std::uint16_t item = centre[offsets.step[i]]; item != kNone; item = next_[item]) {
                visit(std::size_t{item});
            }
        }
        if (rest[kOffsets] > limit) {
            return;
        }
        // Far apart colours: every item.
        for (std::size_t item = 0; item < cellOf_.size(); ++item) {
            if (cellOf_[item] != kNoCell && Holds(item)) {
                visit(item);
            }
        }
    }

    // Calls visit(item) for the items in the cell of at.
    template <typename Visit> void ForCell(const Vec3& at, Visit visit) const {
        for (std::uint16_t item = (*heads_)[CellOf(at)]; item != kNone; item = next_[item]) {
            visit(std::size_t{item});
        }
    }

    // Items number fewer than this: Ward's input is capped well below it.
    static constexpr std::size_t kMaxItems = 0xFFFF;

private:
    static constexpr std::uint16_t kNone = 0xFFFF;
    static constexpr std::uint32_t kNoCell = 0xFFFFFFFFu;
    static constexpr int kReach = 4; // cells each way that the nearest-first scan covers
    static constexpr std::size_t kOffsets = (2 * kReach + 1) * (2 * kReach + 1) * (2 * kReach + 1);
    // The cube with an empty border kReach cells wide, so a scan never leaves the table.
    static constexpr int kSide = 32 + 2 * kReach;
    static constexpr std::size_t kCells = kSide * kSide * kSide;

    struct Offset {
        int r = 0;
        int g = 0;
        int b = 0;
    };

    struct Offsets {
        std::array<Offset, kOffsets> at;
        std::array<std::ptrdiff_t, kOffsets> step{}; // from a cell to the one at at[i]
        // rest[i]: the least squared distance to anything in at[i..] or outside the scanned block.
        // Points in two cells offset by (dr, dg, db) differ by more than 8 (|d| - 1) per channel.
        std::array<double, kOffsets + 1> rest{};
    };

    static std::size_t CellOf(const Vec3& at) {
        auto five = [](double v) { return (static_cast<std::size_t>(v) >> 3) + kReach; };
        return (five(at.v[0]) * kSide + five(at.v[1])) * kSide + five(at.v[2]);
    }

    // noexcept: else every search that may build it carries an unwinding path, and the register
    // spills that come with it (callgrind: 1.3 % more instructions on far-apart colours).
    static Offsets MakeNeighbourhood() noexcept;
    static const Offsets& Neighbourhood() {
        static const Offsets offsets = MakeNeighbourhood();
        return offsets;
    }

    // Filling the heads costs more than a whole search, so one empty table per thread is lent to an
    // index at a time.
    struct Heads {
        std::vector<std::uint16_t> heads = std::vector<std::uint16_t>(kCells, kNone);
        bool busy = false;
    };
    static Heads& SharedHeads();

    // Whether an item is still filed (a removed one is off its cell's chain). Inline: the scan of
    // every item asks it of each.
    bool Holds(std::size_t item) const {
        for (std::uint16_t i = (*heads_)[cellOf_[item]]; i != kNone; i = next_[i]) {
            if (i == item) {
                return true;
            }
        }
        return false;
    }

    std::vector<std::uint16_t>* heads_ = nullptr;
    std::vector<std::uint16_t> own_;
    std::vector<std::uint16_t> next_;
    std::vector<std::uint32_t> cellOf_; // kNoCell for an item never filed
};

} // namespace quantize
