// SPDX-License-Identifier: MIT
// The 8-bit conversion of a 16-bit capture of more than 256 colours: the same clusters and table
// as the general path (quantize.cpp), found on the lattice the captured colours sit on.
#include "quantize/QuantizeSteps.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace quantize {
namespace {

// Captured colours are 32 levels per channel, each widened to 8 bits by bit replication.
constexpr std::array<double, 32> kLevelValue = [] {
    std::array<double, 32> v{};
    for (unsigned j = 0; j < 32; ++j) {
        v[j] = Widen(j);
    }
    return v;
}();

// Captured colours filed at their lattice points: a bit for each point, in rows along red, and the
// item filed at each point whose bit is set. A point's id, its blue, green and red levels from the
// top, ascends with its colour.
class Lattice {
public:
    static std::uint32_t Id(Colour c) {
        return (BlueOf(c) >> 3u) << 10 | (GreenOf(c) >> 3u) << 5 | RedOf(c) >> 3u;
    }
    static Colour ColorOf(std::uint32_t id) {
        // Each 5-bit level to its 8-bit value: the level shifted up, its top 3 bits below.
        const Colour levels = (id & 0x1Fu) | (id & 0x3E0u) << 3 | (id & 0x7C00u) << 6;
        return levels << 3 | (levels >> 2 & 0x00070707u);
    }
    static Vec3 PointOf(std::uint32_t id) {
        return {{kLevelValue[id & 31], kLevelValue[id >> 5 & 31], kLevelValue[id >> 10]}};
    }

    void Clear() { rows_.fill(0); }
    void File(std::uint32_t id, std::size_t item) {
        rows_[id >> 5] |= 1u << (id & 31);
        items_[id] = static_cast<std::uint16_t>(item);
    }
    void Unfile(std::uint32_t id) { rows_[id >> 5] &= ~(1u << (id & 31)); }

    // Calls visit(id, item) for every filed point in ascending id; visit may change the item.
    template <typename Visit> void ForEach(Visit visit) {
        for (std::uint32_t row = 0; row < kRows; row += 2) {
            std::uint64_t bits = std::uint64_t{rows_[row + 1]} << 32 | rows_[row];
            for (; bits != 0; bits &= bits - 1) {
                const std::uint32_t id = row << 5 | static_cast<std::uint32_t>(std::countr_zero(bits));
                visit(id, items_[id]);
            }
        }
    }

    // Calls visit(item) for each item at a point before id across a face, so that walking the
    // points in order meets each pair across a face once.
    template <typename Visit> void ForFacesBefore(std::uint32_t id, Visit visit) const {
        const std::uint32_t r = id & 31;
        const std::uint32_t row = id >> 5;
        if (r > 0 && (rows_[row] >> (r - 1) & 1u) != 0) {
            visit(std::size_t{items_[id - 1]});
        }
        if ((row & 31) > 0 && (rows_[row - 1] >> r & 1u) != 0) {
            visit(std::size_t{items_[id - 32]});
        }
        if (row >= 32 && (rows_[row - 32] >> r & 1u) != 0) {
            visit(std::size_t{items_[id - 1024]});
        }
    }

    // Calls visit(item) for each item at a point that touches id along an edge or at a corner.
    template <typename Visit> void ForEdgesAndCorners(std::uint32_t id, Visit visit) const {
        const int r = static_cast<int>(id & 31);
        const int g = static_cast<int>(id >> 5 & 31);
        const int b = static_cast<int>(id >> 10);
        for (int db = -1; db <= 1; ++db) {
            for (int dg = -1; dg <= 1; ++dg) {
                if ((db == 0 && dg == 0) || b + db < 0 || b + db > 31 || g + dg < 0 || g + dg > 31) {
                    continue;
                }
                // Red r - 1 to r + 1; in a row across a face only r - 1 and r + 1 are off the face.
                const auto row = static_cast<std::uint32_t>((b + db) << 5 | (g + dg));
                std::uint32_t bits = static_cast<std::uint32_t>((std::uint64_t{rows_[row]} << 1) >> r) &
                                     (db == 0 || dg == 0 ? 5u : 7u);
                for (; bits != 0; bits &= bits - 1) {
                    const auto at = static_cast<std::uint32_t>(r - 1 + std::countr_zero(bits));
                    visit(std::size_t{items_[row << 5 | at]});
                }
            }
        }
    }

