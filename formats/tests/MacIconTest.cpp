// SPDX-License-Identifier: MIT
// The macOS icon reader on families the tests write and on files made by independent writers
// (icnsutils' png2icns, Pillow), each against the picture it was made from; icns2png reads the
// tests' own families back, so the fixtures' coding is not only ours; and hostile files.
#include "formats/MacIcon.h"
#include "formats/OwnIconReaders.h"
#include "testing/MacIconFixtures.h"
#include "testing/PixelAsserts.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

using namespace formats;
using namespace mac_icon_fixtures;
using glyphgrab::test::TempDir;
using icon_fixtures::PngHead;
namespace fs = std::filesystem;

namespace {

// Wraps the bytes in a MemoryBytes source with a read budget; tests lower the budget to prove how
// little of a file the reader touches, and size is the icon side asked for.
ErrorOr<IconPicture> Read(const Bytes& file, int size = 32,
                          std::uint64_t budget = ByteSource::DefaultBudget) {
    MemoryBytes source(file, budget);
    return ReadMacIcon(source, size);
}

using glyphgrab::test::ExpectSamePixels;

// Forces alpha to 0xFF on every pixel; an entry with no mask is expected to read back as this
// fully opaque picture.
raster::ArgbImage Opaque(raster::ArgbImage image) {
    for (std::uint32_t& p : image.pixels)
        p |= 0xFF000000u;
    return image;
}

// Entry bodies the tests use as JPEG 2000: the reader passes them over when any other image is
// present and answers Unsupported when they are all there is.
const Bytes kJpeg2000{0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A, 0, 0, 0, 0x14};
const Bytes kCodestream{0xFF, 0x4F, 0xFF, 0x51, 0, 0x29, 0, 0};

// One row per entry form: side is the size it is written at, make builds a family from a picture,
// and shows maps that picture to what the reader must return, such as alpha forced opaque or the
// loss through 1-bit.
struct FormCase {
    const char* name;
    int side;
    std::function<Bytes(const raster::ArgbImage&)> make;
    std::function<raster::ArgbImage(const raster::ArgbImage&)> shows;
};

// Expected result for forms that keep every pixel and its alpha.
raster::ArgbImage AsIs(const raster::ArgbImage& image) {
    return image;
}

// il32_mask_first puts the mask ahead of its RGB entry, so pairing must not depend on order, and
// the two uncompressed rows check raw planes beside run-length ones.
const FormCase kForms[] = {
    {"is32_s8mk", 16,
     [](auto& i) {
         return Family({{"is32", RgbData(i)}, {"s8mk", MaskData(i)}});
     },
     AsIs},
    {"il32_mask_first", 32,
     [](auto& i) {
         return Family({{"l8mk", MaskData(i)}, {"il32", RgbData(i)}});
     },
     AsIs},
    {"ih32_without_mask", 48,
     [](auto& i) {
         return Family({{"ih32", RgbData(i)}});
     },
     [](auto& i) { return Opaque(i); }},
    {"it32_t8mk", 128,
     [](auto& i) {
         return Family({{"it32", RgbData(i)}, {"t8mk", MaskData(i)}});
     },
     AsIs},
    {"il32_uncompressed", 32,
     [](auto& i) {
         return Family({{"il32", RawRgbData(i)}, {"l8mk", MaskData(i)}});
     },
     AsIs},
    {"it32_uncompressed", 128,
     [](auto& i) {
         return Family({{"it32", RawRgbData(i)}, {"t8mk", MaskData(i)}});
     },
     AsIs},
    {"ics_1bit", 16,
     [](auto& i) {
         return Family({{"ics#", OneBitData(i)}});
     },
     [](auto& i) { return ThroughOneBit(i); }},
    {"ICN_1bit", 32,
     [](auto& i) {
         return Family({{"ICN#", OneBitData(i)}});
     },
     [](auto& i) { return ThroughOneBit(i); }},
    {"ich_1bit", 48,
     [](auto& i) {
         return Family({{"ich#", OneBitData(i)}});
     },
     [](auto& i) { return ThroughOneBit(i); }},
    {"ic04_argb", 16,
     [](auto& i) {
         return Family({{"ic04", ArgbData(i)}});
     },
     AsIs},
    {"ic05_argb", 32,
     [](auto& i) {
         return Family({{"ic05", ArgbData(i)}});
     },
     AsIs},
};

// Lets gtest name a failing parameter by its row name instead of dumping the struct.
void PrintTo(const FormCase& c, std::ostream* os) {
    *os << c.name;
}

class MacIconForms : public ::testing::TestWithParam<FormCase> {};

} // namespace

