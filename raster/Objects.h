// SPDX-License-Identifier: MIT
// The layer's own records behind the handles, shared by its source files and by nothing outside.
#pragma once

#include "raster/raster.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace raster::detail {

inline constexpr int kMaxDimension = 16384;
// Far beyond any icon; keeps a forged header from asking for gigabytes.
inline constexpr std::size_t kMaxBitmapBytes = std::size_t{256} << 20;
inline constexpr std::size_t kDefaultQuota = 10000;
inline constexpr COLORREF kWhite = RGB(255, 255, 255);
inline constexpr COLORREF kBlack = RGB(0, 0, 0);
inline constexpr COLORREF kColorBits = 0x00FFFFFFu;

// A raw pixel value in a bitmap's own format: mono 0/1, 555 the 16-bit word, 24/32 the bytes
// read little-endian (so 0x00RRGGBB for the colour part).
using Pixel = std::uint32_t;

struct Bitmap {
    int width = 0;
    int height = 0;
    PixelFormat format = PixelFormat::Mono1;
    std::size_t stride = 0;
    std::vector<std::uint8_t> pixels; // top-down; row order only shows in GetDIBits' output
    HDC holder{};

    std::uint8_t* Row(int y) { return pixels.data() + static_cast<std::size_t>(y) * stride; }
};

struct Surface {
    HBITMAP bitmap{};
    PixelFormat format = PixelFormat::Xrgb32; // inherited by compatible surfaces while the stock bitmap is in
    COLORREF background = kWhite;
    COLORREF text = kBlack;
};

struct Brush {
    COLORREF color = 0;
};

struct Table {
    Table() {
        stock.width = stock.height = 1;
        stock.stride = DibStride(1, 1);
        stock.pixels.assign(stock.stride, 0);
    }

    std::uint32_t nextId = 2;
    static constexpr std::uint32_t kStockId = 1;
    Bitmap stock; // shared by every fresh surface, like the platform's stock bitmap
    std::unordered_map<std::uint32_t, Surface> surfaces;
    std::unordered_map<std::uint32_t, Bitmap> bitmaps;
    std::unordered_map<std::uint32_t, Brush> brushes;
    std::size_t quota = kDefaultQuota;
};

Table& Objects();

inline constexpr HBITMAP kStockBitmap{Table::kStockId};

inline Surface* FindSurface(HDC dc) {
    auto& map = Objects().surfaces;
    const auto it = map.find(dc.id);
    return it == map.end() ? nullptr : &it->second;
}

inline Bitmap* FindBitmap(HBITMAP bitmap) {
    Table& t = Objects();
    if (bitmap == kStockBitmap)
        return &t.stock;
    const auto it = t.bitmaps.find(bitmap.id);
    return it == t.bitmaps.end() ? nullptr : &it->second;
}

inline Brush* FindBrush(HBRUSH brush) {
    auto& map = Objects().brushes;
    const auto it = map.find(brush.id);
    return it == map.end() ? nullptr : &it->second;
}

inline Bitmap* CurrentBitmap(HDC dc, Surface** surface = nullptr) {
    Surface* s = FindSurface(dc);
    if (surface)
        *surface = s;
    return s ? FindBitmap(s->bitmap) : nullptr;
}

// The id for a new object, or 0 past the quota or once the id space is spent (ids are never reused).
std::uint32_t NewId();

} // namespace raster::detail
