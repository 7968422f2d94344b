// SPDX-License-Identifier: MIT
// The readers' listings of what a file holds, on files the tests write: every group of a program in
// resource order with its languages, each entry as its image's own header says (the directory's
// word where the image does not read), only the first bytes of each image read, and hostile tables
// that only a listing walks (the groups after the first) refused with their reasons.
#include "formats/AnimatedCursor.h"
#include "formats/IconDirectory.h"
#include "formats/MacIcon.h"
#include "formats/NeResources.h"
#include "formats/OwnIconReaders.h"
#include "formats/PeResources.h"
#include "testing/AnimatedCursorFixtures.h"
#include "testing/HostileIconFiles.h"
#include "testing/MacIconFixtures.h"
#include "testing/Win16Fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

using namespace formats;
using namespace icon_fixtures;

namespace {

constexpr std::uint32_t Red = 0xFFCC2020, Blue = 0xFF2040E0;

Entry Bitmap(int side, int bits) {
    return BitmapOf(Pattern(side, side, Red, Blue), bits);
}

// "32x32 8 bitmap 3": what the command line prints of an entry, in one word per field.
std::vector<std::string> Entries(const IconGroupInfo& group) {
    static const char* const codings[] = {"bitmap", "png", "jpeg2000", "-"};
    std::vector<std::string> out;
    for (const IconEntryInfo& e : group.entries)
        out.push_back(std::to_string(e.width) + "x" + std::to_string(e.height) + " " +
                      std::to_string(e.bits) + " " + codings[static_cast<int>(e.coding)] +
                      (e.name.empty() ? "" : " " + e.name));
    return out;
}

template <typename List>
ErrorOr<IconListing> ListOf(List list, const Bytes& file, std::uint64_t budget = ByteSource::DefaultBudget) {
    MemoryBytes source(file, budget);
    return list(source);
}

ErrorOr<IconListing> ListProgram(const Bytes& file, std::optional<std::uint16_t> language = std::nullopt) {
    MemoryBytes source(file);
    return ListProgramIcons(source, language);
}

Group InLanguage(Group g, std::uint16_t language) {
    g.language = language;
    return g;
}

} // namespace

TEST(ProgramListing, EveryGroupInResourceOrderWithItsLanguages) {
    // RT_ICON ids run from 1 over the groups in this order, each group's entries in turn.
    const Bytes file = Program({
        {u"MAINICON", 0, {Bitmap(32, 32), Bitmap(16, 4)}},
        {u"", 7, {{48, 48, 32, PngHead(48, 48)}}},
        InLanguage({u"", 300, {Bitmap(32, 8)}}, 0x409),
        InLanguage({u"", 300, {Bitmap(16, 8), Bitmap(24, 24)}}, 0x407),
        InLanguage({u"", 300, {Bitmap(48, 24)}}, 0x000),
    });
    const auto listing = ListProgram(file);
    ASSERT_TRUE(listing) << Describe(listing.error());
    EXPECT_FALSE(listing->reference);
    ASSERT_EQ(listing->groups.size(), 3u);
    const IconGroupInfo &named = listing->groups[0], &seven = listing->groups[1], &many = listing->groups[2];
    EXPECT_EQ(named.id, std::nullopt);
    EXPECT_EQ(named.name, "MAINICON");
    EXPECT_EQ(named.languages, std::vector<std::uint16_t>{0x409});
    EXPECT_EQ(Entries(named), (std::vector<std::string>{"32x32 32 bitmap 1", "16x16 4 bitmap 2"}));
    EXPECT_EQ(seven.id, 7u);
    EXPECT_TRUE(seven.name.empty());
    EXPECT_EQ(Entries(seven), std::vector<std::string>{"48x48 32 png 3"});
    EXPECT_EQ(many.id, 300u);
    EXPECT_EQ(many.languages, (std::vector<std::uint16_t>{0x409, 0x407, 0x000}));

    // The entries are those of the language Browse reads the group in.
    const struct {
        std::optional<std::uint16_t> language;
        std::vector<std::string> entries;
    } cases[] = {
        {std::nullopt, {"48x48 24 bitmap 7"}},               // no language: the neutral one
        {0x0407, {"16x16 8 bitmap 5", "24x24 24 bitmap 6"}}, // the user's
        {0x0C07, {"16x16 8 bitmap 5", "24x24 24 bitmap 6"}}, // another form of it
        {0x0409, {"32x32 8 bitmap 4"}},                      //
        {0x040C, {"48x48 24 bitmap 7"}},                     // not there: the neutral one
    };
    for (const auto& c : cases) {
        const auto got = ListProgram(file, c.language);
        ASSERT_TRUE(got);
        EXPECT_EQ(Entries(got->groups[2]), c.entries) << std::hex << c.language.value_or(0);
    }
}

