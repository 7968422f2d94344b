// SPDX-License-Identifier: MIT
// The nearest-centre search: the cell index over the centres, and for captured colours the gaps
// between centres that let a hint stand without a search.
#include "quantize/NearestCentre.h"

#include <algorithm>

namespace quantize {
namespace {

// Whether a point is a captured colour: whole channel values, each a captured one.
bool IsCapturedPoint(const Vec3& point) {
    for (const double v : point.v) {
        if (!(v >= 0 && v <= 255)) {
            return false;
        }
        const auto whole = static_cast<unsigned>(v);
        if (static_cast<double>(whole) != v || whole != Widen5(whole >> 3)) {
            return false;
        }
    }
    return true;
}

} // namespace

NearestCentre::NearestCentre(const std::vector<Vec3>& centres, Colours colours)
    : centres_(centres), cells_(centres.size()), hints_(colours == Colours::kAllCaptured),
      between_(centres.size()), gap_(centres.size(), kInf) {
    std::vector<std::size_t> between;
    for (std::size_t i = 0; i < centres.size(); ++i) {
        cells_.Insert(i, centres[i]);
        if (hints_) {
            if (!IsCapturedPoint(centres[i])) {
                between_[i] = true;
                between.push_back(i);
            }
        }
    }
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

std::size_t NearestCentre::Find(Colour color, std::size_t hint) const {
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

} // namespace quantize
