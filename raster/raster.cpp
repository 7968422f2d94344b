// SPDX-License-Identifier: MIT
#include "raster/raster.h"

#include "raster/quantize.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace raster {
namespace {

// Upper bound for each side of a bitmap. AddBitmap rejects anything larger, and CreateDIBSection
// checks the absolute height against it before narrowing to int.
constexpr int kMaxDimension = 16384;
// Far beyond any icon; keeps a forged header from asking for gigabytes.
constexpr std::size_t kMaxBitmapBytes = std::size_t{256} << 20;
// Starting cap on live surfaces, bitmaps and brushes counted together. NewId refuses new ids once
// the count reaches it, and SetObjectQuota replaces it.
constexpr std::size_t kDefaultQuota = 10000;
// Pixels per pass of the rectangle loop, so the row buffers live on the stack.
constexpr int kChunk = 256;
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
// The colour setters and CreateSolidBrush keep only these low 24 bits, so a stored colour never
// has its top byte set.
constexpr COLORREF kColorBits = 0x00FFFFFFu;

// Pixel words are read and written with memcpy in host order, which must match the little-endian layout.
static_assert(std::endian::native == std::endian::little);

// A raw pixel value in a bitmap's own format: mono 0/1, 555 the 16-bit word, 24/32 the bytes
// read little-endian (so 0x00RRGGBB for the colour part).
using Pixel = std::uint32_t;

// One bitmap's pixels and size. holder is the surface that currently has it selected, or empty.
// SelectObject refuses to select a held bitmap into another surface, and DeleteObject refuses to
// delete a held one.
struct Bitmap {
    int width = 0;
    int height = 0;
    PixelFormat format = PixelFormat::Mono1;
    // Bytes per row, padded to a multiple of 4 by Stride.
    std::size_t stride = 0;
    std::vector<std::uint8_t> pixels; // top-down; row order only shows in GetDIBits' output
    HDC holder{};

    // Does no bounds check; every caller clips or validates y first.
    std::uint8_t* Row(int y) { return pixels.data() + static_cast<std::size_t>(y) * stride; }
};

// Drawing state of one device context. background and text are used only when a block transfer
// converts between mono and colour.
struct Surface {
    HBITMAP bitmap{};
    PixelFormat format = PixelFormat::Xrgb32; // inherited by compatible surfaces while the stock bitmap is in
    COLORREF background = kWhite;
    COLORREF text = kBlack;
};

struct Brush {
    COLORREF color = 0;
};

// Rounds the row's bit count up to whole 32-bit words and returns bytes. For example, width 10 at
// 24 bits is 240 bits, which becomes 8 words, so 32 bytes. Width 1 mono gives 4 bytes.
std::size_t Stride(int width, int bitsPerPixel) {
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(bitsPerPixel) + 31) / 32 * 4;
}