TEST(ProgramListing, UnicodeNamesComeOutAsUtf8) {
    const auto listing = ListProgram(Program({{u"Zürich\u6F22", 0, {Bitmap(32, 8)}}}));
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->groups[0].name, "Z\xC3\xBCrich\xE6\xBC\xA2");
}

// The image's own header says what the entry is; the directory only where the image cannot be read.
TEST(IconFileListing, EntriesAsTheirImagesSayElseAsTheDirectorySays) {
    const auto lying = [](Entry e, int width, int bits) {
        e.width = width;
        e.height = width;
        e.bits = bits;
        return e;
    };
    Bytes png = PngHead(64, 48);
    png[25] = 2; // RGB
    png[24] = 16;
    const Bytes file = IconFile({
        lying(Bitmap(32, 32), 16, 4), // the directory lies: the image wins
        {0, 0, 0, png},               // 256 x 256 claimed, a 64 x 48 16-bit RGB PNG
        Bitmap(24, 1),
        Bitmap(16, 8), // cut below
    });
    Bytes cut = file;
    cut.resize(cut.size() - Bitmap(16, 8).data.size() + 20);
    const auto listing = ListOf(ListIconFile, cut);
    ASSERT_TRUE(listing) << Describe(listing.error());
    ASSERT_EQ(listing->groups.size(), 1u);
    EXPECT_EQ(Entries(listing->groups[0]),
              (std::vector<std::string>{"32x32 32 bitmap", "64x48 48 png", "24x24 1 bitmap", "16x16 8 -"}));

    // An offset past the end, a bitmap header a bitmap cannot have: the directory's values.
    Bytes patched = file;
    Put32(patched, 6 + 12, 0xFFFFFF00u);
    Put32(patched, Get32(patched, 6 + 32 + 12) + 4, 0x7FFFFFFF);
    const auto broken = ListOf(ListIconFile, patched);
    ASSERT_TRUE(broken);
    EXPECT_EQ(Entries(broken->groups[0]),
              (std::vector<std::string>{"16x16 4 -", "64x48 48 png", "24x24 1 -", "16x16 8 bitmap"}));

    // A cursor keeps its hotspot where an icon keeps its depth: only the image says the depth.
    Bytes cursor = IconFile({Bitmap(32, 4)}, 2);
    Put16(cursor, 6 + 6, 9);
    const auto cur = ListOf(ListIconFile, cursor);
    ASSERT_TRUE(cur);
    EXPECT_EQ(Entries(cur->groups[0]), std::vector<std::string>{"32x32 4 bitmap"});
}

// Each image costs its first bytes whatever its size, in a program as in an icon file.
TEST(IconFileListing, ReadsOnlyEachImagesFirstBytes) {
    const std::vector<Entry> large{Bitmap(256, 32), Bitmap(256, 24), Bitmap(128, 32)}; // 0.5 MB in all
    const Bytes ico = IconFile(large);
    const auto listing = ListOf(ListIconFile, ico, 4096);
    ASSERT_TRUE(listing) << Describe(listing.error());
    EXPECT_EQ(Entries(listing->groups[0]),
              (std::vector<std::string>{"256x256 32 bitmap", "256x256 24 bitmap", "128x128 32 bitmap"}));
    const auto program =
        ListOf([](ByteSource& f) { return ListProgramIcons(f); }, Program({{u"", 1, large}}), 8192);
    ASSERT_TRUE(program) << Describe(program.error());
    EXPECT_EQ(
        Entries(program->groups[0]),
        (std::vector<std::string>{"256x256 32 bitmap 1", "256x256 24 bitmap 2", "128x128 32 bitmap 3"}));
}

