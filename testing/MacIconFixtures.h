// SPDX-License-Identifier: MIT
// macOS icon files written by the tests from pictures they know: the family, its entries, the
// per-channel run-length codes (runs and literals both), so a reader can be held to the picture.
#pragma once

#include "raster/ArgbImage.h"
#include "testing/IconFixtures.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mac_icon_fixtures {

using icon_fixtures::Bytes;

inline void PutBe32(Bytes& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<std::uint8_t>(v >> s));
}

struct MacEntry {
    std::string type; // four characters
    Bytes data;       // without the entry's own header
};

inline Bytes Family(const std::vector<MacEntry>& entries) {
    Bytes body;
    for (const MacEntry& e : entries) {
        body.insert(body.end(), e.type.begin(), e.type.end());
        PutBe32(body, static_cast<std::uint32_t>(e.data.size() + 8));
        body.insert(body.end(), e.data.begin(), e.data.end());
    }
    Bytes file{'i', 'c', 'n', 's'};
    PutBe32(file, static_cast<std::uint32_t>(body.size() + 8));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// One plane's codes: runs of three or more as a run, the rest as literals, each at most its
// format's longest (128 literals, 130 repeats).
inline void PackPlane(Bytes& out, const std::vector<std::uint8_t>& plane) {
    std::size_t i = 0;
    while (i < plane.size()) {
        std::size_t run = 1;
        while (i + run < plane.size() && run < 130 && plane[i + run] == plane[i])
            ++run;
        if (run >= 3) {
            out.push_back(static_cast<std::uint8_t>(0x80 + run - 3));
            out.push_back(plane[i]);
            i += run;
            continue;
        }
        std::size_t n = 0;
        while (i + n < plane.size() && n < 128 &&
               !(i + n + 2 < plane.size() && plane[i + n] == plane[i + n + 1] &&
                 plane[i + n] == plane[i + n + 2]))
            ++n;
        out.push_back(static_cast<std::uint8_t>(n - 1));
        out.insert(out.end(), plane.begin() + static_cast<std::ptrdiff_t>(i),
                   plane.begin() + static_cast<std::ptrdiff_t>(i + n));
        i += n;
    }
}

// The planes of the channels at these shifts of 0xAARRGGBB, coded one after the other.
inline Bytes Packed(const raster::ArgbImage& image, std::initializer_list<int> shifts) {
    Bytes out;
    for (const int shift : shifts) {
        std::vector<std::uint8_t> plane;
        for (const std::uint32_t p : image.pixels)
            plane.push_back(static_cast<std::uint8_t>(p >> shift));
        PackPlane(out, plane);
    }
    return out;
}

// is32, il32, ih32: R, G and B coded; it32 has four zero bytes first.
inline Bytes RgbData(const raster::ArgbImage& image) {
    Bytes out = image.width == 128 ? Bytes{0, 0, 0, 0} : Bytes{};
    const Bytes codes = Packed(image, {16, 8, 0});
    out.insert(out.end(), codes.begin(), codes.end());
    return out;
}

// The uncompressed form: four bytes a pixel, the first unused.
inline Bytes RawRgbData(const raster::ArgbImage& image) {
    Bytes out;
    for (const std::uint32_t p : image.pixels)
        out.insert(out.end(), {0, static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                               static_cast<std::uint8_t>(p)});
    return out;
}

inline Bytes MaskData(const raster::ArgbImage& image) {
    Bytes out;
    for (const std::uint32_t p : image.pixels)
        out.push_back(static_cast<std::uint8_t>(p >> 24));
    return out;
}

// ic04, ic05: "ARGB" and the four planes coded.
inline Bytes ArgbData(const raster::ArgbImage& image) {
    Bytes out{'A', 'R', 'G', 'B'};
    const Bytes codes = Packed(image, {24, 16, 8, 0});
    out.insert(out.end(), codes.begin(), codes.end());
    return out;
}

// ICN#, ics#, ich#: a black pixel wherever the picture is dark, opaque wherever its alpha is set.
inline Bytes OneBitData(const raster::ArgbImage& image) {
    const std::size_t planeBytes = image.pixels.size() / 8;
    Bytes out(2 * planeBytes, 0);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const std::uint32_t p = image.pixels[i];
        const auto bit = static_cast<std::uint8_t>(0x80u >> (i % 8));
        if ((p & 0x00FFFFFFu) == 0)
            out[i / 8] |= bit;
        if ((p >> 24) != 0)
            out[planeBytes + i / 8] |= bit;
    }
    return out;
}

// What a 1-bit entry shows: black or white, opaque or transparent.
inline raster::ArgbImage ThroughOneBit(raster::ArgbImage image) {
    for (std::uint32_t& p : image.pixels)
        p = ((p >> 24) != 0 ? 0xFF000000u : 0u) | ((p & 0x00FFFFFFu) == 0 ? 0u : 0x00FFFFFFu);
    return image;
}

// A picture of many colours, runs and alpha levels: literals and runs both in every plane.
inline raster::ArgbImage Gradient(int side, std::uint32_t seed = 0) {
    raster::ArgbImage image;
    image.width = side;
    image.height = side;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const std::uint32_t a = x < 3 ? 0 : (x == side - 1 ? 0x80 : 0xFF);
            const std::uint32_t r = y < side / 2 ? 0x40 : (static_cast<std::uint32_t>(x) * 37 + seed) & 0xFF;
            const std::uint32_t g = (static_cast<std::uint32_t>(y) * 53 + seed) & 0xFF;
            const std::uint32_t b = static_cast<std::uint32_t>((x + y) * 11) & 0xFF;
            image.pixels.push_back((a << 24) | (r << 16) | (g << 8) | b);
        }
    return image;
}

} // namespace mac_icon_fixtures
