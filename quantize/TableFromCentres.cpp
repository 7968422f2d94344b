// SPDX-License-Identifier: MIT
// The last step of clustering: black, then the centres rounded to colours, in ascending 0x00BBGGRR
// order, and each colour on its nearest entry. Rounding can bring another cluster's entry nearer
// than a colour's own, so each colour is looked up again unless it is its own entry; whether all
// stayed on their own tells the caller that refinement has nothing to move.
#include "quantize/NearestCentre.h"
#include "quantize/Stages.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quantize {

CentreTable TableFromCentres(const Histogram& histogram, const SortedColours& sorted,
                             const std::vector<Vec3>& centres, const std::vector<std::size_t>& centreOf,
                             Colours colours) {
    // Each centre rounded and numbered, in colour order: the entries and each centre's entry at once.
    std::vector<std::uint64_t> rounding;
    rounding.reserve(centres.size());
    for (std::size_t c = 1; c < centres.size(); ++c) {
        rounding.push_back(KeyOf(ToColor(centres[c]), c));
    }
    std::sort(rounding.begin(), rounding.end());
    std::vector<Colour> entries{kBlack};
    std::vector<std::size_t> entryOfCentre(centres.size(), 0); // 0 for a centre rounded to black
    for (const std::uint64_t key : rounding) {
        const Colour color = ColourOfKey(key);
        if (color == kBlack) {
            continue;
        }
        if (entries.back() != color) {
            entries.push_back(color);
        }
        entryOfCentre[NumberOfKey(key)] = entries.size() - 1;
    }

    CentreTable result;
    Table& table = result.mapping.table;
    std::vector<std::uint8_t>& entryOf = result.mapping.entryOf;
    entryOf.resize(histogram.colors.size());
    std::vector<Vec3> rounded;
    rounded.reserve(entries.size());
    for (std::size_t e = 0; e < entries.size(); ++e) {
        table[e] = Quad(entries[e]);
        rounded.push_back(ToVec(entries[e]));
    }
    // A colour that is its hint's entry needs no search: entries are distinct. The index is built
    // for the first that is not.
    std::optional<NearestCentre> search;
    entryOf[0] = 0;
    bool asHinted = true;
    for (std::size_t i = 1; i < histogram.colors.size(); ++i) {
        const Colour color = histogram.colors[i].color;
        const std::size_t hint = entryOfCentre[centreOf[sorted.sortedAt[i - 1]]];
        std::size_t entry = hint;
        if (entries[hint] != color) {
            if (!search) {
                search.emplace(rounded, colours);
            }
            entry = search->Find(color, hint);
        }
        asHinted = asHinted && entry == hint;
        entryOf[i] = static_cast<std::uint8_t>(entry);
    }
    result.asHinted = asHinted;
    return result;
}

} // namespace quantize
