// SPDX-License-Identifier: MIT
// A cluster of colours as median cut, Ward's merging and refinement keep it: its weight and sums,
// enough for its mean and its squared error per channel. Internal to quantize/.
#pragma once

#include "quantize/Basics.h"

#include <algorithm>

namespace quantize {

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

} // namespace quantize
