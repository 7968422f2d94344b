// SPDX-License-Identifier: MIT
// The icon directory, entry, program and desktop entry readers on bytes the tests write: every
// entry form against the picture it was written from, the choice of entry, and hostile files.
#include "formats/DesktopEntry.h"
#include "formats/IconDirectory.h"
#include "formats/OwnIconReaders.h"
#include "formats/PeResources.h"
#include "formats/WindowsLanguage.h"
#include "testing/HostileIconFiles.h"
#include "testing/PixelAsserts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

using namespace formats;
using namespace icon_fixtures;

namespace {

constexpr std::uint32_t Red = 0xFFCC2020, Blue = 0xFF2040E0;

ErrorOr<IconPicture> ReadIco(const Bytes& file) {
    MemoryBytes source(file);
    return ReadIconFile(source, 32);
}

ErrorOr<IconPicture> ReadProgram(const Bytes& file, std::uint64_t budget = ByteSource::DefaultBudget) {
    MemoryBytes source(file, budget);
    return ReadProgramIcon(source, 32);
}

using glyphgrab::test::ExpectSamePixels;

struct FormCase {
    const char* name;
    int bits;
    bool blendedAlpha;
};

// What a 16-bit entry shows of a colour: five bits a channel, widened again by repeating the top
// bits, so level 31 is 255 and level 24 is 198.
std::uint32_t Through16Bits(std::uint32_t argb) {
    std::uint32_t out = argb & 0xFF000000u;
    for (const unsigned shift : {0u, 8u, 16u}) {
        const std::uint32_t level = (argb >> (shift + 3)) & 31u;
        out |= ((level << 3) | (level >> 2)) << shift;
    }
    return out;
}

class EntryForms : public ::testing::TestWithParam<FormCase> {};

} // namespace

// Each form, straight and inside a program's icon group: the pixels it was written from, the
// masked ones transparent.
TEST_P(EntryForms, DecodeToTheirPicture) {
    const FormCase& c = GetParam();
    raster::ArgbImage want = Pattern(32, 32, Red, Blue, c.blendedAlpha);
    const Bytes entry = BitmapEntry(want, c.bits);
    if (c.bits == 16)
        for (std::uint32_t& p : want.pixels)
            p = Through16Bits(p);

    const auto direct = DecodeIconEntry(entry);
    ASSERT_TRUE(direct) << Describe(direct.error());
    ASSERT_FALSE(direct->IsPng());
    ExpectSamePixels(direct->bitmap, want);

    const auto fromProgram = ReadProgram(Program({{u"", 1, {BitmapOf(want, c.bits)}}}));
    ASSERT_TRUE(fromProgram) << Describe(fromProgram.error());
    ExpectSamePixels(fromProgram->bitmap, want);
}

INSTANTIATE_TEST_SUITE_P(IconReaders, EntryForms,
                         ::testing::Values(FormCase{"1bit", 1, false}, FormCase{"4bit", 4, false},
                                           FormCase{"8bit", 8, false}, FormCase{"16bit", 16, false},
                                           FormCase{"24bit", 24, false}, FormCase{"32bitAlpha", 32, true}),
                         [](const auto& row) { return std::string(row.param.name); });

// Every 5-bit level of every channel, against the widening the raster layer gives a 16-bit capture:
// the two must agree, or a 16-bit icon and a saved preview show different greys.
TEST(IconReaders, SixteenBitChannelsWidenByBitReplication) {
    raster::ArgbImage levels;
    levels.width = 32;
    levels.height = 3;
    for (int channel = 0; channel < 3; ++channel)
        for (std::uint32_t level = 0; level < 32; ++level)
            levels.pixels.push_back(0xFF000000u | ((level << 3) << (8 * channel)));
    const auto got = DecodeIconEntry(BitmapEntry(levels, 16));
    ASSERT_TRUE(got) << Describe(got.error());
    for (int channel = 0; channel < 3; ++channel)
        for (std::uint32_t level = 0; level < 32; ++level) {
            const std::uint32_t widened = (level << 3) | (level >> 2);
            EXPECT_EQ(got->bitmap.at(static_cast<int>(level), channel),
                      0xFF000000u | (widened << (8 * channel)))
                << "channel " << channel << " level " << level;
        }
    EXPECT_EQ(got->bitmap.at(24, 0), 0xFF0000C6u); // 197 grey's level gives 198, as in a capture
}