// Each form at its own size and asked at every size 1..256 with nothing else to choose from.
TEST_P(MacIconForms, DecodeToTheirPicture) {
    // The file holds one form only, so it must read at its own side and at the extreme sizes 1,
    // 255 and 256 alike.
    const FormCase& c = GetParam();
    const raster::ArgbImage picture = Gradient(c.side);
    const Bytes file = c.make(picture);
    const auto got = Read(file, c.side);
    ASSERT_TRUE(got) << Describe(got.error());
    // Every form here is decoded to a bitmap; none is handed on as PNG.
    ASSERT_FALSE(got->IsPng());
    EXPECT_EQ(got->width, c.side);
    EXPECT_EQ(got->height, c.side);
    ExpectSamePixels(got->bitmap, c.shows(picture));
    for (const int size : {1, 255, 256})
        EXPECT_TRUE(Read(file, size)) << size;
}

// Names each instance after its row, so a failure reads as
// MacIcon/MacIconForms.DecodeToTheirPicture/is32_s8mk.
INSTANTIATE_TEST_SUITE_P(MacIcon, MacIconForms, ::testing::ValuesIn(kForms),
                         [](const auto& row) { return std::string(row.param.name); });

// Codes written by hand, so the coding is held to the format and not to the fixtures' encoder:
// a run of 130, a literal of 1, the longest literal, and a plane that ends on a run of 3.
TEST(MacIcon, RunLengthCodesAsTheFormatDefines) {
    // A code of 0x80 or more is a run of code minus 125 copies of the next byte, and a smaller one
    // is code plus 1 literal bytes. Red: 0xFF gives 255-125=130, 0x00 gives 1 and 0xFA gives 125,
    // so 130+1+125=256 pixels, one 16x16 plane.
    Bytes codes;
    // Red: 130 x 0x11, 1 literal 0x22, 125 x 0x33.
    codes.insert(codes.end(), {0xFF, 0x11, 0x00, 0x22, 0xFA, 0x33});
    // Green: 128 literals 0..127, then 125 x 0x44, then 3 x 0x55.
    codes.push_back(0x7F);
    // 0x7F asks for 128 literals; green then runs 125 (0xFA) and 3 (0x80, 128-125), making
    // 128+125+3=256, so the plane ends exactly on a short run.
    for (int i = 0; i < 128; ++i)
        codes.push_back(static_cast<std::uint8_t>(i));
    codes.insert(codes.end(), {0xFA, 0x44, 0x80, 0x55});
    // Blue: two runs of 128.
    codes.insert(codes.end(), {0xFD, 0x66, 0xFD, 0x77});
    // No mask entry is given, so every pixel must come back fully opaque, as the last check
    // asserts.
    const auto got = Read(Family({{"is32", codes}}), 16);
    ASSERT_TRUE(got) << Describe(got.error());
    const auto& p = got->bitmap.pixels;
    // Red sits at bit 16, green at 8 and blue at 0 of each ARGB word.
    auto channel = [&](std::size_t i, int shift) { return (p[i] >> shift) & 0xFF; };
    // Each pair of checks lands on the first and last pixel of a run or literal, so an off-by-one
    // in either code shifts a boundary and fails.
    EXPECT_EQ(channel(0, 16), 0x11u);
    EXPECT_EQ(channel(129, 16), 0x11u);
    EXPECT_EQ(channel(130, 16), 0x22u);
    EXPECT_EQ(channel(131, 16), 0x33u);
    EXPECT_EQ(channel(255, 16), 0x33u);
    EXPECT_EQ(channel(0, 8), 0u);
    EXPECT_EQ(channel(127, 8), 127u);
    EXPECT_EQ(channel(128, 8), 0x44u);
    EXPECT_EQ(channel(252, 8), 0x44u);
    EXPECT_EQ(channel(253, 8), 0x55u);
    EXPECT_EQ(channel(255, 8), 0x55u);
    EXPECT_EQ(channel(127, 0), 0x66u);
    EXPECT_EQ(channel(128, 0), 0x77u);
    EXPECT_TRUE(std::all_of(p.begin(), p.end(), [](std::uint32_t v) { return v >> 24 == 0xFF; }));
}

