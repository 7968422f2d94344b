// SPDX-License-Identifier: MIT
// Past 512 colours Ward's merging from one cluster a colour costs too much, so median cut first
// makes 512 seeds of it: the box of largest squared error is split in two halves of equal colour
// count along its widest-spread channel until there are enough. Every choice is tie-broken, so the
// seeds depend on the colours alone.
#include "quantize/Stages.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

namespace quantize {
namespace {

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

struct Halves {
    Box low;
    Box high;
};

// Splits the box in two halves of equal colour count along its widest-spread channel, reordering
// its points. Nothing when the box holds a single colour.
std::optional<Halves> SplitBox(std::vector<Point>& points, const Box& box) {
    if (box.end - box.begin < 2) {
        return std::nullopt;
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
    Halves halves{{box.begin, split, MomentsOf(points, box.begin, split), 0},
                  {split, box.end, box.moments, 0}};
    halves.low.error = halves.low.moments.Error();
    halves.high.moments.Subtract(halves.low.moments);
    halves.high.error = halves.high.moments.Error();
    return halves;
}

} // namespace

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
        // Distinct colours of positive weight make a positive error, so a box at 0 is one colour.
        if (boxes[worst].error <= 0) {
            break;
        }
        const std::optional<Halves> halves = SplitBox(points, boxes[worst]);
        if (!halves) {
            break;
        }
        boxes[worst] = halves->low;
        boxes.push_back(halves->high);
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

} // namespace quantize