TEST(IconReaders, ThirtyTwoBitsWithoutAlphaTakeTheMask) {
    raster::ArgbImage want = Pattern(32, 32, Red, Blue);
    Bytes entry = BitmapEntry(want, 32);
    // Old 32-bit entries leave the alpha bytes 0 and rely on the mask alone.
    for (std::size_t i = 40 + 3; i < 40 + 32 * 32 * 4; i += 4)
        entry[i] = 0;
    const auto got = DecodeIconEntry(entry);
    ASSERT_TRUE(got);
    ExpectSamePixels(got->bitmap, want);
}

TEST(IconReaders, PngEntriesAreHandedOutWithTheirSize) {
    Bytes png = PngHead(48, 40);
    const auto got = DecodeIconEntry(png);
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->IsPng());
    EXPECT_EQ(got->png, png);
    EXPECT_EQ(got->width, 48);
    EXPECT_EQ(got->height, 40);
    EXPECT_EQ(DecodeIconEntry(PngHead(5000, 16)).error(), ReadError::TooLarge);
    EXPECT_EQ(DecodeIconEntry(PngHead(0, 16)).error(), ReadError::Malformed);
    png.resize(20);
    EXPECT_EQ(DecodeIconEntry(png).error(), ReadError::Truncated);
}

TEST(IconReaders, ChoosesTheEntryNearestThirtyTwo) {
    auto entries = [](std::vector<std::pair<int, int>> sizeAndBits) {
        std::vector<IconDirEntry> list;
        for (auto [size, bits] : sizeAndBits)
            list.push_back({size, size, 0, bits, 0, 0});
        return list;
    };
    EXPECT_EQ(ChooseIconEntry(entries({{16, 32}, {32, 32}, {48, 32}}), 32), 1u);
    EXPECT_EQ(ChooseIconEntry(entries({{256, 32}, {16, 32}, {48, 32}}), 32), 2u); // larger, scaled down
    EXPECT_EQ(ChooseIconEntry(entries({{16, 32}, {24, 32}}), 32), 1u);
    EXPECT_EQ(ChooseIconEntry(entries({{32, 4}, {32, 32}, {32, 8}}), 32), 1u); // most colours
    EXPECT_EQ(ChooseIconEntry(entries({{32, 8}, {32, 8}}), 32), 0u);
}

TEST(IconReaders, IconFileReadsOnlyItsChosenEntry) {
    const raster::ArgbImage at16 = Pattern(16, 16, Blue, Blue), at32 = Pattern(32, 32, Red, Blue, true),
                            at48 = Pattern(48, 48, Red, Red);
    const Bytes file = IconFile({BitmapOf(at16, 8), BitmapOf(at32, 32), BitmapOf(at48, 24)});
    const auto got = ReadIco(file);
    ASSERT_TRUE(got) << Describe(got.error());
    ExpectSamePixels(got->bitmap, at32);

    // The other entries broken beyond reading: untouched, so no harm.
    Bytes broken = file;
    Put32(broken, 6 + 12, 0xFFFFFF00u);
    Put32(broken, 6 + 32 + 8, 0xFFFFFFFFu);
    EXPECT_TRUE(ReadIco(broken));

    // A cursor keeps its hotspot where an icon keeps planes and depth.
    Bytes cursor = IconFile({BitmapOf(at32, 32)}, 2);
    Put16(cursor, 6 + 4, 7);
    Put16(cursor, 6 + 6, 9);
    const auto cur = ReadIco(cursor);
    ASSERT_TRUE(cur);
    ExpectSamePixels(cur->bitmap, at32);
}

TEST(IconReaders, ProgramShowsItsFirstGroupInResourceOrder) {
    const raster::ArgbImage first = Pattern(32, 32, Red, Blue), second = Pattern(32, 32, Blue, Red);
    // Named groups sort before numbered ones: the name comes first whatever its id.
    const auto named =
        ReadProgram(Program({{u"MAINICON", 0, {BitmapOf(first, 32)}}, {u"", 1, {BitmapOf(second, 32)}}}));
    ASSERT_TRUE(named) << Describe(named.error());
    ExpectSamePixels(named->bitmap, first);

    const raster::ArgbImage at16 = Pattern(16, 16, Blue, Blue), at48 = Pattern(48, 48, Red, Red);
    const auto sizes =
        ReadProgram(Program({{u"", 5, {BitmapOf(at16, 32), BitmapOf(first, 8), BitmapOf(at48, 32)}},
                             {u"", 9, {BitmapOf(second, 32)}}}));
    ASSERT_TRUE(sizes);
    ExpectSamePixels(sizes->bitmap, first);

    const auto onlyLarger = ReadProgram(Program({{u"", 1, {BitmapOf(at16, 32), BitmapOf(at48, 24)}}}));
    ASSERT_TRUE(onlyLarger);
    ExpectSamePixels(onlyLarger->bitmap, at48);

    const auto png = ReadProgram(Program({{u"", 1, {{32, 32, 32, PngHead(32, 32)}}}}));
    ASSERT_TRUE(png);
    EXPECT_TRUE(png->IsPng());
}