TEST(MacIcon, ChoosesTheEntryNearestTheSize) {
    // Distinct gradient seeds make the chosen entry recognisable from its pixels alone.
    const raster::ArgbImage at16 = Gradient(16, 1), at32 = Gradient(32, 2), at128 = Gradient(128, 3);
    const Bytes png256 = PngHead(256, 256), png1024 = PngHead(1024, 1024);
    // Besides the images, the family carries a table of contents naming il32 with a length that
    // matches nothing, plus icnV and name entries that hold no picture; the reader must find
    // entries by walking them, not by trusting the table.
    const Bytes file = Family({
        {"TOC ", Bytes{'i', 'l', '3', '2', 0, 0, 0, 9}}, // a table of contents that lies
        {"ICN#", OneBitData(at32)},
        {"icnV", Bytes{0x42, 0, 0, 0}},
        {"is32", RgbData(at16)},
        {"s8mk", MaskData(at16)},
        {"il32", RgbData(at32)},
        {"l8mk", MaskData(at32)},
        {"it32", RgbData(at128)},
        {"t8mk", MaskData(at128)},
        {"ic08", kJpeg2000},
        {"ic13", png256},
        {"ic10", png1024},
        {"ic09", kCodestream},
        {"name", Bytes{'x'}},
    });
    struct Want {
        int size;
        const raster::ArgbImage* bitmap;
        int pngSide;
    };
    // Traced from the rows: the reader takes the smallest entry at least as large as asked, so 17
    // gets 32 and 33 gets 128; 129 and 256 get the 256 PNG, never the 1024 one, and the JPEG 2000
    // entries are skipped throughout.
    for (const Want& w :
         {Want{1, &at16, 0}, Want{16, &at16, 0}, Want{17, &at32, 0}, Want{32, &at32, 0}, Want{33, &at128, 0},
          Want{128, &at128, 0}, Want{129, nullptr, 256}, Want{256, nullptr, 256}}) {
        const auto got = Read(file, w.size);
        ASSERT_TRUE(got) << w.size << ": " << Describe(got.error());
        if (w.bitmap != nullptr) {
            ASSERT_FALSE(got->IsPng()) << w.size;
            ExpectSamePixels(got->bitmap, *w.bitmap); // the 8-bit mask's alpha, not ICN#'s
        } else {
            ASSERT_TRUE(got->IsPng()) << w.size;
            EXPECT_EQ(got->png, png256);
            EXPECT_EQ(got->width, w.pngSide);
        }
    }

    // The nearest larger however large; with only smaller ones, the largest.
    EXPECT_EQ(Read(Family({{"ic10", png1024}, {"is32", RgbData(at16)}}), 256)->width, 1024);
    // Nothing reaches 256 here, so the largest entry, the 48-pixel ih32, wins over the 16-pixel
    // ics#.
    const auto largest = Read(Family({{"ics#", OneBitData(at16)}, {"ih32", RgbData(Gradient(48))}}), 256);
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->width, 48);
}

// PNG goes where the slot holds it, ic04 and ic05 included, sized by its own header.
TEST(MacIcon, PngEntriesAreHandedOnWithTheirSize) {
    // Every type tried here holds a PNG, ic04 and ic05 among them, so the reader must tell PNG
    // from ARGB by the body and not by the type; the 40x48 header shows width and height are taken
    // separately.
    for (const char* type : {"ic04", "ic05", "ic07", "ic11", "ic12", "ic14"}) {
        Bytes png = PngHead(40, 48);
        // The padding bytes after the header are returned untouched, as the equality below checks.
        png.resize(200, 0xAB); // the rest is the worker's to decode
        const auto got = Read(Family({{type, png}}), 32);
        ASSERT_TRUE(got) << type << ": " << Describe(got.error());
        EXPECT_TRUE(got->IsPng());
        EXPECT_EQ(got->png, png) << type;
        EXPECT_EQ(got->width, 40);
        EXPECT_EQ(got->height, 48);
    }
    // JPEG 2000 and a PNG past our cap are passed over for what there is.
    const raster::ArgbImage at16 = Gradient(16);
    // Each entry in turn is unusable: two JPEG 2000 forms, a PNG whose 2048 side is past the cap
    // and one whose width is zero; asking for 256 must still fall back to the 16-pixel ARGB image.
    for (const Bytes& over : {kJpeg2000, kCodestream, PngHead(2048, 2048), PngHead(0, 5)}) {
        const auto got = Read(Family({{"ic08", over}, {"ic04", ArgbData(at16)}}), 256);
        ASSERT_TRUE(got) << Describe(got.error());
        ExpectSamePixels(got->bitmap, at16);
    }
}

