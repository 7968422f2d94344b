// SPDX-License-Identifier: MIT
// Block transfers, fills and single pixels: a table of raster operations over raw row pixels, driven
// by one clipped rectangle loop.
#include "raster/ArgbImage.h"
#include "raster/PixelFormats.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace raster {
namespace {

using namespace detail;

// How a block transfer turns source pixels into destination pixels, chosen once per call.
struct Conversion {
    // Runs on each loaded chunk of source pixels before the raster operation; each kind of
    // conversion reads only its own fields below.
    void (*apply)(const Conversion&, Pixel*, int) = nullptr; // null: same format, raw bits pass through
    Pixel key = 0;     // colour to mono: the source background in the source format
    Pixel keyBits = 0; // colour to mono: the bits that take part in the comparison
    // A set mono bit becomes the background and a clear bit the text colour, matching ColorToMono,
    // which turns background-coloured pixels into 1.
    Pixel one = 0;     // mono to colour: destination background
    Pixel zero = 0;    // mono to colour: destination text colour
};

// Bits outside keyBits are masked off first, so two pixels that differ only there both match the
// key and give 1; every other pixel gives 0.
void ColorToMono(const Conversion& c, Pixel* px, int n) {
    for (int i = 0; i < n; ++i)
        px[i] = (px[i] & c.keyBits) == c.key ? 1u : 0u;
}

void MonoToColor(const Conversion& c, Pixel* px, int n) {
    for (int i = 0; i < n; ++i)
        px[i] = px[i] ? c.one : c.zero;
}

// Each pixel passes through a COLORREF as the common form, so any pair of colour formats needs
// only FromColor and ToColor.
template <PixelFormat From, PixelFormat To> void ColorToColor(const Conversion&, Pixel* px, int n) {
    for (int i = 0; i < n; ++i)
        px[i] = FromColor(To, ToColor(From, px[i]));
}

using ConvertFn = void (*)(const Conversion&, Pixel*, int);
// kColorToColor is indexed by format value minus one, which holds only while Rgb555 is 1 and
// Xrgb32 is 3.
static_assert(static_cast<int>(PixelFormat::Rgb555) == 1 && static_cast<int>(PixelFormat::Xrgb32) == 3);

// Indexed by colour format (Rgb555, Rgb24, Xrgb32) from and to; the diagonal never runs.
template <PixelFormat From> constexpr std::array<ConvertFn, 3> ColorRow() {
    return {ColorToColor<From, PixelFormat::Rgb555>, ColorToColor<From, PixelFormat::Rgb24>,
            ColorToColor<From, PixelFormat::Xrgb32>};
}
constexpr std::array<std::array<ConvertFn, 3>, 3> kColorToColor{
    ColorRow<PixelFormat::Rgb555>(), ColorRow<PixelFormat::Rgb24>(), ColorRow<PixelFormat::Xrgb32>()};

// Mono on either side is handled before the table lookup, so only colour formats reach the
// minus-one index.
Conversion ChooseConversion(const Bitmap& src, const Surface& srcDc, const Bitmap& dst,
                            const Surface& dstDc) {
    Conversion c;
    if (src.format == dst.format)
        return c;
    if (dst.format == PixelFormat::Mono1) {
        c.apply = ColorToMono;
        // The source background is converted to the source format, so the comparison is made on
        // raw pixel bits rather than on colours.
        c.key = FromColor(src.format, srcDc.background);
        c.keyBits = Ops(src.format).colorBits;
    } else if (src.format == PixelFormat::Mono1) {
        c.apply = MonoToColor;
        // Mono input takes the destination surface's colours, not the source surface's.
        c.one = FromColor(dst.format, dstDc.background);
        c.zero = FromColor(dst.format, dstDc.text);
    } else {
        c.apply =
            kColorToColor[static_cast<std::size_t>(src.format) - 1][static_cast<std::size_t>(dst.format) - 1];
    }
    return c;
}

// Copy ignores the destination chunk, which is why its entry has readsDest false and BlitRowPixels
// leaves d unloaded.
void RopCopy(Pixel* dst, const Pixel* src, int n) {
    std::copy(src, src + n, dst);
}
void RopAnd(Pixel* dst, const Pixel* src, int n) {
    for (int i = 0; i < n; ++i)
        dst[i] &= src[i];
}
void RopOr(Pixel* dst, const Pixel* src, int n) {
    for (int i = 0; i < n; ++i)
        dst[i] |= src[i];
}

// Same format, whole bytes: the operation runs straight on the row bytes, as raw pixels are just bytes.
void CopyBytes(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
    // memmove rather than memcpy, because a copy within one row of one bitmap can have overlapping
    // source and destination bytes.
    std::memmove(dst, src, n);
}
// The __restrict promise holds because BlitRows picks the byte path for and or or inside one
// bitmap only when the rows differ, so the ranges never share bytes.
void AndBytes(std::uint8_t* __restrict dst, const std::uint8_t* __restrict src, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        dst[i] &= src[i];
}
void OrBytes(std::uint8_t* __restrict dst, const std::uint8_t* __restrict src, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        dst[i] |= src[i];
}

// apply works on unpacked pixels in chunks, and bytes on packed row bytes. readsDest says whether
// the old destination must be loaded first, and it also keeps same-row transfers inside one bitmap
// off the byte path.
struct RopEntry {
    void (*apply)(Pixel* dst, const Pixel* src, int n);
    void (*bytes)(std::uint8_t* dst, const std::uint8_t* src, std::size_t n);
    bool readsDest;
};
// An entry's position is the Rop value BitBlt indexes with, so this order must follow that enum.
constexpr std::array<RopEntry, 3> kRops{{
    {RopCopy, CopyBytes, false},
    {RopAnd, AndBytes, true},
    {RopOr, OrBytes, true},
}};

struct BlitRect {
    int dx, dy, sx, sy, width, height;
};

// Clips to both bitmaps; false when nothing is left.
bool ClipBlit(long long dx, long long dy, long long w, long long h, long long sx, long long sy,
              const Bitmap& dst, const Bitmap& src, BlitRect& out) {
    // Example: d = -3, s = 5, len = 10 becomes d = 0, s = 8, len = 7, and then len is cut to fit
    // both limits.
    auto clipAxis = [](long long& d, long long& s, long long& len, long long dLimit, long long sLimit) {
        if (d < 0) {
            s -= d;
            len += d;
            d = 0;
        }
        if (s < 0) {
            d -= s;
            len += s;
            s = 0;
        }
        // An origin already past either side leaves len at zero or below, so nothing is drawn.
        len = std::min({len, dLimit - d, sLimit - s});
        return len > 0;
    };
    // The parameters are long long so that shifting and adding to int inputs cannot overflow
    // before clipping.
    if (!clipAxis(dx, sx, w, dst.width, src.width) || !clipAxis(dy, sy, h, dst.height, src.height))
        return false;
    // After clipping every value lies within the bitmaps' sides, so narrowing back to int loses
    // nothing.
    out = {static_cast<int>(dx), static_cast<int>(dy), static_cast<int>(sx),
           static_cast<int>(sy), static_cast<int>(w),  static_cast<int>(h)};
    return true;
}

void BlitRowPixels(std::uint8_t* dstRow, const std::uint8_t* srcRow, const BlitRect& r, const FormatOps& in,
                   const FormatOps& out, const Conversion& conv, const RopEntry& rop, bool chunksBackward) {
    // Rounds up, so a final partial chunk of the remaining pixels is included.
    const int chunks = (r.width + kChunk - 1) / kChunk;
    std::array<Pixel, kChunk> s;
    std::array<Pixel, kChunk> d;
    for (int k = 0; k < chunks; ++k) {
        // Right to left is enough for a rightward shift within one row: each chunk is loaded whole
        // before it is stored, and its destination lies right of every source chunk not yet read.
        const int i = (chunksBackward ? chunks - 1 - k : k) * kChunk;
        const int n = std::min(kChunk, r.width - i);
        in.load(srcRow, r.sx + i, n, s.data());
        if (conv.apply)
            conv.apply(conv, s.data(), n);
        if (rop.readsDest)
            out.load(dstRow, r.dx + i, n, d.data());
        // For copy, d is not loaded, and RopCopy overwrites all n entries from s, so the previous
        // chunk's values never reach the store.
        rop.apply(d.data(), s.data(), n);
        out.store(dstRow, r.dx + i, n, d.data());
    }
}

void BlitRows(Bitmap& dst, Bitmap& src, const BlitRect& r, const Conversion& conv, const RopEntry& rop) {
    // Within one bitmap, walk away from the overlap so no source pixel is overwritten before it is read.
    const bool same = &dst == &src;
    const bool rowsBackward = same && r.dy > r.sy;
    // Rows run bottom to top only for a downward shift, and chunks right to left only for a
    // rightward one. A purely vertical shift keeps its chunks in forward order.
    const bool chunksBackward = same && r.dx > r.sx;
    const int bits = BitsPerPixel(dst.format);
    // Pixels smaller than a byte can be moved as bytes only when both start columns and the width
    // are multiples of 8, so each row segment starts and ends on a byte boundary.
    const bool wholeBytes = bits >= 8 || (r.dx % 8 == 0 && r.sx % 8 == 0 && r.width % 8 == 0);
    // Byte mode needs matching formats and whole bytes. And and or on the same row of one bitmap
    // would break the byte functions' __restrict, so they go through chunks.
    const bool byRow = !conv.apply && wholeBytes && (!same || !rop.readsDest || r.dy != r.sy);
    // Example: 10 pixels at 24 bits is 30 bytes; for 1 bit the multiple-of-8 checks make each
    // division exact.
    const auto byteCount = static_cast<std::size_t>(r.width) * static_cast<std::size_t>(bits) / 8;
    const auto dstOffset = static_cast<std::size_t>(r.dx) * static_cast<std::size_t>(bits) / 8;
    const auto srcOffset = static_cast<std::size_t>(r.sx) * static_cast<std::size_t>(bits) / 8;
    for (int j = 0; j < r.height; ++j) {
        const int row = rowsBackward ? r.height - 1 - j : j;
        if (byRow)
            rop.bytes(dst.Row(r.dy + row) + dstOffset, src.Row(r.sy + row) + srcOffset, byteCount);
        else
            BlitRowPixels(dst.Row(r.dy + row), src.Row(r.sy + row), r, Ops(src.format), Ops(dst.format), conv,
                          rop, chunksBackward);
    }
}

// Applies fn(pixels, n, x, y) to the raw pixels of the rect clipped to the bitmap, a chunk at a time,
// (x, y) being the chunk's first pixel.
template <typename Fn> void ForEachChunk(Bitmap& bitmap, const RECT& rect, bool load, Fn fn) {
    // The rect is only clamped to the bitmap, so an empty or inverted rect makes a loop run zero
    // times.
    const int left = std::max(rect.left, 0), right = std::min(rect.right, bitmap.width);
    const int top = std::max(rect.top, 0), bottom = std::min(rect.bottom, bitmap.height);
    const FormatOps& ops = Ops(bitmap.format);
    std::array<Pixel, kChunk> px;
    for (int y = top; y < bottom; ++y) {
        std::uint8_t* row = bitmap.Row(y);
        for (int x = left; x < right; x += kChunk) {
            const int n = std::min(kChunk, right - x);
            // Without load, the chunk is stored without reading the old pixels, so the caller must
            // overwrite all n of them.
            if (load)
                ops.load(row, x, n, px.data());
            fn(px.data(), n, x, y);
            ops.store(row, x, n, px.data());
        }
    }
}

// Straight-alpha source pixels over a row of the bitmap's own pixels: alpha 0 leaves the pixel,
// 255 replaces it, anything between mixes in 8 bits a channel, rounded.
void BlendRow(PixelFormat format, Pixel* px, const std::uint32_t* argb, int n) {
    // Example: alpha 128 over channel values 255 and 0 gives (32640 + 0 + 127) / 255 = 128.
    for (int i = 0; i < n; ++i) {
        const std::uint32_t p = argb[i];
        const std::uint32_t alpha = p >> 24;
        if (alpha == 0)
            continue;
        const auto r = static_cast<std::uint8_t>(p >> 16), g = static_cast<std::uint8_t>(p >> 8),
                   b = static_cast<std::uint8_t>(p);
        if (alpha == 255) {
            px[i] = FromColor(format, RGB(r, g, b));
            continue;
        }
        // The existing pixel is read back as a COLORREF, so the mix runs in 8 bits a channel
        // whatever the bitmap's format.
        const COLORREF under = ToColor(format, px[i]);
        auto mix = [alpha](std::uint32_t top, std::uint32_t bottom) {
            return static_cast<std::uint8_t>((top * alpha + bottom * (255 - alpha) + 127) / 255);
        };
        px[i] = FromColor(format,
                          RGB(mix(r, GetRValue(under)), mix(g, GetGValue(under)), mix(b, GetBValue(under))));
    }
}

} // namespace

