// SPDX-License-Identifier: MIT
#include "formats/DibEntry.h"

#include "formats/IcoHeader.h"

#include <array>

namespace formats {

namespace {

constexpr std::uint32_t kInfoHeaderSize = sizeof(raster::BITMAPINFOHEADER);
constexpr std::uint32_t kOpaque = 0xFF000000u;

struct Palette {
    std::span<const std::uint8_t> entries; // BGRx, four bytes each
    std::size_t count = 0;
};

// Packs as 0xAARRGGBB with alpha 255.
std::uint32_t Argb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return kOpaque | (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
}

// Entry indices of Bits bits, highest bits first.
template <unsigned Bits> std::uint32_t IndexAt(std::span<const std::uint8_t> row, std::size_t x) {
    // For Bits 4 and x 3, bit is 12, so byte 1 is read with shift 0, giving its low nibble; x 2
    // gives the same byte's high nibble with shift 4.
    const std::size_t bit = x * Bits;
    const unsigned shift = 8 - Bits - static_cast<unsigned>(bit % 8);
    return (static_cast<unsigned>(row[bit / 8]) >> shift) & ((1u << Bits) - 1u);
}

using RowLoader = void (*)(std::span<const std::uint8_t> row, const Palette& palette, std::uint32_t* out,
                           std::size_t width);

template <unsigned Bits>
void LoadIndexed(std::span<const std::uint8_t> row, const Palette& palette, std::uint32_t* out,
                 std::size_t width) {
    for (std::size_t x = 0; x < width; ++x) {
        const std::uint32_t index = IndexAt<Bits>(row, x);
        // An index past a short palette draws black, as the platform's own drawing does.
        if (index >= palette.count) {
            out[x] = kOpaque;
            continue;
        }
        // Palette entries are stored blue, green, red, then an unused byte, hence the reversed
        // order.
        const auto p = palette.entries.subspan(std::size_t{index} * 4, 4);
        out[x] = Argb(p[2], p[1], p[0]);
    }
}

void Load16(std::span<const std::uint8_t> row, const Palette&, std::uint32_t* out, std::size_t width) {
    for (std::size_t x = 0; x < width; ++x) {
        // Red is taken from bit 10 up, green from bit 5, blue from bit 0, each passed to Widen5.
        const unsigned v = Le16(row, x * 2);
        out[x] = Argb(raster::Widen5(v >> 10), raster::Widen5(v >> 5), raster::Widen5(v));
    }
}

void Load24(std::span<const std::uint8_t> row, const Palette&, std::uint32_t* out, std::size_t width) {
    for (std::size_t x = 0; x < width; ++x)
        out[x] = Argb(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]);
}

void Load32(std::span<const std::uint8_t> row, const Palette&, std::uint32_t* out, std::size_t width) {
    // The bytes blue, green, red, alpha, read little-endian, are already 0xAARRGGBB.
    for (std::size_t x = 0; x < width; ++x)
        out[x] = Le32(row, x * 4);
}

struct Depth {
    int bits;
    RowLoader load;
};
constexpr std::array<Depth, 6> kDepths{{
    {1, LoadIndexed<1>},
    {4, LoadIndexed<4>},
    {8, LoadIndexed<8>},
    {16, Load16},
    {24, Load24},
    {32, Load32},
}};

// Only the depths in kDepths decode; any other bit count, such as 2, gives null and then
// Unsupported.
const Depth* FindDepth(int bits) {
    for (const Depth& depth : kDepths)
        if (depth.bits == bits)
            return &depth;
    return nullptr;
}

} // namespace

ErrorOr<raster::ArgbImage> DecodeDibEntry(std::span<const std::uint8_t> data) {
    if (data.size() < kInfoHeaderSize)
        return ReadError::Truncated;
    const raster::BITMAPINFOHEADER header = ReadInfoHeader(data);
    // A header longer than the struct is allowed; the palette starts after biSize bytes, whatever
    // extra fields lie between.
    if (header.biSize < kInfoHeaderSize || header.biSize > data.size())
        return ReadError::Malformed;
    const std::int32_t width = header.biWidth;
    const std::int32_t doubleHeight = header.biHeight; // the XOR picture and the mask below it
    // The height counts picture and mask rows, so it must be even and at least 2; a negative,
    // top-down height is refused too.
    if (width <= 0 || doubleHeight <= 1 || doubleHeight % 2 != 0)
        return ReadError::Malformed;
    if (width > MaxBitmapSide || doubleHeight / 2 > MaxBitmapSide)
        return ReadError::TooLarge;
    if (header.biCompression != raster::BI_RGB)
        return ReadError::Unsupported;
    const int bits = header.biBitCount;
    const Depth* depth = FindDepth(bits);
    if (depth == nullptr)
        return ReadError::Unsupported;

    Palette palette;
    if (bits <= 8) {
        const std::uint32_t full = 1u << static_cast<unsigned>(bits);
        if (header.biClrUsed > full)
            return ReadError::Malformed;
        // A biClrUsed of 0 means the full palette: for 4 bits, 16 entries of 64 bytes in all.
        palette.count = header.biClrUsed == 0 ? full : header.biClrUsed;
    }
    const auto columns = static_cast<std::size_t>(width);
    const auto rows = static_cast<std::size_t>(doubleHeight / 2);
    const std::size_t paletteAt = header.biSize;
    // biSize is at most data.size() and the count at most 256, so these offsets cannot wrap before
    // maskAt is checked against the data's size.
    const std::size_t pixelsAt = paletteAt + palette.count * 4;
    const std::size_t xorStride = raster::DibStride(width, bits);
    const std::size_t andStride = raster::DibStride(width, 1);
    const std::size_t maskAt = pixelsAt + xorStride * rows;
    if (maskAt > data.size())
        return ReadError::Truncated;
    // A missing or short mask is not yet an error: a 32-bit entry with alpha never needs it.
    const bool hasMask = maskAt + andStride * rows <= data.size();
    // In range because pixelsAt is no more than maskAt, which was checked.
    palette.entries = data.subspan(paletteAt, palette.count * 4);

    raster::ArgbImage out;
    out.width = width;
    out.height = doubleHeight / 2;
    out.pixels.resize(columns * rows);
    // File row r lands in output row rows - 1 - r, so the first stored row becomes the bottom one.
    for (std::size_t r = 0; r < rows; ++r) // bottom-up, as a DIB is
        depth->load(data.subspan(pixelsAt + r * xorStride, xorStride), palette,
                    &out.pixels[(rows - 1 - r) * columns], columns);

    // A 32-bit entry with alpha needs no mask; every other takes its transparency from the mask.
    if (bits == 32)
        for (const std::uint32_t p : out.pixels)
            if ((p >> 24) != 0)
                return out;
    if (!hasMask)
        return ReadError::Truncated;
    for (std::size_t r = 0; r < rows; ++r) {
        const auto mask = data.subspan(maskAt + r * andStride, andStride);
        std::uint32_t* line = &out.pixels[(rows - 1 - r) * columns];
        // A set mask bit clears alpha, making the pixel transparent, and a clear one forces 255;
        // for a 32-bit entry this replaces alpha that was all zero to reach here.
        for (std::size_t x = 0; x < columns; ++x)
            line[x] = IndexAt<1>(mask, x) != 0 ? (line[x] & 0x00FFFFFFu) : (line[x] | kOpaque);
    }
    return out;
}

} // namespace formats
