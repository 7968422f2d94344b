// SPDX-License-Identifier: MIT
// More than 256 colours that the lattice path does not take: black plus up to 255 cluster means,
// in ascending 0x00BBGGRR order after black. One seed a colour up to 512 colours, median cut's
// seeds past that; Ward's merging down to 255 clusters; the table from their means, with refinement
// first where some colour would land on another cluster's entry.
#include "quantize/Moments.h"
#include "quantize/Stages.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace quantize {
namespace {

bool AllCaptured(const std::vector<Colour>& colors) {
    return std::all_of(colors.begin(), colors.end(), IsCaptured);
}

} // namespace

Mapping ClusteredTable(const Histogram& histogram) {
    const SortedColours sorted = Sorted(histogram, AscendingOrder(histogram));
    const std::vector<Point>& points = sorted.points;

    std::vector<Moments> seeds;
    if (points.size() > kWardInputLimit) {
        seeds = MedianCut(points, kWardInputLimit);
    } else {
        seeds.reserve(points.size());
        for (const Point& point : points) {
            Moments single;
            single.Add(point);
            seeds.push_back(single);
        }
    }
    const Colours colours = AllCaptured(sorted.values) ? Colours::kAllCaptured : Colours::kAny;
    const bool single = points.size() <= kWardInputLimit; // one seed per colour
    // Merged by a stage of its own, which gives its cell table back for the searches below.
    const WardClusters merged = MergeWard(std::move(seeds), kFreeEntries);

    std::vector<Vec3> centres;
    centres.reserve(merged.clusters.size() + 1);
    centres.push_back(ToVec(kBlack));
    for (const Moments& cluster : merged.clusters) {
        centres.push_back(cluster.Mean());
    }
    // Each colour's centre: the merged cluster that holds it, after black.
    std::vector<std::size_t> centreOf(points.size(), centres.size());
    if (single) {
        for (std::size_t i = 0; i < points.size(); ++i) {
            centreOf[i] = merged.mergedInto[i] + std::size_t{1};
        }
        // Ward's clusters are usually settled already: when every colour's nearest table entry is its
        // own cluster's, refinement would move nothing, so the table stands.
        CentreTable table = TableFromCentres(histogram, sorted, centres, centreOf, colours);
        if (table.asHinted) {
            return std::move(table.mapping);
        }
    }
    const Refined refined = Refine(sorted, colours, single ? Means::kOfHints : Means::kAny,
                                   std::move(centres), std::move(centreOf));
    return TableFromCentres(histogram, sorted, refined.centres, refined.centreOf, colours).mapping;
}

} // namespace quantize
