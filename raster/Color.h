// SPDX-License-Identifier: MIT
// Colour values in the names the icon code is written against: the 8-bit conversion's 0x00BBGGRR
// values (the conversion, on the floor below, defines them once) and the four-byte colour-table
// entry of a device-independent bitmap.
#pragma once

#include "quantize/Colour.h"

#include <cstdint>

namespace raster {

using COLORREF = quantize::Colour;
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

constexpr COLORREF RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return quantize::MakeColour(r, g, b);
}
constexpr std::uint8_t GetRValue(COLORREF c) {
    return quantize::RedOf(c);
}
constexpr std::uint8_t GetGValue(COLORREF c) {
    return quantize::GreenOf(c);
}
constexpr std::uint8_t GetBValue(COLORREF c) {
    return quantize::BlueOf(c);
}
using quantize::Widen5;

struct RGBQUAD {
    std::uint8_t rgbBlue = 0;
    std::uint8_t rgbGreen = 0;
    std::uint8_t rgbRed = 0;
    std::uint8_t rgbReserved = 0;
};
static_assert(sizeof(RGBQUAD) == 4);

} // namespace raster
