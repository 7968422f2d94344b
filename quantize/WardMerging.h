// SPDX-License-Identifier: MIT
// The pieces both Ward mergers share, the general one over any colours and the one on the lattice of
// captured colours: the merging cost, the search for a cluster's cheapest partner, who follows whom,
// which cluster went into which, and the queue of the cheapest. Both must merge the same pairs in
// the same order, so these are written once. Internal to quantize/.
#pragma once

#include "quantize/Basics.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quantize {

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

} // namespace quantize
