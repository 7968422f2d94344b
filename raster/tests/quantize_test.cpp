// SPDX-License-Identifier: MIT
#include "raster/quantize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace {

using raster::COLORREF;
using raster::Palette8;
using raster::QuantizeTo256;
using raster::RGB;
using raster::RGBQUAD;

// Black is all zeros, so ExpectWellFormed can require entry 0 to be an all-zero quad and every
// black pixel to name index 0.
constexpr COLORREF kBlack = RGB(0, 0, 0);

// Drops rgbReserved so a table entry can be compared directly with a pixel's 0x00BBGGRR value.
COLORREF ColorOf(const RGBQUAD& quad) {
    return RGB(quad.rgbRed, quad.rgbGreen, quad.rgbBlue);
}

// Because used entries are distinct and black sits at entry 0, the first all-zero entry after
// entry 0 marks the end of the used ones.
bool IsZero(const RGBQUAD& quad) {
    return quad.rgbRed == 0 && quad.rgbGreen == 0 && quad.rgbBlue == 0 && quad.rgbReserved == 0;
}

// Distinct colours spread over the cube, none of them black.
std::vector<COLORREF> DistinctColors(std::size_t count) {
    std::vector<COLORREF> colors;
    // Candidates are i times a fixed multiplier, masked to 24 bits; black and repeats are skipped
    // and the loop runs until count colours are found, so count 0 gives an empty vector.
    for (std::size_t i = 1; colors.size() < count; ++i) {
        const auto v = static_cast<std::uint32_t>(i * 2654435761u) & 0x00FFFFFFu;
        if (v != kBlack && std::find(colors.begin(), colors.end(), v) == colors.end()) {
            colors.push_back(v);
        }
    }
    return colors;
}

// Each colour once (when size allows), then more of them interleaved so that frequencies vary.
std::vector<COLORREF> Picture(const std::vector<COLORREF>& colors, std::size_t size) {
    std::vector<COLORREF> pixels(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The first colors.size() pixels take each colour once in order; later pixels use (i * 7 +
        // i / 5) mod n, e.g. n = 3, i = 5 gives (35 + 1) % 3 = 0. colors must not be empty when
        // size is positive, or the modulo divides by zero.
        pixels[i] = colors[i < colors.size() ? i : (i * 7 + i / 5) % colors.size()];
    }
    return pixels;
}

// Squared error is summed over the three channels of each pixel against the entry its index names,
// then averaged per channel; an mse of 1 gives 10 * log10(65025), about 48.1 dB.
double Psnr(std::span<const COLORREF> pixels, const Palette8& palette) {
    double sum = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const RGBQUAD& q = palette.table[palette.indices[i]];
        const double dr = raster::GetRValue(pixels[i]) - q.rgbRed;
        const double dg = raster::GetGValue(pixels[i]) - q.rgbGreen;
        const double db = raster::GetBValue(pixels[i]) - q.rgbBlue;
        sum += dr * dr + dg * dg + db * db;
    }
    const double mse = sum / (3.0 * static_cast<double>(pixels.size()));
    // An exact table gives mse 0, which returns infinity instead of dividing by zero.
    return mse == 0 ? std::numeric_limits<double>::infinity() : 10 * std::log10(255.0 * 255.0 / mse);
}

