// SPDX-License-Identifier: MIT
// The stages of the 8-bit conversion and what each hands to the next. QuantizeTo256 (quantize.cpp)
// counts the colours (CountColors), then takes one of three ways to a table:
//   ExactTable: at most 256 colours with black; the table is the colours.
//   CapturedTable: more, but at most 512 besides black, all captured at 16 bits; Ward's merging on
//     their lattice and the table from its clusters.
//   ClusteredTable: any other colours; MedianCut seeds past 512 colours, MergeWard, and
//     TableFromCentres.
// Where Ward's clusters leave some colour nearer another cluster's entry than its own, both
// clustering ways run Refine, then TableFromCentres. Internal to quantize/.
#pragma once

#include "quantize/Basics.h"
#include "quantize/Moments.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quantize {

struct ColorCount {
    Colour color = 0;
    std::uint64_t count = 0;
};

// Distinct colours with black always number 0, and each pixel's colour number.
struct Histogram {
    std::vector<ColorCount> colors;
    std::vector<std::uint32_t> pixelColor;
};

// What every way to a table gives: the table, and each histogram colour's entry in it.
struct Mapping {
    Table table{};
    std::vector<std::uint8_t> entryOf; // by histogram number
};

Histogram CountColors(std::span<const Colour> pixels);

// The histogram numbers after black, in ascending 0x00BBGGRR order of their colours.
std::vector<std::uint32_t> AscendingOrder(const Histogram& histogram);

// The colours after black in ascending order, as clustering takes them, so that it sees the same
// sequence whatever order the pixels came in.
struct SortedColours {
    std::vector<Point> points; // each weighed by its pixel count
    std::vector<Colour> values;
    std::vector<std::size_t> sortedAt; // by histogram number - 1: the colour's place here
};

// order: as AscendingOrder gives it.
SortedColours Sorted(const Histogram& histogram, const std::vector<std::uint32_t>& order);

// Black first, then every colour in ascending 0x00BBGGRR order.
Mapping ExactTable(const Histogram& histogram);

// Nothing when some colour is not a captured one.
std::optional<Mapping> CapturedTable(const Histogram& histogram);

Mapping ClusteredTable(const Histogram& histogram);

// target boxes of points, each as its moments.
std::vector<Moments> MedianCut(std::vector<Point> points, std::size_t target);

struct WardClusters {
    std::vector<Moments> clusters;         // in the order of their lowest seed
    std::vector<std::uint32_t> mergedInto; // for each seed, the cluster that holds it
};

WardClusters MergeWard(std::vector<Moments> seeds, std::size_t target);

// Whether every centre after black is the mean of the colours hinted to it, so that a first pass
// that confirms the hints ends the refinement.
enum class Means { kAny, kOfHints };

struct Refined {
    std::vector<Vec3> centres;
    std::vector<std::size_t> centreOf; // each sorted colour's centre
};

// centres: black first. hint: each sorted colour's likely centre, or centres.size().
Refined Refine(const SortedColours& sorted, Colours colours, Means means, std::vector<Vec3> centres,
               std::vector<std::size_t> hint);

struct CentreTable {
    Mapping mapping;
    bool asHinted = true; // every colour on the entry of its own centre
};

// centreOf: each sorted colour's centre.
CentreTable TableFromCentres(const Histogram& histogram, const SortedColours& sorted,
                             const std::vector<Vec3>& centres, const std::vector<std::size_t>& centreOf,
                             Colours colours);

} // namespace quantize
