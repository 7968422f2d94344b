// SPDX-License-Identifier: MIT
// The scalable icon is drawn by hand; it has to show what the program draws as its window icon.
#include "app/Artwork.h"
#include "app/BakedArtwork.h"

#include <QImageReader>
#include <QTest>

#include <cstdlib>

class AppIconTest : public QObject {
    Q_OBJECT

private slots:
    void scalableIconMatchesWindowIcon_data();
    void scalableIconMatchesWindowIcon();
};

void AppIconTest::scalableIconMatchesWindowIcon_data() {
    QTest::addColumn<int>("size");
    // The small sizes have a simpler drawing of their own, shipped as bitmaps.
    QTest::newRow("32 px") << 32;
    QTest::newRow("48 px") << 48;
    // The large bitmaps (the software centre's 64 and 128) are drawn by the same code at their size.
    QTest::newRow("64 px") << 64;
    QTest::newRow("128 px") << 128;
    QTest::newRow("256 px") << 256;
}

void AppIconTest::scalableIconMatchesWindowIcon() {
    QFETCH(int, size);
    QImageReader reader(QStringLiteral(GLYPHGRAB_SCALABLE_ICON));
    QVERIFY2(QImageReader::supportedImageFormats().contains("svg"), "no SVG image plugin (libqt6svg6)");
    reader.setScaledSize(QSize(size, size));
    const QImage svg = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QVERIFY2(!svg.isNull(), qPrintable(reader.errorString()));
    const QImage drawn = (size <= 48 ? artwork::WindowIcon().pixmap(QSize(size, size), 1.0).toImage()
                                     : artwork::DrawWindowIcon(size))
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(drawn.size(), QSize(size, size));

    // Two renderers antialias edges a little differently; a wrong colour, shape or place shows up
    // as large differences over many pixels. Premultiplied, so the colour of a nearly transparent
    // corner pixel does not count.
    int worst = 0;
    long total = 0;
    int far = 0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const QRgb a = svg.pixel(x, y);
            const QRgb b = drawn.pixel(x, y);
            const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            worst = std::max(worst, d);
            total += d;
            far += d >= 48 ? 1 : 0;
        }
    }
    const double mean = double(total) / (size * size);
    qInfo("%d px: mean difference %.2f, worst %d, %d pixels off by 48 or more", size, mean, worst, far);
    QVERIFY2(mean < 2.0, qPrintable(QString::number(mean)));
    // Up to 64 px no pixel is far off. Above, the hand-drawn shapes sit up to about a pixel from the
    // drawn ones, so some pixels along their edges are (234 at 256 px); a missing or misplaced cell
    // would be thousands.
    if (size <= 64)
        QVERIFY2(worst < 48, qPrintable(QString::number(worst)));
    else
        QVERIFY2(far <= size, qPrintable(QString::number(far)));
}

QTEST_MAIN(AppIconTest)
#include "AppIconTest.moc"
