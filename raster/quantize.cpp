// SPDX-License-Identifier: MIT
#include "raster/quantize.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace raster {
namespace {

constexpr COLORREF kBlack = 0;
constexpr COLORREF kColorBits = 0x00FFFFFFu; // the top byte of a COLORREF carries no colour
constexpr COLORREF kNoColor = 0xFFFFFFFFu;   // never a masked colour, so it marks a free hash slot
constexpr std::size_t kEntries = 256;
constexpr std::size_t kFreeEntries = kEntries - 1; // entry 0 is always black
// Ward merging costs the square of its input; past this many colours median cut reduces them first.
constexpr std::size_t kWardInputLimit = 512;
constexpr int kMaxRefinePasses = 16;

struct ColorCount {
    COLORREF color = 0;
    std::uint64_t count = 0;
};

// Distinct colours with black always number 0, and each pixel's colour number.
struct Histogram {
    std::vector<ColorCount> colors;
    std::vector<std::uint32_t> pixelColor;
};

struct Slot {
    COLORREF color = kNoColor;
    std::uint32_t number = 0;
};

unsigned Log2(std::size_t powerOfTwo) {
    unsigned bits = 0;
    while ((std::size_t{1} << bits) < powerOfTwo) {
        ++bits;
    }
    return bits;
}

std::size_t SlotOf(COLORREF color, unsigned shift) {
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

Histogram CountColors(std::span<const COLORREF> pixels) {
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
    histogram.colors.reserve(std::min<std::size_t>(expected, kEntries + 1));
    histogram.colors.push_back({kBlack, 0});
    Insert(slots, shift, {kBlack, 0});

    for (std::size_t p = 0; p < pixels.size(); ++p) {
        const COLORREF color = pixels[p] & kColorBits;
        std::size_t mask = slots.size() - 1;
        std::size_t i = SlotOf(color, shift);
        while (slots[i].color != color && slots[i].color != kNoColor) {
            i = (i + 1) & mask;
        }
        if (slots[i].color == kNoColor) {
            const auto number = static_cast<std::uint32_t>(histogram.colors.size());
            histogram.colors.push_back({color, 0});
            slots[i] = {color, number};
            if (2 * histogram.colors.size() > slots.size()) {
                std::vector<Slot> old(slots.size() * 2);
                old.swap(slots);
                ++shift;
                for (const Slot& slot : old) {
                    if (slot.color != kNoColor) {
                        Insert(slots, shift, slot);
                    }
                }
            }
            histogram.pixelColor[p] = number;
        } else {
            histogram.pixelColor[p] = slots[i].number;
        }
        ++histogram.colors[histogram.pixelColor[p]].count;
    }
    return histogram;
}

RGBQUAD Quad(COLORREF color) {
    return {GetBValue(color), GetGValue(color), GetRValue(color), 0};
}

// Few enough colours: black first, then every colour in ascending 0x00BBGGRR order.
void ExactTable(const Histogram& histogram, std::array<RGBQUAD, 256>& table,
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

// Clustering works in plain RGB: the result is judged by its RGB error, which the RGB mean
// minimises (on the icon themes Oklab came out 3 dB worse and luma-weighted RGB 0.6 dB worse).
struct Vec3 {
    double v[3] = {0, 0, 0};
};

Vec3 ToVec(COLORREF color) {
    return {{static_cast<double>(GetRValue(color)), static_cast<double>(GetGValue(color)),
             static_cast<double>(GetBValue(color))}};
}

std::uint8_t Channel(double value) {
    return static_cast<std::uint8_t>(std::clamp(value + 0.5, 0.0, 255.0));
}

COLORREF ToColor(const Vec3& point) {
    return RGB(Channel(point.v[0]), Channel(point.v[1]), Channel(point.v[2]));
}

double Distance2(const Vec3& a, const Vec3& b) {
    const double d0 = a.v[0] - b.v[0];
    const double d1 = a.v[1] - b.v[1];
    const double d2 = a.v[2] - b.v[2];
    return d0 * d0 + d1 * d1 + d2 * d2;
}

struct Point {
    Vec3 at;
    double weight = 0;
};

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

// Merges the cheapest pair (Ward's cost: how much the total squared error grows) until target
// clusters remain. The cost is reducible (a merged cluster is never nearer to a third than both
// parts were), so only clusters whose nearest neighbour took part in a merge need a new search.
// Searches run over the clusters sorted on one channel and stop once that channel alone makes the
// cost too high.
class WardMerger {
public:
    WardMerger(std::vector<Moments> clusters, int axis) : clusters_(std::move(clusters)), axis_(axis) {
        const std::size_t n = clusters_.size();
        means_.resize(n);
        nearest_.assign(n, 0);
        nearestCost_.assign(n, 0);
        alive_.assign(n, true);
        stale_.assign(n, false);
        order_.resize(n);
        minWeight_ = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < n; ++i) {
            means_[i] = clusters_[i].Mean();
            order_[i] = i;
            minWeight_ = std::min(minWeight_, clusters_[i].weight);
        }
        std::sort(order_.begin(), order_.end(),
                  [this](std::size_t a, std::size_t b) { return Before(a, b); });
        heap_.reserve(2 * n);
        for (std::size_t i = 0; i < n; ++i) {
            FindNearest(i);
            Push(i);
        }
    }

    std::vector<Moments> MergeDownTo(std::size_t target) {
        for (std::size_t count = order_.size(); count > target; --count) {
            std::size_t a = Cheapest();
            std::size_t b = nearest_[a];
            const double cost = nearestCost_[a];
            if (b < a) {
                std::swap(a, b);
            }
            Erase(a);
            Erase(b);
            clusters_[a].Add(clusters_[b]);
            means_[a] = clusters_[a].Mean();
            alive_[b] = false;
            order_.insert(std::lower_bound(order_.begin(), order_.end(), a,
                                           [this](std::size_t x, std::size_t y) { return Before(x, y); }),
                          a);
            // Reducibility: the merged cluster costs no less than the pair did with any third, and
            // a cluster that lost its nearest can only get dearer; searched again only if chosen.
            nearestCost_[a] = cost;
            stale_[a] = true;
            Push(a);
            for (const std::size_t i : order_) {
                if (nearest_[i] == a || nearest_[i] == b) {
                    stale_[i] = true;
                }
            }
        }
        std::vector<Moments> merged;
        merged.reserve(order_.size());
        for (std::size_t i = 0; i < clusters_.size(); ++i) {
            if (alive_[i]) {
                merged.push_back(clusters_[i]);
            }
        }
        return merged;
    }

private:
    // Heap entries whose cluster is gone or whose cost has since changed are dropped on the way.
    void Push(std::size_t cluster) {
        heap_.push_back({nearestCost_[cluster], cluster});
        std::push_heap(heap_.begin(), heap_.end(), std::greater<>());
    }

    // The lowest (cost, number); a stale cost is a lower bound, so a fresh minimum is the true one.
    std::size_t Cheapest() {
        for (;;) {
            std::pop_heap(heap_.begin(), heap_.end(), std::greater<>());
            const std::size_t a = heap_.back().second;
            const bool current = alive_[a] && heap_.back().first == nearestCost_[a];
            heap_.pop_back();
            if (!current) {
                continue;
            }
            if (!stale_[a]) {
                return a;
            }
            FindNearest(a);
            stale_[a] = false;
            Push(a);
        }
    }

    bool Before(std::size_t a, std::size_t b) const {
        return means_[a].v[axis_] != means_[b].v[axis_] ? means_[a].v[axis_] < means_[b].v[axis_] : a < b;
    }

    void Erase(std::size_t cluster) {
        order_.erase(std::lower_bound(order_.begin(), order_.end(), cluster,
                                      [this](std::size_t x, std::size_t y) { return Before(x, y); }));
    }

    void FindNearest(std::size_t a) {
        const double wa = clusters_[a].weight;
        // No partner weighs less than the lightest cluster did, which bounds the cost from below.
        const double leastFactor = wa * minWeight_ / (wa + minWeight_);
        const auto at = static_cast<std::size_t>(
            std::lower_bound(order_.begin(), order_.end(), a,
                             [this](std::size_t x, std::size_t y) { return Before(x, y); }) -
            order_.begin());
        double bestCost = std::numeric_limits<double>::infinity();
        std::size_t best = clusters_.size();
        auto consider = [&](std::size_t b) {
            const double wb = clusters_[b].weight;
            const double cost = wa * wb / (wa + wb) * Distance2(means_[a], means_[b]);
            if (cost < bestCost || (cost == bestCost && b < best)) {
                bestCost = cost;
                best = b;
            }
        };
        for (std::size_t i = at + 1; i < order_.size(); ++i) {
            const double d = means_[order_[i]].v[axis_] - means_[a].v[axis_];
            if (leastFactor * d * d > bestCost) {
                break;
            }
            consider(order_[i]);
        }
        for (std::size_t i = at; i-- > 0;) {
            const double d = means_[a].v[axis_] - means_[order_[i]].v[axis_];
            if (leastFactor * d * d > bestCost) {
                break;
            }
            consider(order_[i]);
        }
        nearest_[a] = best;
        nearestCost_[a] = bestCost;
    }

    std::vector<Moments> clusters_;
    std::vector<Vec3> means_;
    std::vector<std::size_t> nearest_;
    std::vector<double> nearestCost_;
    std::vector<bool> alive_;
    std::vector<bool> stale_; // nearest_ may be gone; nearestCost_ is then a lower bound
    std::vector<std::pair<double, std::size_t>> heap_; // (nearestCost_, cluster), cheapest on top
    int axis_ = 0;
    std::vector<std::size_t> order_; // live clusters, by their mean's channel axis_
    double minWeight_ = 0;
};

// Nearest-centre search over centres sorted on one channel: the scan outwards stops once that
// channel alone is further than the best match. Ties go to the lowest centre number.
class NearestCentre {
public:
    NearestCentre(const std::vector<Vec3>& centres, int axis) : axis_(axis), sorted_(centres.size()) {
        for (std::size_t i = 0; i < centres.size(); ++i) {
            sorted_[i] = {centres[i], i};
        }
        std::sort(sorted_.begin(), sorted_.end(), [axis](const Entry& a, const Entry& b) {
            return a.at.v[axis] != b.at.v[axis] ? a.at.v[axis] < b.at.v[axis] : a.number < b.number;
        });
    }

    std::size_t Find(const Vec3& point) const {
        const auto start = static_cast<std::size_t>(
            std::lower_bound(sorted_.begin(), sorted_.end(), point.v[axis_],
                             [this](const Entry& e, double key) { return e.at.v[axis_] < key; }) -
            sorted_.begin());
        std::size_t best = sorted_.size();
        double bestDistance = std::numeric_limits<double>::infinity();
        auto consider = [&](const Entry& e) {
            const double distance = Distance2(point, e.at);
            if (distance < bestDistance || (distance == bestDistance && e.number < best)) {
                bestDistance = distance;
                best = e.number;
            }
        };
        for (std::size_t i = start; i < sorted_.size(); ++i) {
            const double d = sorted_[i].at.v[axis_] - point.v[axis_];
            if (d * d > bestDistance) {
                break;
            }
            consider(sorted_[i]);
        }
        for (std::size_t i = start; i-- > 0;) {
            const double d = point.v[axis_] - sorted_[i].at.v[axis_];
            if (d * d > bestDistance) {
                break;
            }
            consider(sorted_[i]);
        }
        return best;
    }

private:
    struct Entry {
        Vec3 at;
        std::size_t number = 0;
    };
    int axis_ = 0;
    std::vector<Entry> sorted_;
};

// Lloyd's refinement. Centre 0 is black and stays put, so near-black colours may join it without
// moving it; a centre left empty is moved onto the colour worst served.
void Refine(const std::vector<Point>& points, std::vector<Vec3>& centres, int axis) {
    std::vector<std::size_t> owner(points.size(), centres.size());
    std::vector<Moments> sums(centres.size());
    for (int pass = 0; pass < kMaxRefinePasses; ++pass) {
        const NearestCentre search(centres, axis);
        bool changed = false;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const std::size_t centre = search.Find(points[i].at);
            changed = changed || centre != owner[i];
            owner[i] = centre;
        }
        if (!changed) {
            return;
        }
        std::fill(sums.begin(), sums.end(), Moments{});
        for (std::size_t i = 0; i < points.size(); ++i) {
            sums[owner[i]].Add(points[i]);
        }
        for (std::size_t c = 1; c < centres.size(); ++c) {
            if (sums[c].weight > 0) {
                centres[c] = sums[c].Mean();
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
        }
    }
}

// The searches prune on one channel; the one along which the colours spread most prunes best.
int WidestChannel(const std::vector<Point>& points) {
    int widest = 0;
    double widestVariance = -1;
    for (int c = 0; c < 3; ++c) {
        double sum = 0;
        double sumSquares = 0;
        for (const Point& point : points) {
            sum += point.at.v[c];
            sumSquares += point.at.v[c] * point.at.v[c];
        }
        const double variance = sumSquares - sum * sum / static_cast<double>(points.size());
        if (variance > widestVariance) {
            widestVariance = variance;
            widest = c;
        }
    }
    return widest;
}

// Too many colours: black plus up to 255 cluster means, in ascending 0x00BBGGRR order after black.
void ClusteredTable(const Histogram& histogram, std::array<RGBQUAD, 256>& table,
                    std::vector<std::uint8_t>& entryOf) {
    // Sorted so that the clustering sees the same sequence whatever order the pixels came in.
    std::vector<ColorCount> colors(histogram.colors.begin() + 1, histogram.colors.end());
    std::sort(colors.begin(), colors.end(),
              [](const ColorCount& a, const ColorCount& b) { return a.color < b.color; });
    std::vector<Point> points;
    points.reserve(colors.size());
    for (const ColorCount& color : colors) {
        points.push_back({ToVec(color.color), static_cast<double>(color.count)});
    }

    const int axis = WidestChannel(points);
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
    seeds = WardMerger(std::move(seeds), axis).MergeDownTo(kFreeEntries);

    std::vector<Vec3> centres;
    centres.reserve(seeds.size() + 1);
    centres.push_back(ToVec(kBlack));
    for (const Moments& seed : seeds) {
        centres.push_back(seed.Mean());
    }
    Refine(points, centres, axis);

    std::vector<COLORREF> entries;
    entries.reserve(centres.size());
    for (std::size_t c = 1; c < centres.size(); ++c) {
        entries.push_back(ToColor(centres[c]));
    }
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    entries.erase(std::remove(entries.begin(), entries.end(), kBlack), entries.end());
    entries.insert(entries.begin(), kBlack);

    std::vector<Vec3> rounded;
    rounded.reserve(entries.size());
    for (std::size_t e = 0; e < entries.size(); ++e) {
        table[e] = Quad(entries[e]);
        rounded.push_back(ToVec(entries[e]));
    }
    const NearestCentre search(rounded, axis);
    entryOf[0] = 0;
    for (std::size_t i = 1; i < histogram.colors.size(); ++i) {
        entryOf[i] = static_cast<std::uint8_t>(search.Find(ToVec(histogram.colors[i].color)));
    }
}

} // namespace

Palette8 QuantizeTo256(std::span<const COLORREF> pixels) {
    const Histogram histogram = CountColors(pixels);
    std::vector<std::uint8_t> entryOf(histogram.colors.size());
    Palette8 result;
    if (histogram.colors.size() <= kEntries) {
        ExactTable(histogram, result.table, entryOf);
    } else {
        ClusteredTable(histogram, result.table, entryOf);
    }
    result.indices.resize(pixels.size());
    for (std::size_t p = 0; p < pixels.size(); ++p) {
        result.indices[p] = entryOf[histogram.pixelColor[p]];
    }
    return result;
}

} // namespace raster