// Registry of every object, keyed by id. All three maps draw from one counter, so an id names at
// most one object of any kind. nextId starts at 2 because 0 is NewId's failure value and 1 is the
// stock bitmap.
struct Table {
    // The stock bitmap is 1x1 mono with one zeroed 4-byte row. It lives here rather than in the
    // bitmaps map, so it is never counted, deleted or held.
    Table() {
        stock.width = stock.height = 1;
        stock.stride = Stride(1, 1);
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

// Never destroyed, so a handle held in a static object can still be released during exit.
Table& Objects() {
    static Table* const table = new Table();
    return *table;
}

// The stock bitmap's handle. FindBitmap maps it to Table::stock.
constexpr HBITMAP kStockBitmap{Table::kStockId};

// Returns a pointer into the map. It stays valid across later insertions, because unordered_map
// keeps element addresses on rehash, until that surface is erased.
Surface* FindSurface(HDC dc) {
    auto& map = Objects().surfaces;
    const auto it = map.find(dc.id);
    return it == map.end() ? nullptr : &it->second;
}

Bitmap* FindBitmap(HBITMAP bitmap) {
    Table& t = Objects();
    if (bitmap == kStockBitmap)
        return &t.stock;
    const auto it = t.bitmaps.find(bitmap.id);
    return it == t.bitmaps.end() ? nullptr : &it->second;
}

Brush* FindBrush(HBRUSH brush) {
    auto& map = Objects().brushes;
    const auto it = map.find(brush.id);
    return it == map.end() ? nullptr : &it->second;
}

// The id for a new object, or 0 past the quota or once the id space is spent (ids are never reused).
std::uint32_t NewId() {
    Table& t = Objects();
    // A quota of 0 refuses everything.
    if (LiveObjectCount() >= t.quota || t.nextId == 0)
        return 0;
    // After the largest id the counter wraps to 0, and the check above then blocks further ids.
    return t.nextId++;
}

// Maps a DIB bit count to a storage format. 16 bits means 5-5-5 RGB. 1 and 8 bits are not accepted
// here, so CreateDIBSection makes only colour bitmaps.
std::optional<PixelFormat> DibFormat(std::uint16_t bitCount) {
    switch (bitCount) {
    case 16:
        return PixelFormat::Rgb555;
    case 24:
        return PixelFormat::Rgb24;
    case 32:
        return PixelFormat::Xrgb32;
    default:
        return std::nullopt;
    }
}

// Checks size limits, allocates zeroed pixels, then takes an id. Allocation comes first, so a
// bad_alloc spends no id. On any failure it returns an empty handle.
HBITMAP AddBitmap(int width, int height, PixelFormat format) {
    if (width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension)
        return {};
    const std::size_t stride = Stride(width, BitsPerPixel(format));
    // Compares by division so stride * height cannot overflow. For example, width 16384 at 32 bits
    // gives stride 65536; 256 MiB / 65536 = 4096 rows, so height 4097 is refused.
    if (stride > kMaxBitmapBytes / static_cast<std::size_t>(height))
        return {};
    try {
        Bitmap bitmap;
        bitmap.width = width;
        bitmap.height = height;
        bitmap.format = format;
        bitmap.stride = stride;
        bitmap.pixels.assign(stride * static_cast<std::size_t>(height), 0);
        const std::uint32_t id = NewId();
        if (id == 0)
            return {};
        Objects().bitmaps.emplace(id, std::move(bitmap));
        return HBITMAP{id};
    } catch (const std::bad_alloc&) {
        return {};
    }
}

// Resolves a DC to its selected bitmap, or null for an unknown DC. The optional out parameter
// receives the surface even when the result is null.
Bitmap* CurrentBitmap(HDC dc, Surface** surface = nullptr) {
    Surface* s = FindSurface(dc);
    if (surface)
        *surface = s;
    return s ? FindBitmap(s->bitmap) : nullptr;
}

// ---- Per-format row access ----

// Mono rows go a byte at a time: 8 pixels share one read or one write, with masks only at the ends.
void LoadMono(const std::uint8_t* __restrict row, int x, int n, Pixel* __restrict out) {
    for (int i = 0; i < n;) {
        const int first = (x + i) & 7;
        const unsigned byte = row[(x + i) >> 3];
        if (first == 0 && n - i >= 8) {
            for (int k = 0; k < 8; ++k)
                out[i + k] = (byte >> (7 - k)) & 1u;
            i += 8;
            continue;
        }
        const int count = std::min(8 - first, n - i);
        for (int k = 0; k < count; ++k)
            out[i + k] = (byte >> (7 - first - k)) & 1u;
        i += count;
    }
}
// Writes only bit 0 of each input. In the masked path, first=0 with count=7 gives shift 1 and mask
// 0xFE, so bit 0 of that byte, a pixel outside the run, keeps its value.
void StoreMono(std::uint8_t* __restrict row, int x, int n, const Pixel* __restrict in) {
    for (int i = 0; i < n;) {
        const int first = (x + i) & 7;
        std::uint8_t& byte = row[(x + i) >> 3];
        unsigned bits = 0;
        if (first == 0 && n - i >= 8) {
            for (int k = 0; k < 8; ++k)
                bits |= (in[i + k] & 1u) << (7 - k);
            byte = static_cast<std::uint8_t>(bits);
            i += 8;
            continue;
        }
        const int count = std::min(8 - first, n - i);
        for (int k = 0; k < count; ++k)
            bits = (bits << 1) | (in[i + k] & 1u);
        const int shift = 8 - first - count;
        const unsigned mask = ((1u << count) - 1u) << shift;
        byte = static_cast<std::uint8_t>((byte & ~mask) | (bits << shift));
        i += count;
    }
}
// A 555 pixel is a little-endian 16-bit word. The unused top bit is carried in the raw value, and
// colorBits leaves it out of comparisons.
void Load555(const std::uint8_t* __restrict row, int x, int n, Pixel* __restrict out) {
    const std::uint8_t* p = row + 2 * x;
    for (int i = 0; i < n; ++i, p += 2)
        out[i] = p[0] | (Pixel{p[1]} << 8);
}
void Store555(std::uint8_t* __restrict row, int x, int n, const Pixel* __restrict in) {
    std::uint8_t* p = row + 2 * x;
    for (int i = 0; i < n; ++i, p += 2) {
        p[0] = static_cast<std::uint8_t>(in[i]);
        p[1] = static_cast<std::uint8_t>(in[i] >> 8);
    }
}
// All but the last pixel of a run move as one 4-byte word; the last may end the buffer.
void Load24(const std::uint8_t* __restrict row, int x, int n, Pixel* __restrict out) {
    const std::uint8_t* p = row + 3 * x;
    int i = 0;
    for (; i + 1 < n; ++i, p += 3) {
        Pixel v;
        std::memcpy(&v, p, sizeof v);
        // Drops the fourth byte, which belongs to the next pixel.
        out[i] = v & 0xFFFFFFu;
    }
    if (i < n)
        out[i] = p[0] | (Pixel{p[1]} << 8) | (Pixel{p[2]} << 16);
}
void Store24(std::uint8_t* __restrict row, int x, int n, const Pixel* __restrict in) {
    std::uint8_t* p = row + 3 * x;
    int i = 0;
    for (; i + 1 < n; ++i, p += 3) {
        // The fourth byte lands on the next pixel, which the next step writes over.
        const Pixel v = in[i] & 0xFFFFFFu;
        std::memcpy(p, &v, sizeof v);
    }
    if (i < n) {
        p[0] = static_cast<std::uint8_t>(in[i]);
        p[1] = static_cast<std::uint8_t>(in[i] >> 8);
        p[2] = static_cast<std::uint8_t>(in[i] >> 16);
    }
}
// Raw copy, so the x byte comes through as stored.
void Load32(const std::uint8_t* __restrict row, int x, int n, Pixel* __restrict out) {
    std::memcpy(out, row + 4 * x, static_cast<std::size_t>(n) * sizeof(Pixel));
}
void Store32(std::uint8_t* __restrict row, int x, int n, const Pixel* __restrict in) {
    std::memcpy(row + 4 * x, in, static_cast<std::size_t>(n) * sizeof(Pixel));
}

// Per-format row loaders and storers plus bit masks, so the loops elsewhere work on raw Pixel
// arrays without branching on format.
struct FormatOps {
    void (*load)(const std::uint8_t* row, int x, int n, Pixel* out);
    void (*store)(std::uint8_t* row, int x, int n, const Pixel* in);
    Pixel allBits;   // what InvertRect flips
    Pixel colorBits; // what a colour comparison looks at
};

// Indexed by the PixelFormat value, so the table's order must match the enum's values.
const FormatOps& Ops(PixelFormat format) {
    static constexpr std::array<FormatOps, 4> kOps{{
        {LoadMono, StoreMono, 0x1u, 0x1u},
        {Load555, Store555, 0xFFFFu, 0x7FFFu},
        {Load24, Store24, 0xFFFFFFu, 0xFFFFFFu},
        {Load32, Store32, 0xFFFFFFFFu, 0xFFFFFFu},
    }};
    return kOps[static_cast<std::size_t>(format)];
}

// ---- Colour conversion ----

constexpr Pixel Expand5(Pixel v) {
    return (v << 3) | (v >> 2);
}

// Integer luma with weights per mille and a midpoint threshold. RGB(128,128,128) gives 128000 and
// counts as light, while 127 grey gives 127000 and counts as dark. Pure red (76245) is dark; pure
// green (149685) is light.
constexpr bool IsLight(COLORREF c) {
    return 299u * GetRValue(c) + 587u * GetGValue(c) + 114u * GetBValue(c) >= 128u * 1000u;
}

// COLORREF keeps red in the low byte, while 24/32-bit pixels keep blue there, so red and blue
// swap. In 555, red sits in bits 10 to 14.
constexpr COLORREF ToColor(PixelFormat format, Pixel p) {
    switch (format) {
    case PixelFormat::Mono1:
        // Mono 1 reads as white and 0 as black, whatever the surface colours are.
        return (p & 1u) ? kWhite : kBlack;
    case PixelFormat::Rgb555:
        return Expand5((p >> 10) & 31u) | (Expand5((p >> 5) & 31u) << 8) | (Expand5(p & 31u) << 16);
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

// 197 keeps 24 in five bits, which ToColor expands to 198, so colours do not always round-trip
// through 555.
static_assert(FromColor(PixelFormat::Rgb555, RGB(197, 197, 197)) == ((24u << 10) | (24u << 5) | 24u));
static_assert(ToColor(PixelFormat::Rgb555, 0x7FFFu) == kWhite);

// How a block transfer turns source pixels into destination pixels, chosen once per call.
struct Conversion {
    void (*apply)(const Conversion&, Pixel*, int) = nullptr; // null: same format, raw bits pass through
    Pixel key = 0;     // colour to mono: the source background in the source format
    Pixel keyBits = 0; // colour to mono: the bits that take part in the comparison
    Pixel one = 0;     // mono to colour: destination background
    Pixel zero = 0;    // mono to colour: destination text colour
};

// A source pixel equal to the source background, comparing colour bits only, becomes 1. Everything
// else becomes 0. For example, with a white background, a 32-bit pixel 0xFFFFFFFF matches after
// masking and becomes 1.
void ColorToMono(const Conversion& c, Pixel* px, int n) {
    for (int i = 0; i < n; ++i)
        px[i] = (px[i] & c.keyBits) == c.key ? 1u : 0u;
}

// Mono 1 becomes the destination background and 0 becomes the destination text colour. With the
// default white and black, pixels keep their look.
void MonoToColor(const Conversion& c, Pixel* px, int n) {
    for (int i = 0; i < n; ++i)
        px[i] = px[i] ? c.one : c.zero;
}

// Goes through COLORREF, so 555 sources are expanded and 555 targets are truncated.
template <PixelFormat From, PixelFormat To> void ColorToColor(const Conversion&, Pixel* px, int n) {
    for (int i = 0; i < n; ++i)
        px[i] = FromColor(To, ToColor(From, px[i]));
}

using ConvertFn = void (*)(const Conversion&, Pixel*, int);
static_assert(static_cast<int>(PixelFormat::Rgb555) == 1 && static_cast<int>(PixelFormat::Xrgb32) == 3);

// Indexed by colour format (Rgb555, Rgb24, Xrgb32) from and to; the diagonal never runs.
template <PixelFormat From> constexpr std::array<ConvertFn, 3> ColorRow() {
    return {ColorToColor<From, PixelFormat::Rgb555>, ColorToColor<From, PixelFormat::Rgb24>,
            ColorToColor<From, PixelFormat::Xrgb32>};
}
constexpr std::array<std::array<ConvertFn, 3>, 3> kColorToColor{
    ColorRow<PixelFormat::Rgb555>(), ColorRow<PixelFormat::Rgb24>(), ColorRow<PixelFormat::Xrgb32>()};

// The destination-mono case is tested first, so colour to mono keys on the source DC's background,
// while mono to colour uses the destination DC's colours. Mono to mono has equal formats and
// passes raw bits.
Conversion ChooseConversion(const Bitmap& src, const Surface& srcDc, const Bitmap& dst,
                            const Surface& dstDc) {
    Conversion c;
    if (src.format == dst.format)
        return c;
    if (dst.format == PixelFormat::Mono1) {
        c.apply = ColorToMono;
        c.key = FromColor(src.format, srcDc.background);
        c.keyBits = Ops(src.format).colorBits;
    } else if (src.format == PixelFormat::Mono1) {
        c.apply = MonoToColor;
        c.one = FromColor(dst.format, dstDc.background);
        c.zero = FromColor(dst.format, dstDc.text);
    } else {
        c.apply =
            kColorToColor[static_cast<std::size_t>(src.format) - 1][static_cast<std::size_t>(dst.format) - 1];
    }
    return c;
}

// ---- Raster operations on raw destination bits ----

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
    std::memmove(dst, src, n);
}
void AndBytes(std::uint8_t* __restrict dst, const std::uint8_t* __restrict src, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        dst[i] &= src[i];
}
void OrBytes(std::uint8_t* __restrict dst, const std::uint8_t* __restrict src, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        dst[i] |= src[i];
}

// BitBlt indexes this by the Rop's numeric value and rejects any value at or past the table's
// size.
struct RopEntry {
    void (*apply)(Pixel* dst, const Pixel* src, int n);
    void (*bytes)(std::uint8_t* dst, const std::uint8_t* src, std::size_t n);
    bool readsDest;
};
constexpr std::array<RopEntry, 3> kRops{{
    {RopCopy, CopyBytes, false},
    {RopAnd, AndBytes, true},
    {RopOr, OrBytes, true},
}};

// ---- The rectangle loop ----

struct BlitRect {
    int dx, dy, sx, sy, width, height;
};

// Clips to both bitmaps; false when nothing is left.
bool ClipBlit(long long dx, long long dy, long long w, long long h, long long sx, long long sy,
              const Bitmap& dst, const Bitmap& src, BlitRect& out) {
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
        len = std::min({len, dLimit - d, sLimit - s});
        return len > 0;
    };
    if (!clipAxis(dx, sx, w, dst.width, src.width) || !clipAxis(dy, sy, h, dst.height, src.height))
        return false;
    out = {static_cast<int>(dx), static_cast<int>(dy), static_cast<int>(sx),
           static_cast<int>(sy), static_cast<int>(w),  static_cast<int>(h)};
    return true;
}

// Each chunk's source pixels are fully loaded into s before any store, so overlap inside one chunk
// does no harm. Only the order of chunks matters, which chunksBackward sets.
void BlitRowPixels(std::uint8_t* dstRow, const std::uint8_t* srcRow, const BlitRect& r, const FormatOps& in,
                   const FormatOps& out, const Conversion& conv, const RopEntry& rop, bool chunksBackward) {
    const int chunks = (r.width + kChunk - 1) / kChunk;
    std::array<Pixel, kChunk> s;
    std::array<Pixel, kChunk> d;
    for (int k = 0; k < chunks; ++k) {
        const int i = (chunksBackward ? chunks - 1 - k : k) * kChunk;
        const int n = std::min(kChunk, r.width - i);
        in.load(srcRow, r.sx + i, n, s.data());
        if (conv.apply)
            conv.apply(conv, s.data(), n);
        if (rop.readsDest)
            out.load(dstRow, r.dx + i, n, d.data());
        rop.apply(d.data(), s.data(), n);
        out.store(dstRow, r.dx + i, n, d.data());
    }
}

void BlitRows(Bitmap& dst, Bitmap& src, const BlitRect& r, const Conversion& conv, const RopEntry& rop) {
    // Within one bitmap, walk away from the overlap so no source pixel is overwritten before it is read.
    const bool same = &dst == &src;
    const bool rowsBackward = same && r.dy > r.sy;
    const bool chunksBackward = same && r.dx > r.sx;
    const int bits = BitsPerPixel(dst.format);
    // Pixels of 16 bits or more are whole bytes. Mono qualifies only when dx, sx and width are all
    // multiples of 8. For example, dx=8, sx=16, width=24 copies 3 bytes per row.
    const bool wholeBytes = bits >= 8 || (r.dx % 8 == 0 && r.sx % 8 == 0 && r.width % 8 == 0);
    // The byte path needs equal formats. AND and OR on the same row of one bitmap go through the
    // pixel path instead, which loads a chunk before storing it. A no-conversion blit has equal
    // formats, so dst's bit count also serves for source offsets.
    const bool byRow = !conv.apply && wholeBytes && (!same || !rop.readsDest || r.dy != r.sy);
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

// Applies fn to the raw pixels of the rect clipped to the bitmap, a chunk at a time.
template <typename Fn> void ForEachChunk(Bitmap& bitmap, const RECT& rect, bool load, Fn fn) {
    const int left = std::max(rect.left, 0), right = std::min(rect.right, bitmap.width);
    const int top = std::max(rect.top, 0), bottom = std::min(rect.bottom, bitmap.height);
    const FormatOps& ops = Ops(bitmap.format);
    std::array<Pixel, kChunk> px;
    for (int y = top; y < bottom; ++y) {
        std::uint8_t* row = bitmap.Row(y);
        for (int x = left; x < right; x += kChunk) {
            const int n = std::min(kChunk, right - x);
            if (load)
                ops.load(row, x, n, px.data());
            fn(px.data(), n);
            ops.store(row, x, n, px.data());
        }
    }
}

// ---- Reading bits out ----

struct DibLayout {
    int rows = 0;
    std::size_t stride = 0;
    bool bottomUp = true;
    unsigned startScan = 0;
    int height = 0;

    // The bitmap row (top-down) that output row i comes from.
    int SourceRow(int i) const {
        const int fromStart = static_cast<int>(startScan) + i;
        return bottomUp ? height - 1 - fromStart : fromStart;
    }
};

// The rows that a read of the header's format would write; no rows for a request it cannot serve.
DibLayout PlanRead(const Bitmap& b, const BITMAPINFOHEADER& h, unsigned startScan, unsigned scanLines) {
    DibLayout layout;
    const int bitCount = h.biBitCount;
    if (bitCount != 1 && bitCount != 8 && bitCount != 24 && bitCount != 32)
        return layout;
    if (bitCount == 8 && h.biClrUsed != 0 && h.biClrUsed != 256)
        return layout;
    const auto height = static_cast<unsigned>(b.height);
    if (startScan >= height)
        return layout;
    // The row count is clipped to the rows left after startScan. scanLines 0 gives 0 rows, which
    // GetDIBits reports as failure.
    layout.rows = static_cast<int>(std::min(scanLines, height - startScan));
    layout.stride = Stride(b.width, bitCount);
    layout.bottomUp = h.biHeight >= 0;
    layout.startScan = startScan;
    layout.height = b.height;
    return layout;
}

// 1 bit: set for white only. 24 and 32 bits: the colour, with the 32-bit x byte zero.
void ReadRows(Bitmap& b, const DibLayout& layout, std::uint8_t* bits, PixelFormat outFormat) {
    const FormatOps& in = Ops(b.format);
    const FormatOps& out = Ops(outFormat);
    // 32-bit output always goes through conversion, because InvertRect flips all 32 bits and can
    // leave the x byte set. FromColor writes it as zero.
    const bool raw = b.format == outFormat && outFormat != PixelFormat::Xrgb32;
    std::array<Pixel, kChunk> px;
    for (int i = 0; i < layout.rows; ++i) {
        const std::uint8_t* srcRow = b.Row(layout.SourceRow(i));
        std::uint8_t* dstRow = bits + static_cast<std::size_t>(i) * layout.stride;
        if (raw) {
            std::memcpy(dstRow, srcRow, layout.stride); // same stride, and padding and spare bits stay zero
            continue;
        }
        for (int x = 0; x < b.width; x += kChunk) {
            const int n = std::min(kChunk, b.width - x);
            in.load(srcRow, x, n, px.data());
            // Only exact white gives 1, so light grey reads as 0 here even though FillRect into
            // mono would store it as 1.
            if (outFormat == PixelFormat::Mono1) {
                for (int k = 0; k < n; ++k)
                    px[static_cast<std::size_t>(k)] =
                        ToColor(b.format, px[static_cast<std::size_t>(k)]) == kWhite;
            } else {
                for (int k = 0; k < n; ++k)
                    px[static_cast<std::size_t>(k)] =
                        FromColor(outFormat, ToColor(b.format, px[static_cast<std::size_t>(k)]));
            }
            out.store(dstRow, x, n, px.data());
        }
    }
}

// Gathers every output pixel as a COLORREF in output order, quantizes them, then copies width
// index bytes into each padded row. Padding stays as GetDIBits zeroed it. It returns false if the
// quantizer does not give one index per pixel. Allocation failures propagate to GetDIBits.
bool ReadIndexed(Bitmap& b, const DibLayout& layout, std::uint8_t* bits, BITMAPINFO& info) {
    const FormatOps& in = Ops(b.format);
    std::vector<COLORREF> colors;
    colors.reserve(static_cast<std::size_t>(b.width) * static_cast<std::size_t>(layout.rows));
    std::array<Pixel, kChunk> px;
    for (int i = 0; i < layout.rows; ++i) {
        const std::uint8_t* srcRow = b.Row(layout.SourceRow(i));
        for (int x = 0; x < b.width; x += kChunk) {
            const int n = std::min(kChunk, b.width - x);
            in.load(srcRow, x, n, px.data());
            for (int k = 0; k < n; ++k)
                colors.push_back(ToColor(b.format, px[static_cast<std::size_t>(k)]));
        }
    }
    const Palette8 palette = QuantizeTo256(colors);
    if (palette.indices.size() != colors.size())
        return false;
    const auto width = static_cast<std::size_t>(b.width);
    for (std::size_t i = 0; i < static_cast<std::size_t>(layout.rows); ++i)
        std::copy_n(palette.indices.begin() + static_cast<std::ptrdiff_t>(i * width), width,
                    bits + i * layout.stride);
    std::copy(palette.table.begin(), palette.table.end(), info.bmiColors);
    return true;
}

} // namespace

// A null reference gives the default 32-bit format. Otherwise the new surface takes the
// reference's selected bitmap format, or the reference's own inherited format while that holds the
// stock bitmap.
HDC CreateCompatibleDC(HDC reference) {
    Surface surface;
    if (reference) {
        Surface* ref = FindSurface(reference);
        if (!ref)
            return {};
        // A selected non-stock bitmap is always found, because DeleteObject refuses held bitmaps.
        surface.format = ref->bitmap == kStockBitmap ? ref->format : FindBitmap(ref->bitmap)->format;
    }
    surface.bitmap = kStockBitmap;
    try {
        const std::uint32_t id = NewId();
        if (id == 0)
            return {};
        Objects().surfaces.emplace(id, surface);
        return HDC{id};
    } catch (const std::bad_alloc&) {
        return {};
    }
}

// The DC may be null; if given, it must exist. The sign of biHeight is dropped, because pixels are
// always stored top-down.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFOHEADER& header, DibUsage usage) {
    if ((dc && !FindSurface(dc)) || usage != DIB_RGB_COLORS || header.biPlanes != 1 ||
        header.biCompression != BI_RGB)
        return {};
    const std::optional<PixelFormat> format = DibFormat(header.biBitCount);
    if (!format)
        return {};
    // Widened before negating, so the most negative height does not overflow.
    const long long height = header.biHeight < 0 ? -static_cast<long long>(header.biHeight) : header.biHeight;
    if (height > kMaxDimension)
        return {};
    return AddBitmap(header.biWidth, static_cast<int>(height), *format);
}

// Only 1-plane mono. Null bits leaves the bitmap zeroed, that is black.
HBITMAP CreateBitmap(int width, int height, unsigned planes, unsigned bitCount, const void* bits) {
    if (planes != 1 || bitCount != 1)
        return {};
    const HBITMAP handle = AddBitmap(width, height, PixelFormat::Mono1);
    if (!handle || !bits)
        return handle;
    Bitmap& b = *FindBitmap(handle);
    // Input rows are padded to 16 bits, unlike the stored 32-bit stride. For width 20, inStride is
    // 4 and rowBytes is 3.
    const std::size_t inStride = (static_cast<std::size_t>(width) + 15) / 16 * 2;
    const std::size_t rowBytes = (static_cast<std::size_t>(width) + 7) / 8;
    const auto* in = static_cast<const std::uint8_t*>(bits);
    // Bits past the width stay zero, so whole mono rows can be copied out as they are.
    const auto lastByteMask = static_cast<std::uint8_t>(0xFF00u >> (width % 8 == 0 ? 8 : width % 8));
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = b.Row(y);
        std::memcpy(row, in + static_cast<std::size_t>(y) * inStride, rowBytes);
        row[rowBytes - 1] &= lastByteMask;
    }
    return handle;
}