// What every table must satisfy: black at entry 0, every black pixel on it, reserved bytes 0,
// used entries distinct and every entry past the used ones zero.
void ExpectWellFormed(std::span<const COLORREF> pixels, const Palette8& palette) {
    // ASSERT only leaves this helper, but it keeps the loops below from indexing past the end of
    // indices.
    ASSERT_EQ(palette.indices.size(), pixels.size());
    EXPECT_TRUE(IsZero(palette.table[0]));
    // Entry 0 is counted without being tested, since black is all zeros and would otherwise end
    // the scan at once.
    std::size_t used = 1;
    while (used < 256 && !IsZero(palette.table[used])) {
        ++used;
    }
    for (std::size_t e = 0; e < 256; ++e) {
        EXPECT_EQ(palette.table[e].rgbReserved, 0) << "entry " << e;
        if (e >= used) {
            EXPECT_TRUE(IsZero(palette.table[e])) << "entry " << e << " is past the used ones";
        }
    }
    std::set<COLORREF> entries;
    for (std::size_t e = 0; e < used; ++e) {
        entries.insert(ColorOf(palette.table[e]));
    }
    // Used entries are all distinct only when the set keeps one element per entry.
    EXPECT_EQ(entries.size(), used) << "duplicate entries";
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        EXPECT_LT(palette.indices[i], used) << "pixel " << i << " names an unused entry";
        // The top byte is masked off, so a pixel such as 0xFF000000 still counts as black.
        if ((pixels[i] & 0x00FFFFFFu) == kBlack) {
            EXPECT_EQ(palette.indices[i], 0) << "black pixel " << i;
        }
    }
}

// With colors plus the optional black at most 256, every pixel should get an entry of exactly its
// colour.
struct ExactCase {
    std::string name;
    std::size_t colors; // besides black
    bool withBlack;
    std::size_t pixels;
};

class QuantizeExact : public testing::TestWithParam<ExactCase> {};

TEST_P(QuantizeExact, EveryPixelGetsItsOwnColour) {
    const ExactCase& c = GetParam();
    std::vector<COLORREF> colors = DistinctColors(c.colors);
    if (c.withBlack) {
        colors.push_back(kBlack);
    }
    const std::vector<COLORREF> pixels = Picture(colors, c.pixels);
    const Palette8 palette = QuantizeTo256(pixels);

    ExpectWellFormed(pixels, palette);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        ASSERT_EQ(ColorOf(palette.table[palette.indices[i]]), pixels[i]) << "pixel " << i;
    }
    // Black first, then ascending 0x00BBGGRR order.
    for (std::size_t e = 2; e <= c.colors; ++e) {
        // Entry 1 has no non-black entry before it, so comparisons start at entry 2; the c.colors
        // non-black colours fill entries 1 to c.colors whether or not the picture holds black.
        EXPECT_LT(ColorOf(palette.table[e - 1]), ColorOf(palette.table[e]));
    }
    if (c.colors > 0) {
        // Entry c.colors holds the last non-black colour; for 255 colours that is entry 255, so a
        // zero entry there means a colour got no entry.
        EXPECT_FALSE(IsZero(palette.table[c.colors])) << "too few entries used";
    }
}

// The name generator uses each case's name field as the test name, so names may hold only letters,
// digits and underscores; Colours255OnePixelEach gives every colour exactly one pixel.
INSTANTIATE_TEST_SUITE_P(Table, QuantizeExact,
                         testing::Values(ExactCase{"OneColour", 1, false, 1024},
                                         ExactCase{"OnlyBlack", 0, true, 1024},
                                         ExactCase{"OnePixel", 1, false, 1},
                                         ExactCase{"Colours255PlusBlack", 255, true, 1024},
                                         ExactCase{"Colours255BlackAbsent", 255, false, 1024},
                                         ExactCase{"Colours255OnePixelEach", 255, true, 256},
                                         ExactCase{"LargePicture", 200, true, 300 * 300}),
                         [](const testing::TestParamInfo<ExactCase>& param) { return param.param.name; });

TEST(Quantize, EmptyInputGivesBlackOnly) {
    // The empty braces become an empty span: no indices, and every one of the 256 entries, black
    // included, is zero.
    const Palette8 palette = QuantizeTo256({});
    EXPECT_TRUE(palette.indices.empty());
    for (const RGBQUAD& entry : palette.table) {
        EXPECT_TRUE(IsZero(entry));
    }
}

