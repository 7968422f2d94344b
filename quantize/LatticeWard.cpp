// SPDX-License-Identifier: MIT
// The captured path's clustering: greedy Ward's merging, the same pairs in the same order as the
// general merger, with the colours filed on their lattice. Most colours' cheapest partner is a
// lattice neighbour, found by bit tests, so few need a search at all.
#include "quantize/LatticeWard.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace quantize {
namespace {

// Squared distances of captured colours whose points share no face (8 or more apart on two
// channels), and whose points do not touch (16 or more apart on one).
constexpr double kOffFace = 2 * kCapturedGap;
constexpr double kUntouched = 4 * kCapturedGap;

Vec3 Add(const Vec3& x, const Vec3& y) {
    return {{x.v[0] + y.v[0], x.v[1] + y.v[1], x.v[2] + y.v[2]}};
}

} // namespace

LatticeWard::LatticeWard(Lattice& lattice, const Histogram& histogram)
    : lattice_(lattice), clusters_(histogram.colors.size() - 1), order_(clusters_.size()),
      followers_(clusters_.size()), queue_(clusters_.size()), forest_(clusters_.size()) {
    const std::size_t n = clusters_.size();
    std::size_t next = 0;
    // Most colours' nearest is across a face, so those pairs are costed on the way, each once.
    lattice_.ForEach([&](std::uint32_t id, std::uint16_t& item) {
        const std::size_t k = next++;
        order_[k] = item;
        item = static_cast<std::uint16_t>(k);
        Cluster& c = clusters_[k];
        c.mean = Lattice::PointOf(id);
        c.weight = static_cast<double>(histogram.colors[order_[k]].count);
        c.nearest = static_cast<std::uint32_t>(n);
        c.id = id;
        lightest_ = std::min(lightest_, c.weight);
        lattice_.ForFacesBefore(id, [&](std::size_t y) {
            const double cost = WardCost(c.weight, clusters_[y].weight, Distance2(c.mean, clusters_[y].mean));
            Offer(k, y, cost);
            Offer(y, k, cost);
        });
    });
    // The rest look along the edges and corners, and past those only the few still in doubt
    // search.
    for (std::size_t i = 0; i < n; ++i) {
        Cluster& c = clusters_[i];
        if (Settled(i, kOffFace)) {
            followers_.Add(i, c.nearest);
        } else {
            lattice_.ForEdgesAndCorners(c.id, [&](std::size_t y) {
                Offer(i, y, WardCost(c.weight, clusters_[y].weight, Distance2(c.mean, clusters_[y].mean)));
            });
            if (Settled(i, kUntouched)) {
                followers_.Add(i, c.nearest);
            } else {
                FindNearest(i);
            }
        }
    }
    queue_.Fill([this](std::size_t i) { return clusters_[i].cost; });
    live_ = n;
}

void LatticeWard::MergeDownTo(std::size_t target) {
    for (; live_ > target; --live_) {
        std::size_t a = Cheapest();
        std::size_t b = clusters_[a].nearest;
        if (b < a) {
            std::swap(a, b);
        }
        Unfile(a);
        Unfile(b);
        Cluster& into = clusters_[a];
        Cluster& from = clusters_[b];
        const Vec3 sum = Add(Sum(into), Sum(from));
        into.weight += from.weight;
        for (int c = 0; c < 3; ++c) {
            into.mean.v[c] = sum.v[c] / into.weight;
        }
        into.sum = sum;
        into.single = false;
        merged_.insert(
            std::upper_bound(merged_.begin(), merged_.end(), into.mean.v[2],
                             [this](double blue, std::uint32_t x) { return blue < clusters_[x].mean.v[2]; }),
            static_cast<std::uint32_t>(a));
        from.alive = false;
        forest_.Merge(b, a);
        queue_.Set(b, kInf);
        // Reducibility: a cluster that lost its nearest can only get dearer, so its cost stays a
        // lower bound and it is searched again only if chosen. The merged cluster costs no less
        // than the pair did, the least of all, so it would be chosen next: it is searched now.
        MarkFollowers(a);
        MarkFollowers(b);
        FindNearest(a);
        into.stale = false;
        queue_.Set(a, into.cost);
    }
}

Vec3 LatticeWard::Sum(const Cluster& c) {
    if (!c.single) {
        return c.sum;
    }
    return {{c.weight * c.mean.v[0], c.weight * c.mean.v[1], c.weight * c.mean.v[2]}};
}

// The lowest (cost, number); a stale cost is a lower bound, so a fresh minimum is the true one.
std::size_t LatticeWard::Cheapest() {
    for (;;) {
        const std::size_t a = queue_.Cheapest();
        Cluster& c = clusters_[a];
        if (!c.stale) {
            return a;
        }
        FindNearest(a);
        c.stale = false;
        queue_.Set(a, c.cost);
    }
}

void LatticeWard::Offer(std::size_t a, std::size_t b, double cost) {
    Cluster& c = clusters_[a];
    if (cost < c.cost || (cost == c.cost && b < c.nearest)) {
        c.cost = cost;
        c.nearest = static_cast<std::uint32_t>(b);
    }
}

// Whether no colour at least apart (squared distance) can cost less than the nearest found:
// none weighs less than the lightest.
bool LatticeWard::Settled(std::size_t a, double apart) const {
    const double wa = clusters_[a].weight;
    return clusters_[a].cost * (wa + lightest_) * kMargin < apart * wa * lightest_;
}

void LatticeWard::FindNearest(std::size_t a) {
    Cluster& c = clusters_[a];
    const Partner nearest = NearestPartner(
        a, c.mean, c.weight, lightest_, clusters_.size(), [&](const double& limit, auto& offer) {
            auto offerCluster = [&](std::size_t b) { offer(b, clusters_[b].mean, clusters_[b].weight); };
            // What the old nearest went into is likely near: it narrows the search from the start.
            if (c.nearest < clusters_.size()) {
                offerCluster(Root(c.nearest));
            }
            lattice_.ForNear(c.mean, limit, offerCluster);
            // Only merged clusters within the limit on blue can be nearer.
            const double blue = c.mean.v[2];
            auto m = std::lower_bound(
                merged_.begin(), merged_.end(), blue - std::sqrt(limit),
                [this](std::uint32_t x, double value) { return clusters_[x].mean.v[2] < value; });
            for (; m != merged_.end(); ++m) {
                const double apart = clusters_[*m].mean.v[2] - blue;
                if (apart > 0 && apart * apart > limit) {
                    break;
                }
                offerCluster(*m);
            }
        });
    c.nearest = static_cast<std::uint32_t>(nearest.cluster);
    c.cost = nearest.cost;
    followers_.Add(a, c.nearest);
}

// Marks stale every cluster whose nearest was the given one.
void LatticeWard::MarkFollowers(std::size_t cluster) {
    followers_.Take(cluster, [&](std::size_t i) {
        if (clusters_[i].nearest == cluster) {
            clusters_[i].stale = true;
        }
    });
}

void LatticeWard::Unfile(std::size_t i) {
    if (clusters_[i].single) {
        lattice_.Unfile(clusters_[i].id);
        return;
    }
    merged_.erase(std::find(merged_.begin(), merged_.end(), static_cast<std::uint32_t>(i)));
}

} // namespace quantize
