// SPDX-License-Identifier: MIT
#include "widgets/Contrast.h"

#include <algorithm>
#include <cmath>

namespace widgets {

namespace {

// Turns an sRGB channel from 0 to 1 into linear light: 0.5 gives about 0.214.
double Linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& c) {
    // The weights sum to 1, so white gives 1 and black 0.
    return 0.2126 * Linear(c.redF()) + 0.7152 * Linear(c.greenF()) + 0.0722 * Linear(c.blueF());
}

} // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    // Argument order does not matter: white on black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableOn(const QColor& wanted, const QColor& background, const QColor& fallback) {
    // A ratio of exactly 4.5 counts as readable.
    return ContrastRatio(wanted, background) >= ReadableContrast ? wanted : fallback;
}

} // namespace widgets