// Returns the previously selected bitmap, or empty on failure. Reselecting the current bitmap is a
// no-op. The stock bitmap may sit in many surfaces, but any other bitmap sits in at most one.
HBITMAP SelectObject(HDC dc, HBITMAP bitmap) {
    Surface* s = FindSurface(dc);
    Bitmap* b = FindBitmap(bitmap);
    if (!s || !b)
        return {};
    if (s->bitmap == bitmap)
        return bitmap;
    if (bitmap != kStockBitmap && b->holder)
        return {};
    const HBITMAP previous = s->bitmap;
    if (previous != kStockBitmap)
        FindBitmap(previous)->holder = {};
    if (bitmap != kStockBitmap)
        b->holder = dc;
    s->bitmap = bitmap;
    return previous;
}

HBITMAP GetCurrentBitmap(HDC dc) {
    const Surface* s = FindSurface(dc);
    return s ? s->bitmap : HBITMAP{};
}

// Returns the previous background and stores only the low 24 bits of the new one.
COLORREF SetBkColor(HDC dc, COLORREF color) {
    Surface* s = FindSurface(dc);
    if (!s)
        return CLR_INVALID;
    return std::exchange(s->background, color & kColorBits);
}

COLORREF GetBkColor(HDC dc) {
    const Surface* s = FindSurface(dc);
    return s ? s->background : CLR_INVALID;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
    Surface* s = FindSurface(dc);
    if (!s)
        return CLR_INVALID;
    return std::exchange(s->text, color & kColorBits);
}

