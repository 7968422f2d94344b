// SPDX-License-Identifier: MIT
#include "export/ChangePixels.h"
#include "desktop/KeyColor.h"
#include "testing/Fakes.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

namespace glyphgrab {
namespace {

using namespace raster;
using desktop::KeyColor;
using test::MakeSurface;

constexpr COLORREF kNewColor = RGB(10, 200, 30);
// Its three channels differ, so it never falls in the key's bucket.
constexpr COLORREF kStripe = RGB(40, 80, 120); // never the key, in any format
// Fills the destination, to show which pixels ChangePixels leaves unwritten.
constexpr COLORREF kUntouched = RGB(1, 2, 3);
constexpr int kStripeWidth = 4;

struct KeyCase {
    const char* name;
    std::uint16_t bitCount;
    COLORREF color;
    COLORREF expected; // what the destination holds where the source has color
};

// The key test runs in the source's own format: a 16-bit source keeps 5 bits a channel, so the
// whole bucket 192..199 matches KeyColor there; everything else arrives at the source's precision.
const KeyCase kKeyCases[] = {
    {"Key16", 16, KeyColor, kNewColor},
    {"BucketLow16", 16, RGB(192, 192, 192), kNewColor},
    {"BucketHigh16", 16, RGB(199, 199, 199), kNewColor},
    {"BucketMixed16", 16, RGB(192, 199, 195), kNewColor},
    {"RedBelow16", 16, RGB(191, 197, 197), RGB(189, 198, 198)},
    {"GreenAbove16", 16, RGB(197, 200, 197), RGB(198, 206, 198)},
    {"BlueBelow16", 16, RGB(197, 197, 191), RGB(198, 198, 189)},
    {"Key24", 24, KeyColor, kNewColor},
    {"NearKey24", 24, RGB(198, 197, 197), RGB(198, 197, 197)},
    {"Key32", 32, KeyColor, kNewColor},
    {"NearKey32", 32, RGB(197, 197, 196), RGB(197, 197, 196)},
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class ChangePixelsKey : public testing::TestWithParam<KeyCase> {};

TEST_P(ChangePixelsKey, ReplacesExactlyThePixelsThatMatchInTheSourceFormat) {
    const KeyCase& c = GetParam();
    // Counted before the surfaces exist and checked after their scope closes, so the call must
    // release every object it makes.
    const std::size_t live = LiveObjectCount();
    {
        test::Surface source = MakeSurface(32, 32, c.bitCount);
        test::Fill(source.get(), 0, 0, 32, 32, c.color);
        // Columns 0 to 3 never hold the key, so they check that other pixels copy through.
        test::Fill(source.get(), 0, 0, kStripeWidth, 32, kStripe);
        // An arbitrary background that must still be there after the call.
        SetBkColor(source.get(), RGB(7, 7, 7));
        test::Surface dest = MakeSurface(32, 32, 24);
        const COLORREF sourceBefore = GetPixel(source.get(), 31, 31);

        EXPECT_EQ(ChangePixels(source.get(), 0, 0, 32, 32, KeyColor, kNewColor, dest.get()), VbTrue);

        EXPECT_EQ(GetBkColor(source.get()), RGB(7, 7, 7));
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                // Stripe pixels are compared with what the source reads back, since the source's
                // format sets their precision. For RedBelow16, red 191 keeps 23 at 5 bits, one
                // below the key's 24, and reads back as 189.
                const COLORREF want = x < kStripeWidth ? GetPixel(source.get(), x, y) : c.expected;
                ASSERT_EQ(GetPixel(dest.get(), x, y), want) << "at " << x << "," << y;
            }
        }
        EXPECT_EQ(GetPixel(source.get(), 31, 31), sourceBefore) << "the source itself must stay as it was";
    }
    EXPECT_EQ(LiveObjectCount(), live);
}

INSTANTIATE_TEST_SUITE_P(Formats, ChangePixelsKey, testing::ValuesIn(kKeyCases),
                         [](const testing::TestParamInfo<KeyCase>& row) {
                             return std::string(row.param.name);
                         });

TEST(ChangePixels, UsesTheSameOffsetInSourceAndDestinationAndLeavesTheRestAlone) {
    // The region covers x 5 to 14 and y 7 to 14; everything outside must keep kUntouched.
    constexpr int kX = 5, kY = 7, kW = 10, kH = 8;
    test::Surface source = MakeSurface(32, 32, 16);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const bool key = (x + 2 * y) % 3 == 0;
            // Non-key pixels have blue 64, outside the 192 to 199 bucket, so none matches the key
            // even at 5 bits. x·8 and y·8 stay at most 248.
            const COLORREF color =
                key ? KeyColor : RGB(static_cast<std::uint8_t>(x * 8), static_cast<std::uint8_t>(y * 8), 64);
            ASSERT_TRUE(SetPixelV(source.get(), x, y, color));
        }
    }
    test::Surface dest = MakeSurface(32, 32, 24);
    test::Fill(dest.get(), 0, 0, 32, 32, kUntouched);

    ASSERT_EQ(ChangePixels(source.get(), kX, kY, kW, kH, KeyColor, kNewColor, dest.get()), VbTrue);

    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const bool inside = x >= kX && x < kX + kW && y >= kY && y < kY + kH;
            COLORREF want = kUntouched;
            if (inside) {
                // Non-key pixels are compared with the source's own readback, because the 16-bit
                // format rounds them.
                want = (x + 2 * y) % 3 == 0 ? kNewColor : GetPixel(source.get(), x, y);
            }
            ASSERT_EQ(GetPixel(dest.get(), x, y), want) << "at " << x << "," << y;
        }
    }
}