TEST(Win16Listing, EveryGroupInTableOrder) {
    Win16Layout l;
    Bytes file = Win16Program({{u"APPICON", 0, {Bitmap(16, 4), Bitmap(32, 32)}}, {u"", 2, {Bitmap(32, 8)}}},
                              &l, {9, true, 0});
    const auto listing = ListOf(ListWin16ProgramIcons, file);
    ASSERT_TRUE(listing) << Describe(listing.error());
    ASSERT_EQ(listing->groups.size(), 2u);
    EXPECT_EQ(listing->groups[0].name, "APPICON");
    EXPECT_EQ(listing->groups[0].id, std::nullopt);
    EXPECT_EQ(listing->groups[1].id, 2u);
    EXPECT_TRUE(listing->groups[0].languages.empty());
    EXPECT_EQ(Entries(listing->groups[0]),
              (std::vector<std::string>{"16x16 4 bitmap 1", "32x32 32 bitmap 2"}));
    EXPECT_EQ(Entries(listing->groups[1]), std::vector<std::string>{"32x32 8 bitmap 3"});

    // An entry naming an icon the table lacks: listed as its group's directory says.
    Put16(file, l.firstGroupDataAt + 6 + 12, 77);
    const auto missing = ListOf(ListWin16ProgramIcons, file);
    ASSERT_TRUE(missing);
    EXPECT_EQ(Entries(missing->groups[0]), (std::vector<std::string>{"16x16 4 - 77", "32x32 32 bitmap 2"}));
}

TEST(AnimatedCursorListing, TheEntriesOfTheFrameShownFirst) {
    const Bytes first = IconFile({Bitmap(16, 8), Bitmap(32, 32)}), second = IconFile({Bitmap(48, 24)}, 2);
    const auto inOrder = ListOf(ListAnimatedCursor, ani_fixtures::AnimatedCursor({first, second}));
    ASSERT_TRUE(inOrder) << Describe(inOrder.error());
    ASSERT_EQ(inOrder->groups.size(), 1u);
    EXPECT_EQ(Entries(inOrder->groups[0]), (std::vector<std::string>{"16x16 8 bitmap", "32x32 32 bitmap"}));
    const auto sequenced =
        ListOf(ListAnimatedCursor, ani_fixtures::AnimatedCursor({first, second}, {1, 0, 1}));
    ASSERT_TRUE(sequenced);
    EXPECT_EQ(Entries(sequenced->groups[0]), std::vector<std::string>{"48x48 24 bitmap"});
    EXPECT_EQ(ListOf(ListAnimatedCursor, ani_fixtures::AnimatedCursor({first}, {3})).error(),
              ReadError::Malformed);
}

TEST(MacIconListing, EveryEntryByItsTypeInFileOrder) {
    const raster::ArgbImage at32 = Pattern(32, 32, Red, Blue);
    Bytes png = PngHead(256, 256);
    png[25] = 3; // palette
    const Bytes file = mac_icon_fixtures::Family({
        {"TOC ", Bytes(8, 0)},
        {"il32", mac_icon_fixtures::RgbData(at32)},
        {"l8mk", mac_icon_fixtures::MaskData(at32)},
        {"ic08", png},
        {"ic09", {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}},
        {"ICN#", mac_icon_fixtures::OneBitData(at32)},
        {"ic04", mac_icon_fixtures::ArgbData(Pattern(16, 16, Red, Blue))},
        {"ic10", {'?', '?', '?', '?'}},
        {"il32", mac_icon_fixtures::RgbData(at32)}, // a second of one type: the first counts
    });
    const auto listing = ListOf(ListMacIcon, file);
    ASSERT_TRUE(listing) << Describe(listing.error());
    ASSERT_EQ(listing->groups.size(), 1u);
    EXPECT_EQ(Entries(listing->groups[0]),
              (std::vector<std::string>{"32x32 24 bitmap il32", "32x32 8 bitmap l8mk", "256x256 8 png ic08",
                                        "512x512 0 jpeg2000 ic09", "32x32 1 bitmap ICN#",
                                        "16x16 32 bitmap ic04", "1024x1024 0 - ic10"}));
}

