// SPDX-License-Identifier: MIT
#include "raster/PixelFormats.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace raster::detail {
namespace {

// Pixel words are read and written with memcpy in host order, which must match the little-endian layout.
static_assert(std::endian::native == std::endian::little);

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
void Load32(const std::uint8_t* __restrict row, int x, int n, Pixel* __restrict out) {
    std::memcpy(out, row + 4 * x, static_cast<std::size_t>(n) * sizeof(Pixel));
}
void Store32(std::uint8_t* __restrict row, int x, int n, const Pixel* __restrict in) {
    std::memcpy(row + 4 * x, in, static_cast<std::size_t>(n) * sizeof(Pixel));
}

} // namespace

const FormatOps& Ops(PixelFormat format) {
    static constexpr std::array<FormatOps, 4> kOps{{
        {LoadMono, StoreMono, 0x1u, 0x1u},
        {Load555, Store555, 0xFFFFu, 0x7FFFu},
        {Load24, Store24, 0xFFFFFFu, 0xFFFFFFu},
        {Load32, Store32, 0xFFFFFFFFu, 0xFFFFFFu},
    }};
    return kOps[static_cast<std::size_t>(format)];
}

} // namespace raster::detail