// Each allocation fails in turn: every failure must leave the destination and the source's
// background as they were and release everything; the one message box is the exact one.
TEST(ChangePixels, FailsCleanlyWhenAnyAllocationFails) {
    test::Surface source = MakeSurface(32, 32, 16);
    test::Fill(source.get(), 0, 0, 32, 32, KeyColor);
    // The square inside gives a successful run both replaced and copied pixels.
    test::Fill(source.get(), 3, 3, 20, 20, kStripe);
    SetBkColor(source.get(), RGB(7, 7, 7));
    test::Surface dest = MakeSurface(32, 32, 24);
    test::Fill(dest.get(), 0, 0, 32, 32, kUntouched);
    const test::QuotaScope quota;
    const std::size_t normalQuota = ObjectQuota();

    int failures = 0;
    int boxes = 0;
    // k is how many new objects may be made before the next allocation fails: 0 fails the first. k
    // grows until a run succeeds.
    for (std::size_t k = 0;; ++k) {
        ASSERT_LT(k, 100u) << "never succeeded";
        testing_support::ScriptedMessageBox messages;
        const std::size_t live = LiveObjectCount();
        SetObjectQuota(live + k);
        const VbBool result =
            ChangePixels(source.get(), 0, 0, 32, 32, KeyColor, kNewColor, dest.get(), &messages);
        // The normal quota is restored at once, so the checks below can make objects freely.
        SetObjectQuota(normalQuota);

        EXPECT_EQ(LiveObjectCount(), live) << "k = " << k;
        EXPECT_EQ(GetBkColor(source.get()), RGB(7, 7, 7)) << "k = " << k;
        ASSERT_LE(messages.calls.size(), 1u);
        for (const auto& call : messages.calls) {
            EXPECT_EQ(call.text, "In ChangePixels - SelectObject(CopyDC, CopyBitmap) = 0");
            EXPECT_EQ(call.title, "Glyphgrab");
            EXPECT_EQ(call.buttons, desktop::MsgBoxButtons::Ok);
            ++boxes;
        }
        // Success comes only once every allocation fits; it must show no box and have the key at
        // (0,0) replaced.
        if (result == VbTrue) {
            EXPECT_TRUE(messages.calls.empty());
            EXPECT_EQ(GetPixel(dest.get(), 0, 0), kNewColor);
            break;
        }
        ASSERT_EQ(result, VbFalse) << "k = " << k;
        ++failures;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                ASSERT_EQ(GetPixel(dest.get(), x, y), kUntouched) << "k = " << k << " at " << x << "," << y;
            }
        }
    }
    // At least five runs must fail, and at least one must have raised the SelectObject box.
    EXPECT_GE(failures, 5) << "the substitution makes more objects than that";
    EXPECT_GE(boxes, 1);
}

} // namespace
} // namespace glyphgrab