TEST(Quantize, TopByteOfAColourIsIgnored) {
    // Pixels 0 and 1 differ only in the top byte, pixel 2 is black apart from it, and pixel 3 must
    // keep only 0x345678.
    const std::vector<COLORREF> pixels = {0xFFFFFFFFu, 0x00FFFFFFu, 0xFF000000u, 0x12345678u};
    const Palette8 palette = QuantizeTo256(pixels);
    ExpectWellFormed(pixels, palette);
    EXPECT_EQ(ColorOf(palette.table[palette.indices[0]]), RGB(255, 255, 255));
    EXPECT_EQ(palette.indices[0], palette.indices[1]);
    EXPECT_EQ(palette.indices[2], 0);
    EXPECT_EQ(ColorOf(palette.table[palette.indices[3]]), 0x00345678u);
}

// 256 colours besides black make 257 with the black that is always added: no longer exact, but
// black keeps its entry and the rest stay close.
TEST(Quantize, TwoHundredFiftySixColoursWithoutBlackStillKeepBlack) {
    // 256 non-black colours plus black make 257 colours for 256 entries, so at least one must be
    // merged; at least 1024 * 9 / 10 = 921 pixels must still be exact.
    const std::vector<COLORREF> colors = DistinctColors(256);
    std::vector<COLORREF> pixels = Picture(colors, 1024);
    const Palette8 palette = QuantizeTo256(pixels);
    ExpectWellFormed(pixels, palette);
    std::size_t exact = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        exact += ColorOf(palette.table[palette.indices[i]]) == pixels[i] ? 1u : 0u;
    }
    EXPECT_LT(exact, pixels.size());
    EXPECT_GE(exact, pixels.size() * 9 / 10);
}

TEST(Quantize, ManyColoursKeepBlackPixelsOnBlack) {
    // 602 distinct colours, more than the table holds, so every entry must be used; RGB(1, 0, 0)
    // is the colour nearest to black that is not black.
    std::vector<COLORREF> colors = DistinctColors(600);
    colors.push_back(kBlack);
    colors.push_back(RGB(1, 0, 0)); // nearest to black, but not black
    const std::vector<COLORREF> pixels = Picture(colors, 2048);
    const Palette8 palette = QuantizeTo256(pixels);
    ExpectWellFormed(pixels, palette);
    EXPECT_TRUE(IsZero(palette.table[0]));
    EXPECT_FALSE(IsZero(palette.table[255])) << "all 256 entries should be used";
}

// 32 x 32 ramps with noise of -6 to 6 added per channel and clamped to 0..255; the same seed gives
// the same pixels.
std::vector<COLORREF> GradientWithNoise(unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-6, 6);
    std::vector<COLORREF> pixels;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            auto channel = [&](int v) {
                return static_cast<std::uint8_t>(std::clamp(v + noise(random), 0, 255));
            };
            // One channel at a time: the order of the noise draws must not depend on the compiler.
            const std::uint8_t r = channel(x * 8);
            const std::uint8_t g = channel(y * 8);
            const std::uint8_t b = channel(255 - (x + y) * 4);
            pixels.push_back(RGB(r, g, b));
        }
    }
    return pixels;
}

// A shaded disc drawn over the key grey with an antialiased edge, captured at 5 bits per channel
// like an icon, with more than 256 colours.
std::vector<COLORREF> ShadedDisc() {
    // Keeps the top 5 bits of the clamped value and copies their top 3 into the low bits, e.g. 255
    // gives level 31 and 248 | 7 = 255, and 197 gives level 24 and 192 | 6 = 198.
    auto cut = [](double v) {
        const int level = static_cast<int>(std::clamp(v, 0.0, 255.0)) >> 3;
        return static_cast<std::uint8_t>((level << 3) | (level >> 2));
    };
    std::vector<COLORREF> pixels;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const double dx = x - 15.5;
            const double dy = y - 15.5;
            // Coverage is 1 within distance 14 of the centre, 0 beyond 15 and linear between,
            // blending the shaded colour over grey 197 at the edge.
            const double coverage = std::clamp(15.0 - std::sqrt(dx * dx + dy * dy), 0.0, 1.0);
            const double r = 40 + 6 * x + 2 * y;
            const double g = 220 - 5 * y + x;
            const double b = 60 + 3 * (x + y);
            auto over = [&](double v) { return cut(v * coverage + 197 * (1 - coverage)); };
            pixels.push_back(RGB(over(r), over(g), over(b)));
        }
    }
    return pixels;
}