TEST(IconReaders, ProgramCostsTheSameWhateverItsSize) {
    const raster::ArgbImage want = Pattern(32, 32, Red, Blue);
    const Bytes big = Program({{u"", 1, {BitmapOf(want, 32)}}}, nullptr, 64u << 20);
    // Headers, three directories on each of two walks, the group and the image: well under 64 KiB.
    const auto got = ReadProgram(big, 64u << 10);
    ASSERT_TRUE(got) << Describe(got.error());
    ExpectSamePixels(got->bitmap, want);
}

namespace {

class HostileProgram : public ::testing::TestWithParam<HostileCase> {};
class HostileIcon : public ::testing::TestWithParam<HostileCase> {};

} // namespace

// Each patch gives its own reason, so a loop refused as "too large" or a cut refused as "not this
// kind" shows; the bound is far above what a read takes, there to catch a walk that never ends.
template <typename Read> void ExpectRefusedQuickly(const HostileCase& c, Read read) {
    const Bytes file = c.make();
    const auto start = std::chrono::steady_clock::now();
    const auto got = read(file);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.expected) << Describe(got.error()) << ", not " << Describe(c.expected);
    EXPECT_LT(took, std::chrono::seconds(1));
}

TEST_P(HostileProgram, GivesItsReasonQuickly) {
    ExpectRefusedQuickly(GetParam(), [](const Bytes& file) { return ReadProgram(file); });
}

TEST_P(HostileIcon, GivesItsReasonQuickly) {
    ExpectRefusedQuickly(GetParam(), [](const Bytes& file) { return ReadIco(file); });
}

INSTANTIATE_TEST_SUITE_P(IconReaders, HostileProgram, ::testing::ValuesIn(HostilePrograms),
                         [](const auto& row) { return std::string(row.param.name); });