// Two 3 MiB entries sit before the small ARGB image and a JPEG 2000 entry after it; with a 64 KiB
// budget the 32 read can only succeed if skipped bodies are never read past their first bytes.
TEST(MacIcon, ReadsOnlyTheChosenEntry) {
    Bytes bigPng = PngHead(512, 512);
    bigPng.resize(3u << 20, 0x5A);
    Bytes bigJunk(3u << 20, 0x11);
    const raster::ArgbImage at32 = Gradient(32);
    const Bytes file =
        Family({{"ic09", bigPng}, {"icnV", bigJunk}, {"ic05", ArgbData(at32)}, {"ic10", kJpeg2000}});
    // Headers, the coded entries' first bytes and the one image: well under 64 KiB.
    const auto got = Read(file, 32, 64u << 10);
    ASSERT_TRUE(got) << Describe(got.error());
    ExpectSamePixels(got->bitmap, at32);
    // At 256 the nearest usable entry is the 512 PNG, since the JPEG 2000 one is passed over, and
    // handing it on means reading all 3 MiB, which the budget forbids.
    EXPECT_EQ(Read(file, 256, 64u << 10).error(), ReadError::TooLarge); // the 3 MiB PNG is past the budget
    EXPECT_EQ(Read(file, 256)->png, bigPng);
}

