// SPDX-License-Identifier: MIT
#include "quantize/quantize.h"

#include "quantize/QuantizeSteps.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace quantize {
namespace {

constexpr Colour kNoColor = 0xFFFFFFFFu; // never a masked colour, so it marks a free hash slot
constexpr int kMaxRefinePasses = 16;

struct Slot {
    Colour color = kNoColor;
    std::uint32_t number = 0;
};

unsigned Log2(std::size_t powerOfTwo) {
    unsigned bits = 0;
    while ((std::size_t{1} << bits) < powerOfTwo) {
        ++bits;
    }
    return bits;
}

std::size_t SlotOf(Colour color, unsigned shift) {
    // Fibonacci hashing: the top bits of the product spread neighbouring colours well.
    return static_cast<std::size_t>(static_cast<std::uint32_t>(color * 0x9E3779B1u) >> shift);
}

void Insert(std::vector<Slot>& slots, unsigned shift, Slot slot) {
    const std::size_t mask = slots.size() - 1;
    std::size_t i = SlotOf(slot.color, shift);
    while (slots[i].color != kNoColor) {
        i = (i + 1) & mask;
    }
    slots[i] = slot;
}

Histogram CountColors(std::span<const Colour> pixels) {
    Histogram histogram;
    histogram.pixelColor.resize(pixels.size());
    // Sized for a small picture's worth of colours up front; larger pictures grow the table.
    const std::size_t expected = std::min<std::size_t>(pixels.size(), 4096) + 1;
    std::size_t capacity = 16;
    while (capacity < 2 * expected) {
        capacity *= 2;
    }
    std::vector<Slot> slots(capacity);
    unsigned shift = 32 - Log2(capacity);
    // Room for as many colours as the clustering takes one by one, so that it is not moved on the way.
    histogram.colors.reserve(std::min<std::size_t>(expected, kWardInputLimit + 1));
    histogram.colors.push_back({kBlack, 0});
    Insert(slots, shift, {kBlack, 0});

    std::size_t mask = slots.size() - 1;
    const Colour* const in = pixels.data();
    for (std::size_t p = 0; p < pixels.size(); ++p) {
        const Colour color = in[p] & kColorBits;
        std::size_t i = SlotOf(color, shift);
        while (slots[i].color != color && slots[i].color != kNoColor) {
            i = (i + 1) & mask;
        }
        std::uint32_t number = slots[i].number;
        if (slots[i].color == kNoColor) {
            number = static_cast<std::uint32_t>(histogram.colors.size());
            histogram.colors.push_back({color, 0});
            slots[i] = {color, number};
            if (2 * histogram.colors.size() > slots.size()) {
                std::vector<Slot> old(slots.size() * 2);
                old.swap(slots);
                ++shift;
                mask = slots.size() - 1;
                for (const Slot& slot : old) {
                    if (slot.color != kNoColor) {
                        Insert(slots, shift, slot);
                    }
                }
            }
        }
        histogram.pixelColor[p] = number;
        ++histogram.colors[number].count;
    }
    return histogram;
}

// Few enough colours: black first, then every colour in ascending 0x00BBGGRR order.
void ExactTable(const Histogram& histogram, std::array<TableEntry, 256>& table,
                std::vector<std::uint8_t>& entryOf) {
    std::vector<std::uint32_t> order(histogram.colors.size() - 1);
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = static_cast<std::uint32_t>(i + 1);
    }
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return histogram.colors[a].color < histogram.colors[b].color;
    });
    entryOf[0] = 0;
    for (std::size_t rank = 0; rank < order.size(); ++rank) {
        table[rank + 1] = Quad(histogram.colors[order[rank]].color);
        entryOf[order[rank]] = static_cast<std::uint8_t>(rank + 1);
    }
}

bool Same(const Vec3& a, const Vec3& b) {
    return a.v[0] == b.v[0] && a.v[1] == b.v[1] && a.v[2] == b.v[2];
}

// A weighted sum of points: enough to give a cluster's mean and its squared error per channel.
struct Moments {
    double weight = 0;
    Vec3 sum;
    Vec3 sumSquares;

