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

Histogram CountColors(std::span<const Colour> pixels);

// Black first, then every colour in ascending 0x00BBGGRR order.
void ExactTable(const Histogram& histogram, Table& table, std::vector<std::uint8_t>& entryOf);

// False, with nothing written, when some colour is not a captured one.
bool CapturedTable(const Histogram& histogram, Table& table, std::vector<std::uint8_t>& entryOf);

void ClusteredTable(const Histogram& histogram, Table& table, std::vector<std::uint8_t>& entryOf);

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

// centres: black first. hint: each colour's likely centre, or centres.size(); it leaves with each
// colour's centre.
void Refine(const std::vector<Point>& points, const std::vector<Colour>& colors, Colours colours, Means means,
            std::vector<Vec3>& centres, std::vector<std::size_t>& hint);

// centreOf: each sorted colour's centre; sortedAt: each histogram colour's place among the sorted,
// by histogram number - 1. Returns whether every colour landed on the entry of its own centre.
bool TableFromCentres(const Histogram& histogram, const std::vector<Vec3>& centres,
                      const std::vector<std::size_t>& centreOf, const std::vector<std::size_t>& sortedAt,
                      Colours colours, Table& table, std::vector<std::uint8_t>& entryOf);

} // namespace quantize
