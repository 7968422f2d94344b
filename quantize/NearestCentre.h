// SPDX-License-Identifier: MIT
// The nearest centre of a colour, as refinement and the table from centres ask for it, each colour
// in turn against a fixed set of centres. Internal to quantize/.
#pragma once

#include "quantize/Basics.h"
#include "quantize/CellIndex.h"

#include <cstddef>
#include <vector>

namespace quantize {

// Ties go to the lowest centre number. A colour that is itself a centre needs no search: nothing is
// nearer than distance 0, and every centre at the colour is in the colour's own cell. The rest look
// at the cells around the colour, unless a hint settles it: when colour and centres are captured,
// another captured centre is at least 8 away, so a hinted centre between colours that is nearer than
// that, and nearer than half the way to any other centre between colours, is the nearest of all.
class NearestCentre {
public:
    // colours: of the colours asked about, and of the centres that are colours.
    NearestCentre(const std::vector<Vec3>& centres, Colours colours);

    // hint: a centre likely to be the nearest, or any number past the centres.
    std::size_t Find(Colour color, std::size_t hint) const;

private:
    const std::vector<Vec3>& centres_;
    CellIndex cells_;
    bool hints_ = false;
    std::vector<bool> between_; // not a captured colour
    std::vector<double> gap_;   // squared distance to the nearest other centre between colours, if under 256
};

} // namespace quantize
