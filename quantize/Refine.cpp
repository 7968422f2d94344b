// SPDX-License-Identifier: MIT
// Lloyd's refinement: each colour to its nearest centre, each centre to the mean of its colours,
// until nothing moves. It runs where Ward's clusters leave some colour nearer another cluster's entry
// than its own, and always past 512 colours, where Ward's merging started from median cut's seeds
// and not from the colours.
#include "quantize/Moments.h"
#include "quantize/NearestCentre.h"
#include "quantize/Stages.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace quantize {
namespace {

constexpr int kMaxRefinePasses = 16;

bool Same(const Vec3& a, const Vec3& b) {
    return a.v[0] == b.v[0] && a.v[1] == b.v[1] && a.v[2] == b.v[2];
}

} // namespace

// Centre 0 is black and stays put, so near-black colours may join it without moving it; a centre
// left empty is moved onto the colour worst served. It stops as soon as no centre moves, since the
// next pass would only find the same owners.
Refined Refine(const SortedColours& sorted, Colours colours, Means means, std::vector<Vec3> centres,
               std::vector<std::size_t> hint) {
    const std::vector<Point>& points = sorted.points;
    std::vector<std::size_t> owner(points.size(), centres.size());
    std::vector<Moments> sums(centres.size());
    for (int pass = 0; pass < kMaxRefinePasses; ++pass) {
        const NearestCentre search(centres, colours);
        bool changed = false;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const std::size_t centre = search.Find(sorted.values[i], pass == 0 ? hint[i] : owner[i]);
            changed = changed || centre != owner[i];
            owner[i] = centre;
        }
        if (!changed || (pass == 0 && means == Means::kOfHints && owner == hint)) {
            break;
        }
        std::fill(sums.begin(), sums.end(), Moments{});
        for (std::size_t i = 0; i < points.size(); ++i) {
            sums[owner[i]].Add(points[i]);
        }
        bool moved = false;
        for (std::size_t c = 1; c < centres.size(); ++c) {
            if (sums[c].weight > 0) {
                const Vec3 mean = sums[c].Mean();
                moved = moved || !Same(mean, centres[c]);
                centres[c] = mean;
                continue;
            }
            std::size_t worst = 0;
            double worstError = -1;
            for (std::size_t i = 0; i < points.size(); ++i) {
                const double error = points[i].weight * Distance2(points[i].at, centres[owner[i]]);
                if (error > worstError) {
                    worstError = error;
                    worst = i;
                }
            }
            centres[c] = points[worst].at;
            owner[worst] = c;
            moved = true;
        }
        if (!moved) {
            break;
        }
    }
    return {std::move(centres), std::move(owner)};
}

} // namespace quantize
