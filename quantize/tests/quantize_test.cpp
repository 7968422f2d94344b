// SPDX-License-Identifier: MIT
#include "quantize/quantize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace {

using quantize::Colour;
using quantize::MakeColour;
using quantize::Palette8;
using quantize::QuantizeTo256;
using quantize::TableEntry;

constexpr Colour kBlack = MakeColour(0, 0, 0);

Colour ColorOf(const TableEntry& quad) {
    return MakeColour(quad.red, quad.green, quad.blue);
}

bool IsZero(const TableEntry& quad) {
    return quad.red == 0 && quad.green == 0 && quad.blue == 0 && quad.reserved == 0;
}

// Distinct colours spread over the cube, none of them black.
std::vector<Colour> DistinctColors(std::size_t count) {
    std::vector<Colour> colors;
    for (std::size_t i = 1; colors.size() < count; ++i) {
        const auto v = static_cast<std::uint32_t>(i * 2654435761u) & 0x00FFFFFFu;
        if (v != kBlack && std::find(colors.begin(), colors.end(), v) == colors.end()) {
            colors.push_back(v);
        }
    }
    return colors;
}

// Each colour once (when size allows), then more of them interleaved so that frequencies vary.
std::vector<Colour> Picture(const std::vector<Colour>& colors, std::size_t size) {
    std::vector<Colour> pixels(size);
    for (std::size_t i = 0; i < size; ++i) {
        pixels[i] = colors[i < colors.size() ? i : (i * 7 + i / 5) % colors.size()];
    }
    return pixels;
}

double Psnr(std::span<const Colour> pixels, const Palette8& palette) {
    double sum = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const TableEntry& q = palette.table[palette.indices[i]];
        const double dr = quantize::RedOf(pixels[i]) - q.red;
        const double dg = quantize::GreenOf(pixels[i]) - q.green;
        const double db = quantize::BlueOf(pixels[i]) - q.blue;
        sum += dr * dr + dg * dg + db * db;
    }
    const double mse = sum / (3.0 * static_cast<double>(pixels.size()));
    return mse == 0 ? std::numeric_limits<double>::infinity() : 10 * std::log10(255.0 * 255.0 / mse);
}

// What every table must satisfy: black at entry 0, every black pixel on it, reserved bytes 0,
// used entries distinct and every entry past the used ones zero.
void ExpectWellFormed(std::span<const Colour> pixels, const Palette8& palette) {
    ASSERT_EQ(palette.indices.size(), pixels.size());
    EXPECT_TRUE(IsZero(palette.table[0]));
    std::size_t used = 1;
    while (used < 256 && !IsZero(palette.table[used])) {
        ++used;
    }
    for (std::size_t e = 0; e < 256; ++e) {
        EXPECT_EQ(palette.table[e].reserved, 0) << "entry " << e;
        if (e >= used) {
            EXPECT_TRUE(IsZero(palette.table[e])) << "entry " << e << " is past the used ones";
        }
    }
    std::set<Colour> entries;
    for (std::size_t e = 0; e < used; ++e) {
        entries.insert(ColorOf(palette.table[e]));
    }
    EXPECT_EQ(entries.size(), used) << "duplicate entries";
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        EXPECT_LT(palette.indices[i], used) << "pixel " << i << " names an unused entry";
        if ((pixels[i] & 0x00FFFFFFu) == kBlack) {
            EXPECT_EQ(palette.indices[i], 0) << "black pixel " << i;
        }
    }
}

struct ExactCase {
    std::string name;
    std::size_t colors; // besides black
    bool withBlack;
    std::size_t pixels;
};

class QuantizeExact : public testing::TestWithParam<ExactCase> {};

TEST_P(QuantizeExact, EveryPixelGetsItsOwnColour) {
    const ExactCase& c = GetParam();
    std::vector<Colour> colors = DistinctColors(c.colors);
    if (c.withBlack) {
        colors.push_back(kBlack);
    }
    const std::vector<Colour> pixels = Picture(colors, c.pixels);
    const Palette8 palette = QuantizeTo256(pixels);

    ExpectWellFormed(pixels, palette);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        ASSERT_EQ(ColorOf(palette.table[palette.indices[i]]), pixels[i]) << "pixel " << i;
    }
    // Black first, then ascending 0x00BBGGRR order.
    for (std::size_t e = 2; e <= c.colors; ++e) {
        EXPECT_LT(ColorOf(palette.table[e - 1]), ColorOf(palette.table[e]));
    }
    if (c.colors > 0) {
        EXPECT_FALSE(IsZero(palette.table[c.colors])) << "too few entries used";
    }
}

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
    const Palette8 palette = QuantizeTo256({});
    EXPECT_TRUE(palette.indices.empty());
    for (const TableEntry& entry : palette.table) {
        EXPECT_TRUE(IsZero(entry));
    }
}