TEST(LauncherListing, NamesItsIconAndHoldsNone) {
    const std::string text = "[Desktop Entry]\nType=Application\nIcon=accessories-calculator\n";
    const auto listing =
        ListOf(OwnIconReaderFor(OwnIconKind::Launcher).list, Bytes(text.begin(), text.end()));
    ASSERT_TRUE(listing);
    EXPECT_TRUE(listing->groups.empty());
    EXPECT_EQ(listing->reference, "accessories-calculator");
}

namespace {

// Two groups whose first reads: each patch breaks what only a listing walks.
Bytes TwoGroups(ProgramLayout* l) {
    return Program({{u"APP", 0, {Bitmap(32, 8)}}, {u"", 2, {Bitmap(32, 32)}}}, l);
}

template <typename Patch> Bytes LaterGroupPatched(Patch patch) {
    ProgramLayout l;
    Bytes b = TwoGroups(&l);
    patch(b, l);
    return b;
}

// The second group's entry in the RT_GROUP_ICON directory.
std::size_t SecondGroupAt(const ProgramLayout& l) {
    return l.groupTypeDirectoryAt + 16 + 8;
}

const HostileCase HostileProgramListings[] = {
    {"LaterGroupLoopsToRoot",
     [] {
         return LaterGroupPatched(
             [](Bytes& b, const ProgramLayout& l) { Put32(b, SecondGroupAt(l) + 4, 0x80000000u); });
     },
     ReadError::Loop},
    {"LaterGroupLoopsToItsType",
     [] {
         return LaterGroupPatched([](Bytes& b, const ProgramLayout& l) {
             Put32(b, SecondGroupAt(l) + 4,
                   0x80000000u | static_cast<std::uint32_t>(l.groupTypeDirectoryAt - l.rsrcAt));
         });
     },
     ReadError::Loop},
    {"LaterGroupDataWhereItsLanguagesBelong",
     [] {
         return LaterGroupPatched([](Bytes& b, const ProgramLayout& l) {
             Put32(b, SecondGroupAt(l) + 4, Get32(b, SecondGroupAt(l) + 4) & 0x7FFFFFFFu);
         });
     },
     ReadError::Malformed},
    {"LaterGroupPastTheTree",
     [] {
         return LaterGroupPatched(
             [](Bytes& b, const ProgramLayout& l) { Put32(b, SecondGroupAt(l) + 4, 0xFFFFFFF0u); });
     },
     ReadError::Truncated},
    {"LaterGroupLanguagesCount0xFFFF",
     [] {
         return LaterGroupPatched([](Bytes& b, const ProgramLayout& l) {
             const std::size_t at = l.rsrcAt + (Get32(b, SecondGroupAt(l) + 4) & 0x7FFFFFFFu);
             Put16(b, at + 12, 0xFFFF);
             Put16(b, at + 14, 0xFFFF);
         });
     },
     ReadError::TooLarge},
    {"LaterGroupDataClaims4GB",
     [] {
         return LaterGroupPatched([](Bytes& b, const ProgramLayout& l) {
             Put32(b, l.firstGroupDataEntryAt + 16 + 4, 0xFFFFFFFFu);
         });
     },
     ReadError::TooLarge},
    {"LaterGroupCount0xFFFF",
     [] {
         return LaterGroupPatched([](Bytes& b, const ProgramLayout& l) {
             Put16(b, l.rsrcAt + Get32(b, l.firstGroupDataEntryAt + 16) - 0x1000 + 4, 0xFFFF);
         });
     },
     ReadError::Truncated},
    {"GroupNamePastTheTree",
     [] {
         return LaterGroupPatched(
             [](Bytes& b, const ProgramLayout& l) { Put32(b, l.groupTypeDirectoryAt + 16, 0xFFFFFFF0u); });
     },
     ReadError::Truncated},
    {"GroupNameLength0xFFFF",
     [] {
         return LaterGroupPatched([](Bytes& b, const ProgramLayout& l) {
             Put16(b, l.rsrcAt + (Get32(b, l.groupTypeDirectoryAt + 16) & 0x7FFFFFFFu), 0xFFFF);
         });
     },
     ReadError::Truncated},
};

template <typename Patch> Bytes LaterWin16GroupPatched(Patch patch) {
    Win16Layout l;
    Bytes b = Win16Program({{u"", 1, {Bitmap(32, 8)}}, {u"", 2, {Bitmap(32, 32)}}}, &l, {9, false, 0});
    patch(b, l);
    return b;
}

const HostileCase HostileWin16Listings[] = {
    {"LaterGroupLengthPastTheCap",
     [] {
         return LaterWin16GroupPatched(
             [](Bytes& b, const Win16Layout& l) { Put16(b, NameInfoAt(l.groupTypeAt, 1) + 2, 0xFFFF); });
     },
     ReadError::TooLarge},
    {"LaterGroupOffsetPastTheEnd",
     [] {
         return LaterWin16GroupPatched(
             [](Bytes& b, const Win16Layout& l) { Put16(b, NameInfoAt(l.groupTypeAt, 1), 0xFFFF); });
     },
     ReadError::Truncated},
    {"LaterGroupCount0xFFFF",
     [] {
         return LaterWin16GroupPatched([](Bytes& b, const Win16Layout& l) {
             const std::size_t at = NameInfoAt(l.groupTypeAt, 1);
             Put16(b, (std::size_t{b[at]} | std::size_t{b[at + 1]} << 8) * 512 + 4, 0xFFFF);
         });
     },
     ReadError::Truncated},
};

class HostileProgramListing : public ::testing::TestWithParam<HostileCase> {};
class HostileWin16Listing : public ::testing::TestWithParam<HostileCase> {};

// The read path, which walks to the first group only, still reads: the patch is in what the
// listing alone walks, and the listing gives the patch's own reason, quickly.
template <typename Read, typename List>
void ExpectListingRefused(const HostileCase& c, Read read, List list) {
    const Bytes file = c.make();
    MemoryBytes forRead(file), forList(file);
    const auto picture = read(forRead);
    ASSERT_TRUE(picture) << Describe(picture.error());
    const auto start = std::chrono::steady_clock::now();
    const auto listing = list(forList);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(listing);
    EXPECT_EQ(listing.error(), c.expected) << Describe(listing.error()) << ", not " << Describe(c.expected);
    EXPECT_LT(took, std::chrono::seconds(1));
}

} // namespace