    void Add(const Point& point) {
        weight += point.weight;
        for (int c = 0; c < 3; ++c) {
            sum.v[c] += point.weight * point.at.v[c];
            sumSquares.v[c] += point.weight * point.at.v[c] * point.at.v[c];
        }
    }
    void Add(const Moments& other) {
        weight += other.weight;
        for (int c = 0; c < 3; ++c) {
            sum.v[c] += other.sum.v[c];
            sumSquares.v[c] += other.sumSquares.v[c];
        }
    }
    void Subtract(const Moments& other) {
        weight -= other.weight;
        for (int c = 0; c < 3; ++c) {
            sum.v[c] -= other.sum.v[c];
            sumSquares.v[c] -= other.sumSquares.v[c];
        }
    }
    Vec3 Mean() const {
        Vec3 mean;
        for (int c = 0; c < 3; ++c) {
            mean.v[c] = sum.v[c] / weight;
        }
        return mean;
    }
    double Error(int channel) const {
        return std::max(0.0, sumSquares.v[channel] - sum.v[channel] * sum.v[channel] / weight);
    }
    double Error() const { return Error(0) + Error(1) + Error(2); }
};

struct Box {
    std::size_t begin = 0;
    std::size_t end = 0;
    Moments moments;
    double error = 0;
};

Moments MomentsOf(const std::vector<Point>& points, std::size_t begin, std::size_t end) {
    Moments moments;
    for (std::size_t i = begin; i < end; ++i) {
        moments.Add(points[i]);
    }
    return moments;
}

// Splits the box in two halves of equal colour count along its widest-spread channel. Returns
// false when the box holds a single colour.
bool SplitBox(std::vector<Point>& points, const Box& box, Box& low, Box& high) {
    if (box.end - box.begin < 2) {
        return false;
    }
    int axis = 0;
    for (int c = 1; c < 3; ++c) {
        if (box.moments.Error(c) > box.moments.Error(axis)) {
            axis = c;
        }
    }
    const auto first = points.begin() + static_cast<std::ptrdiff_t>(box.begin);
    const auto middle = first + static_cast<std::ptrdiff_t>((box.end - box.begin) / 2);
    const auto last = points.begin() + static_cast<std::ptrdiff_t>(box.end);
    // Ties broken on the other channels: the colours are distinct, so the split is fully determined.
    std::nth_element(first, middle, last, [axis](const Point& a, const Point& b) {
        for (int c = 0; c < 3; ++c) {
            const int k = (axis + c) % 3;
            if (a.at.v[k] != b.at.v[k]) {
                return a.at.v[k] < b.at.v[k];
            }
        }
        return false;
    });
    const auto split = static_cast<std::size_t>(middle - points.begin());
    low = {box.begin, split, MomentsOf(points, box.begin, split), 0};
    low.error = low.moments.Error();
    high = {split, box.end, box.moments, 0};
    high.moments.Subtract(low.moments);
    high.error = high.moments.Error();
    return true;
}

// Cuts the colours into target boxes, always splitting the box of largest squared error.
std::vector<Moments> MedianCut(std::vector<Point> points, std::size_t target) {
    std::vector<Box> boxes;
    boxes.reserve(target);
    const Moments all = MomentsOf(points, 0, points.size());
    boxes.push_back({0, points.size(), all, all.Error()});
    // A heap of boxes by error; ties go to the older box so the order is fully determined.
    auto lessUrgent = [&boxes](std::size_t a, std::size_t b) {
        return boxes[a].error != boxes[b].error ? boxes[a].error < boxes[b].error : a > b;
    };
    std::vector<std::size_t> heap{0};
    while (boxes.size() < target && !heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), lessUrgent);
        const std::size_t worst = heap.back();
        heap.pop_back();
        Box low;
        Box high;
        // Distinct colours of positive weight make a positive error, so a box at 0 is one colour.
        if (boxes[worst].error <= 0 || !SplitBox(points, boxes[worst], low, high)) {
            break;
        }
        boxes[worst] = low;
        boxes.push_back(high);
        for (const std::size_t b : {worst, boxes.size() - 1}) {
            heap.push_back(b);
            std::push_heap(heap.begin(), heap.end(), lessUrgent);
        }
    }
    std::vector<Moments> clusters;
    clusters.reserve(boxes.size());
    for (const Box& box : boxes) {
        clusters.push_back(box.moments);
    }
    return clusters;
}

// Points filed by their cell of the 5-bit colour cube, the 16-bit capture's own resolution, for
// searches that look at the cells around a point, nearest first, and stop once no cell left can hold
// anything better. Each cell holds a chain of items, so any colours work.
class CellIndex {
public:
    explicit CellIndex(std::size_t items) : next_(items, kNone), cellOf_(items, kNoCell) {
        assert(items < kMaxItems);
        Table& shared = SharedTable();
        if (!shared.busy) {
            shared.busy = true;
            heads_ = &shared.heads;
        } else {
            own_.assign(kCells, kNone);
            heads_ = &own_;
        }
    }