TEST(Quantize, TopByteOfAColourIsIgnored) {
    const std::vector<Colour> pixels = {0xFFFFFFFFu, 0x00FFFFFFu, 0xFF000000u, 0x12345678u};
    const Palette8 palette = QuantizeTo256(pixels);
    ExpectWellFormed(pixels, palette);
    EXPECT_EQ(ColorOf(palette.table[palette.indices[0]]), MakeColour(255, 255, 255));
    EXPECT_EQ(palette.indices[0], palette.indices[1]);
    EXPECT_EQ(palette.indices[2], 0);
    EXPECT_EQ(ColorOf(palette.table[palette.indices[3]]), 0x00345678u);
}

// 256 colours besides black make 257 with the black that is always added: no longer exact, but
// black keeps its entry and the rest stay close.
TEST(Quantize, TwoHundredFiftySixColoursWithoutBlackStillKeepBlack) {
    const std::vector<Colour> colors = DistinctColors(256);
    std::vector<Colour> pixels = Picture(colors, 1024);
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
    std::vector<Colour> colors = DistinctColors(600);
    colors.push_back(kBlack);
    colors.push_back(MakeColour(1, 0, 0)); // nearest to black, but not black
    const std::vector<Colour> pixels = Picture(colors, 2048);
    const Palette8 palette = QuantizeTo256(pixels);
    ExpectWellFormed(pixels, palette);
    EXPECT_TRUE(IsZero(palette.table[0]));
    EXPECT_FALSE(IsZero(palette.table[255])) << "all 256 entries should be used";
}

std::vector<Colour> GradientWithNoise(unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-6, 6);
    std::vector<Colour> pixels;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            auto channel = [&](int v) {
                return static_cast<std::uint8_t>(std::clamp(v + noise(random), 0, 255));
            };
            // One channel at a time: the order of the noise draws must not depend on the compiler.
            const std::uint8_t r = channel(x * 8);
            const std::uint8_t g = channel(y * 8);
            const std::uint8_t b = channel(255 - (x + y) * 4);
            pixels.push_back(MakeColour(r, g, b));
        }
    }
    return pixels;
}

// A shaded disc drawn over the key grey with an antialiased edge, captured at 5 bits per channel
// like an icon, with more than 256 colours.
std::vector<Colour> ShadedDisc() {
    auto cut = [](double v) {
        const int level = static_cast<int>(std::clamp(v, 0.0, 255.0)) >> 3;
        return static_cast<std::uint8_t>((level << 3) | (level >> 2));
    };
    std::vector<Colour> pixels;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const double dx = x - 15.5;
            const double dy = y - 15.5;
            const double coverage = std::clamp(15.0 - std::sqrt(dx * dx + dy * dy), 0.0, 1.0);
            const double r = 40 + 6 * x + 2 * y;
            const double g = 220 - 5 * y + x;
            const double b = 60 + 3 * (x + y);
            auto over = [&](double v) { return cut(v * coverage + 197 * (1 - coverage)); };
            pixels.push_back(MakeColour(over(r), over(g), over(b)));
        }
    }
    return pixels;
}

TEST(Quantize, ManyColoursStayClose) {
    struct Case {
        const char* name;
        std::vector<Colour> pixels;
        std::size_t leastColours;
        double floor; // dB; measured 43.2 for the disc and 36.2 for the gradient
    };
    const Case cases[] = {{"shaded disc", ShadedDisc(), 400, 41.0},
                          {"gradient with noise", GradientWithNoise(1), 900, 34.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::set<Colour> distinct(c.pixels.begin(), c.pixels.end());
        ASSERT_GT(distinct.size(), c.leastColours);
        const Palette8 palette = QuantizeTo256(c.pixels);
        ExpectWellFormed(c.pixels, palette);
        EXPECT_GT(Psnr(c.pixels, palette), c.floor);
    }
}

// What a 16-bit capture hands over: 5 bits per channel widened by bit replication.
std::vector<Colour> Captured(std::vector<Colour> pixels) {
    for (Colour& pixel : pixels) {
        Colour out = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const Colour v = (pixel >> shift) & 0xF8u;
            out |= (v | v >> 5) << shift;
        }
        pixel = out;
    }
    return pixels;
}

