// SPDX-License-Identifier: MIT
// Reading a bitmap's bits out in a DIB format: 1, 24 and 32 bits as they are, 8 bits through the
// adaptive 256-entry table.
#include "quantize/quantize.h"
#include "raster/PixelFormats.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

namespace raster {
namespace {

using namespace detail;

// A default layout has zero rows, which GetDIBits treats as failure.
struct DibLayout {
    int rows = 0;
    std::size_t stride = 0;
    bool bottomUp = true;
    unsigned startScan = 0;
    int height = 0;

    // The bitmap row (top-down) that output row i comes from.
    int SourceRow(int i) const {
        // Example: height 100, bottom-up, startScan 10 makes output row 0 come from bitmap row 89.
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
    // An 8-bit request is accepted only with a colour count of 0 or 256.
    if (bitCount == 8 && h.biClrUsed != 0 && h.biClrUsed != 256)
        return layout;
    const auto height = static_cast<unsigned>(b.height);
    if (startScan >= height)
        return layout;
    // scanLines is capped at the rows left after startScan, so the rows read never pass the
    // bitmap's last row.
    layout.rows = static_cast<int>(std::min(scanLines, height - startScan));
    layout.stride = DibStride(b.width, bitCount);
    // A negative biHeight asks for top-down rows; zero or positive means bottom-up.
    layout.bottomUp = h.biHeight >= 0;
    layout.startScan = startScan;
    layout.height = b.height;
    return layout;
}

// 1 bit: set for white only. 24 and 32 bits: the colour, with the 32-bit x byte zero.
void ReadRows(Bitmap& b, const DibLayout& layout, std::uint8_t* bits, PixelFormat outFormat) {
    const FormatOps& in = Ops(b.format);
    const FormatOps& out = Ops(outFormat);
    // Xrgb32 is left out so that its x byte is rebuilt by FromColor rather than copied.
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
            // Mono output is 1 only for a pixel whose colour is exactly kWhite, whatever the
            // source format.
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

// Every output pixel's colour is collected in output order and quantized together, and then one
// index byte is written per pixel; the colour table gets as many entries as the quantizer returns.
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
    const quantize::Palette8 palette = quantize::QuantizeTo256(colors);
    // A result without exactly one index per collected pixel counts as failure, so the copy below
    // never reads past the indices.
    if (palette.indices.size() != colors.size())
        return false;
    const auto width = static_cast<std::size_t>(b.width);
    for (std::size_t i = 0; i < static_cast<std::size_t>(layout.rows); ++i)
        std::copy_n(palette.indices.begin() + static_cast<std::ptrdiff_t>(i * width), width,
                    bits + i * layout.stride);
    for (std::size_t e = 0; e < palette.table.size(); ++e) {
        const quantize::TableEntry& entry = palette.table[e];
        info.bmiColors[e] = RGBQUAD{entry.blue, entry.green, entry.red, entry.reserved};
    }
    return true;
}

} // namespace

int GetDIBits(HDC dc, HBITMAP bitmap, unsigned startScan, unsigned scanLines, std::span<std::uint8_t> bits,
              BITMAPINFO& info, DibUsage usage) {
    Bitmap* b = FindBitmap(bitmap);
    const BITMAPINFOHEADER& h = info.bmiHeader;
    if (!FindSurface(dc) || !b || usage != DIB_RGB_COLORS || h.biCompression != BI_RGB)
        return 0;
    const DibLayout layout = PlanRead(*b, h, startScan, scanLines);
    // A zero-row layout gives size 0 and is rejected next, before anything is written.
    const std::size_t size = layout.stride * static_cast<std::size_t>(layout.rows);
    if (layout.rows == 0 || bits.size() < size)
        return 0;
    // Zeroing the whole area first leaves padding and any bits a store does not touch at zero.
    std::fill_n(bits.begin(), size, std::uint8_t{0});
    switch (h.biBitCount) {
    case 1:
        ReadRows(*b, layout, bits.data(), PixelFormat::Mono1);
        // Matches ReadRows, where bit 0 is black and bit 1 white.
        info.bmiColors[0] = RGBQUAD{0, 0, 0, 0};
        info.bmiColors[1] = RGBQUAD{255, 255, 255, 0};
        break;
    case 8:
        // Collecting the colours and quantizing them allocate memory, and an allocation failure
        // returns 0 like any other failure.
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
    // Returns the number of rows written.
    return layout.rows;
}

} // namespace raster
