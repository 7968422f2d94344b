// SPDX-License-Identifier: MIT
// One load/store pair per pixel format and the colour conversions between formats, which the block
// transfers and the DIB read-out share.
#pragma once

#include "raster/Objects.h"

namespace raster::detail {

// Pixels per pass of a row loop, so the row buffers live on the stack.
inline constexpr int kChunk = 256;

struct FormatOps {
    void (*load)(const std::uint8_t* row, int x, int n, Pixel* out);
    void (*store)(std::uint8_t* row, int x, int n, const Pixel* in);
    Pixel allBits;   // what InvertRect flips
    Pixel colorBits; // what a colour comparison looks at
};

const FormatOps& Ops(PixelFormat format);

constexpr bool IsLight(COLORREF c) {
    return 299u * GetRValue(c) + 587u * GetGValue(c) + 114u * GetBValue(c) >= 128u * 1000u;
}

constexpr COLORREF ToColor(PixelFormat format, Pixel p) {
    switch (format) {
    case PixelFormat::Mono1:
        return (p & 1u) ? kWhite : kBlack;
    case PixelFormat::Rgb555:
        return Pixel{Widen5(p >> 10)} | (Pixel{Widen5(p >> 5)} << 8) | (Pixel{Widen5(p)} << 16);
    case PixelFormat::Rgb24:
    case PixelFormat::Xrgb32:
        return ((p >> 16) & 0xFFu) | (p & 0xFF00u) | ((p & 0xFFu) << 16);
    }
    return kBlack;
}

// Colours reach a mono bitmap (fills, single pixels) as the nearer of black and white.
constexpr Pixel FromColor(PixelFormat format, COLORREF c) {
    const Pixel r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
    switch (format) {
    case PixelFormat::Mono1:
        return IsLight(c) ? 1u : 0u;
    case PixelFormat::Rgb555:
        return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    case PixelFormat::Rgb24:
    case PixelFormat::Xrgb32:
        return b | (g << 8) | (r << 16);
    }
    return 0;
}

static_assert(FromColor(PixelFormat::Rgb555, RGB(197, 197, 197)) == ((24u << 10) | (24u << 5) | 24u));
static_assert(ToColor(PixelFormat::Rgb555, 0x7FFFu) == kWhite);

} // namespace raster::detail