TEST(Quantize, ManyColoursStayClose) {
    struct Case {
        const char* name;
        std::vector<COLORREF> pixels;
        std::size_t leastColours;
        double floor; // dB; measured 43.2 for the disc and 36.2 for the gradient
    };
    // leastColours is asserted first so the picture surely holds more colours than the table and
    // the PSNR floor measures real merging.
    const Case cases[] = {{"shaded disc", ShadedDisc(), 400, 41.0},
                          {"gradient with noise", GradientWithNoise(1), 900, 34.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::set<COLORREF> distinct(c.pixels.begin(), c.pixels.end());
        ASSERT_GT(distinct.size(), c.leastColours);
        const Palette8 palette = QuantizeTo256(c.pixels);
        ExpectWellFormed(c.pixels, palette);
        EXPECT_GT(Psnr(c.pixels, palette), c.floor);
    }
}

// What a 16-bit capture hands over: 5 bits per channel widened by bit replication.
std::vector<COLORREF> Captured(std::vector<COLORREF> pixels) {
    // Each of the three low bytes keeps its top 5 bits and gains v >> 5 in its low bits, e.g. 0x84
    // gives 0x80 | 0x04 = 0x84; the top byte is dropped since shift stops before 24.
    for (COLORREF& pixel : pixels) {
        COLORREF out = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const COLORREF v = (pixel >> shift) & 0xF8u;
            out |= (v | v >> 5) << shift;
        }
        pixel = out;
    }
    return pixels;
}

std::vector<COLORREF> RandomColours(unsigned seed, std::size_t count, COLORREF mask) {
    std::mt19937 random(seed);
    std::vector<COLORREF> pixels(count);
    for (COLORREF& pixel : pixels) {
        // The mask 0x000F0F0F keeps each channel in 0..15, so those pictures draw from at most
        // 4096 colours crowded near black.
        pixel = static_cast<COLORREF>(random()) & mask;
    }
    return pixels;
}

// Integer squared distance, so ties between entries compare exactly.
int Distance2(COLORREF pixel, const RGBQUAD& entry) {
    const int dr = raster::GetRValue(pixel) - entry.rgbRed;
    const int dg = raster::GetGValue(pixel) - entry.rgbGreen;
    const int db = raster::GetBValue(pixel) - entry.rgbBlue;
    return dr * dr + dg * dg + db * db;
}

