// SPDX-License-Identifier: MIT
// The lattice the colours of a 16-bit capture sit on: 32 levels a channel, each widened to 8 bits by
// bit replication. Filing colours at their points lets the captured path find neighbours by bit
// tests instead of distances. Internal to quantize/.
#pragma once

#include "quantize/Basics.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace quantize {

// Each level's 8-bit value.
inline constexpr std::array<double, 32> kLevelValue = [] {
    std::array<double, 32> v{};
    for (unsigned j = 0; j < 32; ++j) {
        v[j] = Widen5(j);
    }
    return v;
}();

// Captured colours filed at their lattice points: a bit for each point, in rows along red, and the
// item filed at each point whose bit is set. A point's id, its blue, green and red levels from the
// top, ascends with its colour.
class Lattice {
public:
    static std::uint32_t Id(Colour c) {
        return std::uint32_t{BlueOf(c)} >> 3u << 10 | std::uint32_t{GreenOf(c)} >> 3u << 5 |
               std::uint32_t{RedOf(c)} >> 3u;
    }
    static Colour ColorOf(std::uint32_t id) {
        // Each 5-bit level to its 8-bit value: the level shifted up, its top 3 bits below.
        const Colour levels = (id & 0x1Fu) | (id & 0x3E0u) << 3 | (id & 0x7C00u) << 6;
        return levels << 3 | (levels >> 2 & 0x00070707u);
    }
    static Vec3 PointOf(std::uint32_t id) {
        return {{kLevelValue[id & 31], kLevelValue[id >> 5 & 31], kLevelValue[id >> 10]}};
    }

    void Clear() { rows_.fill(0); }
    void File(std::uint32_t id, std::size_t item) {
        rows_[id >> 5] |= 1u << (id & 31);
        items_[id] = static_cast<std::uint16_t>(item);
    }
    void Unfile(std::uint32_t id) { rows_[id >> 5] &= ~(1u << (id & 31)); }

    // Calls visit(id, item) for every filed point in ascending id; visit may change the item.
    template <typename Visit> void ForEach(Visit visit) {
        for (std::uint32_t row = 0; row < kRows; row += 2) {
            std::uint64_t bits = std::uint64_t{rows_[row + 1]} << 32 | rows_[row];
            for (; bits != 0; bits &= bits - 1) {
                const std::uint32_t id = row << 5 | static_cast<std::uint32_t>(std::countr_zero(bits));
                visit(id, items_[id]);
            }
        }
    }

    // Calls visit(item) for each item at a point before id across a face, so that walking the
    // points in order meets each pair across a face once.
    template <typename Visit> void ForFacesBefore(std::uint32_t id, Visit visit) const {
        const std::uint32_t r = id & 31;
        const std::uint32_t row = id >> 5;
        if (r > 0 && (rows_[row] >> (r - 1) & 1u) != 0) {
            visit(std::size_t{items_[id - 1]});
        }
        if ((row & 31) > 0 && (rows_[row - 1] >> r & 1u) != 0) {
            visit(std::size_t{items_[id - 32]});
        }
        if (row >= 32 && (rows_[row - 32] >> r & 1u) != 0) {
            visit(std::size_t{items_[id - 1024]});
        }
    }

    // Calls visit(item) for each item at a point that touches id along an edge or at a corner.
    template <typename Visit> void ForEdgesAndCorners(std::uint32_t id, Visit visit) const {
        const int r = static_cast<int>(id & 31);
        const int g = static_cast<int>(id >> 5 & 31);
        const int b = static_cast<int>(id >> 10);
        for (int db = -1; db <= 1; ++db) {
            for (int dg = -1; dg <= 1; ++dg) {
                if ((db == 0 && dg == 0) || b + db < 0 || b + db > 31 || g + dg < 0 || g + dg > 31) {
                    continue;
                }
                // Red r - 1 to r + 1; in a row across a face only r - 1 and r + 1 are off the face.
                const auto row = static_cast<std::uint32_t>((b + db) << 5 | (g + dg));
                std::uint32_t bits = static_cast<std::uint32_t>((std::uint64_t{rows_[row]} << 1) >> r) &
                                     (db == 0 || dg == 0 ? 5u : 7u);
                for (; bits != 0; bits &= bits - 1) {
                    const auto at = static_cast<std::uint32_t>(r - 1 + std::countr_zero(bits));
                    visit(std::size_t{items_[row << 5 | at]});
                }
            }
        }
    }

