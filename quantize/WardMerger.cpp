// SPDX-License-Identifier: MIT
// Ward's merging over any colours: of the clusters, starting from the seeds, the pair whose merge
// adds least squared error merges, again and again, until as many are left as the table has entries
// after black. The cell index finds each cluster's cheapest partner among its neighbours, and
// reducibility keeps the searches to the clusters that lost theirs.
#include "quantize/CellIndex.h"
#include "quantize/Stages.h"
#include "quantize/WardMerging.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace quantize {
namespace {

// Merges the cheapest pair (Ward's cost: how much the total squared error grows) until target
// clusters remain. The cost is reducible (a merged cluster is never nearer to a third than both
// parts were), so only clusters whose nearest neighbour was merged need a new search.
class WardMerger {
public:
    explicit WardMerger(std::vector<Moments> clusters)
        : clusters_(std::move(clusters)), cells_(clusters_.size()), queue_(clusters_.size()),
          followers_(clusters_.size()), forest_(clusters_.size()) {
        const std::size_t n = clusters_.size();
        means_.resize(n);
        nearest_.assign(n, 0);
        nearestCost_.assign(n, 0);
        gone_.resize(n);
        stale_.resize(n);
        minWeight_ = kInf;
        for (std::size_t i = 0; i < n; ++i) {
            means_[i] = clusters_[i].Mean();
            minWeight_ = std::min(minWeight_, clusters_[i].weight);
            cells_.Insert(i, means_[i]);
        }
        for (std::size_t i = 0; i < n; ++i) {
            FindNearest(i);
        }
        queue_.Fill([this](std::size_t i) { return nearestCost_[i]; });
        live_ = n;
    }

    std::vector<Moments> MergeDownTo(std::size_t target) {
        for (; live_ > target; --live_) {
            std::size_t a = Cheapest();
            std::size_t b = nearest_[a];
            const double cost = nearestCost_[a];
            if (b < a) {
                std::swap(a, b);
            }
            clusters_[a].Add(clusters_[b]);
            means_[a] = clusters_[a].Mean();
            gone_[b] = true;
            forest_.Merge(b, a);
            cells_.Remove(a);
            cells_.Remove(b);
            cells_.Insert(a, means_[a]);
            // Reducibility: the merged cluster costs no less than the pair did with any third, and
            // a cluster that lost its nearest can only get dearer; searched again only if chosen.
            nearestCost_[a] = cost;
            stale_[a] = true;
            queue_.Set(a, cost);
            queue_.Set(b, kInf);
            MarkFollowers(a);
            MarkFollowers(b);
        }
        std::vector<Moments> merged;
        merged.reserve(live_);
        for (std::size_t i = 0; i < clusters_.size(); ++i) {
            if (!gone_[i]) {
                merged.push_back(clusters_[i]);
            }
        }
        return merged;
    }

    // After MergeDownTo: for each input cluster, the number of the merged one that holds it.
    std::vector<std::uint32_t> MergedInto() {
        std::vector<std::uint32_t> number(clusters_.size(), 0);
        std::uint32_t next = 0;
        for (std::size_t i = 0; i < clusters_.size(); ++i) {
            if (!gone_[i]) {
                number[i] = next++;
            }
        }
        std::vector<std::uint32_t> into(clusters_.size());
        for (std::size_t i = 0; i < clusters_.size(); ++i) {
            into[i] = number[forest_.Root(i)];
        }
        return into;
    }

private:
    // The lowest (cost, number); a stale cost is a lower bound, so a fresh minimum is the true one.
    std::size_t Cheapest() {
        for (;;) {
            const std::size_t a = queue_.Cheapest();
            if (!stale_[a]) {
                return a;
            }
            FindNearest(a);
            stale_[a] = false;
            queue_.Set(a, nearestCost_[a]);
        }
    }

    void FindNearest(std::size_t a) {
        const Partner nearest = NearestPartner(a, means_[a], clusters_[a].weight, minWeight_,
                                               clusters_.size(), [&](const double& limit, auto& offer) {
                                                   cells_.Search(means_[a], limit, [&](std::size_t b) {
                                                       offer(b, means_[b], clusters_[b].weight);
                                                   });
                                               });
        nearest_[a] = static_cast<std::uint32_t>(nearest.cluster);
        nearestCost_[a] = nearest.cost;
        followers_.Add(a, nearest_[a]);
    }

    // Marks stale every cluster whose nearest is the given one.
    void MarkFollowers(std::size_t cluster) {
        followers_.Take(cluster, [&](std::size_t i) {
            if (nearest_[i] == cluster) {
                stale_[i] = true;
            }
        });
    }

    std::vector<Moments> clusters_;
    std::vector<Vec3> means_;
    CellIndex cells_;
    std::size_t live_ = 0;
    std::vector<std::uint32_t> nearest_;
    std::vector<double> nearestCost_;
    std::vector<bool> gone_;  // merged into another
    std::vector<bool> stale_; // nearest_ may be gone; nearestCost_ is then a lower bound
    Tournament queue_;        // nearestCost_, the gone ones at infinity
    double minWeight_ = 0;
    Followers followers_;
    MergeForest forest_;
};

} // namespace

WardClusters MergeWard(std::vector<Moments> seeds, std::size_t target) {
    WardMerger ward(std::move(seeds));
    WardClusters merged;
    merged.clusters = ward.MergeDownTo(target);
    merged.mergedInto = ward.MergedInto();
    return merged; // and the merger gives its cell table back for the searches that follow
}

} // namespace quantize