// The searches skip cells and take shortcuts for captured colours; whatever path a colour takes, it
// must end on the nearest entry of the table, the first one on a tie.
TEST(Quantize, EveryColourGetsTheNearestEntry) {
    struct Case {
        const char* name;
        std::vector<COLORREF> pixels;
    };
    const Case cases[] = {
        {"captured gradient with noise", Captured(GradientWithNoise(6))},
        {"captured shaded disc", Captured(ShadedDisc())},
        {"gradient with noise", GradientWithNoise(7)},
        {"captured colours far apart", Captured(RandomColours(8, 1024, 0x00FFFFFFu))},
        // Many colours within a few 5-bit cells: long chains in one cell.
        {"colours crowded together", RandomColours(9, 1024, 0x000F0F0Fu)},
        {"many colours, larger picture", RandomColours(10, 64 * 64, 0x00FFFFFFu)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // More than 300 distinct colours make the table full and force each pixel through the
        // nearest-entry search.
        ASSERT_GT(std::set<COLORREF>(c.pixels.begin(), c.pixels.end()).size(), 300u);
        const Palette8 palette = QuantizeTo256(c.pixels);
        ExpectWellFormed(c.pixels, palette);
        std::size_t used = 1;
        while (used < 256 && !IsZero(palette.table[used])) {
            ++used;
        }
        for (std::size_t i = 0; i < c.pixels.size(); ++i) {
            std::size_t nearest = 0;
            for (std::size_t e = 1; e < used; ++e) {
                // Strict less-than keeps the lower index on a tie, which is the entry the test
                // requires.
                if (Distance2(c.pixels[i], palette.table[e]) <
                    Distance2(c.pixels[i], palette.table[nearest])) {
                    nearest = e;
                }
            }
            ASSERT_EQ(palette.indices[i], nearest) << "pixel " << i;
        }
    }
}

// The cell table is lent to one search at a time per thread; threads must not see each other's.
TEST(Quantize, ThreadsGetTheSameResult) {
    // Reference results are computed on one thread first; the threaded runs must match them byte
    // for byte.
    const std::vector<COLORREF> pictures[] = {Captured(GradientWithNoise(11)), GradientWithNoise(12)};
    Palette8 alone[2];
    for (int i = 0; i < 2; ++i) {
        alone[i] = QuantizeTo256(pictures[i]);
    }
    Palette8 together[2][8];
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        // i is captured by value; each thread writes only its own row together[i], so no two
        // threads write the same result.
        threads.emplace_back([&, i] {
            for (Palette8& result : together[i]) {
                result = QuantizeTo256(pictures[i]);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int i = 0; i < 2; ++i) {
        for (const Palette8& result : together[i]) {
            // memcmp covers the whole table, reserved bytes and unused zero entries included.
            EXPECT_EQ(0, std::memcmp(result.table.data(), alone[i].table.data(), sizeof(result.table)));
            EXPECT_EQ(result.indices, alone[i].indices);
        }
    }
}

TEST(Quantize, SameInputSameBytes) {
    // Two runs on the same input must give identical bytes.
    for (const std::vector<COLORREF>& pixels : {Picture(DistinctColors(100), 1024), GradientWithNoise(2)}) {
        const Palette8 first = QuantizeTo256(pixels);
        const Palette8 second = QuantizeTo256(pixels);
        EXPECT_EQ(0, std::memcmp(first.table.data(), second.table.data(), sizeof(first.table)));
        EXPECT_EQ(first.indices, second.indices);
    }
}

TEST(Quantize, PixelOrderDoesNotChangeTheTable) {
    for (const std::vector<COLORREF>& pixels :
         {Picture(DistinctColors(100), 1024), GradientWithNoise(3), Captured(GradientWithNoise(13))}) {
        std::vector<std::size_t> order(pixels.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        // A fixed seed makes the permutation the same on every run.
        std::shuffle(order.begin(), order.end(), std::mt19937(4));
        std::vector<COLORREF> shuffled(pixels.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            // shuffled[i] is pixels[order[i]], so its index must equal the original index of pixel
            // order[i], and the table must not change at all.
            shuffled[i] = pixels[order[i]];
        }
        const Palette8 original = QuantizeTo256(pixels);
        const Palette8 reordered = QuantizeTo256(shuffled);
        EXPECT_EQ(0, std::memcmp(original.table.data(), reordered.table.data(), sizeof(original.table)));
        for (std::size_t i = 0; i < order.size(); ++i) {
            ASSERT_EQ(reordered.indices[i], original.indices[order[i]]) << "pixel " << i;
        }
    }
}

TEST(Quantize, LargePictureWithManyColours) {
    // 16384 random 24-bit colours, far more than 256, with pixel 17 forced black so
    // ExpectWellFormed checks that it lands on entry 0.
    std::mt19937 random(5);
    std::vector<COLORREF> pixels(128 * 128);
    for (COLORREF& pixel : pixels) {
        pixel = random() & 0x00FFFFFFu;
    }
    pixels[17] = kBlack;
    const Palette8 palette = QuantizeTo256(pixels);
    ExpectWellFormed(pixels, palette);
    // With so many scattered colours, the floor of 20 dB is lower than in ManyColoursStayClose.
    EXPECT_GT(Psnr(pixels, palette), 20.0);
}

} // namespace
