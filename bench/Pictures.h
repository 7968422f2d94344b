// SPDX-License-Identifier: MIT
// Synthetic 32 x 32 pictures for the benchmarks, straight-alpha ARGB so that they are drawn into the
// preview the way Browse draws an icon.
#pragma once

#include "raster/ArgbImage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace bench {

inline std::uint32_t Argb(double a, double r, double g, double b) {
    auto c = [](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 255.0))); };
    return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}

template <typename F> raster::ArgbImage Generate(F pixel) {
    raster::ArgbImage image{32, 32, std::vector<std::uint32_t>(32 * 32)};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            image.pixels[static_cast<std::size_t>(y * 32 + x)] = pixel(x, y);
    return image;
}

// A lit sphere with an antialiased rim: smooth shading, many colours, partly transparent edge.
inline raster::ArgbImage ShadedDisc() {
    return Generate([](int x, int y) {
        int inside = 0;
        double shade = 0;
        for (int sy = 0; sy < 4; ++sy)
            for (int sx = 0; sx < 4; ++sx) {
                const double dx = (x + (sx + 0.5) / 4 - 16) / 14, dy = (y + (sy + 0.5) / 4 - 16) / 14;
                const double rr = dx * dx + dy * dy;
                if (rr > 1)
                    continue;
                ++inside;
                const double dz = std::sqrt(1 - rr);
                shade += std::max(0.0, -0.4 * dx - 0.5 * dy + 0.77 * dz);
            }
        if (inside == 0)
            return 0u;
        shade /= inside;
        // The base colour drifts across the disc, so the shading runs through several hues.
        return Argb(255.0 * inside / 16, 30 + 210 * shade * (0.4 + x / 52.0),
                    20 + 200 * shade * (0.5 + y / 64.0), 40 + 190 * shade * (1 - x / 48.0));
    });
}

// A flat document icon: a handful of colours, the kind most theme icons are.
inline raster::ArgbImage FlatIcon() {
    return Generate([](int x, int y) {
        if (x < 5 || x > 26 || y < 2 || y > 29)
            return 0u;
        if (x == 5 || x == 26 || y == 2 || y == 29)
            return Argb(255, 90, 90, 90);
        if (y > 7 && y < 26 && y % 3 == 0 && x > 8 && x < 23)
            return Argb(255, 52, 101, 164);
        return Argb(255, 250, 250, 248);
    });
}

struct NamedPicture {
    std::string name;
    raster::ArgbImage image;
};

// More than 256 colours each, where the 8-bit conversion has to choose.
inline std::vector<NamedPicture> StressPictures() {
    std::mt19937 random(20240607u); // fixed, so every run sees the same noise
    std::uniform_real_distribution<double> any(0, 255), jitter(-24, 24);
    std::vector<NamedPicture> set;
    set.push_back({"shaded disc", ShadedDisc()});
    set.push_back({"red-green ramp", Generate([](int x, int y) { return Argb(255, x * 8, y * 8, 128); })});
    set.push_back(
        {"three-channel ramp", Generate([](int x, int y) { return Argb(255, x * 8, y * 8, (x + y) * 4); })});
    set.push_back({"grey ramp + noise", Generate([&](int x, int y) {
                       const double v = (x + y) * 4;
                       return Argb(255, v + jitter(random), v + jitter(random), v + jitter(random));
                   })});
    set.push_back({"uniform noise",
                   Generate([&](int, int) { return Argb(255, any(random), any(random), any(random)); })});
    set.push_back({"hue wheel", Generate([](int x, int y) {
                       const double a = std::atan2(y - 15.5, x - 15.5),
                                    r = std::hypot(x - 15.5, y - 15.5) / 22;
                       return Argb(255, 128 + 127 * std::cos(a) * r + 64 * (1 - r),
                                   128 + 127 * std::cos(a - 2.094) * r, 128 + 127 * std::cos(a + 2.094) * r);
                   })});
    return set;
}

} // namespace bench
