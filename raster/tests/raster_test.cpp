// SPDX-License-Identifier: MIT
#include "raster/ArgbImage.h"
#include "raster/raster.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace raster;
using Format = PixelFormat;

// The tests use this colour as the key that colour-to-mono transfers compare against. In 555 it is
// stored as 198 per channel, because five(197) = (24 << 3) | (197 >> 5) = 192 | 6.
constexpr COLORREF kKey = RGB(197, 197, 197);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// Gives a readable format label for failure messages and test names. Any value outside the four
// formats becomes "?".
std::string Name(Format f) {
    switch (f) {
    case Format::Mono1:
        return "Mono1";
    case Format::Rgb555:
        return "Rgb555";
    case Format::Rgb24:
        return "Rgb24";
    case Format::Xrgb32:
        return "Xrgb32";
    }
    return "?";
}

// RRGGBB, as colours are usually written, not in COLORREF's byte order.
std::string Hex(COLORREF c) {
    // Six hex digits plus the terminator fit in 16 bytes, so snprintf never truncates here.
    char text[16];
    std::snprintf(text, sizeof text, "%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
    return text;
}

// Indexes the labels by the operation's numeric value. The label is right only when SRCCOPY,
// SRCAND and SRCPAINT convert to 0, 1 and 2 in that order, so pass it only the values in kRops.
std::string RopLabel(Rop rop) {
    static const char* const names[] = {"Copy", "And", "Paint"};
    return names[static_cast<int>(rop)];
}

// Member order matters: the bitmap goes first, which must hand the surface its stock bitmap back.
struct Surface {
    // Declared before the bitmap, so it is destroyed after it.
    UniqueDC dc;
    UniqueBitmap bitmap;
    HDC get() const { return dc.get(); }
};

// A monochrome surface gets a 1-plane, 1-bit bitmap with no initial bits. Every other format gets
// a DIB section whose bit depth comes from BitsPerPixel.
HBITMAP MakeBitmap(HDC dc, Format f, int w, int h) {
    if (f == Format::Mono1)
        return CreateBitmap(w, h, 1, 1, nullptr);
    return CreateDIBSection(dc, DibHeader(w, h, static_cast<std::uint16_t>(BitsPerPixel(f))), DIB_RGB_COLORS);
}

// Builds a memory surface with a new bitmap of the given format selected into it. Tests rely on a
// fresh surface reading back as all black (all zero bits).
Surface MakeSurface(Format f, int w, int h) {
    Surface s;
    s.dc.reset(CreateCompatibleDC({}));
    s.bitmap.reset(MakeBitmap(s.get(), f, w, h));
    // EXPECT rather than ASSERT, because an ASSERT could not leave this non-void helper. A failed
    // select is reported with the format name, and the test still goes on.
    EXPECT_TRUE(SelectObject(s.get(), s.bitmap.get())) << Name(f);
    return s;
}

// Sets each pixel one at a time. An ASSERT inside a void helper returns only from Fill, so the
// calling test keeps running after a failed SetPixelV.
void Fill(HDC dc, int w, int h, COLORREF c) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_TRUE(SetPixelV(dc, x, y, c));
}

// The colour a format stores for c, worked out per channel rather than through raw pixel words.
COLORREF Stored(Format f, COLORREF c) {
    // Keeps the top five bits and fills the low three with copies of the highest bits, so 0 stays
    // 0 and 255 stays 255. For example, 128 keeps 128 and ORs in 128 >> 5 = 4, giving 132.
    auto five = [](unsigned v) { return static_cast<std::uint8_t>(((v >> 3) << 3) | (v >> 5)); };
    switch (f) {
    case Format::Mono1:
        // The weights sum to 1000, so the cut is an average brightness of 128. RGB(128,128,128)
        // gives exactly 128000 and is white; RGB(127,127,127) gives 127000 and is black; pure blue
        // gives 29070 and is black.
        return 299 * GetRValue(c) + 587 * GetGValue(c) + 114 * GetBValue(c) >= 128000 ? kWhite : kBlack;
    case Format::Rgb555:
        return RGB(five(GetRValue(c)), five(GetGValue(c)), five(GetBValue(c)));
    case Format::Rgb24:
    case Format::Xrgb32:
        // Masks off the top byte of the COLORREF, so only the three channels are compared.
        return c & 0xFFFFFF;
    }
    return CLR_INVALID;
}

// Every case starts and ends with the same number of live objects.
class LeakChecked : public ::testing::Test {
protected:
    // Records the live object count before the body runs. The body's handles are all destroyed by
    // the time TearDown compares the count again.
    void SetUp() override { start_ = LiveObjectCount(); }
    void TearDown() override { EXPECT_EQ(LiveObjectCount(), start_) << "objects leaked"; }

private:
    std::size_t start_ = 0;
};

// The same start-and-end object count check for parameterised suites, which must derive from
// TestWithParam.
template <typename Param> class LeakCheckedP : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override { start_ = LiveObjectCount(); }
    void TearDown() override { EXPECT_EQ(LiveObjectCount(), start_) << "objects leaked"; }

private:
    std::size_t start_ = 0;
};

// The two arrays drive AllRopCases, which produces 4 × 4 × 3 = 48 combinations.
constexpr std::array<Format, 4> kFormats{Format::Mono1, Format::Rgb555, Format::Rgb24, Format::Xrgb32};
constexpr std::array<Rop, 3> kRops{SRCCOPY, SRCAND, SRCPAINT};

// ---- Raster operations across every pair of formats ----

struct RopCase {
    Format from;
    Format to;
    Rop rop;
};

// Found by argument-dependent lookup, so googletest prints a failing case as, for example, "Rgb24
// to Mono1 And" instead of raw bytes.
void PrintTo(const RopCase& c, std::ostream* os) {
    *os << Name(c.from) << " to " << Name(c.to) << " " << RopLabel(c.rop);
}

// Builds the test name suffix from alphanumeric labels only, such as "Mono1ToRgb555Paint", because
// googletest rejects other characters in parameter names.
std::string RopName(const testing::TestParamInfo<RopCase>& info) {
    return Name(info.param.from) + "To" + Name(info.param.to) + RopLabel(info.param.rop);
}

// Every source format is paired with every destination format, including itself, under each of the
// three operations.
std::vector<RopCase> AllRopCases() {
    std::vector<RopCase> cases;
    for (Format from : kFormats)
        for (Format to : kFormats)
            for (Rop rop : kRops)
                cases.push_back({from, to, rop});
    return cases;
}

// The source pixel as the destination receives it, before the raster operation.
COLORREF Converted(Format from, Format to, COLORREF s, COLORREF srcBk, COLORREF dstBk, COLORREF dstText) {
    // A same-format transfer moves stored bits unchanged. It also covers mono to mono, where the
    // background and text colours play no part.
    if (from == to)
        return s;
    // A colour source becomes white exactly where its stored value equals the source background
    // stored in the source's own format, and black everywhere else.
    if (to == Format::Mono1)
        return s == Stored(from, srcBk) ? kWhite : kBlack;
    // Mono bits expand through the destination's colours: white (1) takes the destination
    // background, black (0) takes the destination text colour, each as that format stores it.
    if (from == Format::Mono1)
        return Stored(to, s == kWhite ? dstBk : dstText);
    return Stored(to, s);
}

// The operation on a format's own bits: 5-bit channels for 555, 8-bit for the others.
COLORREF Combine(Format to, Rop rop, COLORREF d, COLORREF s) {
    if (rop == SRCCOPY)
        return s;
    // For 555, the operation runs on 5-bit levels; for the other formats, on whole bytes. Mono
    // values are 0 or 255 per channel, so they AND and OR like 1-bit pixels.
    const int shift = to == Format::Rgb555 ? 3 : 0;
    COLORREF out = 0;
    for (int ch = 0; ch < 3; ++ch) {
        // Both inputs are stored values read back by GetPixel. Shifting right by three recovers
        // the exact 555 level, because the low three bits only repeat the high ones.
        const unsigned dv = ((d >> (8 * ch)) & 0xFF) >> shift, sv = ((s >> (8 * ch)) & 0xFF) >> shift;
        const unsigned v = rop == SRCAND ? (dv & sv) : (dv | sv);
        // Widens a 5-bit level just as Stored does. For example, level 3 becomes 24 | 0 = 0x18,
        // and level 31 becomes 248 | 7 = 0xFF.
        const unsigned wide = shift ? ((v << 3) | (v >> 2)) : v;
        out |= wide << (8 * ch);
    }
    return out;
}

class RopAcrossFormats : public LeakCheckedP<RopCase> {};