COLORREF GetTextColor(HDC dc) {
    const Surface* s = FindSurface(dc);
    return s ? s->text : CLR_INVALID;
}

// Negative sizes, unknown DCs or an out-of-range Rop return false. A blit clipped to nothing
// returns true.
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
    // Source and destination surfaces are non-null here, because CurrentBitmap fills them whenever
    // it finds a bitmap.
    BlitRows(*dst, *src, r, ChooseConversion(*src, *srcDc, *dst, *dstDc), kRops[ropIndex]);
    return true;
}

bool SetRect(RECT& rect, int left, int top, int right, int bottom) {
    rect = {left, top, right, bottom};
    return true;
}

// Stores the colour's low 24 bits and takes an id under the same quota as surfaces and bitmaps.
HBRUSH CreateSolidBrush(COLORREF color) {
    try {
        const std::uint32_t id = NewId();
        if (id == 0)
            return {};
        Objects().brushes.emplace(id, Brush{color & kColorBits});
        return HBRUSH{id};
    } catch (const std::bad_alloc&) {
        return {};
    }
}

bool FillRect(HDC dc, const RECT& rect, HBRUSH brush) {
    Bitmap* b = CurrentBitmap(dc);
    const Brush* br = FindBrush(brush);
    if (!b || !br)
        return false;
    // The brush colour is converted once into the destination format. On mono, IsLight picks black
    // or white.
    const Pixel value = FromColor(b->format, br->color);
    ForEachChunk(*b, rect, false, [value](Pixel* px, int n) { std::fill(px, px + n, value); });
    return true;
}

