// SPDX-License-Identifier: MIT
// The written file read back by an independent decoder: Qt's own ICO reader.
#include "desktop/KeyColor.h"
#include "testing/IconTestSupport.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

namespace glyphgrab {
namespace {

using namespace raster;

// At most 256 colours with black, so the 8-bit conversion is exact; drawn in 8-bit values the
// capture reduces to 5 bits a channel.
test::Surface PaletteCapture() {
    test::Surface capture = test::Capture();
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Red runs from 3 to 243 in steps of 16 and green from 5 to 225 in steps of 20, with
            // blue fixed at 77. That is 16 × 12 = 192 colours; with black, white and the grey they
            // stay under 256.
            const auto r = static_cast<std::uint8_t>(x * 16 + 3);
            const auto g = static_cast<std::uint8_t>(y * 20 + 5);
            EXPECT_TRUE(SetPixelV(capture.get(), x + 2, y + 3, RGB(r, g, 77)));
        }
    }
    test::Fill(capture.get(), 20, 0, 24, 32, RGB(0, 0, 0));
    test::Fill(capture.get(), 24, 20, 32, 26, RGB(255, 255, 255));
    test::Fill(capture.get(), 0, 28, 10, 32, RGB(193, 198, 196)); // in the key's bucket: transparent too
    return capture;
}

// Drawn mirrors PaletteCapture pixel by pixel. Its tests run in the same order as the fills, and
// every pixel outside them is KeyColor.
COLORREF Drawn(int x, int y) {
    if (x >= 2 && x < 18 && y >= 3 && y < 15) {
        return RGB(static_cast<std::uint8_t>((x - 2) * 16 + 3), static_cast<std::uint8_t>((y - 3) * 20 + 5),
                   77);
    }
    // The black band covers every row, as its fill spans y from 0 to 32.
    if (x >= 20 && x < 24) {
        return RGB(0, 0, 0);
    }
    if (x >= 24 && y >= 20 && y < 26) {
        return RGB(255, 255, 255);
    }
    if (x < 10 && y >= 28) {
        return RGB(193, 198, 196);
    }
    return KeyColor;
}

TEST(IconRoundTrip, QtDecodesTheCaptureWhereOpaqueAndTransparencyWhereMasked) {
    test::Surface capture = PaletteCapture();
    const auto icon = test::IconBytes(capture.get());

    QByteArray data(reinterpret_cast<const char*>(icon.data()), static_cast<qsizetype>(icon.size()));
    QBuffer buffer(&data);
    QImageReader reader(&buffer, "ico");
    // Converting to ARGB32 gives every pixel an alpha value to test, whatever format the reader
    // returned.
    const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
    ASSERT_EQ(image.width(), 32);
    ASSERT_EQ(image.height(), 32);

    int transparent = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const QRgb got = image.pixel(x, y);
            // Pixels are compared after the 5-bit reduction, so the grey fill counts as key just
            // as KeyColor does.
            const bool key = test::Through555(Drawn(x, y)) == test::Through555(KeyColor);
            // The mask bit must match the key test exactly, and masked pixels must decode with
            // alpha 0.
            ASSERT_EQ(test::MaskAt(icon, x, y), key) << "at " << x << "," << y;
            if (key) {
                ASSERT_EQ(qAlpha(got), 0) << "at " << x << "," << y;
                ++transparent;
                continue;
            }
            const COLORREF want = test::Through555(Drawn(x, y));
            ASSERT_EQ(qAlpha(got), 255) << "at " << x << "," << y;
            ASSERT_EQ(RGB(static_cast<std::uint8_t>(qRed(got)), static_cast<std::uint8_t>(qGreen(got)),
                          static_cast<std::uint8_t>(qBlue(got))),
                      want)
                << "at " << x << "," << y;
        }
    }
    // Guards against a capture that has no key pixels, which would leave the transparent branch
    // untested.
    EXPECT_GT(transparent, 0);
}

} // namespace
} // namespace glyphgrab