// Negative sizes, missing bitmaps and unknown operations fail. A rectangle that clips to nothing
// still returns true, having drawn zero pixels.
bool BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, Rop rop) {
    Surface* dstDc = nullptr;
    Surface* srcDc = nullptr;
    Bitmap* dst = CurrentBitmap(dest, &dstDc);
    Bitmap* src = CurrentBitmap(source, &srcDc);
    const auto ropIndex = static_cast<std::size_t>(rop);
    if (!dst || !src || width < 0 || height < 0 || ropIndex >= kRops.size())
        return false;
    BlitRect r{};
    if (!ClipBlit(x, y, width, height, sourceX, sourceY, *dst, *src, r))
        return true;
    BlitRows(*dst, *src, r, ChooseConversion(*src, *srcDc, *dst, *dstDc), kRops[ropIndex]);
    return true;
}

bool SetRect(RECT& rect, int left, int top, int right, int bottom) {
    rect = {left, top, right, bottom};
    return true;
}

bool FillRect(HDC dc, const RECT& rect, HBRUSH brush) {
    Bitmap* b = CurrentBitmap(dc);
    const Brush* br = FindBrush(brush);
    if (!b || !br)
        return false;
    // The brush colour is converted to a raw pixel once, and chunks are not loaded because every
    // pixel is overwritten.
    const Pixel value = FromColor(b->format, br->color);
    ForEachChunk(*b, rect, false, [value](Pixel* px, int n, int, int) { std::fill(px, px + n, value); });
    return true;
}