    ~CellIndex() {
        // Leaves the shared table empty for the next index; only the cells used are touched.
        for (const std::uint32_t cell : cellOf_) {
            if (cell != kNoCell) {
                (*heads_)[cell] = kNone;
            }
        }
        if (heads_ != &own_) {
            SharedTable().busy = false;
        }
    }

    CellIndex(const CellIndex&) = delete;
    CellIndex& operator=(const CellIndex&) = delete;

    void Insert(std::size_t item, const Vec3& at) {
        const std::size_t cell = CellOf(at);
        std::uint16_t& head = (*heads_)[cell];
        next_[item] = head;
        head = static_cast<std::uint16_t>(item);
        cellOf_[item] = static_cast<std::uint32_t>(cell);
    }

    void Remove(std::size_t item) {
        std::uint16_t* link = &(*heads_)[cellOf_[item]];
        while (*link != item) {
            link = &next_[*link];
        }
        *link = next_[item];
    }

    // Calls visit(item) for the items in the cells around at, nearest cells first, until no item
    // left can be nearer than limit (squared distance), which visit may lower as it goes.
    template <typename Visit> void Search(const Vec3& at, const double& limit, Visit visit) const {
        const Offsets& offsets = Neighbourhood();
        const std::array<double, kOffsets + 1>& rest = offsets.rest;
        const std::uint16_t* centre = heads_->data() + CellOf(at);
        for (std::size_t i = 0; i < kOffsets; ++i) {
            if (rest[i] > limit) {
                return;
            }
            for (std::uint16_t item = centre[offsets.step[i]]; item != kNone; item = next_[item]) {
                visit(std::size_t{item});
            }
        }
        if (rest[kOffsets] > limit) {
            return;
        }
        // Far apart colours: every item.
        for (std::size_t item = 0; item < cellOf_.size(); ++item) {
            if (cellOf_[item] != kNoCell && Holds(item)) {
                visit(item);
            }
        }
    }

    // Calls visit(item) for the items in the cell of at.
    template <typename Visit> void ForCell(const Vec3& at, Visit visit) const {
        for (std::uint16_t item = (*heads_)[CellOf(at)]; item != kNone; item = next_[item]) {
            visit(std::size_t{item});
        }
    }

    // Items number fewer than this: Ward's input is capped well below it.
    static constexpr std::size_t kMaxItems = 0xFFFF;

private:
    static constexpr std::uint16_t kNone = 0xFFFF;
    static constexpr std::uint32_t kNoCell = 0xFFFFFFFFu;
    static constexpr int kReach = 4; // cells each way that the nearest-first scan covers
    static constexpr std::size_t kOffsets = (2 * kReach + 1) * (2 * kReach + 1) * (2 * kReach + 1);
    // The cube with an empty border kReach cells wide, so a scan never leaves the table.
    static constexpr int kSide = 32 + 2 * kReach;
    static constexpr std::size_t kCells = kSide * kSide * kSide;

    struct Offset {
        int r = 0;
        int g = 0;
        int b = 0;
    };

    struct Offsets {
        std::array<Offset, kOffsets> at;
        std::array<std::ptrdiff_t, kOffsets> step{}; // from a cell to the one at at[i]
        // rest[i]: the least squared distance to anything in at[i..] or outside the scanned block.
        // Points in two cells offset by (dr, dg, db) differ by more than 8 (|d| - 1) per channel.
        std::array<double, kOffsets + 1> rest{};
    };

    static std::size_t CellOf(const Vec3& at) {
        auto five = [](double v) { return (static_cast<std::size_t>(v) >> 3) + kReach; };
        return (five(at.v[0]) * kSide + five(at.v[1])) * kSide + five(at.v[2]);
    }

