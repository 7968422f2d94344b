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

void ClusteredTable(const Histogram& histogram, Table& table, std::vector<std::uint8_t>& entryOf) {
    // Sorted so that the clustering sees the same sequence whatever order the pixels came in; colour
    // and number in one key sort faster than numbers looked up.
    std::vector<std::uint64_t> keys(histogram.colors.size() - 1);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        keys[i] = std::uint64_t{histogram.colors[i + 1].color} << 32 | (i + 1);
    }
    std::sort(keys.begin(), keys.end());
    std::vector<std::uint32_t> order(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        order[i] = static_cast<std::uint32_t>(keys[i]);
    }
    std::vector<Point> points;
    std::vector<Colour> values;
    std::vector<std::size_t> sortedAt(order.size()); // by histogram number - 1
    points.reserve(order.size());
    values.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const ColorCount& color = histogram.colors[order[i]];
        points.push_back({ToVec(color.color), static_cast<double>(color.count)});
        values.push_back(color.color);
        sortedAt[order[i] - 1] = i;
    }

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
    const Colours colours = AllCaptured(values) ? Colours::kAllCaptured : Colours::kAny;
    const bool single = points.size() <= kWardInputLimit; // one seed per colour
    // Merged by a stage of its own, which gives its cell table back for the searches below.
    const WardClusters merged = MergeWard(std::move(seeds), kFreeEntries);
    const std::vector<std::uint32_t>& mergedInto = merged.mergedInto;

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
            centreOf[i] = mergedInto[i] + std::size_t{1};
        }
    }
    // Ward's clusters are usually settled already: when every colour's nearest table entry is its
    // own cluster's, refinement would move nothing, so the table stands.
    if (single && TableFromCentres(histogram, centres, centreOf, sortedAt, colours, table, entryOf)) {
        return;
    }
    Refine(points, values, colours, single ? Means::kOfHints : Means::kAny, centres, centreOf);
    TableFromCentres(histogram, centres, centreOf, sortedAt, colours, table, entryOf);
}

} // namespace quantize