INSTANTIATE_TEST_SUITE_P(IconReaders, HostileIcon, ::testing::ValuesIn(HostileIcons),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(IconReaders, TheUnpatchedFixturesRead) {
    // So that every hostile case above fails for its patch, not for a broken fixture.
    EXPECT_TRUE(ReadProgram(GoodProgram(nullptr)));
    EXPECT_TRUE(ReadIco(GoodIco()));
}

namespace {

ErrorOr<std::string> EntryIcon(const std::string& text) {
    return DesktopEntryIcon(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

} // namespace

TEST(DesktopEntryReader, ReadsTheIconKeyByTheRules) {
    EXPECT_EQ(*EntryIcon("[Desktop Entry]\nType=Application\nName=A\nIcon=accessories-calculator\n"),
              "accessories-calculator");
    EXPECT_EQ(*EntryIcon("# comment\n[Desktop Entry]\nIcon = /opt/my\\sapp/icon.png\n"),
              "/opt/my app/icon.png");
    EXPECT_EQ(*EntryIcon("[Desktop Entry]\nIcon=a\\\\b\n"), "a\\b");
    // Only the [Desktop Entry] group counts; an action's icon is not the launcher's.
    EXPECT_EQ(*EntryIcon("[Desktop Action new]\nIcon=wrong\n[Desktop Entry]\nIcon=right\n"), "right");
    EXPECT_EQ(EntryIcon("[Desktop Action new]\nIcon=wrong\n[Desktop Entry]\nName=x\n").error(),
              ReadError::NoIcon);
    EXPECT_EQ(EntryIcon("[Desktop Entry]\nIcon=\n").error(), ReadError::NoIcon);
    EXPECT_EQ(EntryIcon("no group at all\n").error(), ReadError::Malformed);
    EXPECT_EQ(EntryIcon(std::string(MaxDesktopEntryBytes + 1, '#')).error(), ReadError::TooLarge);
}

TEST(DesktopEntryReader, NamesLongerThanTheSystemAllowsAreRefusedUnlooked) {
    const std::string longest(MaxIconNameBytes, 'a');
    EXPECT_EQ(*EntryIcon("[Desktop Entry]\nIcon=" + longest + "\n"), longest);
    // A name of many parts costs the theme's lookup a try per part: past a file name it is not asked.
    std::string parts = "a";
    while (parts.size() <= MaxIconNameBytes)
        parts += "-a";
    EXPECT_EQ(EntryIcon("[Desktop Entry]\nIcon=" + parts + "\n").error(), ReadError::TooLarge);
    const std::string path = "/" + std::string(MaxIconPathBytes, 'p');
    EXPECT_EQ(EntryIcon("[Desktop Entry]\nIcon=" + path + "\n").error(), ReadError::TooLarge);
    EXPECT_EQ(*EntryIcon("[Desktop Entry]\nIcon=" + path.substr(0, MaxIconPathBytes) + "\n"),
              path.substr(0, MaxIconPathBytes));
}

TEST(OwnIconReaders, RecogniseEachKindByContent) {
    auto kindOf = [](const std::vector<std::uint8_t>& head) -> std::optional<OwnIconKind> {
        for (const OwnIconReader& reader : OwnIconReaders())
            if (reader.recognises(head))
                return reader.kind;
        return std::nullopt;
    };
    auto text = [](std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    EXPECT_EQ(kindOf(text("[Desktop Entry]\nIcon=x\n")), OwnIconKind::Launcher);
    EXPECT_EQ(kindOf(text("\xEF\xBB\xBF# made by hand\n\n  \n[Desktop Entry]\r\nIcon=x\n")),
              OwnIconKind::Launcher);
    EXPECT_EQ(kindOf(text("[Desktop Action new]\n[Desktop Entry]\n")), std::nullopt);
    EXPECT_EQ(kindOf(text("Icon=x\n[Desktop Entry]\n")), std::nullopt);
    EXPECT_EQ(kindOf(GoodIco()), OwnIconKind::IconFile);
    EXPECT_EQ(kindOf(Program({{u"", 1, {BitmapOf(Pattern(32, 32, 0xFF0000FF, 0xFF00FF00), 8)}}})),
              OwnIconKind::Program);
    // Six bytes that start an empty directory are common enough in other files: by content an icon
    // file must have an entry, and its directory must read where the head holds it.
    EXPECT_EQ(kindOf({0, 0, 1, 0, 0, 0, 'a', 'b'}), std::nullopt);
    Bytes cut = GoodIco();
    cut.resize(6 + 8);
    EXPECT_EQ(kindOf(cut), OwnIconKind::IconFile); // the rest is past the head: left to the reader
}

TEST(ProgramReader, TakesTheGroupInTheUsersLanguageElseNeutralElseFirst) {
    const std::uint32_t red = 0xFFCC2020, green = 0xFF10A040, blue = 0xFF2040E0;
    auto group = [](std::uint16_t language, std::uint32_t colour) {
        Group g{u"", 1, {BitmapOf(Pattern(32, 32, colour, colour), 24)}};
        g.language = language;
        return g;
    };
    const Bytes all = Program({group(0x409, red), group(0x407, green), group(0x000, blue)});
    const Bytes noNeutral = Program({group(0x409, red), group(0x407, green)});
    const struct {
        const Bytes* program;
        std::optional<std::uint16_t> language;
        std::uint32_t colour;
    } cases[] = {
        {&all, 0x0407, green},       // the user's language
        {&all, 0x0C07, green},       // another form of it (de_AT)
        {&all, 0x0409, red},         //
        {&all, 0x040C, blue},        // not there: the neutral one
        {&all, std::nullopt, blue},  // no language of the user's: the neutral one
        {&noNeutral, 0x040C, red},   // neither: the first
        {&noNeutral, 0x0807, green}, // de_CH
    };
    for (const auto& c : cases) {
        MemoryBytes file(*c.program);
        const ErrorOr<IconPicture> picture = ReadProgramIcon(file, 32, c.language);
        ASSERT_TRUE(picture) << std::hex << c.language.value_or(0);
        EXPECT_EQ(picture->bitmap.at(5, 5) & 0xFFFFFF, c.colour & 0xFFFFFF)
            << std::hex << c.language.value_or(0);
    }
}

TEST(ProgramReader, LocaleNamesGiveWindowsLanguages) {
    EXPECT_EQ(LanguageIdOf("de_AT.UTF-8"), 0x0C07);
    EXPECT_EQ(LanguageIdOf("de_DE.UTF-8"), 0x0407);
    EXPECT_EQ(LanguageIdOf("pt_BR.UTF-8"), 0x0416);
    EXPECT_EQ(LanguageIdOf("pt_PT"), 0x0816);
    EXPECT_EQ(LanguageIdOf("en_US.ISO-8859-15@euro"), 0x0409);
    EXPECT_EQ(LanguageIdOf("zh_TW.UTF-8"), 0x0404);
    EXPECT_EQ(LanguageIdOf("fr"), 0x040C);
    EXPECT_EQ(LanguageIdOf("C"), std::nullopt);
    EXPECT_EQ(LanguageIdOf("POSIX"), std::nullopt);
    EXPECT_EQ(LanguageIdOf(""), std::nullopt);
    EXPECT_EQ(LanguageIdOf("xx_YY"), std::nullopt);
}