namespace {

// One malformed file per row: make builds it, expected is the one error it must give, and size is
// the side asked for, 32 unless set.
struct HostileMac {
    const char* name;
    std::function<Bytes()> make;
    ReadError expected;
    int size = 32;
};

// Writes total most significant byte first into bytes 4 to 7; 7, for example, becomes 0, 0, 0, 7.
Bytes WithTotal(Bytes file, std::uint32_t total) {
    for (int i = 0; i < 4; ++i)
        file[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(total >> (24 - 8 * i));
    return file;
}

// The length field starts 4 bytes into the entry, after its type; entryAt 8 is the first entry,
// just past the 8-byte file header.
Bytes WithEntryLength(Bytes file, std::size_t entryAt, std::uint32_t length) {
    for (int i = 0; i < 4; ++i)
        file[entryAt + 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    return file;
}

// A valid 32-pixel family; each patch below changes one field of it, so each error comes from that
// change alone.
Bytes Good() {
    const raster::ArgbImage at32 = Gradient(32);
    return Family({{"il32", RgbData(at32)}, {"l8mk", MaskData(at32)}});
}

// Red's 256 pixels in two runs, then green and blue as given.
Bytes Is32(Bytes rest) {
    Bytes codes{0xFD, 1, 0xFD, 2};
    codes.insert(codes.end(), rest.begin(), rest.end());
    return Family({{"is32", codes}});
}

// count empty junk entries and then one real image; with count at MaxMacIconEntries the family
// holds one entry over the cap, while MaxMacIconEntries-1 gives exactly the cap, which must still
// read.
Bytes Many(std::size_t count) {
    std::vector<MacEntry> entries(count, MacEntry{"junk", {}});
    entries.push_back({"ic04", ArgbData(Gradient(16))});
    return Family(entries);
}

const HostileMac kHostile[] = {
    {"not_icns",
     [] {
         auto f = Good();
         // Only the first byte of the signature changes, so the file is not taken as this kind at
         // all.
         f[0] = 'I';
         return f;
     },
     ReadError::NotThisKind},
    {"shorter_than_a_header", [] { return Bytes{'i', 'c', 'n', 's', 0, 0}; }, ReadError::Truncated},
    {"total_below_header", [] { return WithTotal(Good(), 7); }, ReadError::Malformed},
    {"total_past_the_file",
     [] {
         auto f = Good();
         return WithTotal(f, static_cast<std::uint32_t>(f.size() + 1));
     },
     ReadError::Truncated},
    {"total_4_gib", [] { return WithTotal(Good(), 0xFFFFFFFFu); }, ReadError::Truncated},
    {"empty_family", [] { return Family({}); }, ReadError::NoIcon},
    {"only_unknown_entries",
     [] {
         return Family({{"icnV", {1, 2, 3, 4}}, {"TOC ", {}}});
     },
     ReadError::NoIcon},
    {"entry_length_zero_loops", [] { return WithEntryLength(Good(), 8, 0); }, ReadError::Malformed},
    {"entry_length_seven", [] { return WithEntryLength(Good(), 8, 7); }, ReadError::Malformed},
    {"entry_past_the_family", [] { return WithEntryLength(Good(), 8, 0xFFFFFFF0u); }, ReadError::Truncated},
    {"entry_header_cut",
     [] {
         auto f = Good();
         // Four bytes past the last entry, counted in the total, start an entry header with no
         // room for its length.
         f.resize(f.size() + 4);
         return WithTotal(f, static_cast<std::uint32_t>(f.size()));
     },
     ReadError::Truncated},
    {"too_many_entries", [] { return Many(MaxMacIconEntries); }, ReadError::TooLarge},
    {"literal_overruns_its_plane",
     [] {
         // Green: 0xFD runs 128 and 0xFA runs 125, making 253; the literal 0x03 asks for 4 more,
         // 257 in a 256-pixel plane.
         return Is32({0xFD, 3, 0xFA, 3, 0x03, 1, 2, 3, 4});
     },
     ReadError::Malformed},
    {"run_overruns_its_plane",
     [] {
         // Green is 128+128, full; blue is 128 then 0xFF asks for 130, 258 in all.
         return Is32({0xFD, 3, 0xFD, 4, 0xFD, 5, 0xFF, 6});
     },
     ReadError::Malformed},
    {"codes_run_out",
     [] {
         // Green stops after 128 pixels with no more codes, so the entry ends first and the error
         // is Truncated, not Malformed.
         return Is32({0xFD, 3});
     },
     ReadError::Truncated},
    {"literal_past_the_entry",
     [] {
         // Blue's 0x7F asks for 128 literals but only two bytes follow.
         return Is32({0xFD, 3, 0xFD, 4, 0x7F, 1, 2});
     },
     ReadError::Truncated},
    {"run_without_its_byte",
     [] {
         // The final run code has no byte left to repeat.
         return Is32({0xFD, 3, 0xFD, 4, 0xFD});
     },
     ReadError::Truncated},
    {"argb_overruns",
     [] {
         // After the ARGB tag the first plane runs 128, then 125, then 0x81 asks for 4 more, 257
         // in a 256-pixel plane.
         return Family({{"ic04", {'A', 'R', 'G', 'B', 0xFD, 0, 0xFA, 0, 0x81, 0}}});
     },
     ReadError::Malformed},
    {"mask_too_long",
     [] {
         auto i = Gradient(16);
         auto m = MaskData(i);
         // A mask one byte over its size is Malformed, one byte under is Truncated, as the next
         // row shows.
         m.push_back(0);
         return Family({{"is32", RgbData(i)}, {"s8mk", m}});
     },
     ReadError::Malformed},
    {"mask_too_short",
     [] {
         auto i = Gradient(16);
         auto m = MaskData(i);
         m.pop_back();
         return Family({{"is32", RgbData(i)}, {"s8mk", m}});
     },
     ReadError::Truncated},
    {"one_bit_cut",
     [] {
         auto d = OneBitData(Gradient(32));
         d.pop_back();
         return Family({{"ICN#", d}});
     },
     ReadError::Truncated},
    {"it32_without_its_four_bytes",
     [] {
         // Two bytes where it32 must first have four, so the entry ends before its pixel codes
         // begin.
         return Family({{"it32", {0, 0}}});
     },
     ReadError::Truncated},
    {"only_jpeg_2000",
     [] {
         // Nothing but JPEG 2000, which is passed over, so the answer is Unsupported rather than
         // NoIcon.
         return Family({{"ic08", kJpeg2000}, {"ic09", kCodestream}});
     },
     ReadError::Unsupported},
    {"only_png_past_the_cap",
     [] {
         // 1025 wide is refused while 1024 was accepted above, so the side cap is 1024 inclusive.
         return Family({{"ic10", PngHead(1025, 1024)}});
     },
     ReadError::TooLarge},
    {"png_header_cut",
     [] {
         auto p = PngHead(32, 32);
         p.resize(20);
         return Family({{"ic11", p}});
     },
     ReadError::Truncated},
    {"coded_entry_of_nothing_known",
     [] {
         // A body that is neither PNG nor JPEG 2000 in a slot that holds coded images is
         // Malformed.
         return Family({{"ic07", Bytes(64, 0x42)}});
     },
     ReadError::Malformed},
    {"entry_past_4_mib",
     [] {
         auto d = RgbData(Gradient(128));
         // A valid 128-pixel it32 padded to 5 MiB is refused by its length alone, before it is
         // decoded.
         d.resize(5u << 20);
         return Family({{"it32", d}});
     },
     ReadError::TooLarge},
};

void PrintTo(const HostileMac& c, std::ostream* os) {
    *os << c.name;
}

class MacIconHostile : public ::testing::TestWithParam<HostileMac> {};

} // namespace

// Each gives its own reason; the bound is far above what a read takes, there to catch a walk that
// never ends.
TEST_P(MacIconHostile, GivesItsReasonQuickly) {
    // The timing covers only the read, not building the file; one second is far above a normal
    // read and catches a walk that never ends.
    const HostileMac& c = GetParam();
    const Bytes file = c.make();
    const auto start = std::chrono::steady_clock::now();
    const auto got = Read(file, c.size);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.expected) << Describe(got.error()) << ", not " << Describe(c.expected);
    EXPECT_LT(took, std::chrono::seconds(1));
}

INSTANTIATE_TEST_SUITE_P(MacIcon, MacIconHostile, ::testing::ValuesIn(kHostile),
                         [](const auto& row) { return std::string(row.param.name); });

// The unpatched bases read, so each hostile error above comes from its patch; Many at the cap less
// one and full green and blue planes also succeed.
TEST(MacIcon, TheUnpatchedFixturesRead) {
    EXPECT_TRUE(Read(Good()));
    EXPECT_TRUE(Read(Many(MaxMacIconEntries - 1)));
    EXPECT_TRUE(Read(Is32({0xFD, 3, 0xFD, 4, 0xFD, 5, 0xFD, 6})));
}

TEST(MacIcon, RecognisedByContentAndType) {
    // Returns the kind of the first reader in the list that claims the head bytes, or none if no
    // reader does.
    auto kindOf = [](const Bytes& head) -> std::optional<OwnIconKind> {
        for (const OwnIconReader& reader : OwnIconReaders())
            if (reader.recognises(head))
                return reader.kind;
        return std::nullopt;
    };
    EXPECT_EQ(kindOf(Good()), OwnIconKind::MacIcon);
    // Recognition looks only at the head: an empty family and a file cut to 12 bytes are still
    // claimed, and their faults are left to the reader.
    EXPECT_EQ(kindOf(Family({})), OwnIconKind::MacIcon);
    Bytes cut = Good();
    cut.resize(12);
    EXPECT_EQ(kindOf(cut), OwnIconKind::MacIcon); // the rest is left to the reader
    // A total below the header, an entry length of 3, and one of 0x7FFFFFFF are all turned away
    // before reading, as is text that merely begins with the word icns.
    EXPECT_EQ(kindOf(WithTotal(Good(), 4)), std::nullopt);
    EXPECT_EQ(kindOf(WithEntryLength(Good(), 8, 3)), std::nullopt);
    EXPECT_EQ(kindOf(WithEntryLength(Good(), 8, 0x7FFFFFFF)), std::nullopt);
    const std::string text = "icns are what macOS calls its icon files.\n";
    EXPECT_EQ(kindOf(Bytes(text.begin(), text.end())), std::nullopt);
    // The reader is also found by MIME type, and its list must include image/x-icns.
    const auto& types = OwnIconReaderFor(OwnIconKind::MacIcon).types;
    EXPECT_NE(std::find(types.begin(), types.end(), "image/x-icns"), types.end());
}

// Files made by others. png2icns (icnsutils) codes 16, 32, 48 and 128 as RGB with 8-bit masks;
// Pillow writes every size as PNG with a table of contents. Pillow writes the source pictures and
// decodes the PNG entries handed on; icns2png reads the tests' own families back.
namespace {

const char* const kPython = "/usr/bin/python3";

// Runs the command through the shell with its output discarded; the result is std::system's
// status, 0 on success.
int Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// Wraps the path in single quotes so the shell takes it as one word.
std::string Quoted(const fs::path& p) {
    return "'" + p.string() + "'";
}

// Reorders each ARGB word into R, G, B, A bytes, the layout Pillow's RGBA mode reads.
Bytes Rgba(const raster::ArgbImage& image) {
    Bytes out;
    for (const std::uint32_t p : image.pixels)
        out.insert(out.end(), {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                               static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 24)});
    return out;
}

// Turns RGBA bytes back into ARGB words; the loop stops at the last whole pixel, so trailing bytes
// are dropped.
raster::ArgbImage FromRgba(const Bytes& rgba, int side) {
    raster::ArgbImage image;
    image.width = side;
    image.height = side;
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
        image.pixels.push_back((std::uint32_t{rgba[i + 3]} << 24) | (std::uint32_t{rgba[i]} << 16) |
                               (std::uint32_t{rgba[i + 1]} << 8) | rgba[i + 2]);
    return image;
}

// Pillow turns raw RGBA into a PNG, or a PNG into raw RGBA.
void WritePng(const TempDir& dir, const raster::ArgbImage& image, const fs::path& png) {
    // The picture goes through a raw file that Pillow reads; the width is passed once and used for
    // both sides, so only square pictures are written.
    const fs::path raw = dir / "raw";
    glyphgrab::test::WriteBytes(raw, Rgba(image));
    ASSERT_EQ(Shell(std::string(kPython) +
                    " -c \"import sys; from PIL import Image; "
                    "Image.frombytes('RGBA', (int(sys.argv[2]),) * 2, "
                    "open(sys.argv[1], 'rb').read()).save(sys.argv[3])\" " +
                    Quoted(raw) + " " + std::to_string(image.width) + " " + Quoted(png)),
              0)
        << "install python3-pil (scripts/deps.sh test)";
}

// Gives nothing when Pillow fails or the bytes are not exactly side*side*4, 262144 for a 256
// picture, so a wrong-sized decode is never compared.
std::optional<raster::ArgbImage> DecodePng(const TempDir& dir, const fs::path& png, int side) {
    const fs::path raw = dir / "decoded";
    if (Shell(std::string(kPython) +
              " -c \"import sys; from PIL import Image; "
              "open(sys.argv[2], 'wb').write(Image.open(sys.argv[1]).convert('RGBA').tobytes())\" " +
              Quoted(png) + " " + Quoted(raw)) != 0)
        return std::nullopt;
    const Bytes rgba = glyphgrab::test::ReadBytes(raw);
    if (rgba.size() != static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 4)
        return std::nullopt;
    return FromRgba(rgba, side);
}

// Both tools must be present, since either test below that uses them runs one or the other.
bool HaveIcnsUtils() {
    return fs::exists("/usr/bin/png2icns") && fs::exists("/usr/bin/icns2png");
}

} // namespace