bool InvertRect(HDC dc, const RECT& rect) {
    Bitmap* b = CurrentBitmap(dc);
    if (!b)
        return false;
    // On 555 this also flips the unused top bit. On 32 bits it flips the x byte too.
    const Pixel mask = Ops(b->format).allBits;
    ForEachChunk(*b, rect, true, [mask](Pixel* px, int n) {
        for (int i = 0; i < n; ++i)
            px[i] ^= mask;
    });
    return true;
}

// The DC is only validated, and the bitmap need not be selected in it. Returns the number of rows
// written, or 0 on any failure or empty request.
int GetDIBits(HDC dc, HBITMAP bitmap, unsigned startScan, unsigned scanLines, std::span<std::uint8_t> bits,
              BITMAPINFO& info, DibUsage usage) {
    Bitmap* b = FindBitmap(bitmap);
    const BITMAPINFOHEADER& h = info.bmiHeader;
    if (!FindSurface(dc) || !b || usage != DIB_RGB_COLORS || h.biCompression != BI_RGB)
        return 0;
    const DibLayout layout = PlanRead(*b, h, startScan, scanLines);
    const std::size_t size = layout.stride * static_cast<std::size_t>(layout.rows);
    if (layout.rows == 0 || bits.size() < size)
        return 0;
    // Zeroed first, so row padding and the bits the pixel paths never touch come out as zero.
    std::fill_n(bits.begin(), size, std::uint8_t{0});
    switch (h.biBitCount) {
    case 1:
        ReadRows(*b, layout, bits.data(), PixelFormat::Mono1);
        // Index 0 is black and 1 is white, matching ReadRows' mono rule.
        info.bmiColors[0] = RGBQUAD{0, 0, 0, 0};
        info.bmiColors[1] = RGBQUAD{255, 255, 255, 0};
        break;
    case 8:
        // The 8-bit path allocates a colour list of every pixel, so a bad_alloc is turned into a 0
        // result.
        try {
            if (!ReadIndexed(*b, layout, bits.data(), info))
                return 0;
        } catch (const std::bad_alloc&) {
            return 0;
        }
        break;
    case 24:
        ReadRows(*b, layout, bits.data(), PixelFormat::Rgb24);
        break;
    default:
        ReadRows(*b, layout, bits.data(), PixelFormat::Xrgb32);
        break;
    }
    return layout.rows;
}

