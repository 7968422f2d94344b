// SPDX-License-Identifier: MIT
// Ward's merging on the lattice of captured colours, for CapturedTable. Internal to quantize/.
#pragma once

#include "quantize/Basics.h"
#include "quantize/Lattice.h"
#include "quantize/Stages.h"
#include "quantize/WardMerging.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quantize {

// Ward's merging as the general path's merger does it, with the same costs, ties and order, so the
// same clusters: always the pair of least cost (the lower number first on a tie), until target
// clusters remain. A colour still alone stays filed at its lattice point, where a search bounds it
// by its exact colour; the few merged clusters are kept in a list in blue order.
class LatticeWard {
public:
    // The lattice holds each colour of the histogram at its point, filed under its number there.
    // The clusters are numbered in colour order, so that the clustering sees the same sequence
    // whatever order the pixels came in.
    LatticeWard(Lattice& lattice, const Histogram& histogram);

    void MergeDownTo(std::size_t target);

    std::size_t Size() const { return clusters_.size(); }
    // The histogram number of each colour, in colour order.
    const std::vector<std::uint32_t>& Order() const { return order_; }
    std::uint32_t Id(std::size_t i) const { return clusters_[i].id; }
    bool Alive(std::size_t i) const { return clusters_[i].alive; }
    bool Single(std::size_t i) const { return clusters_[i].single; }
    const Vec3& Mean(std::size_t i) const { return clusters_[i].mean; }
    const std::vector<std::uint32_t>& Merged() const { return merged_; }

    // The cluster that holds colour i.
    std::size_t Root(std::size_t i) { return forest_.Root(i); }

private:
    struct Cluster {
        Vec3 mean;
        double weight = 0;
        double cost = kInf; // to the nearest; while stale, a lower bound
        std::uint32_t nearest = 0;
        std::uint32_t id = 0; // its lattice point while single
        bool alive = true;
        bool stale = false;
        bool single = true;
        Vec3 sum; // of its colours times their weights, once merged
    };

    static Vec3 Sum(const Cluster& c);
    std::size_t Cheapest();
    void Offer(std::size_t a, std::size_t b, double cost);
    bool Settled(std::size_t a, double apart) const;
    void FindNearest(std::size_t a);
    void MarkFollowers(std::size_t cluster);
    void Unfile(std::size_t i);

    Lattice& lattice_;
    std::vector<Cluster> clusters_;
    std::vector<std::uint32_t> order_;
    Followers followers_;
    Tournament queue_;                  // each cluster's cost, the gone ones at infinity
    std::vector<std::uint32_t> merged_; // the merged clusters alive, in blue order
    MergeForest forest_;
    double lightest_ = kInf;
    std::size_t live_ = 0;
};

} // namespace quantize
