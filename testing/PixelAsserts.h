// SPDX-License-Identifier: MIT
// GoogleTest's comparison of two pictures, naming the first pixel that differs.
#pragma once

#include "raster/ArgbImage.h"

#include <gtest/gtest.h>

namespace glyphgrab::test {

inline void ExpectSamePixels(const raster::ArgbImage& got, const raster::ArgbImage& want) {
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x)
            ASSERT_EQ(got.at(x, y), want.at(x, y)) << "pixel " << x << "," << y;
}

} // namespace glyphgrab::test
