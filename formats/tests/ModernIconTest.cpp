// SPDX-License-Identifier: MIT
// The multi-size icon's bytes, read back field by field against the icon format.
#include "formats/ModernIcon.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace formats {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t Le(const Bytes& b, std::size_t at, std::size_t width) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < width; ++i)
        v |= std::uint32_t{b.at(at + i)} << (8 * i);
    return v;
}

// The signature and an IHDR saying 256 x 256: all the writer looks at before copying it whole.
Bytes PngHeader256() {
    return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I',  'H',  'D',  'R', 0,
            0,    1,   0,   0,   0,    1,    0,    8,    6, 0, 0, 0,  0xde, 0xad, 0xbe, 0xef};
}

// Every pixel differs; alpha 0 on a diagonal and in the last column, soft alpha elsewhere.
ModernIconEntry Pattern(int size) {
    ModernIconEntry e;
    e.size = size;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const std::uint32_t alpha =
                (x == y || x == size - 1) ? 0 : static_cast<std::uint32_t>(1 + (x * 37 + y) % 255);
            e.argb.push_back(alpha << 24 | static_cast<std::uint32_t>(x) << 16 |
                             static_cast<std::uint32_t>(y) << 8 | 0xc5);
        }
    return e;
}

ModernIconEntry Png256() {
    ModernIconEntry e;
    e.size = 256;
    e.png = PngHeader256();
    return e;
}

Bytes Write(const std::vector<ModernIconEntry>& entries) {
    MemorySink sink;
    WriteModernIcon(sink, entries);
    return sink.Bytes();
}

TEST(ModernIcon, DirectoryAndSmallEntryFieldByField) {
    // Given out of order: the directory still runs 3, 33, 256.
    const Bytes icon = Write({Pattern(33), Png256(), Pattern(3)});
    const std::uint32_t bytes3 = 40 + 3 * 3 * 4 + 4 * 3;     // one 4-byte mask row per row
    const std::uint32_t bytes33 = 40 + 33 * 33 * 4 + 8 * 33; // 33 bits round up to 8 bytes
    const std::uint32_t first = 6 + 3 * 16;
    ASSERT_EQ(icon.size(), first + bytes3 + bytes33 + PngHeader256().size());

    EXPECT_EQ(Le(icon, 0, 2), 0u); // idReserved
    EXPECT_EQ(Le(icon, 2, 2), 1u); // idType: icon
    EXPECT_EQ(Le(icon, 4, 2), 3u); // idCount
    struct Expected {
        std::uint32_t width, bytes, offset;
    };
    const Expected expected[] = {
        {3, bytes3, first}, {33, bytes33, first + bytes3}, {0, 33, first + bytes3 + bytes33}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        const std::size_t at = 6 + 16 * i;
        EXPECT_EQ(Le(icon, at + 0, 1), expected[i].width);   // bWidth, 0 for 256
        EXPECT_EQ(Le(icon, at + 1, 1), expected[i].width);   // bHeight
        EXPECT_EQ(Le(icon, at + 2, 1), 0u);                  // bColorCount
        EXPECT_EQ(Le(icon, at + 3, 1), 0u);                  // bReserved
        EXPECT_EQ(Le(icon, at + 4, 2), 1u);                  // wPlanes
        EXPECT_EQ(Le(icon, at + 6, 2), 32u);                 // wBitCount
        EXPECT_EQ(Le(icon, at + 8, 4), expected[i].bytes);   // dwBytesInRes
        EXPECT_EQ(Le(icon, at + 12, 4), expected[i].offset); // dwImageOffset
    }

    const std::size_t h = first;                         // the 3 x 3 entry's BITMAPINFOHEADER
    EXPECT_EQ(Le(icon, h + 0, 4), 40u);                  // biSize
    EXPECT_EQ(Le(icon, h + 4, 4), 3u);                   // biWidth
    EXPECT_EQ(Le(icon, h + 8, 4), 6u);                   // biHeight: colour and mask
    EXPECT_EQ(Le(icon, h + 12, 2), 1u);                  // biPlanes
    EXPECT_EQ(Le(icon, h + 14, 2), 32u);                 // biBitCount
    EXPECT_EQ(Le(icon, h + 16, 4), 0u);                  // biCompression
    EXPECT_EQ(Le(icon, h + 20, 4), bytes3 - 40);         // biSizeImage
    for (std::size_t field = 24; field < 40; field += 4) // resolution, colours used, important
        EXPECT_EQ(Le(icon, h + field, 4), 0u);

    // Pattern(3): alpha 0 at (0,0), (1,1), (2,2) and down the last column.
    const ModernIconEntry source = Pattern(3);
    const std::size_t pixels = h + 40;
    for (int row = 0; row < 3; ++row) {
        const int y = 2 - row; // bottom row first
        for (int x = 0; x < 3; ++x) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            const std::uint32_t p = source.argb[static_cast<std::size_t>(y * 3 + x)];
            const std::uint32_t stored = Le(icon, pixels + static_cast<std::size_t>((row * 3 + x) * 4), 4);
            EXPECT_EQ(stored, p >> 24 == 0 ? 0u : p); // BGRA in memory order is 0xAARRGGBB little-endian
        }
    }
    const std::size_t mask = pixels + 36;
    // Rows bottom first: y 2 has (2,2), y 1 has (1,1) and (2,1), y 0 has (0,0) and (2,0).
    const Bytes wantMask = {0x20, 0, 0, 0, 0x60, 0, 0, 0, 0xa0, 0, 0, 0};
    EXPECT_EQ(Bytes(icon.begin() + static_cast<std::ptrdiff_t>(mask),
                    icon.begin() + static_cast<std::ptrdiff_t>(mask + 12)),
              wantMask);

    EXPECT_EQ(Bytes(icon.end() - static_cast<std::ptrdiff_t>(PngHeader256().size()), icon.end()),
              PngHeader256());
}