    // Calls visit(item) for every filed item within limit (squared distance) of at, and perhaps a
    // few farther; visit may lower the limit as it goes.
    template <typename Visit> void ForNear(const Vec3& at, const double& limit, Visit visit) const {
        // The 27 points around at's own levels first, which usually settle it.
        std::uint32_t own[3];
        double outside = kInf; // squared distance to any point beyond
        for (int c = 0; c < 3; ++c) {
            own[c] = static_cast<std::uint32_t>(at.v[c]) >> 3;
            if (own[c] >= 2) {
                const double d = at.v[c] - kLevelValue[own[c] - 2];
                outside = std::min(outside, d * d);
            }
            if (own[c] + 2 < 32) {
                const double d = kLevelValue[own[c] + 2] - at.v[c];
                outside = std::min(outside, d * d);
            }
        }
        const std::uint32_t reds = own[0] == 0 ? 3u : 7u << (own[0] - 1);
        for (std::uint32_t b = own[2] == 0 ? 0 : own[2] - 1; b <= own[2] + 1 && b < 32; ++b) {
            for (std::uint32_t g = own[1] == 0 ? 0 : own[1] - 1; g <= own[1] + 1 && g < 32; ++g) {
                const std::uint32_t row = b << 5 | g;
                for (std::uint32_t bits = rows_[row] & reds; bits != 0; bits &= bits - 1) {
                    visit(std::size_t{items_[row << 5 | static_cast<std::uint32_t>(std::countr_zero(bits))]});
                }
            }
        }
        if (limit < outside) {
            return;
        }
        Walk(at.v[2], 0.0, limit, [&](std::uint32_t b, double db) {
            Walk(at.v[1], db, limit, [&](std::uint32_t g, double dg) {
                const std::uint32_t row = b << 5 | g;
                for (std::uint32_t bits = rows_[row]; bits != 0; bits &= bits - 1) {
                    const auto r = static_cast<std::uint32_t>(std::countr_zero(bits));
                    const double d = dg + (at.v[0] - kLevelValue[r]) * (at.v[0] - kLevelValue[r]);
                    if (d <= limit) {
                        visit(std::size_t{items_[row << 5 | r]});
                    }
                }
            });
        });
    }

private:
    static constexpr std::uint32_t kRows = 32 * 32;

    // Calls inner(level, base + squared distance) for each level of one channel within limit of x,
    // outwards from x's own level. Each way the distance only grows, so the first level past the
    // limit ends that way; the own level may be farther than the next one up, so it ends none.
    template <typename Inner> static void Walk(double x, double base, const double& limit, Inner inner) {
        const auto own = static_cast<std::uint32_t>(x) >> 3;
        for (std::uint32_t j = own; j < 32; ++j) {
            const double d = base + (x - kLevelValue[j]) * (x - kLevelValue[j]);
            if (d <= limit) {
                inner(j, d);
            } else if (j != own) {
                break;
            }
        }
        for (std::uint32_t j = own; j-- > 0;) {
            const double d = base + (x - kLevelValue[j]) * (x - kLevelValue[j]);
            if (d > limit) {
                break;
            }
            inner(j, d);
        }
    }