    static const Offsets& Neighbourhood() {
        static const Offsets offsets = [] {
            Offsets o;
            std::size_t n = 0;
            for (int r = -kReach; r <= kReach; ++r) {
                for (int g = -kReach; g <= kReach; ++g) {
                    for (int b = -kReach; b <= kReach; ++b) {
                        o.at[n++] = {r, g, b};
                    }
                }
            }
            auto squared = [](const Offset& x) { return x.r * x.r + x.g * x.g + x.b * x.b; };
            // Nearest cells first, so the limit falls early.
            std::stable_sort(o.at.begin(), o.at.end(),
                             [&](const Offset& x, const Offset& y) { return squared(x) < squared(y); });
            auto any = [](const Offset& x) {
                double sum = 0;
                for (const int d : {x.r, x.g, x.b}) {
                    const int apart = std::max(std::abs(d) - 1, 0);
                    sum += 64.0 * apart * apart;
                }
                return sum;
            };
            for (std::size_t i = 0; i < kOffsets; ++i) {
                o.step[i] = (o.at[i].r * kSide + o.at[i].g) * kSide + o.at[i].b;
            }
            // Outside the block some channel is at least kReach + 1 cells away.
            o.rest[kOffsets] = 64.0 * kReach * kReach;
            for (std::size_t i = kOffsets; i-- > 0;) {
                o.rest[i] = std::min(o.rest[i + 1], any(o.at[i]));
            }
            return o;
        }();
        return offsets;
    }

    // Filling the heads costs more than a whole search, so one empty table per thread is lent to an
    // index at a time.
    struct Table {
        std::vector<std::uint16_t> heads = std::vector<std::uint16_t>(kCells, kNone);
        bool busy = false;
    };

    static Table& SharedTable() {
        thread_local Table table;
        return table;
    }

    // Whether an item is still filed (a removed one is off its cell's chain).
    bool Holds(std::size_t item) const {
        for (std::uint16_t i = (*heads_)[cellOf_[item]]; i != kNone; i = next_[i]) {
            if (i == item) {
                return true;
            }
        }
        return false;
    }

    std::vector<std::uint16_t>* heads_ = nullptr;
    std::vector<std::uint16_t> own_;
    std::vector<std::uint16_t> next_;
    std::vector<std::uint32_t> cellOf_; // kNoCell for an item never filed
};