// Checks each of the 48 combinations against Converted followed by Combine. The destination is two
// pixels wider than the transfer, so a write outside the target columns is caught at both edges.
TEST_P(RopAcrossFormats, MatchesChannelModel) {
    const auto [from, to, rop] = GetParam();
    constexpr COLORREF srcBk = RGB(0x5A, 0xC3, 0x96);
    constexpr COLORREF dstBk = RGB(0x12, 0x34, 0xF6);
    constexpr COLORREF dstText = RGB(0xE0, 0x80, 0x08);
    // Includes the background itself, and a colour one blue step away from it (0x97 against 0x96).
    // In 555 both are level 18, so the neighbour also matches the key; in 24 and 32 bits it
    // differs.
    const std::array<COLORREF, 5> srcPixels{srcBk, kWhite, kBlack, RGB(0x33, 0x66, 0x99),
                                            RGB(0x5A, 0xC3, 0x97)};
    // White and black are included so that AND and OR reach both extremes in every format, mono
    // destinations included.
    const std::array<COLORREF, 5> dstPixels{RGB(0xF0, 0x0F, 0x3C), kWhite, RGB(0x81, 0x42, 0x24), kBlack,
                                            RGB(0xC8, 0xC8, 0xC8)};
    const int n = static_cast<int>(srcPixels.size());
    Surface src = MakeSurface(from, n, 1);
    Surface dst = MakeSurface(to, n + 2, 1);
    for (int i = 0; i < n; ++i)
        SetPixelV(src.get(), i, 0, srcPixels[static_cast<std::size_t>(i)]);
    // Fills the destination with grey first. Only the middle n columns are overwritten next, which
    // leaves column 0 and column n+1 as guards.
    Fill(dst.get(), n + 2, 1, RGB(0x80, 0x80, 0x80));
    for (int i = 0; i < n; ++i)
        SetPixelV(dst.get(), i + 1, 0, dstPixels[static_cast<std::size_t>(i)]);
    // Read back rather than assumed, because the grey is stored differently per format: 132 per
    // channel in 555, and white in mono (128000 meets the threshold).
    const COLORREF edge = GetPixel(dst.get(), 0, 0);
    SetBkColor(src.get(), srcBk);
    SetBkColor(dst.get(), dstBk);
    SetTextColor(dst.get(), dstText);

    // Expected values are built from pixels read back after setup. The model therefore starts from
    // what each format actually stored, not from the requested colours.
    std::array<COLORREF, 5> expected{};
    for (int i = 0; i < n; ++i) {
        const COLORREF s = GetPixel(src.get(), i, 0);
        const COLORREF d = GetPixel(dst.get(), i + 1, 0);
        expected[static_cast<std::size_t>(i)] =
            Combine(to, rop, d, Converted(from, to, s, srcBk, dstBk, dstText));
    }
    // The background and text colours must be set before this call, because conversion reads them
    // at transfer time.
    ASSERT_TRUE(BitBlt(dst.get(), 1, 0, n, 1, src.get(), 0, 0, rop));
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(GetPixel(dst.get(), i + 1, 0), expected[static_cast<std::size_t>(i)]) << "pixel " << i;
    // Neither guard column may change, whatever the operation.
    EXPECT_EQ(GetPixel(dst.get(), 0, 0), edge);
    EXPECT_EQ(GetPixel(dst.get(), n + 1, 0), edge);
}

INSTANTIATE_TEST_SUITE_P(AllPairs, RopAcrossFormats, testing::ValuesIn(AllRopCases()), RopName);

// Hand-worked values, so the model above is not the only witness.
class RopWorked : public LeakChecked {};

TEST_F(RopWorked, MonoAndOntoRgb24ExpandsWithDefaultColours) {
    // Uses default surface colours: the destination background is white and its text colour is
    // black, so AND with the expanded mask either keeps or clears each pixel.
    Surface mask = MakeSurface(Format::Mono1, 2, 1);
    Surface dst = MakeSurface(Format::Rgb24, 2, 1);
    SetPixelV(mask.get(), 0, 0, kWhite);
    SetPixelV(mask.get(), 1, 0, kBlack);
    Fill(dst.get(), 2, 1, RGB(10, 20, 30));
    ASSERT_TRUE(BitBlt(dst.get(), 0, 0, 2, 1, mask.get(), 0, 0, SRCAND));
    EXPECT_EQ(GetPixel(dst.get(), 0, 0), RGB(10, 20, 30)); // 1 -> background white keeps the pixel
    EXPECT_EQ(GetPixel(dst.get(), 1, 0), kBlack);          // 0 -> text black clears it
}

TEST_F(RopWorked, Rgb555OrKeepsFiveBitChannels) {
    Surface src = MakeSurface(Format::Rgb555, 1, 1);
    Surface dst = MakeSurface(Format::Rgb555, 1, 1);
    SetPixelV(src.get(), 0, 0, RGB(0x08, 0x10, 0x00)); // levels 1, 2, 0
    SetPixelV(dst.get(), 0, 0, RGB(0x10, 0x07, 0xFF)); // levels 2, 0, 31
    ASSERT_TRUE(BitBlt(dst.get(), 0, 0, 1, 1, src.get(), 0, 0, SRCPAINT));
    EXPECT_EQ(GetPixel(dst.get(), 0, 0), RGB(0x18, 0x10, 0xFF)); // levels 3, 2, 31
}

// ---- Colour to monochrome: the key colour's 5-bit bucket ----

struct KeyCase {
    Format from;
    COLORREF pixel;
    bool matches;
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << Name(c.from) << " " << Hex(c.pixel) << (c.matches ? " matches" : " differs");
}

class KeyMatch : public LeakCheckedP<KeyCase> {};