TEST_P(HostileProgramListing, GivesItsReasonQuickly) {
    ExpectListingRefused(
        GetParam(), [](ByteSource& f) { return ReadProgramIcon(f, 32); },
        [](ByteSource& f) { return ListProgramIcons(f); });
}

TEST_P(HostileWin16Listing, GivesItsReasonQuickly) {
    ExpectListingRefused(
        GetParam(), [](ByteSource& f) { return ReadWin16ProgramIcon(f, 32); },
        [](ByteSource& f) { return ListWin16ProgramIcons(f); });
}

INSTANTIATE_TEST_SUITE_P(Listing, HostileProgramListing, ::testing::ValuesIn(HostileProgramListings),
                         [](const auto& row) { return std::string(row.param.name); });
INSTANTIATE_TEST_SUITE_P(Listing, HostileWin16Listing, ::testing::ValuesIn(HostileWin16Listings),
                         [](const auto& row) { return std::string(row.param.name); });

// The hostile files of the read path's tables: a listing of any of them ends quickly, with a
// reason or with entries a real image could have.
TEST(Listing, HostileReadPathFilesEndQuicklyAndSane) {
    auto check = [](const HostileCase& c, auto list) {
        const Bytes file = c.make();
        MemoryBytes source(file);
        const auto start = std::chrono::steady_clock::now();
        const ErrorOr<IconListing> listing = list(source);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.name;
        if (!listing)
            return;
        for (const IconGroupInfo& group : listing->groups)
            for (const IconEntryInfo& e : group.entries)
                EXPECT_TRUE(e.width >= 1 && e.width <= MaxBitmapSide && e.height >= 1 &&
                            e.height <= MaxBitmapSide)
                    << c.name << ": " << e.width << "x" << e.height;
    };
    for (const HostileCase& c : HostilePrograms)
        check(c, [](ByteSource& f) { return ListProgramIcons(f); });
    for (const HostileCase& c : HostileIcons)
        check(c, ListIconFile);
    for (const HostileCase& c : HostileWin16Programs)
        check(c, ListWin16ProgramIcons);
}
