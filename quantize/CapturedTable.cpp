// SPDX-License-Identifier: MIT
// More than 256 colours, at most 512 besides black, all of them captured at 16 bits, as a save's
// capture of a shaded icon gives. The lattice merger's clusters give the table directly, black and
// each cluster's rounded mean in ascending order, unless some colour lands nearer another cluster's
// entry than its own; then refinement moves it, as on the general path. The same clusters and table
// as the general path would give, found faster.
#include "quantize/Lattice.h"
#include "quantize/LatticeWard.h"
#include "quantize/Stages.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quantize {
namespace {

int Distance2(Colour x, Colour y) {
    const int dr = RedOf(x) - RedOf(y);
    const int dg = GreenOf(x) - GreenOf(y);
    const int db = BlueOf(x) - BlueOf(y);
    return dr * dr + dg * dg + db * db;
}

// The table from LatticeWard's clusters, as TableFromCentres makes it: black, then each cluster's
// rounded mean, ascending; each colour on its nearest entry. Nothing, for refinement to take over,
// as soon as a colour's nearest entry is not its own cluster's.
std::optional<Mapping> LatticeTable(LatticeWard& ward, const Lattice& lattice) {
    const std::vector<std::uint32_t>& order = ward.Order();
    const std::size_t n = ward.Size();
    // Colours still alone are their own entries, ascending already; the merged means are rounded,
    // sorted and merged in. between: the entries of merged means.
    std::vector<std::uint64_t> rounded; // colour, cluster
    rounded.reserve(ward.Merged().size());
    for (const std::uint32_t m : ward.Merged()) {
        rounded.push_back(KeyOf(ToColor(ward.Mean(m)), m));
    }
    std::sort(rounded.begin(), rounded.end());
    std::array<Colour, kEntries> entries{};
    std::size_t used = 1;
    std::vector<std::uint8_t> entryOfCluster(n, 0);
    std::optional<Mapping> mapping(std::in_place);
    std::vector<std::uint8_t>& entryOf = mapping->entryOf;
    entryOf.resize(n + 1);
    std::array<std::uint8_t, kEntries> between{};
    std::size_t betweenCount = 0;
    auto add = [&](Colour color, std::size_t cluster) {
        if (color != kBlack && entries[used - 1] != color) {
            entries[used++] = color;
        }
        entryOfCluster[cluster] = static_cast<std::uint8_t>(color == kBlack ? 0 : used - 1);
    };
    auto addMerged = [&](std::uint64_t key) {
        add(ColourOfKey(key), NumberOfKey(key));
        const std::uint8_t e = entryOfCluster[NumberOfKey(key)];
        if (betweenCount == 0 || between[betweenCount - 1] != e) {
            between[betweenCount++] = e;
        }
    };
    // A colour still alone is its own entry; the others are looked at once the entries are known.
    std::vector<std::uint32_t> merged;
    merged.reserve(n);
    entryOf[0] = 0;
    std::size_t next = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!ward.Alive(i) || !ward.Single(i)) {
            merged.push_back(static_cast<std::uint32_t>(i));
            continue;
        }
        const Colour color = Lattice::ColorOf(ward.Id(i));
        for (; next < rounded.size() && ColourOfKey(rounded[next]) <= color; ++next) {
            addMerged(rounded[next]);
        }
        add(color, i);
        entryOf[order[i]] = entryOfCluster[i];
    }
    for (; next < rounded.size(); ++next) {
        addMerged(rounded[next]);
    }

    // Any other captured colour is at least 8 away, so a merged mean's entry nearer than that, and
    // nearer than half the way to any other merged mean's entry, is the nearest of all. The entries
    // ascend, so in blue first.
    std::array<int, kEntries> gap;
    gap.fill(kHintReach);
    for (std::size_t i = 0; i < betweenCount; ++i) {
        for (std::size_t j = i + 1; j < betweenCount; ++j) {
            const int apart = BlueOf(entries[between[j]]) - BlueOf(entries[between[i]]);
            if (apart * apart >= kHintReach) {
                break;
            }
            const int distance = Distance2(entries[between[i]], entries[between[j]]);
            gap[between[i]] = std::min(gap[between[i]], distance);
            gap[between[j]] = std::min(gap[between[j]], distance);
        }
    }

    for (const std::uint32_t i : merged) {
        const std::size_t hint = entryOfCluster[ward.Root(i)];
        entryOf[order[i]] = static_cast<std::uint8_t>(hint);
        const Colour color = Lattice::ColorOf(ward.Id(i));
        int bestDistance = Distance2(color, entries[hint]);
        if (bestDistance < kCapturedGap && 4 * bestDistance < gap[hint]) {
            continue;
        }
        std::size_t best = hint;
        auto offer = [&](std::size_t e) {
            const int distance = Distance2(color, entries[e]);
            if (distance < bestDistance || (distance == bestDistance && e < best)) {
                bestDistance = distance;
                best = e;
            }
        };
        for (std::size_t k = 0; k < betweenCount; ++k) {
            offer(between[k]);
        }
        if (bestDistance >= kCapturedGap) {
            offer(0);
            double limit = bestDistance;
            lattice.ForNear(ToVec(color), limit, [&](std::size_t item) {
                offer(entryOfCluster[item]);
                limit = bestDistance;
            });
        }
        if (best != hint) {
            return std::nullopt;
        }
    }
    for (std::size_t e = 0; e < kEntries; ++e) {
        mapping->table[e] = Quad(entries[e]); // past the used ones: zero, as the entries are
    }
    return mapping;
}

} // namespace

std::optional<Mapping> CapturedTable(const Histogram& histogram) {
    // One lattice a thread, kept: clearing its bits costs far less than making one.
    thread_local const std::unique_ptr<Lattice> kept = std::make_unique<Lattice>();
    Lattice& lattice = *kept;
    lattice.Clear();
    for (std::size_t i = 1; i < histogram.colors.size(); ++i) {
        const Colour color = histogram.colors[i].color;
        if (!IsCaptured(color)) {
            return std::nullopt;
        }
        lattice.File(Lattice::Id(color), i);
    }
    LatticeWard ward(lattice, histogram);
    ward.MergeDownTo(kFreeEntries);
    if (std::optional<Mapping> mapping = LatticeTable(ward, lattice)) {
        return mapping;
    }

    // Refinement, with each colour starting on its cluster's mean.
    const SortedColours sorted = Sorted(histogram, ward.Order());
    const std::size_t n = ward.Size();
    std::vector<std::size_t> number(n, 0);
    std::vector<Vec3> centres{ToVec(kBlack)};
    for (std::size_t i = 0; i < n; ++i) {
        if (ward.Alive(i)) {
            number[i] = centres.size();
            centres.push_back(ward.Mean(i));
        }
    }
    std::vector<std::size_t> centreOf(n);
    for (std::size_t i = 0; i < n; ++i) {
        centreOf[i] = number[ward.Root(i)];
    }
    const Refined refined =
        Refine(sorted, Colours::kAllCaptured, Means::kOfHints, std::move(centres), std::move(centreOf));
    return TableFromCentres(histogram, sorted, refined.centres, refined.centreOf, Colours::kAllCaptured)
        .mapping;
}

} // namespace quantize