TEST(ModernIcon, MaskAgreesWithAlphaAcrossWordsAndKeepsEveryAlpha) {
    for (int size : {1, 31, 32, 33, 64, 255}) {
        SCOPED_TRACE(size);
        const ModernIconEntry e = Pattern(size);
        const Bytes icon = Write({e});
        const auto side = static_cast<std::size_t>(size);
        const std::size_t stride = (side + 31) / 32 * 4;
        const std::size_t pixels = 6 + 16 + 40;
        const std::size_t mask = pixels + side * side * 4;
        ASSERT_EQ(icon.size(), mask + stride * side);
        for (std::size_t row = 0; row < side; ++row) {
            for (std::size_t x = 0; x < stride * 8; ++x) {
                const bool bit = (icon[mask + row * stride + x / 8] >> (7 - x % 8) & 1) != 0;
                if (x >= side) {
                    ASSERT_FALSE(bit) << "padding at row " << row;
                    continue;
                }
                const std::uint32_t alpha = e.argb[(side - 1 - row) * side + x] >> 24;
                ASSERT_EQ(bit, alpha == 0) << x << "," << row;
                ASSERT_EQ(icon[pixels + (row * side + x) * 4 + 3], alpha);
            }
        }
    }
}

// The 256 entry as a bitmap like the others: 0 for 256 in the byte-wide fields, the mask's rows
// of 32 bytes after the colour.
TEST(ModernIcon, BitmapAt256) {
    const ModernIconEntry e = Pattern(256);
    const Bytes icon = Write({Pattern(16), e});
    const std::uint32_t bytes256 = 40 + 256 * 256 * 4 + 32 * 256;
    const std::size_t dir = 6 + 16;
    EXPECT_EQ(icon[dir], 0);
    EXPECT_EQ(icon[dir + 1], 0);
    EXPECT_EQ(Le(icon, dir + 6, 2), 32u);
    EXPECT_EQ(Le(icon, dir + 8, 4), bytes256);
    const std::size_t h = Le(icon, dir + 12, 4);
    ASSERT_EQ(icon.size(), h + bytes256);
    EXPECT_EQ(Le(icon, h, 4), 40u);
    EXPECT_EQ(Le(icon, h + 4, 4), 256u);
    EXPECT_EQ(Le(icon, h + 8, 4), 512u);
    EXPECT_EQ(Le(icon, h + 14, 2), 32u);
    EXPECT_EQ(Le(icon, h + 20, 4), bytes256 - 40);
    // The top row is stored last; (255, 0) has alpha 0, so its mask bit is set and its colour black.
    const std::size_t topRow = h + 40 + 255 * 256 * 4;
    EXPECT_EQ(Le(icon, topRow + 4, 4), e.argb[1]);
    EXPECT_EQ(Le(icon, topRow + 255 * 4, 4), 0u);
    const std::size_t topMask = h + 40 + 256 * 256 * 4 + 255 * 32;
    EXPECT_EQ(icon[topMask], 0x80);   // (0,0) on the diagonal
    EXPECT_EQ(icon[topMask + 31], 1); // the last column
}

TEST(ModernIcon, BadEntriesAreRefusedBeforeAnyByte) {
    ModernIconEntry shortPixels = Pattern(16);
    shortPixels.argb.pop_back();
    ModernIconEntry notPng = Png256();
    notPng.png[1] = 'Q';
    ModernIconEntry png512 = Png256();
    png512.png[18] = 2;
    const struct {
        const char* name;
        std::vector<ModernIconEntry> entries;
    } cases[] = {
        {"none", {}},
        {"size 0", {ModernIconEntry{}}},
        {"size 257", {ModernIconEntry{257, {}, {}}}},
        {"a pixel short", {shortPixels}},
        {"a PNG below 256", {ModernIconEntry{48, {}, PngHeader256()}}},
        {"256 of pixels and a PNG", {ModernIconEntry{256, Pattern(256).argb, PngHeader256()}}},
        {"256 not a PNG", {notPng}},
        {"256 of a 512 PNG", {png512}},
        {"a size twice", {Pattern(16), Png256(), Pattern(16)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySink sink;
        EXPECT_THROW(WriteModernIcon(sink, c.entries), std::invalid_argument);
        EXPECT_TRUE(sink.Bytes().empty());
    }
}

} // namespace
} // namespace formats