// Clears the holder of the bitmap it had selected, so that bitmap can be deleted or selected
// elsewhere.
bool DeleteDC(HDC dc) {
    Surface* s = FindSurface(dc);
    if (!s)
        return false;
    if (s->bitmap != kStockBitmap)
        FindBitmap(s->bitmap)->holder = {};
    Objects().surfaces.erase(dc.id);
    return true;
}

// The stock bitmap and any bitmap still selected into a surface cannot be deleted.
bool DeleteObject(HBITMAP bitmap) {
    if (bitmap == kStockBitmap)
        return false;
    const Bitmap* b = FindBitmap(bitmap);
    if (!b || b->holder)
        return false;
    Objects().bitmaps.erase(bitmap.id);
    return true;
}

// Brushes are never selected into a surface, so they are freed without a holder check.
bool DeleteObject(HBRUSH brush) {
    return Objects().brushes.erase(brush.id) == 1;
}

// Out-of-range coordinates or an unknown DC give CLR_INVALID. A mono pixel reads back as pure
// black or white.
COLORREF GetPixel(HDC dc, int x, int y) {
    Bitmap* b = CurrentBitmap(dc);
    if (!b || x < 0 || y < 0 || x >= b->width || y >= b->height)
        return CLR_INVALID;
    Pixel p = 0;
    Ops(b->format).load(b->Row(y), x, 1, &p);
    return ToColor(b->format, p);
}

