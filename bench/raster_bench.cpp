// SPDX-License-Identifier: MIT
// The raster work of one icon save on a 32 x 32 preview: capture, key substitution, mask, bit reads.
#include "raster/raster.h"
#include "testing/Surfaces.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

namespace {

using namespace raster;

constexpr int kSize = 32;
constexpr COLORREF kKey = RGB(197, 197, 197);

using Surface = OwnedSurface;

Surface Make(HDC reference, int bits) {
    return testing_support::MakeSurface(reference, kSize, kSize, bits);
}

// A disc over the key grey: `colours` repeating colours, or a smooth gradient (about 600 colours) for 0.
Surface MakePreview(int colours) {
    Surface preview = Make({}, 32);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const bool key = (x - 16) * (x - 16) + (y - 16) * (y - 16) > 200;
            const int n = colours > 0 ? (y * kSize + x) % colours : 0;
            const COLORREF c = colours > 0
                                   ? RGB(static_cast<std::uint8_t>(n * 37), static_cast<std::uint8_t>(n * 11),
                                         static_cast<std::uint8_t>(n))
                                   : RGB(static_cast<std::uint8_t>(x * 8), static_cast<std::uint8_t>(y * 8),
                                         static_cast<std::uint8_t>(128 + x * 2));
            SetPixelV(preview.get(), x, y, key ? kKey : c);
        }
    return preview;
}

// The fixed sequence of block transfers that the save runs, surfaces made and released as it does.
void SaveRasterOps(HDC preview) {
    Surface capture = Make(preview, 16);
    BitBlt(capture.get(), 0, 0, kSize, kSize, preview, 0, 0, SRCCOPY);
    Surface colour = Make(capture.get(), 24);
    RECT all;
    SetRect(all, 0, 0, kSize, kSize);
    {
        UniqueBrush black(CreateSolidBrush(0));
        Surface fill = Make(capture.get(), 24);
        FillRect(fill.get(), all, black.get());
        Surface mask = Make(capture.get(), 1);
        const COLORREF old = SetBkColor(capture.get(), kKey);
        BitBlt(mask.get(), 0, 0, kSize, kSize, capture.get(), 0, 0, SRCCOPY);
        SetBkColor(capture.get(), old);
        Surface comp = Make(capture.get(), 24);
        Surface copy = Make(capture.get(), 24);
        BitBlt(copy.get(), 0, 0, kSize, kSize, capture.get(), 0, 0, SRCCOPY);
        BitBlt(comp.get(), 0, 0, kSize, kSize, fill.get(), 0, 0, SRCCOPY);
        BitBlt(comp.get(), 0, 0, kSize, kSize, mask.get(), 0, 0, SRCAND);
        InvertRect(mask.get(), all);
        BitBlt(copy.get(), 0, 0, kSize, kSize, mask.get(), 0, 0, SRCAND);
        BitBlt(comp.get(), 0, 0, kSize, kSize, copy.get(), 0, 0, SRCPAINT);
        BitBlt(colour.get(), 0, 0, kSize, kSize, comp.get(), 0, 0, SRCCOPY);
    }
    Surface iconMask = Make({}, 1);
    SetBkColor(capture.get(), kKey);
    BitBlt(iconMask.get(), 0, 0, kSize, kSize, capture.get(), 0, 0, SRCCOPY);
    BITMAPINFO header{};
    header.bmiHeader = DibHeader(kSize, kSize, 1);
    std::array<std::uint8_t, 128> maskBits{};
    benchmark::DoNotOptimize(
        GetDIBits(iconMask.get(), iconMask.bitmap.get(), 0, kSize, maskBits, header, DIB_RGB_COLORS));
}

void BM_SaveRasterOps(benchmark::State& state) {
    const Surface preview = MakePreview(400);
    for (auto _ : state)
        SaveRasterOps(preview.get());
}
BENCHMARK(BM_SaveRasterOps);

// The 8-bit read of the colour surface, 24 bits with black for the key: exact up to 256 colours,
// clustered beyond.
void BM_Read8(benchmark::State& state) {
    const Surface preview = MakePreview(static_cast<int>(state.range(0)));
    Surface colour = Make({}, 24);
    BitBlt(colour.get(), 0, 0, kSize, kSize, preview.get(), 0, 0, SRCCOPY);
    BITMAPINFO info{};
    std::array<std::uint8_t, kSize * kSize> bits{};
    for (auto _ : state) {
        info.bmiHeader = DibHeader(kSize, kSize, 8);
        benchmark::DoNotOptimize(
            GetDIBits(colour.get(), colour.bitmap.get(), 0, kSize, bits, info, DIB_RGB_COLORS));
    }
}
BENCHMARK(BM_Read8)->Arg(16)->Arg(200)->Arg(400)->Arg(0);

} // namespace

BENCHMARK_MAIN();
