// SPDX-License-Identifier: MIT
// The .icns writer's bytes, field by field: the file's header, the table of contents, each entry's
// type and length, the ARGB entries' run-length code.
#include "formats/MacIconWriter.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace formats {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads four bytes at at as a big-endian number through at(), so a read past the end throws
// instead of returning garbage; bytes 00 00 01 02 give 258.
std::uint32_t Be32(const Bytes& b, std::size_t at) {
    return std::uint32_t{b.at(at)} << 24 | std::uint32_t{b.at(at + 1)} << 16 |
           std::uint32_t{b.at(at + 2)} << 8 | b.at(at + 3);
}

// The four-character code starting at at, as a string to compare with names such as "icns" or
// "ic05".
std::string Type(const Bytes& b, std::size_t at) {
    return {b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + 4)};
}

// The signature and an IHDR of side x side, then a tag byte so each PNG is told apart: all the
// writer looks at before copying it whole.
Bytes Png(int side, std::uint8_t tag) {
    // Side goes into both the width and the height, big-endian, at bytes 16 to 23; the tag lands
    // at byte 33, the last of 34 bytes.
    const auto s = static_cast<std::uint32_t>(side);
    const auto b = [s](int shift) { return static_cast<std::uint8_t>(s >> shift); };
    return {0x89,  'P',  'N',  'G',   '\r',  '\n', 0x1a, '\n', 0, 0, 0, 13, 'I',  'H',  'D',  'R',  b(24),
            b(16), b(8), b(0), b(24), b(16), b(8), b(0), 8,    6, 0, 0, 0,  0xde, 0xad, 0xbe, 0xef, tag};
}

// Pixel i gets alpha 0 on every seventh pixel and 0xff elsewhere, red i % 256, green the size
// itself, and blue 0x10 in the first row and 0x20 after, so the coded channels mix long runs with
// literals; for size 16 the green channel is 256 copies of 16.
std::vector<std::uint32_t> Argb(int size) {
    std::vector<std::uint32_t> pixels;
    for (int i = 0; i < size * size; ++i)
        pixels.push_back(static_cast<std::uint32_t>(i % 7 == 0 ? 0 : 0xff) << 24 |
                         static_cast<std::uint32_t>(i % 256) << 16 | static_cast<std::uint32_t>(size) << 8 |
                         (i < size ? 0x10u : 0x20u));
    return pixels;
}

// Sizes up to 32 carry ARGB and sizes from 32 carry a PNG, so 32 has both; the PNG's tag is size /
// 16, which is 2 for 32 and 64 for 1024.
MacIconImage Image(int size) {
    MacIconImage image;
    image.size = size;
    if (size <= 32)
        image.argb = Argb(size);
    if (size >= 32)
        image.png = Png(size, static_cast<std::uint8_t>(size / 16));
    return image;
}

Bytes Write(const std::vector<MacIconImage>& images) {
    MemorySink sink;
    WriteMacIcon(sink, images);
    return sink.Bytes();
}

// The format's run-length code read back, for a channel of want bytes.
Bytes Unpack(const Bytes& coded, std::size_t& at, std::size_t want) {
    Bytes out;
    while (out.size() < want) {
        const std::uint8_t control = coded.at(at++);
        if (control < 128) {
            for (int i = 0; i <= control; ++i)
                out.push_back(coded.at(at++));
        } else {
            out.insert(out.end(), control - 125u, coded.at(at++));
        }
    }
    // A run that ends past want leaves out longer than asked, and that is caught here.
    EXPECT_EQ(out.size(), want);
    return out;
}

// Seven sizes give ten entries: 16 is ARGB only, 32 is ARGB and PNG, 256 and 512 each appear under
// two types with the same PNG, and the rest have one PNG each.
TEST(MacIconWriter, EveryEntryFieldByField) {
    // Given out of order: the entries still run from 16 up.
    const std::vector<MacIconImage> images{Image(1024), Image(64),  Image(16), Image(512),
                                           Image(32),   Image(256), Image(128)};
    const Bytes icns = Write(images);
    ASSERT_GE(icns.size(), 16u);
    EXPECT_EQ(Type(icns, 0), "icns");
    // The header's length counts the whole file, its own 8 bytes included.
    EXPECT_EQ(Be32(icns, 4), icns.size());

    // iconutil's types, each with the pixel size of its payload (0 for ARGB).
    const struct {
        const char* type;
        int png;
    } want[] = {{"ic04", 0},   {"ic05", 0},   {"ic11", 32},  {"ic12", 64},  {"ic07", 128},
                {"ic08", 256}, {"ic13", 256}, {"ic09", 512}, {"ic14", 512}, {"ic10", 1024}};
    const std::size_t count = std::size(want);
    EXPECT_EQ(Type(icns, 8), "TOC ");
    // The table of contents' length covers its own 8-byte header plus a type and a length per
    // entry: 8 + 8 * 10 = 88.
    EXPECT_EQ(Be32(icns, 12), 8 + 8 * count);
    // Entries start after the file header and the table: 8 + 8 + 80 = 96.
    std::size_t at = 8 + 8 + 8 * count;
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(want[i].type);
        ASSERT_LE(at + 8, icns.size());
        // Table record i sits at 16 + 8 * i, its type then its length, and that length must match
        // the entry's own, 8-byte header included.
        const std::size_t listed = 16 + 8 * i;
        EXPECT_EQ(Type(icns, listed), want[i].type);
        EXPECT_EQ(Type(icns, at), want[i].type);
        const std::uint32_t length = Be32(icns, at + 4);
        EXPECT_EQ(Be32(icns, listed + 4), length);
        ASSERT_LE(at + length, icns.size());
        const Bytes payload(icns.begin() + static_cast<std::ptrdiff_t>(at + 8),
                            icns.begin() + static_cast<std::ptrdiff_t>(at + length));
        if (want[i].png != 0) {
            // PNG payloads are the given bytes, copied unchanged.
            EXPECT_EQ(payload, Png(want[i].png, static_cast<std::uint8_t>(want[i].png / 16)));
        } else {
            // Only the first two rows are ARGB: ic04 at 16 and ic05 at 32.
            const int size = i == 0 ? 16 : 32;
            const auto pixels = static_cast<std::size_t>(size * size);
            // After the ARGB tag come the four channels, each coded on its own: alpha first (shift
            // 24), then red, green and blue.
            ASSERT_EQ(Type(payload, 0), "ARGB");
            std::size_t read = 4;
            const std::vector<std::uint32_t> source = Argb(size);
            for (const int shift : {24, 16, 8, 0}) {
                const Bytes channel = Unpack(payload, read, pixels);
                for (std::size_t p = 0; p < pixels; ++p)
                    ASSERT_EQ(channel[p], static_cast<std::uint8_t>(source[p] >> shift)) << shift << " " << p;
            }
            EXPECT_EQ(read, payload.size()); // nothing after the four channels
        }
        // Entries follow each other with no gap, so the last one ends the file.
        at += length;
    }
    EXPECT_EQ(at, icns.size());
}