// The colour goes through FromColor, so on mono it is stored as the nearer of black and white.
bool SetPixelV(HDC dc, int x, int y, COLORREF c) {
    Bitmap* b = CurrentBitmap(dc);
    if (!b || x < 0 || y < 0 || x >= b->width || y >= b->height)
        return false;
    const Pixel p = FromColor(b->format, c);
    Ops(b->format).store(b->Row(y), x, 1, &p);
    return true;
}

bool GetBitmapSize(HBITMAP bitmap, BitmapSize& size) {
    const Bitmap* b = FindBitmap(bitmap);
    if (!b)
        return false;
    size = {b->width, b->height, b->format};
    return true;
}

// The stock bitmap lives outside the maps and is never counted.
std::size_t LiveObjectCount() {
    const Table& t = Objects();
    return t.surfaces.size() + t.bitmaps.size() + t.brushes.size();
}

// Lowering the quota below the live count frees nothing. It only blocks new objects until enough
// are deleted.
void SetObjectQuota(std::size_t quota) {
    Objects().quota = quota;
}
std::size_t ObjectQuota() {
    return Objects().quota;
}

// The self-check keeps reset from deleting the handle it is about to take back.
UniqueDC& UniqueDC::operator=(UniqueDC&& other) noexcept {
    if (this != &other)
        reset(other.release());
    return *this;
}