bool InvertRect(HDC dc, const RECT& rect) {
    Bitmap* b = CurrentBitmap(dc);
    if (!b)
        return false;
    // XOR with every bit the format uses inverts each pixel in place.
    const Pixel mask = Ops(b->format).allBits;
    ForEachChunk(*b, rect, true, [mask](Pixel* px, int n, int, int) {
        for (int i = 0; i < n; ++i)
            px[i] ^= mask;
    });
    return true;
}

bool DrawThroughAlpha(HDC dc, int x, int y, const ArgbImage& image) {
    Bitmap* b = CurrentBitmap(dc);
    // Zero sides pass this check and draw nothing but return true.
    if (!b || image.width < 0 || image.height < 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
        return false;
    // Clipped here, so the rectangle's edges cannot overflow however far off the surface it lies.
    const auto clip = [](long long v, int limit) {
        return static_cast<int>(std::clamp<long long>(v, 0, limit));
    };
    // Example: x = -5 with a 20-wide image on a 10-wide surface gives left 0 and right 10.
    const RECT rect{clip(x, b->width), clip(y, b->height),
                    clip(static_cast<long long>(x) + image.width, b->width),
                    clip(static_cast<long long>(y) + image.height, b->height)};
    const PixelFormat format = b->format;
    ForEachChunk(*b, rect, true, [&](Pixel* px, int n, int cx, int cy) {
        // The rect was clamped from x and y, so cx and cy are never before them, and row and
        // column index the image's own top-left-based pixels.
        const auto row = static_cast<std::size_t>(static_cast<long long>(cy) - y);
        const auto column = static_cast<std::size_t>(static_cast<long long>(cx) - x);
        const std::size_t from = row * static_cast<std::size_t>(image.width) + column;
        BlendRow(format, px, image.pixels.data() + from, n);
    });
    return true;
}

COLORREF GetPixel(HDC dc, int x, int y) {
    Bitmap* b = CurrentBitmap(dc);
    if (!b || x < 0 || y < 0 || x >= b->width || y >= b->height)
        return CLR_INVALID;
    Pixel p = 0;
    // A single pixel is read with the same load as a chunk, using n = 1.
    Ops(b->format).load(b->Row(y), x, 1, &p);
    return ToColor(b->format, p);
}

bool SetPixelV(HDC dc, int x, int y, COLORREF c) {
    Bitmap* b = CurrentBitmap(dc);
    if (!b || x < 0 || y < 0 || x >= b->width || y >= b->height)
        return false;
    const Pixel p = FromColor(b->format, c);
    Ops(b->format).store(b->Row(y), x, 1, &p);
    return true;
}

} // namespace raster
