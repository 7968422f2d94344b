// SPDX-License-Identifier: MIT
// Run with QT_SCALE_FACTOR=2: the windows keep their layout at twice the device pixels, and the
// preview shows its 32 x 32 surface as crisp 2 x 2 blocks while the surface itself stays 32 x 32.
#include "app/tests/LinkLook.h"
#include "app/tests/ShellHarness.h"
#include "app/tests/TextContrast.h"
#include "widgets/PictureBoxWidget.h"

#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

namespace {

constexpr QRgb kKeyGrey = qRgb(197, 197, 197);

// Distinct neighbours everywhere, so any smoothing between surface pixels shows.
raster::COLORREF PatternAt(int x, int y) {
    if ((x + y) % 2 == 0)
        return raster::RGB(0, 0, 0);
    return raster::RGB(static_cast<std::uint8_t>(x * 8), static_cast<std::uint8_t>(y * 8), 255);
}

// Every device pixel of `shown` at `origin` + 2 * (x, y) + (0..1, 0..1) is surface pixel (x, y).
QString CheckBlocks(const QImage& shown, QPoint origin, desktop::PictureBox& box) {
    for (int y = 0; y < box.Height(); ++y) {
        for (int x = 0; x < box.Width(); ++x) {
            const raster::COLORREF c = raster::GetPixel(box.hDC(), x, y);
            const QRgb want = qRgb(raster::GetRValue(c), raster::GetGValue(c), raster::GetBValue(c));
            for (const QPoint d : {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(1, 1)}) {
                const QPoint at = origin + QPoint(2 * x, 2 * y) + d;
                if (shown.pixel(at) != want)
                    return QStringLiteral("device pixel (%1, %2) is %3, surface pixel (%4, %5) is %6")
                        .arg(at.x())
                        .arg(at.y())
                        .arg(shown.pixel(at), 0, 16)
                        .arg(x)
                        .arg(y)
                        .arg(want, 0, 16);
            }
        }
    }
    return {};
}

// Transparent left half, a red and blue checkerboard on the right; both colours survive the
// 16-bit capture unchanged.
raster::ArgbImage CheckerIcon() {
    raster::ArgbImage image{32, 32, {}};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            image.pixels.push_back(x < 16 ? 0x00000000u : (x + y) % 2 ? 0xFFFF0000u : 0xFF0000FFu);
    return image;
}

QImage DevicePixels(QWidget& widget) {
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class HiDpiTest : public QObject {
    Q_OBJECT

private slots:
    void textReadsUnderADarkPalette();
    void linksKeepTextAndFocusInTheirBoxes_data();
    void linksKeepTextAndFocusInTheirBoxes();
    void initTestCase();
    void windowsKeepTheirLayout();
    void previewShowsSurfacePixelsAsBlocks();
    void saveWritesTheLogicalPixels();
};

void HiDpiTest::initTestCase() {
    QVERIFY2(qApp->devicePixelRatio() == 2.0, "run with QT_SCALE_FACTOR=2");
}

void HiDpiTest::windowsKeepTheirLayout() {
    ShellHarness shell;
    shell.app.Start();
    frmSplash& splash = *shell.app.Splash();
    QCOMPARE(splash.size(), QSize(487, 278));
    const QPixmap splashShot = splash.grab();
    QCOMPARE(splashShot.size(), QSize(974, 556));
    QCOMPARE(ShellHarness::Control(&splash, "isButton3")->geometry(), QRect(216, 136, 113, 28));

    QVERIFY(shell.FireTimer());
    Form1& form = *shell.app.MainWindow();
    QCOMPARE(form.size(), QSize(514, 230));
    QCOMPARE(ShellHarness::Control<widgets::PictureBoxWidget>(&form, "picReal")->geometry(),
             QRect(248, 96, 32, 32));
    const QImage first = DevicePixels(form);
    QCOMPARE(first.size(), QSize(1028, 460));

    // The preview at twice its place and size; no frame until the first outline, then a one-pixel
    // frame two device pixels wide.
    desktop::CommandHost& host = form;
    for (const bool outlined : {false, true}) {
        if (outlined) {
            host.SloP();
            host.Repaint();
        }
        const QImage client = DevicePixels(form);
        for (int y = 190; y < 258; ++y) {
            for (int x = 494; x < 562; ++x) {
                const bool ring = x < 496 || x >= 560 || y < 192 || y >= 256;
                const QRgb got = client.pixel(x, y);
                const bool right = !ring      ? got == kKeyGrey
                                   : outlined ? got == qRgb(0, 0, 0)
                                              : qGray(got) > 150;
                QVERIFY2(right, qPrintable(QStringLiteral("device pixel (%1, %2) is %3%4")
                                               .arg(x)
                                               .arg(y)
                                               .arg(got, 0, 16)
                                               .arg(outlined ? "" : " before any outline")));
            }
        }
    }
}

void HiDpiTest::previewShowsSurfacePixelsAsBlocks() {
    ShellHarness shell;
    shell.app.Start();
    QVERIFY(shell.FireTimer());
    Form1& form = *shell.app.MainWindow();
    desktop::PictureBox& box = form.Preview();
    auto& picReal = *ShellHarness::Control<widgets::PictureBoxWidget>(&form, "picReal");
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            QVERIFY(raster::SetPixelV(box.hDC(), x, y, PatternAt(x, y)));
    form.Repaint();

    const QImage shown = DevicePixels(picReal);
    QCOMPARE(shown.size(), QSize(64, 64));
    QCOMPARE(CheckBlocks(shown, {0, 0}, box), QString());
    QCOMPARE(CheckBlocks(DevicePixels(form), {496, 192}, box), QString());

    // What Save copies from is still the 32 x 32 surface, pixel for pixel.
    QCOMPARE(box.Width(), 32);
    QCOMPARE(box.Height(), 32);
    QCOMPARE(raster::GetPixel(box.hDC(), 32, 0), raster::CLR_INVALID);
    QCOMPARE(raster::GetPixel(box.hDC(), 0, 32), raster::CLR_INVALID);
    const QImage snapshot = picReal.Snapshot();
    QCOMPARE(snapshot.size(), QSize(32, 32));
    QCOMPARE(snapshot.pixel(1, 0), qRgb(8, 0, 255));
    QCOMPARE(snapshot.pixel(31, 30), qRgb(248, 240, 255));
}

// Browse and Save as a user would: the file holds the preview's 32 x 32 pixels, not the 64 x 64
// device pixels on screen.
void HiDpiTest::saveWritesTheLogicalPixels() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("checker.ico"));
    ShellHarness shell;
    shell.app.Start();
    QVERIFY(shell.FireTimer());
    Form1& form = *shell.app.MainWindow();
    shell.icons.icon = CheckerIcon();
    shell.dialogs.otherwise = path.toStdString(); // the file Browse names, then the one Save writes

