// SPDX-License-Identifier: MIT
// The 16-bit Windows program reader on NE files the tests write: every entry form against the
// picture it was written from, table order, sizes, alignment shifts, hostile files, and icoutils'
// wrestool with Pillow as an independent reader of the same files.
#include "formats/NeResources.h"
#include "formats/OwnIconReaders.h"
#include "formats/PeResources.h"
#include "testing/CommandOutput.h"
#include "testing/PixelAsserts.h"
#include "testing/Win16Fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

using namespace formats;
using namespace icon_fixtures;

namespace {

constexpr std::uint32_t Red = 0xFFCC2020, Blue = 0xFF2040E0, Green = 0xFF20A020, White = 0xFFFFFFFF;

ErrorOr<IconPicture> Read(const Bytes& file, int size = 32,
                          std::uint64_t budget = ByteSource::DefaultBudget) {
    MemoryBytes source(file, budget);
    return ReadWin16ProgramIcon(source, size);
}

using glyphgrab::test::ExpectSamePixels;

std::optional<OwnIconKind> KindOf(const Bytes& file) {
    const std::span<const std::uint8_t> head(file.data(), std::min<std::size_t>(file.size(), 16u << 10));
    for (const OwnIconReader& reader : OwnIconReaders())
        if (reader.recognises(head))
            return reader.kind;
    return std::nullopt;
}

struct FormCase {
    const char* name;
    int bits;
    Win16Options options;
};

class Win16EntryForms : public ::testing::TestWithParam<FormCase> {};

} // namespace

// Each bitmap form, at each alignment and with either type record first: the pixels it was
// written from, the masked ones transparent, through the table row as the desktop reads it.
TEST_P(Win16EntryForms, DecodeToTheirPicture) {
    const FormCase& c = GetParam();
    const raster::ArgbImage want = Pattern(32, 32, Red, Blue, c.bits == 32);
    const Bytes file = Win16Program({{u"", 1, {BitmapOf(want, c.bits)}}}, nullptr, c.options);
    ASSERT_EQ(KindOf(file), OwnIconKind::Win16Program);
    MemoryBytes source(file);
    const auto got = OwnIconReaderFor(OwnIconKind::Win16Program).read(source, 32, {});
    ASSERT_TRUE(got) << Describe(got.error());
    const auto* picture = std::get_if<IconPicture>(&*got);
    ASSERT_NE(picture, nullptr);
    ASSERT_FALSE(picture->IsPng());
    ExpectSamePixels(picture->bitmap, want);
}

