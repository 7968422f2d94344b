// SPDX-License-Identifier: MIT
// Colours as the 8-bit conversion takes and gives them: 0x00BBGGRR values, and the four-byte entry
// of a DIB's colour table, so the raster layer hands its pixels over and copies the table back as
// they are.
#pragma once

#include <cstdint>

namespace quantize {

using Colour = std::uint32_t;

constexpr Colour MakeColour(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<Colour>(r) | (static_cast<Colour>(g) << 8) | (static_cast<Colour>(b) << 16);
}
constexpr std::uint8_t RedOf(Colour c) {
    return static_cast<std::uint8_t>(c & 0xFF);
}
constexpr std::uint8_t GreenOf(Colour c) {
    return static_cast<std::uint8_t>((c >> 8) & 0xFF);
}
constexpr std::uint8_t BlueOf(Colour c) {
    return static_cast<std::uint8_t>((c >> 16) & 0xFF);
}

// A 5-bit channel level widened to 8 bits by bit replication, so 0 stays 0 and 31 becomes 255: how
// a 16-bit pixel is read wherever one is met, a capture's or an icon entry's.
constexpr std::uint8_t Widen5(unsigned level) {
    return static_cast<std::uint8_t>(((level & 31u) << 3) | ((level & 31u) >> 2));
}
static_assert(Widen5(24) == 198 && Widen5(31) == 255);

// Blue, green, red, then a byte that stays 0: a DIB's RGBQUAD.
struct TableEntry {
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
    std::uint8_t reserved = 0;
};
static_assert(sizeof(TableEntry) == 4);

} // namespace quantize
