// SPDX-License-Identifier: MIT
// Raster surfaces and block transfers: a portable, headless stand-in for the memory device contexts,
// DIB sections and raster operations that the icon code is written against.
//
// Contract:
// - Surfaces (HDC), bitmaps (HBITMAP) and brushes (HBRUSH) are handles into the layer's own table.
//   A handle value is never reused, so a stale or forged handle makes the call fail (null, false, 0
//   or CLR_INVALID) instead of touching memory. 0 is the null handle.
// - Colours are 0x00BBGGRR. Colour pixel formats are loaded to 8 bits per channel by bit replication
//   and stored by truncation, as the original platform does.
// - A new surface holds a stock 1 x 1 monochrome bitmap, background white, text black. A bitmap is
//   selected into at most one surface at a time and can be deleted only once no surface holds it.
// - Everything runs on one thread; the layer keeps no locks.
// - LiveObjectCount() counts every surface, bitmap and brush not yet deleted, so tests catch leaks.
#pragma once

#include "raster/Color.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace raster {

enum class PixelFormat : std::uint8_t {
    Mono1,  // 1 bit, leftmost pixel in the most significant bit, 1 = white
    Rgb555, // 16 bit BI_RGB: x-R5-G5-B5, top bit unused
    Rgb24,  // B, G, R bytes
    Xrgb32, // B, G, R, x bytes; the screen's format
};

constexpr int BitsPerPixel(PixelFormat format) {
    switch (format) {
    case PixelFormat::Mono1:
        return 1;
    case PixelFormat::Rgb555:
        return 16;
    case PixelFormat::Rgb24:
        return 24;
    case PixelFormat::Xrgb32:
        return 32;
    }
    return 0;
}

// On-disk and in-memory records, little-endian, no padding.
struct BITMAPINFOHEADER {
    std::uint32_t biSize = 0;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0; // positive: bottom-up rows
    std::uint16_t biPlanes = 0;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = 0;
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[256];
};
static_assert(sizeof(BITMAPINFO) == 40 + 1024);

inline constexpr std::uint32_t BI_RGB = 0;

// The bytes of one DIB row: whole 32-bit words.
constexpr std::size_t DibStride(int width, int bitsPerPixel) {
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(bitsPerPixel) + 31) / 32 * 4;
}
enum class DibUsage : std::uint8_t { RgbColors };
inline constexpr DibUsage DIB_RGB_COLORS = DibUsage::RgbColors;

struct RECT {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;  // excluded
    std::int32_t bottom = 0; // excluded
};

struct HDC {
    std::uint32_t id = 0;
    explicit operator bool() const { return id != 0; }
    friend bool operator==(HDC, HDC) = default;
};
struct HBITMAP {
    std::uint32_t id = 0;
    explicit operator bool() const { return id != 0; }
    friend bool operator==(HBITMAP, HBITMAP) = default;
};
struct HBRUSH {
    std::uint32_t id = 0;
    explicit operator bool() const { return id != 0; }
    friend bool operator==(HBRUSH, HBRUSH) = default;
};

enum class Rop : std::uint8_t { SrcCopy, SrcAnd, SrcPaint };
inline constexpr Rop SRCCOPY = Rop::SrcCopy;   // dest = source
inline constexpr Rop SRCAND = Rop::SrcAnd;     // dest = dest AND source
inline constexpr Rop SRCPAINT = Rop::SrcPaint; // dest = dest OR source

// A memory surface in the pixel format of the reference surface's bitmap; the screen's (Xrgb32)
// for a null reference. Null on failure.
HDC CreateCompatibleDC(HDC reference);
// An uncompressed bitmap of 16 (5-5-5), 24 or 32 bits per pixel, zero-filled. The surface argument
// is only checked, as the format comes from the header. Null on failure.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFOHEADER& header, DibUsage usage);
// A monochrome bitmap (planes 1, bitCount 1), zero-filled when bits is null; otherwise bits holds
// top-down rows padded to 2 bytes, as the original platform takes them. Null on failure.
HBITMAP CreateBitmap(int width, int height, unsigned planes, unsigned bitCount, const void* bits);
// Makes the bitmap the surface's pixels; returns the bitmap it replaced, or null on failure.
HBITMAP SelectObject(HDC dc, HBITMAP bitmap);
// The bitmap that the surface holds now (the stock bitmap for a fresh surface); null for a bad surface.
HBITMAP GetCurrentBitmap(HDC dc);