HDC UniqueDC::release() {
    return std::exchange(dc_, HDC{});
}

// Resetting to the handle already held keeps it rather than deleting it.
void UniqueDC::reset(HDC dc) {
    if (dc_ && dc_ != dc)
        DeleteDC(dc_);
    dc_ = dc;
}

UniqueBitmap& UniqueBitmap::operator=(UniqueBitmap&& other) noexcept {
    if (this != &other)
        reset(other.release());
    return *this;
}

HBITMAP UniqueBitmap::release() {
    return std::exchange(bitmap_, HBITMAP{});
}

// The stock bitmap is swapped in first, because DeleteObject refuses a bitmap that is still
// selected. That clears the holder, so the delete can go ahead.
void UniqueBitmap::reset(HBITMAP bitmap) {
    if (bitmap_ && bitmap_ != bitmap) {
        if (const Bitmap* b = FindBitmap(bitmap_); b && b->holder)
            SelectObject(b->holder, kStockBitmap);
        DeleteObject(bitmap_);
    }
    bitmap_ = bitmap;
}

UniqueBrush& UniqueBrush::operator=(UniqueBrush&& other) noexcept {
    if (this != &other)
        reset(other.release());
    return *this;
}

HBRUSH UniqueBrush::release() {
    return std::exchange(brush_, HBRUSH{});
}

// Deletes the old brush only when it differs from the new one.
void UniqueBrush::reset(HBRUSH brush) {
    if (brush_ && brush_ != brush)
        DeleteObject(brush_);
    brush_ = brush;
}

// Builds a header with one plane and BI_RGB, the only values CreateDIBSection and GetDIBits
// accept. A negative height asks GetDIBits for top-down rows.
BITMAPINFOHEADER DibHeader(int width, int height, std::uint16_t bitCount) {
    BITMAPINFOHEADER h;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = bitCount;
    h.biCompression = BI_RGB;
    return h;
}

} // namespace raster