std::vector<Colour> RandomColours(unsigned seed, std::size_t count, Colour mask) {
    std::mt19937 random(seed);
    std::vector<Colour> pixels(count);
    for (Colour& pixel : pixels) {
        pixel = static_cast<Colour>(random()) & mask;
    }
    return pixels;
}

int Distance2(Colour pixel, const TableEntry& entry) {
    const int dr = quantize::RedOf(pixel) - entry.red;
    const int dg = quantize::GreenOf(pixel) - entry.green;
    const int db = quantize::BlueOf(pixel) - entry.blue;
    return dr * dr + dg * dg + db * db;
}

// Every pixel on the nearest entry of the table, the first one on a tie.
void ExpectNearestEntries(std::span<const Colour> pixels, const Palette8& palette) {
    std::size_t used = 1;
    while (used < 256 && !IsZero(palette.table[used])) {
        ++used;
    }
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        std::size_t nearest = 0;
        for (std::size_t e = 1; e < used; ++e) {
            if (Distance2(pixels[i], palette.table[e]) < Distance2(pixels[i], palette.table[nearest])) {
                nearest = e;
            }
        }
        ASSERT_EQ(palette.indices[i], nearest) << "pixel " << i;
    }
}

// The searches skip cells and take shortcuts for captured colours; whatever path a colour takes, it
// must end on the nearest entry of the table, the first one on a tie.
TEST(Quantize, EveryColourGetsTheNearestEntry) {
    struct Case {
        const char* name;
        std::vector<Colour> pixels;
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
        ASSERT_GT(std::set<Colour>(c.pixels.begin(), c.pixels.end()).size(), 300u);
        const Palette8 palette = QuantizeTo256(c.pixels);
        ExpectWellFormed(c.pixels, palette);
        ExpectNearestEntries(c.pixels, palette);
    }
}

