// SPDX-License-Identifier: MIT
// What the steps of the 8-bit conversion share: the histogram, colours as points, the pieces of
// Ward's merging and the table built from cluster centres. Internal to the conversion.
#pragma once

#include "quantize/Colour.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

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
// Squared distances: two captured colours that differ are 8 or more apart on some channel, and a
// hinted entry is trusted only against other entries nearer than twice that.
inline constexpr int kCapturedGap = 64;
inline constexpr int kHintReach = 4 * kCapturedGap;

struct ColorCount {
    Colour color = 0;
    std::uint64_t count = 0;
};

// Distinct colours with black always number 0, and each pixel's colour number.
struct Histogram {
    std::vector<ColorCount> colors;
    std::vector<std::uint32_t> pixelColor;
};

inline TableEntry Quad(Colour color) {
    return {BlueOf(color), GreenOf(color), RedOf(color), 0};
}

// A 5-bit level widened to 8 bits by bit replication, as a 16-bit capture gives its channels.
constexpr unsigned Widen(unsigned level) {
    return level << 3 | level >> 2;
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

struct Point {
    Vec3 at;
    double weight = 0;
};

// Ward's merging cost of two clusters: how much the total squared error grows.
inline double WardCost(double wa, double wb, double distance2) {
    return wa * wb / (wa + wb) * distance2;
}

struct Partner {
    std::size_t cluster;
    double cost;
};

// The partner of least cost for one cluster, the lowest number on a tie, from those that
// candidates(limit, offer) offers as offer(number, mean, weight). No partner weighs less than the
// lightest cluster, which with the distance bounds the cost from below: limit is the squared
// distance past which nothing can beat the best so far, for the search to stop at. The bounds are
// compared without a division and with a margin far above rounding, so no tie is passed over.
// none: the number given when nothing is offered.
template <typename Candidates>
Partner NearestPartner(std::size_t self, const Vec3& at, double weight, double lightest, std::size_t none,
                       Candidates candidates) {
    const double leastFactor = weight * lightest;
    const double leastSum = weight + lightest;
    double bestCost = kInf;
    double limit = bestCost;
    std::size_t best = none;
    auto offer = [&](std::size_t b, const Vec3& mean, double wb) {
        if (b == self) {
            return;
        }
        const double distance = Distance2(at, mean);
        if (weight * wb * distance > bestCost * (weight + wb) * kMargin) {
            return;
        }
        const double cost = WardCost(weight, wb, distance);
        if (cost < bestCost || (cost == bestCost && b < best)) {
            bestCost = cost;
            best = b;
            limit = bestCost * leastSum * kMargin / leastFactor;
        }
    };
    candidates(static_cast<const double&>(limit), offer);
    return {best, bestCost};
}

// For each cluster, the clusters whose search found it nearest: so that when it merges they are
// known to have lost their nearest. A cluster may since have moved on to another nearest.
class Followers {
public:
    explicit Followers(std::size_t clusters) : first_(clusters + 1, kNone) { links_.reserve(2 * clusters); }

    void Add(std::size_t follower, std::size_t nearest) {
        links_.push_back({static_cast<std::uint32_t>(follower), first_[nearest]});
        first_[nearest] = static_cast<std::uint32_t>(links_.size() - 1);
    }

    // Calls each(follower) for every cluster that found nearest, and forgets them.
    template <typename Each> void Take(std::size_t nearest, Each each) {
        for (std::uint32_t l = first_[nearest]; l != kNone; l = links_[l].next) {
            each(std::size_t{links_[l].follower});
        }
        first_[nearest] = kNone;
    }

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    struct Link {
        std::uint32_t follower;
        std::uint32_t next;
    };
    std::vector<std::uint32_t> first_; // one past the clusters: none found, for a lone cluster
    std::vector<Link> links_;
};

// Which cluster each of n has been merged into: a union-find forest, each cluster pointing at the
// one it went into, roots at the clusters alive. Root halves the path it walks.
class MergeForest {
public:
    explicit MergeForest(std::size_t n) : parent_(n) {
        for (std::size_t i = 0; i < n; ++i) {
            parent_[i] = static_cast<std::uint32_t>(i);
        }
    }

    void Merge(std::size_t from, std::size_t into) { parent_[from] = static_cast<std::uint32_t>(into); }

    // The cluster alive that holds cluster i.
    std::size_t Root(std::size_t i) {
        auto root = static_cast<std::uint32_t>(i);
        while (parent_[root] != root) {
            root = parent_[root] = parent_[parent_[root]];
        }
        return root;
    }

private:
    std::vector<std::uint32_t> parent_;
};

// The cheapest of n clusters for the next merge, the lower number first among equal costs: a
// tournament, each node holding the winner of the two below it, so that a changed cost replays
// only its way to the top.
class Tournament {
public:
    explicit Tournament(std::size_t n) : cost_(n + 1, kInf) {
        size_ = std::bit_ceil(std::max<std::size_t>(n, 1));
        winner_.assign(2 * size_, static_cast<std::uint32_t>(n)); // n: nobody, at an infinite cost
    }

    // Sets every cost at once, items 0 to n - 1 in order.
    template <typename Cost> void Fill(Cost cost) {
        for (std::size_t i = 0; i + 1 < cost_.size(); ++i) {
            cost_[i] = cost(i);
            winner_[size_ + i] = static_cast<std::uint32_t>(i);
        }
        for (std::size_t node = size_; node-- > 1;) {
            winner_[node] = Better(winner_[2 * node], winner_[2 * node + 1]);
        }
    }

    void Set(std::size_t item, double cost) {
        cost_[item] = cost;
        // The winner from below is carried up, met by each sibling's; above a node whose winner
        // stays another item, nothing changes.
        auto winner = static_cast<std::uint32_t>(item);
        double winnerCost = cost;
        for (std::size_t node = size_ + item; node > 1; node /= 2) {
            const std::uint32_t other = winner_[node ^ 1];
            const double otherCost = cost_[other];
            if (otherCost < winnerCost || (otherCost == winnerCost && other < winner)) {
                winner = other;
                winnerCost = otherCost;
            }
            if (winner_[node / 2] == winner && winner != item) {
                return;
            }
            winner_[node / 2] = winner;
        }
    }

    std::size_t Cheapest() const { return winner_[1]; }

private:
    std::uint32_t Better(std::uint32_t x, std::uint32_t y) const {
        return cost_[x] < cost_[y] || (cost_[x] == cost_[y] && x < y) ? x : y;
    }

    std::vector<double> cost_; // and one more, the nobody's
    std::size_t size_ = 1;
    std::vector<std::uint32_t> winner_;
};

// Lloyd's refinement of the centres; see quantize.cpp.
void Refine(const std::vector<Point>& points, const std::vector<Colour>& colors, bool captured,
            bool hintedMeans, std::vector<Vec3>& centres, std::vector<std::size_t>& hint);

// The table from the centres and each colour on its nearest entry; see quantize.cpp.
bool TableFromCentres(const Histogram& histogram, const std::vector<Vec3>& centres,
                      const std::vector<std::size_t>& centreOf, const std::vector<std::size_t>& sortedAt,
                      bool captured, std::array<TableEntry, 256>& table, std::vector<std::uint8_t>& entryOf);

// Too many colours, all of them captured and few enough for one cluster each: Ward's merging on
// their lattice, the table, and refinement where Ward's clusters leave some colour nearer another
// cluster's entry. False, with nothing written, when some colour is not a captured one.
bool CapturedTable(const Histogram& histogram, std::array<TableEntry, 256>& table,
                   std::vector<std::uint8_t>& entryOf);

} // namespace quantize