// Copies one source pixel into a mask while the source background is kKey, and checks whether the
// pixel counts as the key after reduction to the source format's own precision.
TEST_P(KeyMatch, ComparesInTheSourceFormat) {
    const KeyCase c = GetParam();
    Surface src = MakeSurface(c.from, 1, 1);
    Surface mask = MakeSurface(Format::Mono1, 1, 1);
    SetPixelV(src.get(), 0, 0, c.pixel);
    SetBkColor(src.get(), kKey);
    // Starts the mask at the opposite answer, so a transfer that writes nothing cannot pass.
    SetPixelV(mask.get(), 0, 0, c.matches ? kBlack : kWhite); // start opposite to the answer
    ASSERT_TRUE(BitBlt(mask.get(), 0, 0, 1, 1, src.get(), 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(mask.get(), 0, 0), c.matches ? kWhite : kBlack);
}

// In 555, 197 is level 24, which covers 192 to 199. A pixel matches only if all three channels
// fall in that bucket: 191 (level 23) and 200 (level 25) miss. In 24 and 32 bits, a match must be
// exact.
INSTANTIATE_TEST_SUITE_P(Bucket, KeyMatch,
                         testing::Values(KeyCase{Format::Rgb555, RGB(197, 197, 197), true},
                                         KeyCase{Format::Rgb555, RGB(192, 192, 192), true},
                                         KeyCase{Format::Rgb555, RGB(199, 199, 199), true},
                                         KeyCase{Format::Rgb555, RGB(192, 199, 195), true},
                                         KeyCase{Format::Rgb555, RGB(191, 197, 197), false},
                                         KeyCase{Format::Rgb555, RGB(197, 200, 197), false},
                                         KeyCase{Format::Rgb555, RGB(197, 197, 191), false},
                                         KeyCase{Format::Rgb555, RGB(200, 200, 200), false},
                                         KeyCase{Format::Rgb24, kKey, true},
                                         KeyCase{Format::Rgb24, RGB(197, 197, 196), false},
                                         KeyCase{Format::Rgb24, RGB(198, 197, 197), false},
                                         KeyCase{Format::Xrgb32, kKey, true},
                                         KeyCase{Format::Xrgb32, RGB(197, 196, 197), false}));

// InvertRect sets the unused top bit of a 555 pixel; the key comparison must not see it.
class KeyMatchTopBit : public LeakChecked {};

TEST_F(KeyMatchTopBit, IgnoredFor555) {
    Surface src = MakeSurface(Format::Rgb555, 1, 1);
    Surface mask = MakeSurface(Format::Mono1, 1, 1);
    // Level 7 is 56 per channel, and a 5-bit inversion gives 31 − 7 = 24.
    SetPixelV(src.get(), 0, 0, RGB(7 << 3, 7 << 3, 7 << 3)); // level 7 inverts to level 24, the key's
    RECT r;
    SetRect(r, 0, 0, 1, 1);
    ASSERT_TRUE(InvertRect(src.get(), r));
    SetBkColor(src.get(), kKey);
    ASSERT_TRUE(BitBlt(mask.get(), 0, 0, 1, 1, src.get(), 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(mask.get(), 0, 0), kWhite);
}

// ---- Colour to colour channel conversion ----

struct ChannelCase {
    Format from;
    Format to;
    COLORREF in;
    COLORREF out;
};

void PrintTo(const ChannelCase& c, std::ostream* os) {
    *os << Name(c.from) << " " << Hex(c.in) << " to " << Name(c.to) << " " << Hex(c.out);
}

class ChannelConversion : public LeakCheckedP<ChannelCase> {};

// Round-trips one pixel through a SRCCOPY between two colour formats. Narrowing to 555 truncates
// each channel, and widening from 555 repeats the top bits into the low ones.
TEST_P(ChannelConversion, ReplicatesAndTruncates) {
    const ChannelCase c = GetParam();
    Surface src = MakeSurface(c.from, 1, 1);
    Surface dst = MakeSurface(c.to, 1, 1);
    SetPixelV(src.get(), 0, 0, c.in);
    ASSERT_TRUE(BitBlt(dst.get(), 0, 0, 1, 1, src.get(), 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(dst.get(), 0, 0), c.out);
}

// For 555, 197 becomes 198 and 7 becomes 0. 0x87 becomes 0x84 (128 | 4), 0x4F becomes 0x4A (72 |
// 2) and 0x17 becomes 0x10. Transfers between 24 and 32 bits keep every value exactly.
INSTANTIATE_TEST_SUITE_P(
    Values, ChannelConversion,
    testing::Values(ChannelCase{Format::Rgb555, Format::Rgb24, kKey, RGB(198, 198, 198)},
                    ChannelCase{Format::Rgb555, Format::Xrgb32, RGB(7, 8, 255), RGB(0, 8, 255)},
                    ChannelCase{Format::Rgb555, Format::Rgb24, RGB(0x80, 0x40, 0x10), RGB(0x84, 0x42, 0x10)},
                    ChannelCase{Format::Rgb24, Format::Rgb555, RGB(0x87, 0x4F, 0x17), RGB(0x84, 0x4A, 0x10)},
                    ChannelCase{Format::Xrgb32, Format::Rgb24, RGB(1, 2, 3), RGB(1, 2, 3)},
                    ChannelCase{Format::Rgb24, Format::Xrgb32, RGB(250, 128, 7), RGB(250, 128, 7)}));

// ---- Mono to colour with non-default colours ----

struct MonoColourCase {
    Format to;
    COLORREF background;
    COLORREF text;
};

void PrintTo(const MonoColourCase& c, std::ostream* os) {
    *os << Name(c.to) << " background " << Hex(c.background) << " text " << Hex(c.text);
}

class MonoToColour : public LeakCheckedP<MonoColourCase> {};

// Only pixel 0 is set white. Pixel 1 keeps the fresh bitmap's zero, so it must come out in the
// destination text colour.
TEST_P(MonoToColour, OneIsBackgroundZeroIsText) {
    const MonoColourCase c = GetParam();
    Surface mono = MakeSurface(Format::Mono1, 2, 1);
    Surface dst = MakeSurface(c.to, 2, 1);
    SetPixelV(mono.get(), 0, 0, kWhite);
    SetBkColor(dst.get(), c.background);
    SetTextColor(dst.get(), c.text);
    SetBkColor(mono.get(), RGB(1, 1, 1)); // the source's own colours play no part
    SetTextColor(mono.get(), RGB(2, 2, 2));
    ASSERT_TRUE(BitBlt(dst.get(), 0, 0, 2, 1, mono.get(), 0, 0, SRCCOPY));
    // Compared against the destination's stored form. For 555, RGB(197,10,64) is read back as
    // RGB(198,8,66).
    EXPECT_EQ(GetPixel(dst.get(), 0, 0), Stored(c.to, c.background));
    EXPECT_EQ(GetPixel(dst.get(), 1, 0), Stored(c.to, c.text));
}

INSTANTIATE_TEST_SUITE_P(Colours, MonoToColour,
                         testing::Values(MonoColourCase{Format::Rgb24, RGB(1, 2, 3), RGB(250, 251, 252)},
                                         MonoColourCase{Format::Rgb555, RGB(197, 10, 64), RGB(8, 16, 255)},
                                         MonoColourCase{Format::Xrgb32, kBlack, kWhite}));

class ColourToMono : public LeakChecked {};

// The key colour comes from the source surface. The mask's own background is white, so a transfer
// that wrongly used it would mark the white pixel 1 instead of pixel 0.
TEST_F(ColourToMono, UsesTheSourceBackgroundNotTheDestination) {
    Surface src = MakeSurface(Format::Rgb24, 2, 1);
    Surface mask = MakeSurface(Format::Mono1, 2, 1);
    SetPixelV(src.get(), 0, 0, RGB(9, 8, 7));
    SetPixelV(src.get(), 1, 0, kWhite);
    SetBkColor(src.get(), RGB(9, 8, 7));
    SetBkColor(mask.get(), kWhite);
    ASSERT_TRUE(BitBlt(mask.get(), 0, 0, 2, 1, src.get(), 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(mask.get(), 0, 0), kWhite);
    EXPECT_EQ(GetPixel(mask.get(), 1, 0), kBlack);
}

// ---- Clipping ----

struct ClipCase {
    // x and y give the destination origin, w and h the requested size, and sx and sy the source
    // origin. Any of them may fall outside either surface.
    int x, y, w, h, sx, sy;
};

void PrintTo(const ClipCase& c, std::ostream* os) {
    *os << "to " << c.x << "," << c.y << " size " << c.w << "x" << c.h << " from " << c.sx << "," << c.sy;
}

class BlitClipping : public LeakCheckedP<ClipCase> {};

constexpr int kClipW = 5, kClipH = 4;
// Red and green encode the position, and blue is always 77. No coded pixel can equal the black of
// an untouched pixel.
COLORREF Coded(int x, int y) {
    return RGB(static_cast<std::uint8_t>(10 * x + 1), static_cast<std::uint8_t>(10 * y + 1), 77);
}

// Both surfaces are 5×4. A destination pixel should change only where it lies inside the requested
// rectangle and its source pixel lies inside the source.
TEST_P(BlitClipping, CopiesOnlyTheOverlap) {
    const ClipCase c = GetParam();
    Surface src = MakeSurface(Format::Rgb24, kClipW, kClipH);
    Surface dst = MakeSurface(Format::Rgb24, kClipW, kClipH);
    for (int y = 0; y < kClipH; ++y)
        for (int x = 0; x < kClipW; ++x)
            SetPixelV(src.get(), x, y, Coded(x, y));
    ASSERT_TRUE(BitBlt(dst.get(), c.x, c.y, c.w, c.h, src.get(), c.sx, c.sy, SRCCOPY));
    for (int y = 0; y < kClipH; ++y)
        for (int x = 0; x < kClipW; ++x) {
            // Computed in 64 bits, so offsets of INT_MIN or INT_MAX cannot overflow while the test
            // works out the expected overlap.
            const long long i = x - static_cast<long long>(c.x), j = y - static_cast<long long>(c.y);
            const long long u = c.sx + i, v = c.sy + j;
            const bool inside =
                i >= 0 && i < c.w && j >= 0 && j < c.h && u >= 0 && u < kClipW && v >= 0 && v < kClipH;
            EXPECT_EQ(GetPixel(dst.get(), x, y),
                      inside ? Coded(static_cast<int>(u), static_cast<int>(v)) : kBlack)
                << x << "," << y;
        }
}

// Among the cases, {1,1,9,9,-2,-1} maps destination (3,2) to source (0,0), and {0,0,5,4,INT_MAX,0}
// copies nothing. {5,0,...} starts just past the right edge, and a zero width changes nothing.
INSTANTIATE_TEST_SUITE_P(Edges, BlitClipping,
                         testing::Values(ClipCase{0, 0, 5, 4, 0, 0}, ClipCase{-2, -1, 5, 4, 0, 0},
                                         ClipCase{3, 2, 5, 4, 0, 0}, ClipCase{0, 0, 5, 4, 2, 3},
                                         ClipCase{1, 1, 9, 9, -2, -1}, ClipCase{-3, 0, 4, 2, 3, 1},
                                         ClipCase{0, 0, INT_MAX, INT_MAX, 1, 1},
                                         ClipCase{INT_MIN, 0, 5, 4, 0, 0}, ClipCase{0, 0, 5, 4, INT_MAX, 0},
                                         ClipCase{5, 0, 5, 4, 0, 0}, ClipCase{0, 0, 0, 4, 0, 0}));

class Blit : public LeakChecked {};

// Drawing through alpha: only the overlap changes, alpha 0 leaves the surface, 255 replaces, and a
// blend mixes with what the surface holds in its own format, then is stored in it.
struct AlphaCase {
    Format format;
    int x, y;
};

void PrintTo(const AlphaCase& c, std::ostream* os) {
    *os << Name(c.format) << " at " << c.x << "," << c.y;
}

class AlphaClipping : public LeakCheckedP<AlphaCase> {};

// Cycles five alphas along diagonals by (x + y) % 5, so every image holds fully transparent,
// opaque, half and near-edge values. The colour channels reuse Coded.
std::uint32_t CodedArgb(int x, int y) {
    static constexpr std::uint32_t kAlphas[] = {0, 255, 128, 1, 254};
    const COLORREF c = Coded(x, y);
    return kAlphas[(x + y) % 5] << 24 | std::uint32_t{GetRValue(c)} << 16 | std::uint32_t{GetGValue(c)} << 8 |
           GetBValue(c);
}

// An image as wide as it is given, every pixel coded by its place.
ArgbImage CodedImage(int width, int height) {
    // The pixels go in row-major order from the top row. The column code repeats every kClipW
    // columns, which makes no difference for images at most five wide.
    ArgbImage image;
    image.width = width;
    image.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.pixels.push_back(CodedArgb(x % kClipW, y));
    return image;
}

// Rounded blend per channel. For example, alpha 128 with top 1 over bottom 197 gives (128 + 25019
// + 127) / 255 = 99. Alpha 255 gives the top value and alpha 0 gives the bottom.
COLORREF Blended(std::uint32_t argb, COLORREF under) {
    const std::uint32_t a = argb >> 24;
    auto mix = [a](unsigned top, unsigned bottom) {
        return static_cast<std::uint8_t>((top * a + bottom * (255 - a) + 127) / 255);
    };
    return RGB(mix((argb >> 16) & 0xFF, GetRValue(under)), mix((argb >> 8) & 0xFF, GetGValue(under)),
               mix(argb & 0xFF, GetBValue(under)));
}

// Draws a 5×4 alpha image onto a key-filled surface of the same size at an offset. Each covered
// pixel must equal the blend of the image pixel over the stored key, stored again in the surface's
// format.
TEST_P(AlphaClipping, BlendsOnlyTheOverlap) {
    const AlphaCase c = GetParam();
    Surface dst = MakeSurface(c.format, kClipW, kClipH);
    Fill(dst.get(), kClipW, kClipH, kKey);
    ASSERT_TRUE(DrawThroughAlpha(dst.get(), c.x, c.y, CodedImage(kClipW, kClipH)));
    // The blend mixes with the stored key, not the requested one. In 555 that is 198 per channel.
    const COLORREF under = Stored(c.format, kKey);
    for (int y = 0; y < kClipH; ++y)
        for (int x = 0; x < kClipW; ++x) {
            const long long i = x - static_cast<long long>(c.x), j = y - static_cast<long long>(c.y);
            const bool inside = i >= 0 && i < kClipW && j >= 0 && j < kClipH;
            const std::uint32_t argb = inside ? CodedArgb(static_cast<int>(i), static_cast<int>(j)) : 0;
            // Pixels with alpha 0, and every pixel outside the image, must keep the stored key.
            EXPECT_EQ(GetPixel(dst.get(), x, y),
                      (argb >> 24) == 0 ? under : Stored(c.format, Blended(argb, under)))
                << x << "," << y;
        }
}

// Offsets such as INT_MIN and INT_MAX put the image wholly off the surface, so nothing may change.
// The 24-bit and 555 cases test blending into narrower formats.
INSTANTIATE_TEST_SUITE_P(Edges, AlphaClipping,
                         testing::Values(AlphaCase{Format::Xrgb32, 0, 0}, AlphaCase{Format::Xrgb32, -2, -1},
                                         AlphaCase{Format::Xrgb32, 3, 2}, AlphaCase{Format::Rgb24, -1, 2},
                                         AlphaCase{Format::Rgb555, 1, -3},
                                         AlphaCase{Format::Xrgb32, INT_MIN, 0},
                                         AlphaCase{Format::Xrgb32, INT_MAX, INT_MAX},
                                         AlphaCase{Format::Xrgb32, 0, INT_MIN},
                                         AlphaCase{Format::Xrgb32, 5, 0}));

// Draws a 600-wide opaque image 37 columns to the left and one row down onto a two-row surface.
// Only image row 0 lands, on surface row 1, and it is shifted left by 37.
TEST_F(Blit, AlphaDrawingPastOneChunkKeepsEachPixelsPlace) {
    constexpr int kWide = 600; // more than one pass of the row loop, drawn from an offset
    Surface dst = MakeSurface(Format::Xrgb32, kWide, 2);
    Fill(dst.get(), kWide, 2, kBlack);
    ArgbImage image;
    image.width = kWide;
    image.height = 2;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < kWide; ++x)
            image.pixels.push_back(0xFF000000u | static_cast<std::uint32_t>(x * 2 + y));
    ASSERT_TRUE(DrawThroughAlpha(dst.get(), -37, 1, image));
    for (int x = 0; x < kWide; ++x) {
        EXPECT_EQ(GetPixel(dst.get(), x, 0), kBlack) << x;
        const int from = x + 37;
        // Surface column x shows image column x + 37. Columns from 563 onward have no image pixel
        // and stay black.
        const COLORREF want = from < kWide ? RGB(0, static_cast<std::uint8_t>((from * 2) >> 8),
                                                 static_cast<std::uint8_t>(from * 2))
                                           : kBlack;
        ASSERT_EQ(GetPixel(dst.get(), x, 1), want) << x;
    }
}

// A pixel buffer shorter than width × height, and a null surface, must both be refused without
// drawing anything.
TEST_F(Blit, AlphaDrawingRefusesAMalformedImage) {
    Surface dst = MakeSurface(Format::Xrgb32, 4, 4);
    Fill(dst.get(), 4, 4, kKey);
    ArgbImage short_ = CodedImage(4, 4);
    short_.pixels.pop_back();
    EXPECT_FALSE(DrawThroughAlpha(dst.get(), 0, 0, short_));
    EXPECT_FALSE(DrawThroughAlpha(HDC{}, 0, 0, CodedImage(4, 4)));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            ASSERT_EQ(GetPixel(dst.get(), x, y), kKey);
}

// A negative width or height must fail instead of copying nothing, as must an operation value
// outside the named ones.
TEST_F(Blit, NegativeSizeFails) {
    Surface a = MakeSurface(Format::Rgb24, 2, 2);
    Surface b = MakeSurface(Format::Rgb24, 2, 2);
    EXPECT_FALSE(BitBlt(a.get(), 0, 0, -1, 2, b.get(), 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(a.get(), 0, 0, 2, -1, b.get(), 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(a.get(), 0, 0, 2, 2, b.get(), 0, 0, static_cast<Rop>(7)));
}

// A self-transfer wider than one pass of the loop must read every pixel before it is overwritten,
// on the whole-byte path (24-bit copy) and on the pixel path (same-row AND/OR, unaligned mono).
struct OverlapCase {
    Format format;
    Rop rop;
    int dx, dy;
};

void PrintTo(const OverlapCase& c, std::ostream* os) {
    *os << Name(c.format) << " " << RopLabel(c.rop) << " by " << c.dx << "," << c.dy;
}

class Overlap : public LeakCheckedP<OverlapCase> {};

// Shifts a surface's whole content onto itself. Expected values come from a snapshot taken before
// the call, so any pixel overwritten before it was read shows up as a mismatch.
TEST_P(Overlap, ReadsBeforeWriting) {
    const auto [format, rop, dx, dy] = GetParam();
    constexpr int w = 600, h = 3;
    Surface s = MakeSurface(format, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            SetPixelV(s.get(), x, y,
                      format == Format::Mono1
                          ? ((x * 7 + y * 3) % 5 < 2 ? kWhite : kBlack)
                          : RGB(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x >> 8),
                                static_cast<std::uint8_t>(y)));
    std::vector<COLORREF> before;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            before.push_back(GetPixel(s.get(), x, y));
    // Indexes the snapshot row-major; the width here is the whole 600-column surface.
    auto at = [&](int x, int y) { return before[static_cast<std::size_t>(y * w + x)]; };
    // The destination is offset by (dx, dy). Source pixels that would land off the surface are
    // dropped, and destination pixels with no source pixel must stay as they were.
    ASSERT_TRUE(BitBlt(s.get(), dx, dy, w, h, s.get(), 0, 0, rop));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int u = x - dx, v = y - dy;
            const bool moved = u >= 0 && u < w && v >= 0 && v < h;
            // For SRCCOPY, Combine returns the source. AND and OR combine the pixel's old value
            // with the old value at the shifted position.
            const COLORREF want = moved ? Combine(format, rop, at(x, y), at(u, v)) : at(x, y);
            ASSERT_EQ(GetPixel(s.get(), x, y), want) << x << "," << y;
        }
}

// Positive and negative shifts in both directions, shifts that are not whole bytes for mono (3 and
// −5), and a byte-sized mono shift of 8 on a new row.
INSTANTIATE_TEST_SUITE_P(
    Shifts, Overlap,
    testing::Values(OverlapCase{Format::Rgb24, SRCCOPY, 1, 1}, OverlapCase{Format::Rgb24, SRCCOPY, -1, 0},
                    OverlapCase{Format::Rgb24, SRCCOPY, 10, 0}, OverlapCase{Format::Rgb24, SRCCOPY, 0, -1},
                    OverlapCase{Format::Rgb24, SRCPAINT, 10, 0}, OverlapCase{Format::Rgb24, SRCAND, -10, 0},
                    OverlapCase{Format::Rgb555, SRCPAINT, 3, 1}, OverlapCase{Format::Mono1, SRCCOPY, 3, 0},
                    OverlapCase{Format::Mono1, SRCCOPY, 8, 1}, OverlapCase{Format::Mono1, SRCPAINT, -5, 0}));

// ---- FillRect and InvertRect ----

struct FillCase {
    RECT rect;
};

void PrintTo(const FillCase& c, std::ostream* os) {
    *os << c.rect.left << "," << c.rect.top << " to " << c.rect.right << "," << c.rect.bottom;
}

class FillClipping : public LeakCheckedP<FillCase> {};

// The right and bottom edges are exclusive. An inverted rectangle such as {3,2,1,1} fills nothing,
// and a rectangle spanning the whole int range fills the entire 4×3 surface.
TEST_P(FillClipping, RightAndBottomExcluded) {
    const RECT r = GetParam().rect;
    Surface s = MakeSurface(Format::Rgb24, 4, 3);
    UniqueBrush brush(CreateSolidBrush(RGB(1, 2, 3)));
    ASSERT_TRUE(FillRect(s.get(), r, brush.get()));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
            EXPECT_EQ(GetPixel(s.get(), x, y), inside ? RGB(1, 2, 3) : kBlack) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Rects, FillClipping,
                         testing::Values(FillCase{{0, 0, 4, 3}}, FillCase{{1, 1, 3, 2}},
                                         FillCase{{-5, -5, 2, 1}}, FillCase{{2, 1, 99, 99}},
                                         FillCase{{3, 2, 1, 1}}, FillCase{{4, 0, 9, 3}},
                                         FillCase{{INT_MIN, INT_MIN, INT_MAX, INT_MAX}}));

class FillColour : public LeakChecked {};

// Every brush is filled across the same three pixels in turn, and only the last pixel is checked.
// A brush that failed to overwrite the earlier fill would therefore show the previous answer.
TEST_F(FillColour, MonoTakesTheNearerOfBlackAndWhite) {
    Surface s = MakeSurface(Format::Mono1, 3, 1);
    RECT r;
    for (const auto& [colour, want] :
         {std::pair{kKey, kWhite}, std::pair{RGB(128, 128, 128), kWhite},
          std::pair{RGB(127, 127, 127), kBlack}, std::pair{RGB(0, 0, 255), kBlack}}) {
        UniqueBrush brush(CreateSolidBrush(colour));
        SetRect(r, 0, 0, 3, 1);
        ASSERT_TRUE(FillRect(s.get(), r, brush.get()));
        EXPECT_EQ(GetPixel(s.get(), 2, 0), want);
    }
}

struct InvertCase {
    Format format;
    COLORREF in;
    COLORREF out;
};

void PrintTo(const InvertCase& c, std::ostream* os) {
    *os << Name(c.format) << " " << Hex(c.in);
}

class Invert : public LeakCheckedP<InvertCase> {};

// Inverts columns 1 to 8 of row 0 only. The columns at 0 and 9 and all of row 1 must keep their
// stored values, and a second inversion must restore the original exactly.
TEST_P(Invert, FlipsEveryBitOfTheFormat) {
    const InvertCase c = GetParam();
    Surface s = MakeSurface(c.format, 10, 2);
    Fill(s.get(), 10, 2, c.in);
    RECT r;
    SetRect(r, 1, 0, 9, 1);
    ASSERT_TRUE(InvertRect(s.get(), r));
    EXPECT_EQ(GetPixel(s.get(), 1, 0), c.out);
    EXPECT_EQ(GetPixel(s.get(), 8, 0), c.out);
    EXPECT_EQ(GetPixel(s.get(), 0, 0), Stored(c.format, c.in));
    EXPECT_EQ(GetPixel(s.get(), 9, 0), Stored(c.format, c.in));
    EXPECT_EQ(GetPixel(s.get(), 1, 1), Stored(c.format, c.in));
    ASSERT_TRUE(InvertRect(s.get(), r));
    EXPECT_EQ(GetPixel(s.get(), 1, 0), Stored(c.format, c.in));
}

// In 555, levels 1, 31 and 16 invert to 30, 0 and 15, which widen to 0xF7, 0x00 and 0x7B. In 24
// and 32 bits each channel becomes 255 minus itself.
INSTANTIATE_TEST_SUITE_P(
    Formats, Invert,
    testing::Values(InvertCase{Format::Mono1, kWhite, kBlack}, InvertCase{Format::Mono1, kBlack, kWhite},
                    InvertCase{Format::Rgb555, RGB(0x08, 0xF8, 0x80), RGB(0xF7, 0x00, 0x7B)},
                    InvertCase{Format::Rgb24, RGB(1, 2, 250), RGB(254, 253, 5)},
                    InvertCase{Format::Xrgb32, RGB(0, 128, 255), RGB(255, 127, 0)}));

// ---- GetDIBits ----

BITMAPINFO Header(int w, int h, std::uint16_t bits) {
    // Zero-initialised, so the colour table starts empty; only the header is filled from
    // DibHeader.
    BITMAPINFO info{};
    info.bmiHeader = DibHeader(w, h, bits);
    return info;
}

class ReadBits : public LeakChecked {};

// Three 24-bit pixels take 9 bytes, padded to a 12-byte stride. With a positive height, the bottom
// row comes first and each pixel is written as blue, green, red.
TEST_F(ReadBits, TrueColourRowsBottomUpAndPadded) {
    Surface s = MakeSurface(Format::Rgb24, 3, 2);
    SetPixelV(s.get(), 0, 0, RGB(1, 2, 3));    // top row
    SetPixelV(s.get(), 2, 1, RGB(10, 20, 30)); // bottom row
    std::vector<std::uint8_t> bits(24, 0xAA);
    BITMAPINFO info = Header(3, 2, 24);
    // Padding and untouched pixels must come back as zero, overwriting the 0xAA fill.
    ASSERT_EQ(GetDIBits(s.get(), s.bitmap.get(), 0, 2, bits, info, DIB_RGB_COLORS), 2);
    const std::vector<std::uint8_t> want{0, 0, 0, 0, 0, 0, 30, 20, 10, 0, 0, 0, // bottom row, 3 bytes pad
                                         3, 2, 1, 0, 0, 0, 0,  0,  0,  0, 0, 0};
    EXPECT_EQ(bits, want);

    // A negative height asks for top-down rows, so the top row's first blue byte is at index 0 and
    // the bottom row's third pixel starts at 12 + 6.
    info = Header(3, -2, 24);
    ASSERT_EQ(GetDIBits(s.get(), s.bitmap.get(), 0, 2, bits, info, DIB_RGB_COLORS), 2);
    EXPECT_EQ(bits[0], 3);
    EXPECT_EQ(bits[12 + 6], 30);

    // At 32 bits the stride is also 12 (3 × 4). Bytes 8 to 15 span the end of the bottom row and
    // the start of the top row, each pixel carrying a zero fourth byte.
    info = Header(3, 2, 32);
    ASSERT_EQ(GetDIBits(s.get(), s.bitmap.get(), 0, 2, bits, info, DIB_RGB_COLORS), 2);
    EXPECT_EQ(std::vector<std::uint8_t>(bits.begin() + 8, bits.begin() + 16),
              (std::vector<std::uint8_t>{30, 20, 10, 0, 3, 2, 1, 0}));
}

TEST_F(ReadBits, MonoMsbFirstWhiteIsOne) {
    // Top-down rows padded to 2 bytes, as CreateBitmap takes them.
    const std::array<std::uint8_t, 6> rows{0b10110000, 0b10000000, 0, 0, 0xFF, 0xC0};
    UniqueDC dc(CreateCompatibleDC({}));
    UniqueBitmap mono(CreateBitmap(10, 3, 1, 1, rows.data()));
    ASSERT_TRUE(SelectObject(dc.get(), mono.get()));
    EXPECT_EQ(GetPixel(dc.get(), 0, 0), kWhite);
    EXPECT_EQ(GetPixel(dc.get(), 1, 0), kBlack);
    EXPECT_EQ(GetPixel(dc.get(), 9, 0), kBlack);
    EXPECT_EQ(GetPixel(dc.get(), 9, 2), kWhite);

    std::vector<std::uint8_t> bits(12, 0xAA);
    BITMAPINFO info = Header(10, 3, 1);
    info.bmiHeader.biClrUsed = 2;
    ASSERT_EQ(GetDIBits(dc.get(), mono.get(), 0, 3, bits, info, DIB_RGB_COLORS), 3);
    // Output rows are padded to 4 bytes and go bottom-up: the all-white bottom row is FF C0, the
    // middle row is empty, and the top row's pixels 0, 2, 3 and 8 give B0 80.
    EXPECT_EQ(bits, (std::vector<std::uint8_t>{0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0xB0, 0x80, 0, 0}));
    EXPECT_EQ(info.bmiColors[0].rgbRed, 0);
    EXPECT_EQ(info.bmiColors[1].rgbRed, 255);
    EXPECT_EQ(info.bmiColors[1].rgbGreen, 255);
    EXPECT_EQ(info.bmiColors[1].rgbBlue, 255);
    EXPECT_EQ(info.bmiColors[1].rgbReserved, 0);
}

// Bits set past pixel 9 in the source rows must not leak into the output, so only the top two bits
// of each second byte survive as 0xC0.
TEST_F(ReadBits, MonoBitsPastTheWidthReadAsZero) {
    const std::array<std::uint8_t, 4> rows{0xFF, 0xFF, 0xFF, 0xFF}; // 2 rows of 10 pixels, spare bits set
    UniqueDC dc(CreateCompatibleDC({}));
    UniqueBitmap mono(CreateBitmap(10, 2, 1, 1, rows.data()));
    ASSERT_TRUE(SelectObject(dc.get(), mono.get()));
    std::vector<std::uint8_t> bits(8, 0xAA);
    BITMAPINFO info = Header(10, 2, 1);
    ASSERT_EQ(GetDIBits(dc.get(), mono.get(), 0, 2, bits, info, DIB_RGB_COLORS), 2);
    EXPECT_EQ(bits, (std::vector<std::uint8_t>{0xFF, 0xC0, 0, 0, 0xFF, 0xC0, 0, 0}));
}

// Reading 1-bit output from a colour surface sets a bit only for stored white. RGB(254,254,254) is
// stored as 255 in 555 and counts; blue 240 is stored as 247 and does not.
TEST_F(ReadBits, OneBitFromColourIsSetOnlyForWhite) {
    Surface s = MakeSurface(Format::Rgb555, 3, 1);
    SetPixelV(s.get(), 0, 0, kWhite);
    SetPixelV(s.get(), 1, 0, RGB(254, 254, 254)); // 555 keeps this as white too
    SetPixelV(s.get(), 2, 0, RGB(255, 255, 240));
    std::vector<std::uint8_t> bits(4, 0xAA);
    BITMAPINFO info = Header(3, 1, 1);
    ASSERT_EQ(GetDIBits(s.get(), s.bitmap.get(), 0, 1, bits, info, DIB_RGB_COLORS), 1);
    EXPECT_EQ(bits, (std::vector<std::uint8_t>{0xC0, 0, 0, 0}));
}

// Scans are counted from the bottom, and the request is cut to the rows that exist: starting at 1
// with 10 asked for returns 3. Each 1-pixel row is 4 bytes, and byte 2 of a row is red.
TEST_F(ReadBits, ScanRangeCountsFromTheBottomAndClips) {
    Surface s = MakeSurface(Format::Rgb24, 1, 4);
    for (int y = 0; y < 4; ++y)
        SetPixelV(s.get(), 0, y, RGB(static_cast<std::uint8_t>(y + 1), 0, 0));
    std::vector<std::uint8_t> bits(16, 0);
    BITMAPINFO info = Header(1, 4, 24);
    ASSERT_EQ(GetDIBits(s.get(), s.bitmap.get(), 1, 10, bits, info, DIB_RGB_COLORS), 3);
    EXPECT_EQ(bits[2], 3); // scan 1 from the bottom is row 2 from the top
    EXPECT_EQ(bits[4 + 2], 2);
    EXPECT_EQ(bits[8 + 2], 1);
    // A start scan equal to the height leaves nothing to read.
    EXPECT_EQ(GetDIBits(s.get(), s.bitmap.get(), 4, 1, bits, info, DIB_RGB_COLORS), 0);
}

// Each bad input must make GetDIBits return 0 rows.
TEST_F(ReadBits, BadArgumentsReadNothing) {
    Surface s = MakeSurface(Format::Rgb24, 4, 4);
    std::vector<std::uint8_t> bits(64, 0xAA);
    auto read = [&](BITMAPINFO info, std::size_t size, HDC dc, HBITMAP bitmap) {
        return GetDIBits(dc, bitmap, 0, 4, std::span(bits).first(size), info, DIB_RGB_COLORS);
    };
    // Four rows of 3 pixels × 3 bytes need 4 × 12 = 48 bytes, so a 47-byte buffer fails and 48
    // succeeds.
    EXPECT_EQ(read(Header(4, 4, 24), 47, s.get(), s.bitmap.get()), 0); // needs 4 rows of 12
    EXPECT_EQ(read(Header(4, 4, 24), 48, s.get(), s.bitmap.get()), 4);
    // 4-bit and 16-bit output depths are refused, although 1, 8, 24 and 32 are read elsewhere in
    // these tests.
    EXPECT_EQ(read(Header(4, 4, 4), 64, s.get(), s.bitmap.get()), 0);
    EXPECT_EQ(read(Header(4, 4, 16), 64, s.get(), s.bitmap.get()), 0);
    BITMAPINFO compressed = Header(4, 4, 8);
    // Any nonzero compression value is refused.
    compressed.bmiHeader.biCompression = 1;
    EXPECT_EQ(read(compressed, 64, s.get(), s.bitmap.get()), 0);
    BITMAPINFO shortTable = Header(4, 4, 8);
    // An 8-bit read that declares 16 colours in use must fail.
    shortTable.bmiHeader.biClrUsed = 16;
    EXPECT_EQ(read(shortTable, 64, s.get(), s.bitmap.get()), 0);
    EXPECT_EQ(read(Header(4, 4, 24), 48, HDC{}, s.bitmap.get()), 0);
    EXPECT_EQ(read(Header(4, 4, 24), 48, s.get(), HBITMAP{}), 0);
    // The last of these uses a handle built from a raw number instead of one returned by a
    // creation call.
    EXPECT_EQ(read(Header(4, 4, 24), 48, s.get(), HBITMAP{0xFFFFFFF0u}), 0);
    std::vector<std::uint8_t> few(2, 0xAA);
    BITMAPINFO info = Header(4, 4, 24);
    // A request for zero scans reads nothing, even with a buffer too small for one row.
    EXPECT_EQ(GetDIBits(s.get(), s.bitmap.get(), 0, 0, few, info, DIB_RGB_COLORS), 0);
}

// ---- GetDIBits at 8 bits ----

struct Indexed {
    std::vector<std::uint8_t> bits;
    BITMAPINFO info{};
    int rows = 0;
};

// Reads the whole surface as 8-bit indices bottom-up, filling both the pixel buffer and the colour
// table. The buffer starts at 0xAA so that unwritten padding can be told apart from zero.
Indexed Read8(const Surface& s, int w, int h) {
    Indexed out;
    // The row stride is rounded up to 4 bytes: w = 18 gives (21 / 4) × 4 = 20, which is why the
    // 18-wide test uses stride 20.
    out.bits.assign(static_cast<std::size_t>((w + 3) / 4 * 4 * h), 0xAA);
    out.info = Header(w, h, 8);
    out.rows =
        GetDIBits(s.get(), s.bitmap.get(), 0, static_cast<unsigned>(h), out.bits, out.info, DIB_RGB_COLORS);
    return out;
}

// Looks up an output index in the returned colour table and ignores the reserved byte.
COLORREF Entry(const BITMAPINFO& info, std::uint8_t index) {
    const RGBQUAD q = info.bmiColors[index];
    return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

// Colours repeat every 256 pixels and n = 0 is replaced by black. The image holds exactly 256
// distinct colours, so every pixel must map to a table entry equal to its exact colour.
TEST_F(ReadBits, EightBitIsExactAtUpTo256Colours) {
    constexpr int w = 18, h = 15; // 270 pixels, 256 colours, a padded row
    Surface s = MakeSurface(Format::Rgb24, w, h);
    auto colourAt = [](int x, int y) {
        const int n = (y * w + x) % 256;
        return n == 0 ? kBlack
                      : RGB(static_cast<std::uint8_t>(n * 7), static_cast<std::uint8_t>(255 - n), 99);
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            SetPixelV(s.get(), x, y, colourAt(x, y));
    const Indexed r = Read8(s, w, h);
    ASSERT_EQ(r.rows, h);
    constexpr int stride = 20;
    for (int row = 0; row < h; ++row) {
        const int y = h - 1 - row;
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(Entry(r.info, r.bits[static_cast<std::size_t>(row * stride + x)]), colourAt(x, y))
                << x << "," << y;
        // The two padding bytes at the end of each 20-byte row must be written as zero.
        EXPECT_EQ(r.bits[static_cast<std::size_t>(row * stride + w)], 0);
        EXPECT_EQ(r.bits[static_cast<std::size_t>(row * stride + w + 1)], 0);
    }
    for (const RGBQUAD& q : r.info.bmiColors)
        EXPECT_EQ(q.rgbReserved, 0);
}

// With more colours than the table can hold, black must still map exactly. Two reads of the same
// surface must give identical indices and tables.
TEST_F(ReadBits, EightBitKeepsBlackAndIsDeterministic) {
    constexpr int w = 32, h = 32; // 1024 distinct colours, black among them, more than the table holds
    Surface s = MakeSurface(Format::Rgb24, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            SetPixelV(s.get(), x, y,
                      (x + y) % 5 == 0
                          ? kBlack
                          : RGB(static_cast<std::uint8_t>(x * 8), static_cast<std::uint8_t>(y * 8),
                                static_cast<std::uint8_t>((x * y) & 0xFF)));
    const Indexed first = Read8(s, w, h);
    ASSERT_EQ(first.rows, h);
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x)
            if ((x + (h - 1 - row)) % 5 == 0) {
                ASSERT_EQ(Entry(first.info, first.bits[static_cast<std::size_t>(row * w + x)]), kBlack);
            }
    const Indexed second = Read8(s, w, h);
    EXPECT_EQ(first.bits, second.bits);
    EXPECT_EQ(0, std::memcmp(first.info.bmiColors, second.info.bmiColors, sizeof first.info.bmiColors));
}

// A 555 surface holding only grey and red must still get an exact black entry in its table.
TEST_F(ReadBits, EightBitTableHoldsBlackWithoutBlackPixels) {
    Surface s = MakeSurface(Format::Rgb555, 4, 4);
    Fill(s.get(), 4, 4, kKey);
    SetPixelV(s.get(), 1, 1, RGB(255, 0, 0));
    const Indexed r = Read8(s, 4, 4);
    ASSERT_EQ(r.rows, 4);
    bool black = false;
    for (const RGBQUAD& q : r.info.bmiColors)
        black = black || (q.rgbRed == 0 && q.rgbGreen == 0 && q.rgbBlue == 0);
    EXPECT_TRUE(black);
    int used = 0;
    for (const RGBQUAD& q : r.info.bmiColors)
        used += (q.rgbRed | q.rgbGreen | q.rgbBlue | q.rgbReserved) != 0;
    // Only two entries may be nonzero. Black and every unused slot count as zero, reserved byte
    // included.
    EXPECT_EQ(used, 2); // grey and red; black and every unused entry are all zero
    // bits[0] is the bottom-left pixel; the key is read back from 555 as 198.
    EXPECT_EQ(Entry(r.info, r.bits[0]), RGB(198, 198, 198));
    EXPECT_EQ(Entry(r.info, r.bits[2 * 4 + 1]), RGB(255, 0, 0)); // row 1 from the top is output row 2
}

// ---- Objects, handles and failure results ----

class Objects : public LeakChecked {};

// A new surface counts as exactly one live object and starts on a 1×1 mono stock bitmap that
// cannot be deleted. SetBkColor and SetTextColor return the previous colour.
TEST_F(Objects, FreshSurfaceHoldsTheStockBitmap) {
    const std::size_t before = LiveObjectCount();
    UniqueDC dc(CreateCompatibleDC({}));
    ASSERT_TRUE(dc);
    EXPECT_EQ(LiveObjectCount(), before + 1);
    const HBITMAP stock = GetCurrentBitmap(dc.get());
    BitmapSize size;
    ASSERT_TRUE(GetBitmapSize(stock, size));
    EXPECT_EQ(size.width, 1);
    EXPECT_EQ(size.height, 1);
    EXPECT_EQ(size.format, Format::Mono1);
    EXPECT_FALSE(DeleteObject(stock));
    EXPECT_EQ(GetBkColor(dc.get()), kWhite);
    EXPECT_EQ(GetTextColor(dc.get()), kBlack);
    EXPECT_EQ(SetBkColor(dc.get(), kKey), kWhite);
    EXPECT_EQ(SetBkColor(dc.get(), kBlack), kKey);
    EXPECT_EQ(SetTextColor(dc.get(), kKey), kBlack);

    UniqueBitmap bitmap(CreateDIBSection(dc.get(), DibHeader(2, 2, 24), DIB_RGB_COLORS));
    // Selecting returns what was selected before. Selecting the same bitmap again returns the
    // bitmap itself instead of failing.
    EXPECT_EQ(SelectObject(dc.get(), bitmap.get()), stock);
    EXPECT_EQ(SelectObject(dc.get(), bitmap.get()), bitmap.get()); // again into the same surface
    EXPECT_EQ(GetCurrentBitmap(dc.get()), bitmap.get());
    EXPECT_EQ(SelectObject(dc.get(), stock), bitmap.get());
}

// A surface can be made compatible with a live surface, but not with one already deleted.
TEST_F(Objects, CompatibleSurfaces) {
    UniqueDC screen(CreateCompatibleDC({}));
    UniqueDC child(CreateCompatibleDC(screen.get()));
    EXPECT_TRUE(child);
    HDC stale = CreateCompatibleDC({});
    ASSERT_TRUE(DeleteDC(stale));
    // The deleted handle is only passed in as the reference surface, so this call must not create
    // an object.
    EXPECT_FALSE(CreateCompatibleDC(stale));
}

// While one surface holds a bitmap, another surface cannot select it and the bitmap cannot be
// deleted. Deleting the holding surface frees it.
TEST_F(Objects, BitmapIsSelectedIntoOneSurfaceAtATime) {
    UniqueDC a(CreateCompatibleDC({}));
    UniqueDC b(CreateCompatibleDC({}));
    UniqueBitmap bitmap(CreateBitmap(8, 8, 1, 1, nullptr));
    ASSERT_TRUE(SelectObject(a.get(), bitmap.get()));
    EXPECT_FALSE(SelectObject(b.get(), bitmap.get()));
    EXPECT_FALSE(DeleteObject(bitmap.get()));
    // release() hands the handle over, so DeleteDC runs once and the UniqueDC does not delete the
    // surface again.
    ASSERT_TRUE(DeleteDC(a.release()));
    EXPECT_TRUE(SelectObject(b.get(), bitmap.get()));
}

// After deletion, every call given one of these handles must fail with false, null or CLR_INVALID
// instead of acting on a live object.
TEST_F(Objects, DeletedHandlesFailEverywhere) {
    HDC dc = CreateCompatibleDC({});
    HBITMAP bitmap = CreateDIBSection(dc, DibHeader(2, 2, 16), DIB_RGB_COLORS);
    HBRUSH brush = CreateSolidBrush(kKey);
    ASSERT_TRUE(dc && bitmap && brush);
    ASSERT_TRUE(SelectObject(dc, bitmap));
    ASSERT_TRUE(DeleteDC(dc)); // gives the bitmap up
    ASSERT_TRUE(DeleteObject(bitmap));
    ASSERT_TRUE(DeleteObject(brush));
    EXPECT_FALSE(DeleteDC(dc));
    EXPECT_FALSE(DeleteObject(bitmap));
    EXPECT_FALSE(DeleteObject(brush));

    UniqueDC live(CreateCompatibleDC({}));
    EXPECT_NE(live.get(), dc); // ids are not reused
    RECT r;
    SetRect(r, 0, 0, 1, 1);
    EXPECT_FALSE(SelectObject(live.get(), bitmap));
    // The live surface's current bitmap is its stock bitmap, and it cannot move into a deleted
    // surface.
    EXPECT_FALSE(SelectObject(dc, GetCurrentBitmap(live.get())));
    EXPECT_FALSE(GetCurrentBitmap(dc));
    EXPECT_FALSE(BitBlt(dc, 0, 0, 1, 1, live.get(), 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(live.get(), 0, 0, 1, 1, dc, 0, 0, SRCCOPY));
    EXPECT_FALSE(FillRect(live.get(), r, brush));
    EXPECT_FALSE(FillRect(dc, r, HBRUSH{}));
    EXPECT_FALSE(InvertRect(dc, r));
    EXPECT_EQ(SetBkColor(dc, kKey), CLR_INVALID);
    EXPECT_EQ(SetTextColor(dc, kKey), CLR_INVALID);
    EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);
    EXPECT_FALSE(SetPixelV(dc, 0, 0, kKey));
    BitmapSize size;
    EXPECT_FALSE(GetBitmapSize(bitmap, size));
    EXPECT_FALSE(CreateDIBSection(dc, DibHeader(2, 2, 24), DIB_RGB_COLORS));
}

// Each field overrides one header value from DibHeader, so each instantiated case breaks a single
// rule.
struct BadHeaderCase {
    int width;
    int height;
    std::uint16_t bits;
    std::uint16_t planes;
    std::uint32_t compression;
};

void PrintTo(const BadHeaderCase& c, std::ostream* os) {
    *os << c.width << "x" << c.height << " bits " << c.bits << " planes " << c.planes << " compression "
        << c.compression;
}

class BadDib : public LeakCheckedP<BadHeaderCase> {};

// CreateDIBSection must return null for each header. The surface argument is null, which valid
// headers elsewhere accept.
TEST_P(BadDib, CreationFails) {
    const BadHeaderCase c = GetParam();
    BITMAPINFOHEADER h = DibHeader(c.width, c.height, c.bits);
    h.biPlanes = c.planes;
    h.biCompression = c.compression;
    UniqueBitmap bitmap(CreateDIBSection({}, h, DIB_RGB_COLORS));
    EXPECT_FALSE(bitmap);
}

// The cases are a zero, negative or extreme width or height, a width of 16385, a 16384-square
// 32-bit image, bit depths 8, 1 and 15, two planes, and compression 1.
INSTANTIATE_TEST_SUITE_P(Headers, BadDib,
                         testing::Values(BadHeaderCase{0, 4, 24, 1, 0}, BadHeaderCase{4, 0, 24, 1, 0},
                                         BadHeaderCase{-4, 4, 24, 1, 0}, BadHeaderCase{INT_MAX, 4, 32, 1, 0},
                                         BadHeaderCase{4, INT_MIN, 24, 1, 0},
                                         BadHeaderCase{16385, 1, 24, 1, 0},
                                         BadHeaderCase{16384, 16384, 32, 1, 0}, BadHeaderCase{4, 4, 8, 1, 0},
                                         BadHeaderCase{4, 4, 1, 1, 0}, BadHeaderCase{4, 4, 15, 1, 0},
                                         BadHeaderCase{4, 4, 24, 2, 0}, BadHeaderCase{4, 4, 24, 1, 1}));

// CreateBitmap refuses zero or negative sizes, a size too large to allocate, more than one plane
// and more than one bit.
TEST_F(Objects, MonoBitmapArgumentsAreChecked) {
    EXPECT_FALSE(CreateBitmap(0, 1, 1, 1, nullptr));
    EXPECT_FALSE(CreateBitmap(1, -1, 1, 1, nullptr));
    EXPECT_FALSE(CreateBitmap(INT_MAX, INT_MAX, 1, 1, nullptr));
    EXPECT_FALSE(CreateBitmap(4, 4, 2, 1, nullptr));
    EXPECT_FALSE(CreateBitmap(4, 4, 1, 8, nullptr));
    // A top-down DIB (negative height) reports its height as positive.
    UniqueBitmap topDown(CreateDIBSection({}, DibHeader(3, -3, 24), DIB_RGB_COLORS));
    BitmapSize size;
    ASSERT_TRUE(GetBitmapSize(topDown.get(), size));
    EXPECT_EQ(size.height, 3);
    EXPECT_EQ(size.format, Format::Rgb24);
}

// Surfaces and bitmaps may be freed in either order without leaving objects behind. Move-assigning
// an owning handle frees the object it held.
TEST_F(Objects, HandlesReleaseInEitherOrder) {
    const std::size_t before = LiveObjectCount();
    {
        UniqueBitmap bitmap(CreateBitmap(4, 4, 1, 1, nullptr));
        UniqueDC dc(CreateCompatibleDC({}));
        ASSERT_TRUE(SelectObject(dc.get(), bitmap.get()));
    } // surface first
    EXPECT_EQ(LiveObjectCount(), before);
    {
        UniqueDC dc(CreateCompatibleDC({}));
        UniqueBitmap bitmap(CreateBitmap(4, 4, 1, 1, nullptr));
        ASSERT_TRUE(SelectObject(dc.get(), bitmap.get()));
        // Resetting a bitmap still selected into the surface leaves the surface on its stock 1×1
        // bitmap.
        bitmap.reset();
        BitmapSize size;
        ASSERT_TRUE(GetBitmapSize(GetCurrentBitmap(dc.get()), size));
        EXPECT_EQ(size.width, 1); // back on the stock bitmap
    }
    EXPECT_EQ(LiveObjectCount(), before);
    {
        UniqueBrush a(CreateSolidBrush(kKey));
        UniqueBrush b(CreateSolidBrush(kBlack));
        // The brush a held is freed at the assignment, leaving one brush live until the scope
        // ends.
        a = std::move(b);
        EXPECT_EQ(LiveObjectCount(), before + 1);
    }
    EXPECT_EQ(LiveObjectCount(), before);
}

// Sets a new object quota for its lifetime and restores the previous quota on destruction. It
// cannot be copied, so the restore runs exactly once.
class QuotaGuard {
public:
    explicit QuotaGuard(std::size_t quota) : saved_(ObjectQuota()) { SetObjectQuota(quota); }
    ~QuotaGuard() { SetObjectQuota(saved_); }
    QuotaGuard(const QuotaGuard&) = delete;
    QuotaGuard& operator=(const QuotaGuard&) = delete;

private:
    std::size_t saved_;
};

// A quota equal to the current live count makes every kind of creation fail. Raising it by one
// allows exactly one more object.
TEST_F(Objects, QuotaMakesEveryCreationFail) {
    EXPECT_EQ(ObjectQuota(), 10000u);
    UniqueDC dc(CreateCompatibleDC({}));
    // Declared after dc and before brush. The brush is freed first, then the original quota comes
    // back, and the surface goes last.
    const QuotaGuard guard(LiveObjectCount());
    EXPECT_FALSE(CreateCompatibleDC({}));
    EXPECT_FALSE(CreateCompatibleDC(dc.get()));
    EXPECT_FALSE(CreateDIBSection(dc.get(), DibHeader(2, 2, 24), DIB_RGB_COLORS));
    EXPECT_FALSE(CreateBitmap(2, 2, 1, 1, nullptr));
    EXPECT_FALSE(CreateSolidBrush(kKey));
    // This quota is replaced by the guard's saved value when the guard is destroyed.
    SetObjectQuota(LiveObjectCount() + 1);
    UniqueBrush brush(CreateSolidBrush(kKey));
    EXPECT_TRUE(brush);
    EXPECT_FALSE(CreateSolidBrush(kKey));
}

// The colour-key sequence that the icon export runs: 16-bit capture, 24-bit working copies, a mask.
TEST_F(Objects, KeyReplacementSequence) {
    constexpr int w = 4, h = 2;
    Surface src = MakeSurface(Format::Rgb555, w, h);
    const std::array<COLORREF, w * h> pixels{
        kKey, RGB(192, 199, 195), RGB(200, 197, 197), kWhite, kBlack, RGB(10, 100, 250),
        kKey, RGB(191, 191, 191)};
    for (int i = 0; i < w * h; ++i)
        SetPixelV(src.get(), i % w, i / w, pixels[static_cast<std::size_t>(i)]);
    // Each working surface is a 24-bit DIB section selected into a surface made compatible with
    // the 555 source.
    auto colour24 = [&] {
        Surface s;
        s.dc.reset(CreateCompatibleDC(src.get()));
        s.bitmap.reset(CreateDIBSection(s.get(), DibHeader(w, h, 24), DIB_RGB_COLORS));
        EXPECT_TRUE(SelectObject(s.get(), s.bitmap.get()));
        return s;
    };
    Surface fill = colour24(), comp = colour24(), copy = colour24(), dst = colour24();
    // The mask is 1-bit, so transfers from the colour source reduce to key-or-not, and transfers
    // to colour expand through each destination's background and text colours.
    Surface mask;
    mask.dc.reset(CreateCompatibleDC(src.get()));
    mask.bitmap.reset(CreateBitmap(w, h, 1, 1, nullptr));
    ASSERT_TRUE(SelectObject(mask.get(), mask.bitmap.get()));
    RECT all;
    SetRect(all, 0, 0, w, h);
    UniqueBrush newColour(CreateSolidBrush(RGB(0, 0, 0)));
    ASSERT_TRUE(FillRect(fill.get(), all, newColour.get()));
    // The key test uses the source background, so it is set only for the mask transfer and then
    // restored.
    const COLORREF old = SetBkColor(src.get(), kKey);
    // In 555, pixels 0, 1 and 6 fall in the key's level-24 bucket and become white; pixels 2 (red
    // 200, level 25) and 7 (191, level 23) do not.
    ASSERT_TRUE(BitBlt(mask.get(), 0, 0, w, h, src.get(), 0, 0, SRCCOPY));
    SetBkColor(src.get(), old);
    ASSERT_TRUE(BitBlt(copy.get(), 0, 0, w, h, src.get(), 0, 0, SRCCOPY));
    ASSERT_TRUE(BitBlt(comp.get(), 0, 0, w, h, fill.get(), 0, 0, SRCCOPY));
    // Defaults on comp expand mask 1 to white and 0 to black, so the AND keeps the fill colour
    // only at key pixels and clears the rest.
    ASSERT_TRUE(BitBlt(comp.get(), 0, 0, w, h, mask.get(), 0, 0, SRCAND));
    // The mask now marks every non-key pixel with 1.
    ASSERT_TRUE(InvertRect(mask.get(), all));
    // Clears the key pixels in the source copy and keeps the others unchanged.
    ASSERT_TRUE(BitBlt(copy.get(), 0, 0, w, h, mask.get(), 0, 0, SRCAND));
    // OR joins the two halves: key pixels take the fill colour and every other pixel keeps its
    // colour.
    ASSERT_TRUE(BitBlt(comp.get(), 0, 0, w, h, copy.get(), 0, 0, SRCPAINT));
    ASSERT_TRUE(BitBlt(dst.get(), 0, 0, w, h, comp.get(), 0, 0, SRCCOPY));
    // The fill colour is black, so key pixels come out black. Other pixels show their 555 values
    // widened to 24 bits: 200 becomes 206, 197 becomes 198, and (10,100,250) becomes (8,99,255).
    const std::array<COLORREF, w * h> want{kBlack,          kBlack, RGB(206, 198, 198), kWhite, kBlack,
                                           RGB(8, 99, 255), kBlack, RGB(189, 189, 189)};
    for (int i = 0; i < w * h; ++i)
        EXPECT_EQ(GetPixel(dst.get(), i % w, i / w), want[static_cast<std::size_t>(i)]) << i;
}

} // namespace
