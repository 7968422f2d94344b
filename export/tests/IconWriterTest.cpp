// SPDX-License-Identifier: MIT
#include "desktop/KeyColor.h"
#include "export/IconWriterSteps.h"
#include "testing/IconTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <sstream>

namespace glyphgrab {
namespace {

using namespace raster;
using test::Capture;
using test::IconBytes;

constexpr COLORREF kOpaque = RGB(40, 80, 120);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// Parses whitespace-separated hex tokens. The whitespace-then-eof check ends the loop after the
// last token, so trailing spaces add no stray zero byte.
std::vector<std::uint8_t> FromHex(const char* hex) {
    std::vector<std::uint8_t> bytes;
    for (std::istringstream in(hex); in >> std::ws && !in.eof();) {
        unsigned value = 0;
        in >> std::hex >> value;
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

TEST(IconWriter, WritesTheFixedHeaderAndExactly2238Bytes) {
    test::Surface capture = Capture();
    test::Fill(capture.get(), 4, 4, 20, 28, kOpaque);
    const auto icon = IconBytes(capture.get());

    const auto header =
        FromHex("00 00 01 00 01 00 20 20 00 00 00 00 00 00 a8 08 00 00 16 00 00 00 28 00 00 00 20 00 "
                "00 00 40 00 00 00 01 00 08 00 00 00 00 00 80 04 00 00 00 00 00 00 00 00 00 00 00 "
                "01 00 00 00 00 00 00");
    // Guards the hand-typed table: if a byte were missing, the comparison below would be
    // meaningless.
    ASSERT_EQ(header.size(), 62u);
    ASSERT_EQ(icon.size(), 2238u);
    EXPECT_EQ(std::vector<std::uint8_t>(icon.begin(), icon.begin() + 62), header);
}

TEST(IconWriter, NoKeyPixelGivesAnOpaqueMaskAndTheCapturedColours) {
    test::Surface capture = Capture();
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // Red takes 32 values (x × 8) and green 7 (8 to 200 in steps of 32), giving 224
            // colours. All are multiples of 8, so they survive the 5-bit reduction unchanged, and
            // GetPixel can be compared without Through555.
            const auto g = static_cast<std::uint8_t>(y % 7 * 32 + 8); // 224 colours: all fit the table
            ASSERT_TRUE(SetPixelV(capture.get(), x, y, RGB(static_cast<std::uint8_t>(x * 8), g, 64)));
        }
    }
    const auto icon = IconBytes(capture.get());

    // Every one of the 128 mask bytes is zero, so no pixel is transparent.
    EXPECT_EQ(std::vector<std::uint8_t>(test::Mask(icon).begin(), test::Mask(icon).end()),
              std::vector<std::uint8_t>(128, 0x00));
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            ASSERT_EQ(test::TableEntry(icon, test::IndexAt(icon, x, y)), GetPixel(capture.get(), x, y))
                << "at " << x << "," << y;
        }
    }
}

TEST(IconWriter, OnlyKeyPixelsGiveATransparentMaskOverPureBlack) {
    test::Surface capture = Capture();
    const auto icon = IconBytes(capture.get());

    EXPECT_EQ(std::vector<std::uint8_t>(test::Mask(icon).begin(), test::Mask(icon).end()),
              std::vector<std::uint8_t>(128, 0xFF));
    // Masked pixels must index a black table entry.
    for (const std::uint8_t index : test::Indices(icon)) {
        ASSERT_EQ(test::TableEntry(icon, index), kBlack);
    }
}

// Distinct bottom and top rows and single key pixels show the row order and the bit order at once.
TEST(IconWriter, StoresTheBottomRowFirstWithTheLeftmostPixelInTheTopBit) {
    // 248 is a multiple of 8, so these colours pass the 5-bit reduction unchanged.
    constexpr COLORREF kBottom = RGB(248, 0, 0);
    constexpr COLORREF kTop = RGB(0, 0, 248);
    test::Surface capture = Capture();
    test::Fill(capture.get(), 0, 0, 32, 32, kOpaque);
    test::Fill(capture.get(), 0, 31, 32, 32, kBottom);
    test::Fill(capture.get(), 0, 0, 32, 1, kTop);
    for (const auto& [x, y] : {std::pair{0, 31}, std::pair{9, 31}, std::pair{31, 0}}) {
        ASSERT_TRUE(SetPixelV(capture.get(), x, y, KeyColor));
    }
    const auto icon = IconBytes(capture.get());
    const auto mask = test::Mask(icon);
    const auto indices = test::Indices(icon);

    // Rows are stored bottom first at 4 mask bytes a row, with the leftmost pixel in the top bit.
    // So (0,31) is byte 0 bit 0x80. (9,31) falls in byte 1, which holds pixels 8 to 15, at bit
    // 0x80 >> 1 = 0x40. (31,0) is the last pixel of the last row stored, byte 127 bit 0x01.
    std::vector<std::uint8_t> expectedMask(128, 0x00);
    expectedMask[0] = 0x80;   // (0, 31)
    expectedMask[1] = 0x40;   // (9, 31)
    expectedMask[127] = 0x01; // (31, 0)
    EXPECT_EQ(std::vector<std::uint8_t>(mask.begin(), mask.end()), expectedMask);
    // indices[32] is the first pixel of row 30, in the opaque fill. indices[1022] and
    // indices[1023] are (30,0) and (31,0) in the top row, the second of them a key pixel.
    EXPECT_EQ(test::TableEntry(icon, indices[0]), kBlack);
    EXPECT_EQ(test::TableEntry(icon, indices[1]), test::Through555(kBottom));
    EXPECT_EQ(test::TableEntry(icon, indices[9]), kBlack);
    EXPECT_EQ(test::TableEntry(icon, indices[31]), test::Through555(kBottom));
    EXPECT_EQ(test::TableEntry(icon, indices[32]), test::Through555(kOpaque));
    EXPECT_EQ(test::TableEntry(icon, indices[1022]), test::Through555(kTop));
    EXPECT_EQ(test::TableEntry(icon, indices[1023]), kBlack);
}