    QTest::mouseClick(ShellHarness::Control(&form, "isButton1"), Qt::LeftButton);
    QTest::mouseClick(ShellHarness::Control(&form, "isButton2"), Qt::LeftButton);
    QCOMPARE(form.StatusText(), QStringLiteral("Status: Icon Saved!"));

    QImageReader reader(path, "ico");
    const QImage saved = reader.read().convertToFormat(QImage::Format_ARGB32);
    QVERIFY2(!saved.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(saved.size(), QSize(32, 32));
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const QRgb want = x < 16 ? 0u : (x + y) % 2 ? 0xFFFF0000u : 0xFF0000FFu;
            const QRgb got = x < 16 ? QRgb(qAlpha(saved.pixel(x, y))) : saved.pixel(x, y);
            QVERIFY2(
                got == want,
                qPrintable(
                    QStringLiteral("icon pixel (%1, %2) is %3").arg(x).arg(y).arg(saved.pixel(x, y), 0, 16)));
        }
    }
    // The icon read back shows as blocks too.
    auto& picReal = *ShellHarness::Control<widgets::PictureBoxWidget>(&form, "picReal");
    QCOMPARE(CheckBlocks(DevicePixels(picReal), {0, 0}, form.Preview()), QString());
}

void HiDpiTest::linksKeepTextAndFocusInTheirBoxes_data() {
    link_look::AddLinkRows();
}

void HiDpiTest::linksKeepTextAndFocusInTheirBoxes() {
    QFETCH(QString, window);
    QFETCH(QString, label);
    QCOMPARE(link_look::CheckShown(window, label), QString());
}

// The labels and the status line sit on the fixed light artwork: under a dark palette their text
// must not take its light colour.
void HiDpiTest::textReadsUnderADarkPalette() {
    QCOMPARE(text_contrast::UnreadableUnderDarkPalette(), QString());
}

QTEST_MAIN(HiDpiTest)
#include "HiDpiTest.moc"