// Merges the cheapest pair (Ward's cost: how much the total squared error grows) until target
// clusters remain. The cost is reducible (a merged cluster is never nearer to a third than both
// parts were), so only clusters whose nearest neighbour took part in a merge need a new search.
class WardMerger {
public:
    explicit WardMerger(std::vector<Moments> clusters)
        : clusters_(std::move(clusters)), cells_(clusters_.size()), queue_(clusters_.size()),
          followers_(clusters_.size()), forest_(clusters_.size()) {
        const std::size_t n = clusters_.size();
        means_.resize(n);
        nearest_.assign(n, 0);
        nearestCost_.assign(n, 0);
        alive_.assign(n, true);
        stale_.assign(n, false);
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
            alive_[b] = false;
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
            if (alive_[i]) {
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
            if (alive_[i]) {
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
    std::vector<bool> alive_;
    std::vector<bool> stale_; // nearest_ may be gone; nearestCost_ is then a lower bound
    Tournament queue_;        // nearestCost_, the gone ones at infinity
    double minWeight_ = 0;
    Followers followers_;
    MergeForest forest_;
};

// Whether a point is a captured colour: whole channel values, each a captured one.
bool IsCapturedPoint(const Vec3& point) {
    for (const double v : point.v) {
        if (!(v >= 0 && v <= 255)) {
            return false;
        }
        const auto whole = static_cast<unsigned>(v);
        if (static_cast<double>(whole) != v || whole != Widen(whole >> 3)) {
            return false;
        }
    }
    return true;
}

bool AllCaptured(const std::vector<Colour>& colors) {
    return std::all_of(colors.begin(), colors.end(), IsCaptured);
}

// Nearest-centre search for colours; ties go to the lowest centre number. A colour that is itself a
// centre needs no search: nothing is nearer than distance 0, and every centre at the colour is in
// the colour's own cell. The rest look at the cells around the colour, unless a hint settles it:
// when colour and centres are captured, another captured centre is at least 8 away, so a hinted
// centre between colours that is nearer than that, and nearer than half the way to any other
// centre between colours, is the nearest of all.
class NearestCentre {
public:
    NearestCentre(const std::vector<Vec3>& centres, bool captured)
        : centres_(centres), cells_(centres.size()), between_(centres.size(), false),
          gap_(centres.size(), kInf) {
        std::vector<std::size_t> between;
        for (std::size_t i = 0; i < centres.size(); ++i) {
            cells_.Insert(i, centres[i]);
            if (captured) {
                if (!IsCapturedPoint(centres[i])) {
                    between_[i] = true;
                    between.push_back(i);
                }
            }
        }
        hints_ = captured;
        // Only gaps under 16 matter to a hint, so a sweep along one channel finds them.
        std::sort(between.begin(), between.end(), [&centres](std::size_t x, std::size_t y) {
            return centres[x].v[0] != centres[y].v[0] ? centres[x].v[0] < centres[y].v[0] : x < y;
        });
        for (std::size_t i = 0; i < between.size(); ++i) {
            for (std::size_t j = i + 1; j < between.size(); ++j) {
                const double apart = centres[between[j]].v[0] - centres[between[i]].v[0];
                if (apart * apart >= kHintReach) {
                    break;
                }
                const double distance = Distance2(centres[between[i]], centres[between[j]]);
                gap_[between[i]] = std::min(gap_[between[i]], distance);
                gap_[between[j]] = std::min(gap_[between[j]], distance);
            }
        }
    }

    // hint: a centre likely to be the nearest, or any number past the centres.
    std::size_t Find(Colour color, std::size_t hint) const {
        const Vec3 point = ToVec(color);
        std::size_t exact = centres_.size();
        cells_.ForCell(point, [&](std::size_t c) {
            if (c < exact && Distance2(point, centres_[c]) == 0) {
                exact = c;
            }
        });
        if (exact < centres_.size()) {
            return exact;
        }
        if (hints_ && hint < centres_.size() && between_[hint] && IsCaptured(color)) {
            const double reach = Distance2(point, centres_[hint]) * kMargin;
            if (reach < kCapturedGap && 4 * reach < gap_[hint]) {
                return hint;
            }
        }
        std::size_t best = centres_.size();
        double bestDistance = kInf;
        double limit = bestDistance;
        cells_.Search(point, limit, [&](std::size_t c) {
            const double distance = Distance2(point, centres_[c]);
            if (distance < bestDistance || (distance == bestDistance && c < best)) {
                bestDistance = distance;
                best = c;
                limit = bestDistance * kMargin;
            }
        });
        return best;
    }

private:
    const std::vector<Vec3>& centres_;
    CellIndex cells_;
    bool hints_ = false;
    std::vector<bool> between_; // not a captured colour
    std::vector<double> gap_;   // squared distance to the nearest other centre between colours, if under 256
};

} // namespace

// Lloyd's refinement. Centre 0 is black and stays put, so near-black colours may join it without
// moving it; a centre left empty is moved onto the colour worst served. It stops as soon as no
// centre moves, since the next pass would only find the same owners.
// hint: each colour's likely centre, or centres.size(); it leaves with each colour's centre.
// hintedMeans: every centre after black is the mean of the colours hinted to it, so a first pass
// that confirms the hints ends the refinement.
void Refine(const std::vector<Point>& points, const std::vector<Colour>& colors, bool captured,
            bool hintedMeans, std::vector<Vec3>& centres, std::vector<std::size_t>& hint) {
    std::vector<std::size_t> owner(points.size(), centres.size());
    std::vector<Moments> sums(centres.size());
    for (int pass = 0; pass < kMaxRefinePasses; ++pass) {
        const NearestCentre search(centres, captured);
        bool changed = false;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const std::size_t centre = search.Find(colors[i], pass == 0 ? hint[i] : owner[i]);
            changed = changed || centre != owner[i];
            owner[i] = centre;
        }
        if (!changed || (pass == 0 && hintedMeans && owner == hint)) {
            break;
        }
        std::fill(sums.begin(), sums.end(), Moments{});
        for (std::size_t i = 0; i < points.size(); ++i) {
            sums[owner[i]].Add(points[i]);
        }
        bool moved = false;
        for (std::size_t c = 1; c < centres.size(); ++c) {
            if (sums[c].weight > 0) {
                const Vec3 mean = sums[c].Mean();
                moved = moved || !Same(mean, centres[c]);
                centres[c] = mean;
                continue;
            }
            std::size_t worst = 0;
            double worstError = -1;
            for (std::size_t i = 0; i < points.size(); ++i) {
                const double error = points[i].weight * Distance2(points[i].at, centres[owner[i]]);
                if (error > worstError) {
                    worstError = error;
                    worst = i;
                }
            }
            centres[c] = points[worst].at;
            owner[worst] = c;
            moved = true;
        }
        if (!moved) {
            break;
        }
    }
    hint = std::move(owner);
}

// The table: black, then the centres rounded, in ascending 0x00BBGGRR order; each colour on its
// nearest entry. centreOf: each sorted colour's centre. Returns whether every colour landed on the
// entry of its own centre.
bool TableFromCentres(const Histogram& histogram, const std::vector<Vec3>& centres,
                      const std::vector<std::size_t>& centreOf, const std::vector<std::size_t>& sortedAt,
                      bool captured, std::array<TableEntry, 256>& table, std::vector<std::uint8_t>& entryOf) {
    // Each centre rounded and numbered, in colour order: the entries and each centre's entry at once.
    std::vector<std::uint64_t> rounding;
    rounding.reserve(centres.size());
    for (std::size_t c = 1; c < centres.size(); ++c) {
        rounding.push_back(std::uint64_t{ToColor(centres[c])} << 32 | c);
    }
    std::sort(rounding.begin(), rounding.end());
    std::vector<Colour> entries{kBlack};
    std::vector<std::size_t> entryOfCentre(centres.size(), 0); // 0 for a centre rounded to black
    for (const std::uint64_t key : rounding) {
        const auto color = static_cast<Colour>(key >> 32);
        if (color == kBlack) {
            continue;
        }
        if (entries.back() != color) {
            entries.push_back(color);
        }
        entryOfCentre[static_cast<std::uint32_t>(key)] = entries.size() - 1;
    }

    table = {};
    std::vector<Vec3> rounded;
    rounded.reserve(entries.size());
    for (std::size_t e = 0; e < entries.size(); ++e) {
        table[e] = Quad(entries[e]);
        rounded.push_back(ToVec(entries[e]));
    }
    // A colour that is its hint's entry needs no search: entries are distinct. The index is built
    // for the first that is not.
    std::optional<NearestCentre> search;
    entryOf[0] = 0;
    bool asHinted = true;
    for (std::size_t i = 1; i < histogram.colors.size(); ++i) {
        const Colour color = histogram.colors[i].color;
        const std::size_t hint = entryOfCentre[centreOf[sortedAt[i - 1]]];
        std::size_t entry = hint;
        if (entries[hint] != color) {
            if (!search) {
                search.emplace(rounded, captured);
            }
            entry = search->Find(color, hint);
        }
        asHinted = asHinted && entry == hint;
        entryOf[i] = static_cast<std::uint8_t>(entry);
    }
    return asHinted;
}

namespace {

// Too many colours: black plus up to 255 cluster means, in ascending 0x00BBGGRR order after black.
void ClusteredTable(const Histogram& histogram, std::array<TableEntry, 256>& table,
                    std::vector<std::uint8_t>& entryOf) {
    if (histogram.colors.size() - 1 <= kWardInputLimit && CapturedTable(histogram, table, entryOf)) {
        return;
    }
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
    const bool captured = AllCaptured(values);
    const bool single = points.size() <= kWardInputLimit; // one seed per colour
    std::vector<std::uint32_t> mergedInto;
    {
        WardMerger ward(std::move(seeds));
        seeds = ward.MergeDownTo(kFreeEntries);
        mergedInto = ward.MergedInto();
    } // gives its cell table back for the searches below

    std::vector<Vec3> centres;
    centres.reserve(seeds.size() + 1);
    centres.push_back(ToVec(kBlack));
    for (const Moments& seed : seeds) {
        centres.push_back(seed.Mean());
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
    if (single && TableFromCentres(histogram, centres, centreOf, sortedAt, captured, table, entryOf)) {
        return;
    }
    Refine(points, values, captured, single, centres, centreOf);
    TableFromCentres(histogram, centres, centreOf, sortedAt, captured, table, entryOf);
}

} // namespace
} // namespace quantize

namespace quantize {

Palette8 QuantizeTo256(std::span<const Colour> pixels) {
    using namespace quantize;
    const Histogram histogram = CountColors(pixels);
    std::vector<std::uint8_t> entryOf(histogram.colors.size());
    Palette8 result;
    if (histogram.colors.size() <= kEntries) {
        ExactTable(histogram, result.table, entryOf);
    } else {
        ClusteredTable(histogram, result.table, entryOf);
    }
    result.indices.resize(pixels.size());
    const std::uint32_t* const colorOf = histogram.pixelColor.data();
    std::uint8_t* const out = result.indices.data();
    for (std::size_t p = 0; p < pixels.size(); ++p) {
        out[p] = entryOf[colorOf[p]];
    }
    return result;
}

} // namespace quantize