// Each of the four PNGs gets its side as its gradient seed, so every entry is told apart; png2icns
// codes them as RGB with 8-bit masks, and each must read back as a bitmap, pixel for pixel.
TEST(MacIconWriters, Png2IcnsCodesReadPixelForPixel) {
    ASSERT_TRUE(HaveIcnsUtils()) << "install icnsutils (scripts/deps.sh test)";
    TempDir dir;
    std::string pngs;
    for (const int side : {16, 32, 48, 128}) {
        const fs::path png = dir / ("p" + std::to_string(side) + ".png");
        WritePng(dir, Gradient(side, static_cast<std::uint32_t>(side)), png);
        pngs += " " + Quoted(png);
    }
    const fs::path icns = dir / "made.icns";
    ASSERT_EQ(Shell("/usr/bin/png2icns " + Quoted(icns) + pngs), 0);
    const Bytes file = glyphgrab::test::ReadBytes(icns);
    for (const int side : {16, 32, 48, 128}) {
        const auto got = Read(file, side);
        ASSERT_TRUE(got) << side << ": " << Describe(got.error());
        ASSERT_FALSE(got->IsPng());
        ExpectSamePixels(got->bitmap, Gradient(side, static_cast<std::uint32_t>(side)));
    }
    // No 64 entry exists, so the nearest larger one, 128, is chosen.
    EXPECT_EQ(Read(file, 64)->width, 128);
}