// A lone 32 gives the table two records, 8 + 16 = 24 bytes, so its first entry, ic05, starts at 8
// + 24 = 32.
TEST(MacIconWriter, OneSizeAloneHasItsEntriesOnly) {
    const Bytes icns = Write({Image(32)});
    EXPECT_EQ(Be32(icns, 12), 8u + 16u);
    EXPECT_EQ(Type(icns, 16), "ic05");
    EXPECT_EQ(Type(icns, 24), "ic11");
    EXPECT_EQ(Type(icns, 32), "ic05");
}

TEST(MacIconWriter, RunLengthCode) {
    Bytes literals129, want129;
    want129.push_back(127);
    for (int i = 0; i < 129; ++i) {
        literals129.push_back(static_cast<std::uint8_t>(i));
        // A literal block holds at most 128 bytes (control 127), so byte 128 starts a second block
        // with control 0.
        if (i == 128)
            want129.push_back(0);
        want129.push_back(static_cast<std::uint8_t>(i));
    }
    // Three equal bytes make the shortest run, control 128, while two stay literal; 131 nines give
    // the longest run, 130 with control 255, then one literal. In the mixed case 'a','b' take
    // control 1 and the four fives take control 129.
    const struct {
        const char* name;
        Bytes channel;
        Bytes coded;
    } cases[] = {
        {"nothing", {}, {}},
        {"one byte", {7}, {0, 7}},
        {"two alike stay literal", {7, 7}, {1, 7, 7}},
        {"three alike are a run", {7, 7, 7}, {128, 7}},
        {"the longest run", Bytes(130, 9), {255, 9}},
        {"one past it", Bytes(131, 9), {255, 9, 0, 9}},
        {"two past it", Bytes(132, 9), {255, 9, 1, 9, 9}},
        {"literals around a run", {'a', 'b', 5, 5, 5, 5, 'c'}, {1, 'a', 'b', 129, 5, 0, 'c'}},
        {"129 literals", literals129, want129},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MacIconRunLength(c.channel), c.coded);
        std::size_t at = 0;
        if (!c.channel.empty()) {
            EXPECT_EQ(Unpack(c.coded, at, c.channel.size()), c.channel);
        }
    }
}

// Each case must throw std::invalid_argument and leave the sink empty, so every check happens
// before the first byte is written.
TEST(MacIconWriter, BadImagesAreRefusedBeforeAnyByte) {
    MacIconImage shortArgb = Image(16);
    shortArgb.argb.pop_back();
    // Size 32 needs both forms; this case and the next each drop one of them.
    MacIconImage noArgb32 = Image(32);
    noArgb32.argb.clear();
    MacIconImage noPng32 = Image(32);
    noPng32.png.clear();
    MacIconImage wrongPng = Image(256);
    // A 512 PNG given for size 256: the IHDR's size must match the image's.
    wrongPng.png = Png(512, 0);
    MacIconImage notPng = Image(128);
    // One signature byte is changed, so the payload no longer starts as a PNG.
    notPng.png[1] = 'Q';
    const struct {
        const char* name;
        std::vector<MacIconImage> images;
    } cases[] = {
        {"none", {}},
        {"size 48", {MacIconImage{48, Argb(48), Png(48, 0)}}},
        {"size 0", {MacIconImage{}}},
        {"a pixel short", {shortArgb}},
        {"32 without ARGB", {noArgb32}},
        {"32 without PNG", {noPng32}},
        {"256 of a 512 PNG", {wrongPng}},
        {"128 not a PNG", {notPng}},
        {"a size twice", {Image(64), Image(16), Image(64)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySink sink;
        EXPECT_THROW(WriteMacIcon(sink, c.images), std::invalid_argument);
        EXPECT_TRUE(sink.Bytes().empty());
    }
}

} // namespace
} // namespace formats