// Greedy Ward's merging done the slow way, every pair costed again before each merge, in the same
// arithmetic: the pair of least cost wa wb / (wa + wb) |ma - mb|^2 merges, the lowest numbers first
// on a tie, colours numbered in ascending order; then black and the rounded means, ascending, each
// colour on its nearest entry. nullopt where some colour is nearer another cluster's entry than its
// own, which refinement then moves.
std::optional<Palette8> SlowWardTable(std::span<const Colour> pixels) {
    std::map<Colour, double> counts;
    for (const Colour pixel : pixels) {
        if ((pixel & 0x00FFFFFFu) != kBlack) {
            ++counts[pixel & 0x00FFFFFFu];
        }
    }
    struct Cluster {
        double sum[3];
        double weight;
        double mean[3];
    };
    std::vector<Cluster> clusters;
    std::vector<Colour> colors;
    for (const auto& [color, count] : counts) {
        const double rgb[3] = {double(quantize::RedOf(color)), double(quantize::GreenOf(color)),
                               double(quantize::BlueOf(color))};
        clusters.push_back(
            {{count * rgb[0], count * rgb[1], count * rgb[2]}, count, {rgb[0], rgb[1], rgb[2]}});
        colors.push_back(color);
    }
    std::vector<std::size_t> owner(colors.size());
    std::vector<bool> alive(colors.size(), true);
    for (std::size_t i = 0; i < owner.size(); ++i) {
        owner[i] = i;
    }
    auto cost = [&](std::size_t a, std::size_t b) {
        double distance = 0;
        for (int c = 0; c < 3; ++c) {
            const double d = clusters[a].mean[c] - clusters[b].mean[c];
            distance = distance + d * d;
        }
        const double wa = clusters[a].weight;
        const double wb = clusters[b].weight;
        return wa * wb / (wa + wb) * distance;
    };
    for (std::size_t live = colors.size(); live > 255; --live) {
        double least = std::numeric_limits<double>::infinity();
        std::size_t into = 0;
        std::size_t from = 0;
        for (std::size_t a = 0; a < colors.size(); ++a) {
            for (std::size_t b = a + 1; alive[a] && b < colors.size(); ++b) {
                if (alive[b] && cost(a, b) < least) {
                    least = cost(a, b);
                    into = a;
                    from = b;
                }
            }
        }
        alive[from] = false;
        clusters[into].weight += clusters[from].weight;
        for (int c = 0; c < 3; ++c) {
            clusters[into].sum[c] += clusters[from].sum[c];
            clusters[into].mean[c] = clusters[into].sum[c] / clusters[into].weight;
        }
        for (std::size_t& o : owner) {
            o = o == from ? into : o;
        }
    }
    auto round = [](double v) { return static_cast<std::uint8_t>(std::clamp(v + 0.5, 0.0, 255.0)); };
    std::vector<Colour> entries{kBlack};
    std::vector<Colour> roundedOf(colors.size());
    for (std::size_t a = 0; a < colors.size(); ++a) {
        if (alive[a]) {
            roundedOf[a] = MakeColour(round(clusters[a].mean[0]), round(clusters[a].mean[1]),
                                      round(clusters[a].mean[2]));
            entries.push_back(roundedOf[a]);
        }
    }
    std::sort(entries.begin() + 1, entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    Palette8 palette;
    for (std::size_t e = 0; e < entries.size(); ++e) {
        palette.table[e] = {quantize::BlueOf(entries[e]), quantize::GreenOf(entries[e]),
                            quantize::RedOf(entries[e]), 0};
    }
    std::map<Colour, std::uint8_t> entryOf{{kBlack, 0}};
    for (std::size_t i = 0; i < colors.size(); ++i) {
        std::size_t nearest = 0;
        auto apart = [&](std::size_t e) {
            const int dr = quantize::RedOf(colors[i]) - quantize::RedOf(entries[e]);
            const int dg = quantize::GreenOf(colors[i]) - quantize::GreenOf(entries[e]);
            const int db = quantize::BlueOf(colors[i]) - quantize::BlueOf(entries[e]);
            return dr * dr + dg * dg + db * db;
        };
        for (std::size_t e = 1; e < entries.size(); ++e) {
            nearest = apart(e) < apart(nearest) ? e : nearest;
        }
        if (entries[nearest] != roundedOf[owner[i]]) {
            return std::nullopt;
        }
        entryOf[colors[i]] = static_cast<std::uint8_t>(nearest);
    }
    for (const Colour pixel : pixels) {
        palette.indices.push_back(entryOf[pixel & 0x00FFFFFFu]);
    }
    return palette;
}

// Captured colours, each repeated count(i) times for the i-th.
template <typename Count> std::vector<Colour> Repeated(const std::vector<Colour>& colors, Count count) {
    std::vector<Colour> pixels;
    for (std::size_t i = 0; i < colors.size(); ++i) {
        pixels.insert(pixels.end(), count(i), colors[i]);
    }
    return pixels;
}

// The captured colour of 5-bit levels (r, g, b).
Colour Level(int r, int g, int b) {
    auto value = [](int level) { return static_cast<std::uint8_t>(level << 3 | level >> 2); };
    return MakeColour(value(r), value(g), value(b));
}

// Every point of a block of the lattice: equal distances everywhere, so ties at every merge.
std::vector<Colour> LatticeBlock(int side, int from) {
    std::vector<Colour> colors;
    for (int r = from; r < from + side; ++r) {
        for (int g = from; g < from + side; ++g) {
            for (int b = from; b < from + side; ++b) {
                colors.push_back(Level(r, g, b));
            }
        }
    }
    return colors;
}

// count distinct lattice points at random, around centres levels apart, none black.
std::vector<Colour> LatticeClumps(unsigned seed, std::size_t count, int centres, double spread) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> anywhere(0, 31);
    std::vector<std::array<int, 3>> at(static_cast<std::size_t>(centres));
    for (auto& centre : at) {
        for (int& level : centre) {
            level = anywhere(random);
        }
    }
    std::normal_distribution<double> jitter(0, spread);
    std::set<Colour> chosen;
    while (chosen.size() < count) {
        const auto& centre = at[random() % at.size()];
        int level[3];
        for (std::size_t c = 0; c < 3; ++c) {
            level[c] = std::clamp(static_cast<int>(std::lround(centre[c] + jitter(random))), 0, 31);
        }
        const Colour color = Level(level[0], level[1], level[2]);
        if (color != kBlack) {
            chosen.insert(color);
        }
    }
    // Shuffled, so that the pixel order is not the colour order.
    std::vector<Colour> colors(chosen.begin(), chosen.end());
    std::shuffle(colors.begin(), colors.end(), random);
    return colors;
}