INSTANTIATE_TEST_SUITE_P(Win16, Win16EntryForms,
                         ::testing::Values(FormCase{"OneBit", 1, {}}, FormCase{"FourBits", 4, {}},
                                           FormCase{"EightBits", 8, {}}, FormCase{"TwentyFourBits", 24, {}},
                                           FormCase{"ThirtyTwoBits", 32, {}},
                                           FormCase{"ByteAligned", 8, {0, false, 0}},
                                           FormCase{"TwoByteAligned", 4, {1, true, 0}},
                                           FormCase{"SectorAligned", 32, {9, true, 3}},
                                           FormCase{"PageAligned", 24, {12, false, 5000}}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(Win16Program, PngEntriesAreHandedOutWithTheirSize) {
    const Bytes png = PngHead(48, 40);
    const auto got = Read(Win16Program({{u"", 1, {{48, 40, 32, png}}}}));
    ASSERT_TRUE(got) << Describe(got.error());
    ASSERT_TRUE(got->IsPng());
    EXPECT_EQ(got->width, 48);
    EXPECT_EQ(got->height, 40);
    // The resource's length is rounded up to the alignment: the PNG's own bytes come first.
    ASSERT_GE(got->png.size(), png.size());
    EXPECT_TRUE(std::equal(png.begin(), png.end(), got->png.begin()));
    EXPECT_EQ(Read(Win16Program({{u"", 1, {{32, 32, 32, PngHead(5000, 32)}}}})).error(), ReadError::TooLarge);
}

TEST(Win16Program, ShowsTheFirstGroupInTableOrder) {
    const raster::ArgbImage first = Pattern(32, 32, Red, Blue), second = Pattern(32, 32, Blue, Red);
    // Unlike PE, the table keeps the order it was written in: a name sorts nowhere.
    for (const bool groupsFirst : {false, true}) {
        const auto numbered =
            Read(Win16Program({{u"", 7, {BitmapOf(first, 8)}}, {u"MAINICON", 0, {BitmapOf(second, 8)}}},
                              nullptr, {4, groupsFirst}));
        ASSERT_TRUE(numbered) << Describe(numbered.error());
        ExpectSamePixels(numbered->bitmap, first);
        const auto named =
            Read(Win16Program({{u"MAINICON", 0, {BitmapOf(second, 4)}}, {u"", 1, {BitmapOf(first, 4)}}},
                              nullptr, {4, groupsFirst}));
        ASSERT_TRUE(named) << Describe(named.error());
        ExpectSamePixels(named->bitmap, second);
    }
}

TEST(Win16Program, EachSizeGetsTheEntryNearestIt) {
    const raster::ArgbImage at16 = Pattern(16, 16, Blue, Blue), at32 = Pattern(32, 32, Red, Blue),
                            at48 = Pattern(48, 48, Green, White),
                            at32deep = Pattern(32, 32, Red, Green, true);
    const Bytes file = Win16Program(
        {{u"", 1, {BitmapOf(at16, 4), BitmapOf(at32, 4), BitmapOf(at48, 8), BitmapOf(at32deep, 32)}}});
    const std::pair<int, const raster::ArgbImage*> cases[] = {
        {1, &at16}, {16, &at16}, {17, &at32deep}, {32, &at32deep}, {40, &at48}, {48, &at48}, {256, &at48},
    };
    for (const auto& [size, want] : cases) {
        SCOPED_TRACE(size);
        const auto got = Read(file, size);
        ASSERT_TRUE(got) << Describe(got.error());
        ExpectSamePixels(got->bitmap, *want);
    }
}

TEST(Win16Program, IconsAreFoundByTheirIdNotTheirPlace) {
    const raster::ArgbImage at16 = Pattern(16, 16, Blue, Red), at32 = Pattern(32, 32, Red, Blue);
    Win16Layout l;
    Bytes file = Win16Program({{u"", 1, {BitmapOf(at16, 8), BitmapOf(at32, 8)}}}, &l);
    // Swap the two RT_ICON ids: the group's 32-pixel entry (id 2) now names the first data.
    Put16(file, NameInfoAt(l.iconTypeAt, 0) + 6, 0x8002);
    Put16(file, NameInfoAt(l.iconTypeAt, 1) + 6, 0x8001);
    const auto got = Read(file, 32);
    ASSERT_TRUE(got) << Describe(got.error());
    ExpectSamePixels(got->bitmap, at16);
}

TEST(Win16Program, CostsTheSameWhateverItsSize) {
    const raster::ArgbImage want = Pattern(32, 32, Red, Blue);
    const Bytes big = Win16Program({{u"", 1, {BitmapOf(want, 32)}}}, nullptr, {12, false, 64u << 20});
    // Headers, at most 64 KiB of table, a page of group and the image.
    const auto got = Read(big, 32, 80u << 10);
    ASSERT_TRUE(got) << Describe(got.error());
    ExpectSamePixels(got->bitmap, want);
}

TEST(Win16Program, RecognisedByItsNeHeaderOnly) {
    EXPECT_EQ(KindOf(GoodWin16Program(nullptr)), OwnIconKind::Win16Program);
    // A 32-bit program stays the Program reader's, and this reader refuses it.
    EXPECT_EQ(KindOf(GoodProgram(nullptr)), OwnIconKind::Program);
    EXPECT_EQ(Read(GoodProgram(nullptr)).error(), ReadError::NotThisKind);
    Bytes dos = GoodWin16Program(nullptr);
    dos[0x81] = 'X'; // a DOS program with some other header, or none
    EXPECT_NE(KindOf(dos), OwnIconKind::Win16Program);
    EXPECT_EQ(Read(dos).error(), ReadError::NotThisKind);
    // Where e_lfanew points past the head, or past the end.
    Bytes far(0x5000, 0);
    far[0] = 'M';
    far[1] = 'Z';
    Put32(far, 0x3C, 0x4800);
    far[0x4800] = 'N';
    far[0x4801] = 'E';
    EXPECT_NE(KindOf(far), OwnIconKind::Win16Program);
    Bytes cut = GoodWin16Program(nullptr);
    Put32(cut, 0x3C, 0xFFFFFFFFu);
    EXPECT_NE(KindOf(cut), OwnIconKind::Win16Program);
    EXPECT_TRUE(LooksLikeWin16Program(Cut(GoodWin16Program(nullptr), 0x82)));
}

namespace {

class HostileWin16 : public ::testing::TestWithParam<HostileCase> {};

} // namespace

// Each patch gives its own reason; the bound is far above what a read takes, there to catch a walk
// that never ends.
TEST_P(HostileWin16, GivesItsReasonQuickly) {
    const HostileCase& c = GetParam();
    const Bytes file = c.make();
    const auto start = std::chrono::steady_clock::now();
    for (const int size : {16, 32, 256}) {
        const auto got = Read(file, size);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.expected) << Describe(got.error()) << ", not " << Describe(c.expected);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

INSTANTIATE_TEST_SUITE_P(Win16, HostileWin16, ::testing::ValuesIn(HostileWin16Programs),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(Win16Program, TheUnpatchedFixturesRead) {
    // So that every hostile case above fails for its patch, not for a broken fixture.
    EXPECT_TRUE(Read(GoodWin16Program(nullptr)));
    EXPECT_TRUE(Read(GoodWin16Program(nullptr, {9})));
    EXPECT_TRUE(Read(EndlessTypes(1000)));
}

namespace {

using command_output::Output;

} // namespace

// icoutils' wrestool reads the NE resource table on its own: it must list the groups in the order
// the reader takes them, and the icon it rebuilds from the first group must decode (by Pillow) to
// the pixels the reader gives.
TEST(Win16Program, WrestoolAndPillowReadTheSameIcon) {
    ASSERT_EQ(std::system("command -v wrestool >/dev/null && /usr/bin/python3 -c 'import PIL' 2>/dev/null"),
              0)
        << "wrestool (icoutils) and Pillow (python3-pil) must be installed: scripts/deps.sh test";
    char pattern[] = "/tmp/glyphgrab-ne-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;
    const raster::ArgbImage at16 = Pattern(16, 16, Blue, Red), at32 = Pattern(32, 32, Red, Blue, true),
                            other = Pattern(32, 32, Green, White);
    const Bytes file = Win16Program(
        {{u"APPICON", 0, {BitmapOf(at16, 4), BitmapOf(at32, 32)}}, {u"", 2, {BitmapOf(other, 8)}}}, nullptr,
        {9, true, 0});
    const std::filesystem::path exe = dir / "sample.exe", ico = dir / "group.ico";
    std::ofstream(exe, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));

    const std::string list = Output("wrestool -l -t 14 " + exe.string());
    const auto named = list.find("--name='APPICON'"), numbered = list.find("--name=2 ");
    EXPECT_NE(named, std::string::npos) << list;
    EXPECT_NE(numbered, std::string::npos) << list;
    EXPECT_LT(named, numbered) << list;

    ASSERT_EQ(
        std::system(("wrestool -x -t 14 -n APPICON -o " + ico.string() + " " + exe.string() + " 2>/dev/null")
                        .c_str()),
        0);
    const std::string pixels =
        Output("/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
               "im = im.ico.getimage((32, 32)).convert('RGBA'); "
               "print(' '.join('%02x%02x%02x%02x' % (a, r, g, b) for r, g, b, a in "
               "im.getdata()))\" " +
               ico.string());
    const auto got = Read(file, 32);
    ASSERT_TRUE(got) << Describe(got.error());
    ExpectSamePixels(got->bitmap, at32);
    std::istringstream words(pixels);
    std::string word;
    std::size_t i = 0;
    for (; words >> word && i < at32.pixels.size(); ++i) {
        const auto theirs = static_cast<std::uint32_t>(std::stoul(word, nullptr, 16));
        const std::uint32_t ours = got->bitmap.pixels[i];
        if ((ours >> 24) == 0)
            ASSERT_EQ(theirs >> 24, 0u) << "pixel " << i; // a transparent pixel's colour is anyone's
        else
            ASSERT_EQ(theirs, ours) << "pixel " << i;
    }
    EXPECT_EQ(i, at32.pixels.size()) << pixels.substr(0, 200);
    std::filesystem::remove_all(dir);
}
