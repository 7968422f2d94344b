// SPDX-License-Identifier: MIT
// Colour values as the raster layer and the 8-bit conversion share them: 0x00BBGGRR values and the
// four-byte colour-table entry of a device-independent bitmap.
#pragma once

#include <cstdint>

namespace raster {

using COLORREF = std::uint32_t;
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

constexpr COLORREF RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr std::uint8_t GetRValue(COLORREF c) {
    return static_cast<std::uint8_t>(c & 0xFF);
}
constexpr std::uint8_t GetGValue(COLORREF c) {
    return static_cast<std::uint8_t>((c >> 8) & 0xFF);
}
constexpr std::uint8_t GetBValue(COLORREF c) {
    return static_cast<std::uint8_t>((c >> 16) & 0xFF);
}

// A 5-bit channel level widened to 8 bits by bit replication, so 0 stays 0 and 31 becomes 255: how
// a 16-bit pixel is read wherever one is met.
constexpr std::uint8_t Widen5(unsigned level) {
    return static_cast<std::uint8_t>(((level & 31u) << 3) | ((level & 31u) >> 2));
}
static_assert(Widen5(24) == 198 && Widen5(31) == 255);

struct RGBQUAD {
    std::uint8_t rgbBlue = 0;
    std::uint8_t rgbGreen = 0;
    std::uint8_t rgbRed = 0;
    std::uint8_t rgbReserved = 0;
};
static_assert(sizeof(RGBQUAD) == 4);

} // namespace raster