// Single colours on a lattice 4 levels apart, and between them heavy colours whose cheapest partner
// is a light colour farther off than a medium one beside them: along an edge past a face, and two
// levels off past every touching point.
std::vector<Colour> HeavyBesideLight() {
    std::vector<Colour> pixels;
    for (int r = 2; r < 30; r += 4) {
        for (int g = 2; g < 30; g += 4) {
            for (int b = 2; b < 26; b += 4) {
                pixels.push_back(Level(r, g, b));
            }
        }
    }
    struct Weighed {
        Colour color;
        std::size_t pixels;
    };
    for (const Weighed& w :
         {Weighed{Level(4, 4, 29), 50}, Weighed{Level(5, 4, 29), 5}, Weighed{Level(4, 5, 30), 1},
          Weighed{Level(16, 16, 29), 50}, Weighed{Level(17, 16, 29), 5}, Weighed{Level(16, 18, 29), 1}}) {
        pixels.insert(pixels.end(), w.pixels, w.color);
    }
    return pixels;
}

// A 32 x 32 capture of noisy blobs of colour: the picture of a few flat colours through a soft
// lens, many pixels on each colour. Noise from sums of the generator's raw numbers, which the
// standard fixes, so the picture is the same everywhere.
std::vector<Colour> CapturedBlobs(unsigned seed, int blobs, int noise) {
    std::mt19937 random(seed);
    std::vector<std::array<int, 3>> centres(static_cast<std::size_t>(blobs));
    for (auto& centre : centres) {
        for (int& channel : centre) {
            channel = static_cast<int>(random() % 256);
        }
    }
    auto jitter = [&] { return static_cast<int>(random() % 2001 + random() % 2001) - 2000; };
    std::vector<Colour> pixels;
    for (int p = 0; p < 1024; ++p) {
        const auto& centre = centres[random() % centres.size()];
        std::uint8_t rgb[3];
        for (std::size_t c = 0; c < 3; ++c) {
            rgb[c] = static_cast<std::uint8_t>(std::clamp(centre[c] + jitter() * noise / 2000, 0, 255));
        }
        pixels.push_back(MakeColour(rgb[0], rgb[1], rgb[2]));
    }
    return Captured(pixels);
}