    std::array<std::uint32_t, kRows> rows_{};
    std::array<std::uint16_t, kRows * 32> items_; // read only where the bit is set
};

// Ward's merging as the general path's WardMerger does it, with the same costs, ties and order, so
// the same clusters: always the pair of least cost (the lower number first on a tie), until target
// clusters remain. A colour still alone stays filed at its lattice point, where a search bounds
// it by its exact colour; the few merged clusters are kept in a list in blue order.
class LatticeWard {
public:
    // The lattice holds each colour of the histogram at its point, filed under its number there.
    // The clusters are numbered in colour order, so that the clustering sees the same sequence
    // whatever order the pixels came in; order: the histogram number of each.
    LatticeWard(Lattice& lattice, const Histogram& histogram, std::vector<std::uint32_t>& order)
        : lattice_(lattice), clusters_(histogram.colors.size() - 1), followers_(clusters_.size()),
          queue_(clusters_.size()), forest_(clusters_.size()) {
        const std::size_t n = clusters_.size();
        order.resize(n);
        std::size_t next = 0;
        // Most colours' nearest is across a face, so those pairs are costed on the way, each once.
        lattice_.ForEach([&](std::uint32_t id, std::uint16_t& item) {
            const std::size_t k = next++;
            order[k] = item;
            item = static_cast<std::uint16_t>(k);
            Cluster& c = clusters_[k];
            c.mean = Lattice::PointOf(id);
            c.weight = static_cast<double>(histogram.colors[order[k]].count);
            c.nearest = static_cast<std::uint32_t>(n);
            c.id = id;
            lightest_ = std::min(lightest_, c.weight);
            lattice_.ForFacesBefore(id, [&](std::size_t y) {
                const double cost =
                    WardCost(c.weight, clusters_[y].weight, Distance2(c.mean, clusters_[y].mean));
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
                    Offer(i, y,
                          WardCost(c.weight, clusters_[y].weight, Distance2(c.mean, clusters_[y].mean)));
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

    void MergeDownTo(std::size_t target) {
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
            merged_.insert(std::upper_bound(merged_.begin(), merged_.end(), into.mean.v[2],
                                            [this](double blue, std::uint32_t x) {
                                                return blue < clusters_[x].mean.v[2];
                                            }),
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

    std::size_t Size() const { return clusters_.size(); }
    std::uint32_t Id(std::size_t i) const { return clusters_[i].id; }
    bool Alive(std::size_t i) const { return clusters_[i].alive; }
    bool Single(std::size_t i) const { return clusters_[i].single; }
    const Vec3& Mean(std::size_t i) const { return clusters_[i].mean; }
    const std::vector<std::uint32_t>& Merged() const { return merged_; }

    // The cluster that holds colour i.
    std::size_t Root(std::size_t i) { return forest_.Root(i); }

private:
    // Squared distances of captured colours whose points share no face (8 or more apart on two
    // channels), and whose points do not touch (16 or more apart on one).
    static constexpr double kOffFace = 2 * kCapturedGap;
    static constexpr double kUntouched = 4 * kCapturedGap;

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

    static Vec3 Sum(const Cluster& c) {
        if (!c.single) {
            return c.sum;
        }
        return {{c.weight * c.mean.v[0], c.weight * c.mean.v[1], c.weight * c.mean.v[2]}};
    }
    static Vec3 Add(const Vec3& x, const Vec3& y) {
        return {{x.v[0] + y.v[0], x.v[1] + y.v[1], x.v[2] + y.v[2]}};
    }

    // The lowest (cost, number); a stale cost is a lower bound, so a fresh minimum is the true one.
    std::size_t Cheapest() {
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

    void Offer(std::size_t a, std::size_t b, double cost) {
        Cluster& c = clusters_[a];
        if (cost < c.cost || (cost == c.cost && b < c.nearest)) {
            c.cost = cost;
            c.nearest = static_cast<std::uint32_t>(b);
        }
    }

    // Whether no colour at least apart (squared distance) can cost less than the nearest found:
    // none weighs less than the lightest.
    bool Settled(std::size_t a, double apart) const {
        const double wa = clusters_[a].weight;
        return clusters_[a].cost * (wa + lightest_) * kMargin < apart * wa * lightest_;
    }

    void FindNearest(std::size_t a) {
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
    void MarkFollowers(std::size_t cluster) {
        followers_.Take(cluster, [&](std::size_t i) {
            if (clusters_[i].nearest == cluster) {
                clusters_[i].stale = true;
            }
        });
    }

    void Unfile(std::size_t i) {
        if (clusters_[i].single) {
            lattice_.Unfile(clusters_[i].id);
            return;
        }
        merged_.erase(std::find(merged_.begin(), merged_.end(), static_cast<std::uint32_t>(i)));
    }

    Lattice& lattice_;
    std::vector<Cluster> clusters_;
    Followers followers_;
    Tournament queue_;                  // each cluster's cost, the gone ones at infinity
    std::vector<std::uint32_t> merged_; // the merged clusters alive, in blue order
    MergeForest forest_;
    double lightest_ = kInf;
    std::size_t live_ = 0;
};

int Distance2(Colour x, Colour y) {
    const int dr = RedOf(x) - RedOf(y);
    const int dg = GreenOf(x) - GreenOf(y);
    const int db = BlueOf(x) - BlueOf(y);
    return dr * dr + dg * dg + db * db;
}

// The table from LatticeWard's clusters, as TableFromCentres makes it: black, then each cluster's
// rounded mean, ascending; each colour on its nearest entry. Returns false, for refinement to take
// over, as soon as a colour's nearest entry is not its own cluster's.
bool LatticeTable(LatticeWard& ward, const std::vector<std::uint32_t>& order, const Lattice& lattice,
                  std::array<TableEntry, 256>& table, std::vector<std::uint8_t>& entryOf) {
    const std::size_t n = ward.Size();
    // Colours still alone are their own entries, ascending already; the merged means are rounded,
    // sorted and merged in. between: the entries of merged means.
    std::vector<std::uint64_t> rounded; // colour, cluster
    rounded.reserve(ward.Merged().size());
    for (const std::uint32_t m : ward.Merged()) {
        rounded.push_back(std::uint64_t{ToColor(ward.Mean(m))} << 32 | m);
    }
    std::sort(rounded.begin(), rounded.end());
    std::array<Colour, kEntries> entries{};
    std::size_t used = 1;
    std::vector<std::uint8_t> entryOfCluster(n, 0);
    std::array<std::uint8_t, kEntries> between{};
    std::size_t betweenCount = 0;
    auto add = [&](Colour color, std::size_t cluster) {
        if (color != kBlack && entries[used - 1] != color) {
            entries[used++] = color;
        }
        entryOfCluster[cluster] = static_cast<std::uint8_t>(color == kBlack ? 0 : used - 1);
    };
    auto addMerged = [&](std::uint64_t key) {
        add(static_cast<Colour>(key >> 32), static_cast<std::uint32_t>(key));
        const std::uint8_t e = entryOfCluster[static_cast<std::uint32_t>(key)];
        if (betweenCount == 0 || between[betweenCount - 1] != e) {
            between[betweenCount++] = e;
        }
    };
    // A colour still alone is its own entry; the others are looked at once the entries are known.
    std::vector<std::uint32_t> merged;
    merged.reserve(n);
    entryOf[0] = 0;
    std::size_t next = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!ward.Alive(i) || !ward.Single(i)) {
            merged.push_back(static_cast<std::uint32_t>(i));
            continue;
        }
        const Colour color = Lattice::ColorOf(ward.Id(i));
        for (; next < rounded.size() && static_cast<Colour>(rounded[next] >> 32) <= color; ++next) {
            addMerged(rounded[next]);
        }
        add(color, i);
        entryOf[order[i]] = entryOfCluster[i];
    }
    for (; next < rounded.size(); ++next) {
        addMerged(rounded[next]);
    }

    // Any other captured colour is at least 8 away, so a merged mean's entry nearer than that, and
    // nearer than half the way to any other merged mean's entry, is the nearest of all. The entries
    // ascend, so in blue first.
    std::array<int, kEntries> gap;
    gap.fill(kHintReach);
    for (std::size_t i = 0; i < betweenCount; ++i) {
        for (std::size_t j = i + 1; j < betweenCount; ++j) {
            const int apart = BlueOf(entries[between[j]]) - BlueOf(entries[between[i]]);
            if (apart * apart >= kHintReach) {
                break;
            }
            const int distance = Distance2(entries[between[i]], entries[between[j]]);
            gap[between[i]] = std::min(gap[between[i]], distance);
            gap[between[j]] = std::min(gap[between[j]], distance);
        }
    }

    for (const std::uint32_t i : merged) {
        const std::size_t hint = entryOfCluster[ward.Root(i)];
        entryOf[order[i]] = static_cast<std::uint8_t>(hint);
        const Colour color = Lattice::ColorOf(ward.Id(i));
        int bestDistance = Distance2(color, entries[hint]);
        if (bestDistance < kCapturedGap && 4 * bestDistance < gap[hint]) {
            continue;
        }
        std::size_t best = hint;
        auto offer = [&](std::size_t e) {
            const int distance = Distance2(color, entries[e]);
            if (distance < bestDistance || (distance == bestDistance && e < best)) {
                bestDistance = distance;
                best = e;
            }
        };
        for (std::size_t k = 0; k < betweenCount; ++k) {
            offer(between[k]);
        }
        if (bestDistance >= kCapturedGap) {
            offer(0);
            double limit = bestDistance;
            lattice.ForNear(ToVec(color), limit, [&](std::size_t item) {
                offer(entryOfCluster[item]);
                limit = bestDistance;
            });
        }
        if (best != hint) {
            return false;
        }
    }
    for (std::size_t e = 0; e < kEntries; ++e) {
        table[e] = Quad(entries[e]); // past the used ones: zero, as the entries are
    }
    return true;
}

} // namespace

bool CapturedTable(const Histogram& histogram, std::array<TableEntry, 256>& table,
                   std::vector<std::uint8_t>& entryOf) {
    // One lattice a thread, kept: clearing its bits costs far less than making one.
    thread_local const std::unique_ptr<Lattice> kept = std::make_unique<Lattice>();
    Lattice& lattice = *kept;
    lattice.Clear();
    for (std::size_t i = 1; i < histogram.colors.size(); ++i) {
        const Colour color = histogram.colors[i].color;
        if (!IsCaptured(color)) {
            return false;
        }
        lattice.File(Lattice::Id(color), i);
    }
    std::vector<std::uint32_t> order;
    LatticeWard ward(lattice, histogram, order);
    ward.MergeDownTo(kFreeEntries);
    if (LatticeTable(ward, order, lattice, table, entryOf)) {
        return true;
    }

    // Refinement, with each colour starting on its cluster's mean.
    const std::size_t n = ward.Size();
    std::vector<Point> points(n);
    std::vector<Colour> colors(n);
    std::vector<std::size_t> sortedAt(n);
    std::vector<std::size_t> number(n, 0);
    std::vector<Vec3> centres{ToVec(kBlack)};
    for (std::size_t i = 0; i < n; ++i) {
        colors[i] = Lattice::ColorOf(ward.Id(i));
        points[i] = {ToVec(colors[i]), static_cast<double>(histogram.colors[order[i]].count)};
        sortedAt[order[i] - 1] = i;
        if (ward.Alive(i)) {
            number[i] = centres.size();
            centres.push_back(ward.Mean(i));
        }
    }
    std::vector<std::size_t> centreOf(n);
    for (std::size_t i = 0; i < n; ++i) {
        centreOf[i] = number[ward.Root(i)];
    }
    Refine(points, colors, true, true, centres, centreOf);
    TableFromCentres(histogram, centres, centreOf, sortedAt, true, table, entryOf);
    return true;
}

} // namespace quantize