    // Calls visit(item) for every filed item within limit (squared distance) of at, and perhaps a
    // few farther; visit may lower the limit as it goes.
    template <typename Visit> void ForNear(const Vec3& at, const double& limit, Visit visit) const {
        // The 27 points around at's own levels first, which usually settle it.
        std::uint32_t own[3];
        double outside = kInf; // squared distance to any point beyond
        for (int c = 0; c < 3; ++c) {
            own[c] = static_cast<std::uint32_t>(at.v[c]) >> 3;
            if (own[c] >= 2) {
                const double d = at.v[c] - kLevelValue[own[c] - 2];
                outside = std::min(outside, d * d);
            }
            if (own[c] + 2 < 32) {
                const double d = kLevelValue[own[c] + 2] - at.v[c];
                outside = std::min(outside, d * d);
            }
        }
        const std::uint32_t reds = own[0] == 0 ? 3u : 7u << (own[0] - 1);
        for (std::uint32_t b = own[2] == 0 ? 0 : own[2] - 1; b <= own[2] + 1 && b < 32; ++b) {
            for (std::uint32_t g = own[1] == 0 ? 0 : own[1] - 1; g <= own[1] + 1 && g < 32; ++g) {
                const std::uint32_t row = b << 5 | g;
                for (std::uint32_t bits = rows_[row] & reds; bits != 0; bits &= bits - 1) {
                    visit(std::size_t{items_[row << 5 | static_cast<std::uint32_t>(std::countr_zero(bits))]});
                }
            }
        }
        if (limit < outside) {
            return;
        }
        Walk(at.v[2], 0.0, limit, [&](std::uint32_t b, double db) {
            Walk(at.v[1], db, limit, [&](std::uint32_t g, double dg) {
                const std::uint32_t row = b << 5 | g;
                for (std::uint32_t bits = rows_[row]; bits != 0; bits &= bits - 1) {
                    const auto r = static_cast<std::uint32_t>(std::countr_zero(bits));
                    const double d = dg + (at.v[0] - kLevelValue[r]) * (at.v[0] - kLevelValue[r]);
                    if (d <= limit) {
                        visit(std::size_t{items_[row << 5 | r]});
                    }
                }
            });
        });
    }

private:
    static constexpr std::uint32_t kRows = 32 * 32;

    // Calls inner(level, base + squared distance) for each level of one channel within limit of x,
    // outwards from x's own level. Each way the distance only grows, so the first level past the
    // limit ends that way; the own level may be farther than the next one up, so it ends none.
    template <typename Inner> static void Walk(double x, double base, const double& limit, Inner inner) {
        const auto own = static_cast<std::uint32_t>(x) >> 3;
        for (std::uint32_t j = own; j < 32; ++j) {
            const double d = base + (x - kLevelValue[j]) * (x - kLevelValue[j]);
            if (d <= limit) {
                inner(j, d);
            } else if (j != own) {
                break;
            }
        }
        for (std::uint32_t j = own; j-- > 0;) {
            const double d = base + (x - kLevelValue[j]) * (x - kLevelValue[j]);
            if (d > limit) {
                break;
            }
            inner(j, d);
        }
    }

    std::array<std::uint32_t, kRows> rows_{};
    std::array<std::uint16_t, kRows * 32> items_; // read only where the bit is set
};

} // namespace quantize