// The clusters of captured pictures of 257 to 512 colours are exactly greedy Ward's: equal costs
// everywhere, colours far apart and tightly packed, heavy colours beside light ones, the corners of
// the cube. Where Ward's clusters leave a colour nearer another entry, refinement moves it, which
// the slow version does not follow: there every colour must still end on its nearest entry.
TEST(Quantize, CapturedPicturesGetGreedyWardsClusters) {
    struct Case {
        std::string name;
        std::vector<Colour> pixels;
    };
    std::vector<Case> cases{
        {"shaded disc", ShadedDisc()},
        {"lattice block, one pixel each", LatticeBlock(7, 12)},
        {"lattice block, weights 1 to 3",
         Repeated(LatticeBlock(7, 3), [](std::size_t i) { return 1 + i % 3; })},
        {"lattice block at the corner of the cube",
         Repeated(LatticeBlock(7, 25), [](std::size_t i) { return 1 + i % 2; })},
        {"heavy colours among light",
         Repeated(LatticeClumps(1, 400, 6, 2.0),
                  [](std::size_t i) { return i % 7 == 0 ? 40 + i % 13 : 1 + i % 2; })},
        {"heavy colours beside light ones", HeavyBesideLight()},
        {"colours far apart",
         Repeated(LatticeClumps(2, 300, 300, 0.0), [](std::size_t i) { return 1 + i % 4; })},
        {"tight clumps", LatticeClumps(3, 350, 8, 1.2)},
        {"many clumps", Repeated(LatticeClumps(4, 511, 40, 1.5), [](std::size_t i) { return 1 + i % 5; })},
        {"few colours over 256",
         Repeated(LatticeClumps(5, 257, 12, 2.5), [](std::size_t i) { return 1 + i % 3; })},
    };
    const std::pair<int, int> blobs[] = {{3, 24},  {5, 24}, {8, 18}, {12, 16},
                                         {20, 12}, {3, 28}, {8, 20}, {12, 14}};
    for (unsigned seed = 0; seed < std::size(blobs); ++seed) {
        const auto [count, noise] = blobs[seed];
        cases.push_back({"blobs " + std::to_string(seed), CapturedBlobs(30 + seed, count, noise)});
    }
    for (unsigned seed = 20; seed < 28; ++seed) {
        const std::size_t count = 257 + seed * 31 % 250;
        cases.push_back(
            {"clumps " + std::to_string(seed),
             Repeated(LatticeClumps(seed, count, 4 + static_cast<int>(seed % 5) * 6, 0.8 + seed % 3),
                      [seed](std::size_t i) { return 1 + (i * seed) % 6; })});
    }
    std::size_t compared = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::set<Colour> distinct(c.pixels.begin(), c.pixels.end());
        distinct.insert(kBlack);
        ASSERT_GT(distinct.size(), 256u);
        ASSERT_LE(distinct.size(), 513u); // one cluster a colour to start with
        const Palette8 palette = QuantizeTo256(c.pixels);
        ExpectWellFormed(c.pixels, palette);
        const std::optional<Palette8> slow = SlowWardTable(c.pixels);
        if (!slow) {
            ExpectNearestEntries(c.pixels, palette);
            continue;
        }
        ++compared;
        EXPECT_EQ(0, std::memcmp(palette.table.data(), slow->table.data(), sizeof(palette.table)));
        EXPECT_EQ(palette.indices, slow->indices);
    }
    EXPECT_GE(compared, 10u);
}

// Each thread keeps its own cell table and lattice; threads must not see each other's. Many rounds,
// so that conversions overlap.
TEST(Quantize, ThreadsGetTheSameResult) {
    const std::vector<Colour> pictures[] = {Captured(GradientWithNoise(11)), GradientWithNoise(12),
                                            ShadedDisc(), CapturedBlobs(31, 5, 24)};
    constexpr std::size_t kPictures = std::size(pictures);
    Palette8 alone[kPictures];
    for (std::size_t i = 0; i < kPictures; ++i) {
        alone[i] = QuantizeTo256(pictures[i]);
    }
    std::size_t differing[kPictures] = {};
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < kPictures; ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 200; ++round) {
                const Palette8 result = QuantizeTo256(pictures[i]);
                if (std::memcmp(result.table.data(), alone[i].table.data(), sizeof(result.table)) != 0 ||
                    result.indices != alone[i].indices) {
                    ++differing[i];
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::size_t i = 0; i < kPictures; ++i) {
        EXPECT_EQ(differing[i], 0u) << "picture " << i;
    }
}

TEST(Quantize, SameInputSameBytes) {
    for (const std::vector<Colour>& pixels : {Picture(DistinctColors(100), 1024), GradientWithNoise(2)}) {
        const Palette8 first = QuantizeTo256(pixels);
        const Palette8 second = QuantizeTo256(pixels);
        EXPECT_EQ(0, std::memcmp(first.table.data(), second.table.data(), sizeof(first.table)));
        EXPECT_EQ(first.indices, second.indices);
    }
}

TEST(Quantize, PixelOrderDoesNotChangeTheTable) {
    for (const std::vector<Colour>& pixels :
         {Picture(DistinctColors(100), 1024), GradientWithNoise(3), Captured(GradientWithNoise(13))}) {
        std::vector<std::size_t> order(pixels.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        std::shuffle(order.begin(), order.end(), std::mt19937(4));
        std::vector<Colour> shuffled(pixels.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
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
    std::mt19937 random(5);
    std::vector<Colour> pixels(128 * 128);
    for (Colour& pixel : pixels) {
        pixel = random() & 0x00FFFFFFu;
    }
    pixels[17] = kBlack;
    const Palette8 palette = QuantizeTo256(pixels);
    ExpectWellFormed(pixels, palette);
    EXPECT_GT(Psnr(pixels, palette), 20.0);
}

} // namespace