// A black pixel the user drew stays opaque black: only the mask makes a pixel transparent.
TEST(IconWriter, DrawnBlackStaysOpaque) {
    test::Surface capture = Capture();
    test::Fill(capture.get(), 0, 0, 16, 32, kBlack);
    const auto icon = IconBytes(capture.get());

    for (int x = 0; x < 32; ++x) {
        // The left half is drawn black and stays unmasked. The right half is untouched key and
        // masked. Both halves store black in the table.
        EXPECT_EQ(test::MaskAt(icon, x, 5), x >= 16) << "x = " << x;
        EXPECT_EQ(test::TableEntry(icon, test::IndexAt(icon, x, 5)), kBlack);
    }
}

TEST(IconWriter, RefusesADepthOtherThan8AndWritesNothing) {
    test::Surface capture = Capture();
    const std::size_t live = LiveObjectCount();
    for (const std::int32_t depth : {0, 4, 24, 32}) {
        formats::MemorySink sink;
        // The depth goes straight to WriteIconFile; 0, 4, 24 and 32 must each be refused before
        // any byte is written or any object is left alive.
        EXPECT_THROW(detail::WriteIconFile(sink, capture.get(), depth, nullptr), std::invalid_argument);
        EXPECT_TRUE(sink.Bytes().empty());
    }
    EXPECT_EQ(LiveObjectCount(), live);
}

// A capture with a little of everything the preview shows.
test::Surface BusyCapture() {
    test::Surface capture = Capture();
    test::Fill(capture.get(), 2, 2, 30, 20, kOpaque);
    test::Fill(capture.get(), 6, 6, 12, 28, RGB(250, 250, 250));
    test::Fill(capture.get(), 20, 10, 26, 16, kBlack);
    return capture;
}

class IconFileName : public testing::TestWithParam<const char*> {};

// The layout does not depend on the name, and a new file gets the mode any new file would get.
TEST_P(IconFileName, GetsTheIconLayoutWhateverTheExtension) {
    test::Surface capture = BusyCapture();
    const auto expected = IconBytes(capture.get());
    const test::TempDir dir;
    // The umask is set before the save and restored after it. A new file is then expected to get
    // 0666 & ~027 = 0640.
    const mode_t oldMask = ::umask(027);

    test::SaveIcon(dir / GetParam(), capture.get());
    ::umask(oldMask);

    EXPECT_EQ(test::ReadBytes(dir / GetParam()), expected);
    EXPECT_EQ(test::Names(dir.path()), std::vector<std::string>{GetParam()});
    struct stat st {};
    ASSERT_EQ(::stat((dir / GetParam()).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Dots are replaced with underscores because gtest parameter names may only hold letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Names, IconFileName, testing::Values("icon.ico", "icon.bmp", "icon.cur", "icon"),
                         [](const testing::TestParamInfo<const char*>& row) {
                             std::string name = row.param;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

TEST(IconWriter, ReplacesALongerFileByExactlyTheIconAndKeepsItsMode) {
    test::Surface capture = BusyCapture();
    const auto expected = IconBytes(capture.get());
    const test::TempDir dir;
    const auto path = dir / "icon.ico";
    test::WriteBytes(path, test::OldContent());
    // An uncommon mode such as 0604 shows whether the replacement kept the old mode or took a
    // default one.
    std::filesystem::permissions(path, std::filesystem::perms(0604));

    test::SaveIcon(path, capture.get());

    // The exact size shows that no byte of the old content remains past the icon.
    EXPECT_EQ(std::filesystem::file_size(path), 2238u);
    EXPECT_EQ(test::ReadBytes(path), expected);
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0604));
    EXPECT_EQ(test::Names(dir.path()), std::vector<std::string>{"icon.ico"});
}

} // namespace
} // namespace glyphgrab
