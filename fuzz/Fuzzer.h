// SPDX-License-Identifier: MIT
// What each harness defines, for libFuzzer's main and for RunInputs.cpp's alike, and the checks a
// harness aborts on when a reader's answer breaks the reader's own promise: libFuzzer keeps such an
// input as it keeps a crash.
#pragma once

#include "formats/IconDirectory.h"
#include "formats/Png.h"
#include "raster/ArgbImage.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzz {

inline void Require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

inline void RequireWhole(const raster::ArgbImage& image, int maxSide) {
    Require(image.width > 0 && image.width <= maxSide && image.height > 0 && image.height <= maxSide,
            "a picture's sides within its cap");
    Require(image.pixels.size() ==
                static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height),
            "one pixel for each of width x height");
}

// A picture within the caps, never part of one.
inline void RequireWhole(const formats::IconPicture& picture) {
    if (picture.IsPng()) {
        Require(formats::HasPngSignature(picture.png), "a PNG entry starts with the signature");
        Require(picture.width > 0 && picture.width <= formats::MaxPngSide && picture.height > 0 &&
                    picture.height <= formats::MaxPngSide,
                "a PNG entry within MaxPngSide");
        return;
    }
    RequireWhole(picture.bitmap, formats::MaxBitmapSide);
    Require(picture.width == picture.bitmap.width && picture.height == picture.bitmap.height,
            "a bitmap entry's sides are its picture's");
}

inline void RequireWhole(const formats::ErrorOr<formats::IconPicture>& got) {
    if (got)
        RequireWhole(*got);
}

} // namespace fuzz