TEST(MacIconWriters, PillowPngEntriesAreHandedOn) {
    TempDir dir;
    const raster::ArgbImage picture = Gradient(256);
    const fs::path png = dir / "p256.png", icns = dir / "pillow.icns";
    WritePng(dir, picture, png);
    ASSERT_EQ(Shell(std::string(kPython) +
                    " -c \"import sys; from PIL import Image; "
                    "Image.open(sys.argv[1]).save(sys.argv[2])\" " +
                    Quoted(png) + " " + Quoted(icns)),
              0);
    const Bytes file = glyphgrab::test::ReadBytes(icns);
    // The file Pillow writes must pass the same head check the reader list uses.
    ASSERT_TRUE(LooksLikeMacIcon(file));
    // Pillow's sizes: 32, 64, 128, 256, 512 and 1024 (its 16 and 32 at 2x as 32 and 64).
    for (const auto& [size, side] : {std::pair{16, 32}, {32, 32}, {33, 64}, {100, 128}, {256, 256}}) {
        const auto got = Read(file, size);
        ASSERT_TRUE(got) << size << ": " << Describe(got.error());
        ASSERT_TRUE(got->IsPng());
        EXPECT_EQ(got->width, side);
        EXPECT_EQ(got->height, side);
        if (side == 256) {
            const fs::path out = dir / "handed.png";
            glyphgrab::test::WriteBytes(out, got->png);
            const auto decoded = DecodePng(dir, out, 256);
            ASSERT_TRUE(decoded);
            ExpectSamePixels(*decoded, picture);
        }
    }
}