COLORREF SetBkColor(HDC dc, COLORREF color); // previous colour, CLR_INVALID on failure
COLORREF GetBkColor(HDC dc);
COLORREF SetTextColor(HDC dc, COLORREF color); // previous colour, CLR_INVALID on failure
COLORREF GetTextColor(HDC dc);

// Whole-rectangle block transfer, clipped to both surfaces. Colour to monochrome: 1 where the
// source pixel equals the source surface's background colour in the source's own format.
// Monochrome to colour: 1 gives the destination's background colour, 0 its text colour.
bool BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, Rop rop);

bool SetRect(RECT& rect, int left, int top, int right, int bottom);
HBRUSH CreateSolidBrush(COLORREF color);
bool FillRect(HDC dc, const RECT& rect, HBRUSH brush);
bool InvertRect(HDC dc, const RECT& rect);

// Reads scanLines rows from startScan (counted from the bottom for a bottom-up header) in the
// format the header asks: 1 bit (table black, white) or 8 bits with biClrUsed 0 (adaptive
// 256-entry table, written to info.bmiColors), also 24 and 32 bits. Rows are padded to 4 bytes.
// Returns the number of rows read, 0 on failure.
int GetDIBits(HDC dc, HBITMAP bitmap, unsigned startScan, unsigned scanLines, std::span<std::uint8_t> bits,
              BITMAPINFO& info, DibUsage usage);

bool DeleteDC(HDC dc);
bool DeleteObject(HBITMAP bitmap);
bool DeleteObject(HBRUSH brush);

// Single-pixel access, for the display adapters and tests; the commands never use them.
COLORREF GetPixel(HDC dc, int x, int y);          // CLR_INVALID outside the bitmap or on failure
bool SetPixelV(HDC dc, int x, int y, COLORREF c); // stored in the bitmap's format

struct BitmapSize {
    int width = 0;
    int height = 0;
    PixelFormat format = PixelFormat::Mono1;
};
bool GetBitmapSize(HBITMAP bitmap, BitmapSize& size);

std::size_t LiveObjectCount();
// The platform caps a process's objects (10,000 by default); creation fails past the cap.
// Tests lower it to make each allocation of a routine fail in turn.
void SetObjectQuota(std::size_t quota);
std::size_t ObjectQuota();

// Owning handles: the raw calls above stay available, these release on every path.
template <typename Handle, typename Release> class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(Handle handle) : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    Handle get() const { return handle_; }
    explicit operator bool() const { return static_cast<bool>(handle_); }
    Handle release() { return std::exchange(handle_, Handle{}); }
    void reset(Handle handle = {}) {
        if (handle_ && !(handle_ == handle))
            Release{}(handle_);
        handle_ = handle;
    }

private:
    Handle handle_{};
};

struct ReleaseDC {
    void operator()(HDC dc) const { DeleteDC(dc); }
};
// If a surface still holds the bitmap, the surface gets its stock bitmap back first.
struct ReleaseBitmap {
    void operator()(HBITMAP bitmap) const;
};
struct ReleaseBrush {
    void operator()(HBRUSH brush) const { DeleteObject(brush); }
};

using UniqueDC = UniqueHandle<HDC, ReleaseDC>;
using UniqueBitmap = UniqueHandle<HBITMAP, ReleaseBitmap>;
using UniqueBrush = UniqueHandle<HBRUSH, ReleaseBrush>;

// A memory surface and the bitmap made for it, released surface first. selected says whether the
// surface took the bitmap; a step that failed leaves its handle null.
struct OwnedSurface {
    UniqueBitmap bitmap;
    UniqueDC dc;
    bool selected = false;

    HDC get() const { return dc.get(); }
    explicit operator bool() const { return selected; }
};

// A surface compatible with reference holding a new DIB section of header's format.
OwnedSurface MakeDibSurface(HDC reference, const BITMAPINFOHEADER& header);
// A surface compatible with reference (the screen for a null one) holding a new monochrome bitmap.
OwnedSurface MakeMonoSurface(HDC reference, int width, int height);

// A 32 x 32 (or any size) 24-bit DIB header, bottom-up, as the icon code builds them.
BITMAPINFOHEADER DibHeader(int width, int height, std::uint16_t bitCount);

} // namespace raster
