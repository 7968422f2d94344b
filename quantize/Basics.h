// SPDX-License-Identifier: MIT
// What every stage of the 8-bit conversion works with: the named limits, the table, and colours as
// points in RGB. Internal to quantize/.
#pragma once

#include "quantize/Colour.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace quantize {

inline constexpr Colour kBlack = 0;
inline constexpr Colour kColorBits = 0x00FFFFFFu; // the top byte of a Colour carries no colour
inline constexpr std::size_t kEntries = 256;
inline constexpr std::size_t kFreeEntries = kEntries - 1; // entry 0 is always black
// Ward merging starts from one cluster a colour up to this many colours.
inline constexpr std::size_t kWardInputLimit = 512;

inline constexpr double kInf = std::numeric_limits<double>::infinity();
// Bounds on distances and costs are compared with this margin, far above the rounding in them, so
// that no tie is passed over.
inline constexpr double kMargin = 1 + 1e-9;
// Squared distances: two captured colours that differ are 8 or more apart on some channel; only
// entries nearer each other than 16 can overturn a hint, so gaps are measured up to that.
inline constexpr int kCapturedGap = 64;
inline constexpr int kHintReach = 4 * kCapturedGap;

using Table = std::array<TableEntry, kEntries>;

// Whether every colour of the picture is a captured one: then two colours that differ are at least
// kCapturedGap apart, which lets a search stop at a hinted centre.
enum class Colours { kAny, kAllCaptured };

inline TableEntry Quad(Colour color) {
    return {BlueOf(color), GreenOf(color), RedOf(color), 0};
}

// A colour and a number in one key: sorting the keys orders by colour, then number, faster than
// sorting numbers by colours looked up.
constexpr std::uint64_t KeyOf(Colour color, std::size_t number) {
    return std::uint64_t{color} << 32 | number;
}
constexpr Colour ColourOfKey(std::uint64_t key) {
    return static_cast<Colour>(key >> 32);
}
constexpr std::uint32_t NumberOfKey(std::uint64_t key) {
    return static_cast<std::uint32_t>(key);
}

// Whether a colour is a 5-bit value per channel widened by bit replication, as a 16-bit capture
// gives. Two such colours that differ are at least 8 apart on some channel.
inline bool IsCaptured(Colour c) {
    const Colour colour = c & kColorBits;
    return colour == ((colour & 0x00F8F8F8u) | ((colour >> 5) & 0x00070707u));
}

// Clustering works in plain RGB: the result is judged by its RGB error, which the RGB mean
// minimises (on the icon themes Oklab came out 3 dB worse and luma-weighted RGB 0.6 dB worse).
struct Vec3 {
    double v[3] = {0, 0, 0};
};

inline Vec3 ToVec(Colour color) {
    return {{static_cast<double>(RedOf(color)), static_cast<double>(GreenOf(color)),
             static_cast<double>(BlueOf(color))}};
}

inline std::uint8_t Channel(double value) {
    return static_cast<std::uint8_t>(std::clamp(value + 0.5, 0.0, 255.0));
}

inline Colour ToColor(const Vec3& point) {
    return MakeColour(Channel(point.v[0]), Channel(point.v[1]), Channel(point.v[2]));
}

inline double Distance2(const Vec3& a, const Vec3& b) {
    const double d0 = a.v[0] - b.v[0];
    const double d1 = a.v[1] - b.v[1];
    const double d2 = a.v[2] - b.v[2];
    return d0 * d0 + d1 * d1 + d2 * d2;
}

// A colour as clustering sees it: its place, weighed by its pixel count.
struct Point {
    Vec3 at;
    double weight = 0;
};

} // namespace quantize