// Our families as icns2png reads them: the same pixels as ours, so the coding is the format's.
TEST(MacIconWriters, Icns2PngReadsTheTestsFamilies) {
    ASSERT_TRUE(HaveIcnsUtils()) << "install icnsutils (scripts/deps.sh test)";
    TempDir dir;
    // Each row pairs an RGB entry type with its mask type at the side they are defined for.
    for (const auto& [side, rgb, mask] : {std::tuple{16, "is32", "s8mk"},
                                          {32, "il32", "l8mk"},
                                          {48, "ih32", "h8mk"},
                                          {128, "it32", "t8mk"}}) {
        const raster::ArgbImage picture = Gradient(side, 7);
        const fs::path icns = dir / ("ours" + std::to_string(side) + ".icns");
        glyphgrab::test::WriteBytes(icns, Family({{rgb, RgbData(picture)}, {mask, MaskData(picture)}}));
        const fs::path outDir = dir / ("out" + std::to_string(side));
        fs::create_directory(outDir);
        ASSERT_EQ(Shell("/usr/bin/icns2png -x -o " + Quoted(outDir) + " " + Quoted(icns)), 0);
        std::optional<fs::path> png;
        // Keeps the last file icns2png wrote; one family with one image should give just one.
        for (const auto& entry : fs::directory_iterator(outDir))
            png = entry.path();
        ASSERT_TRUE(png) << side;
        const auto theirs = DecodePng(dir, *png, side);
        ASSERT_TRUE(theirs) << side;
        // icns2png's pixels must match the source and then ours, so our decoding and the fixtures'
        // coding both agree with an independent reader.
        ExpectSamePixels(*theirs, picture);
        const auto ours = Read(glyphgrab::test::ReadBytes(icns), side);
        ASSERT_TRUE(ours);
        ExpectSamePixels(ours->bitmap, *theirs);
    }
}
