// SPDX-License-Identifier: MIT
// An AppImage's own icon through the desktop's real lookup: its kind by content, its picture file
// read and decoded by the picture worker at every size in one request, and hostile images that
// must leave the type's icon.
#include "desktop/qt/QtFileIconSource.h"
#include "testing/AppImageFixtures.h"
#include "testing/DesktopTestSupport.h"
#include "testing/TestDecoder.h"

#include <QBuffer>
#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace appimage_fixtures;
using desktop::QtFileIconSource;

namespace {

// Encodes the image as PNG bytes through an in-memory buffer, giving the byte form that File packs
// into an image's file system.
Bytes Png(const QImage& image) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return Bytes(data.begin(), data.end());
}

// A side x side square of one opaque colour, so Filled can later tell which source picture and
// which size a rendered icon came from.
Bytes Solid(int side, QRgb colour) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(QColor::fromRgba(colour));
    return Png(image);
}

Bytes Text(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Four distinct opaque colours, one per source picture, so each rendered image shows which file it
// was drawn from. kLauncher's Icon key is app, matching the hicolor file names in "sizes". kSvg
// fills its 10x10 square with the same colour as Blue, so an SVG drawn at any size compares equal
// under Filled(..., Blue).
constexpr QRgb Red = 0xFFCC2020, Green = 0xFF10A040, Blue = 0xFF2040E0, Yellow = 0xFFE0E020;
const std::string kLauncher = "[Desktop Entry]\nType=Application\nName=App\nExec=app\nIcon=app\n";
const std::string kSvg = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
                         "<rect width='10' height='10' fill='#2040e0'/></svg>";

// Every pixel of the image the colour, and the image side x side.
bool Filled(const raster::ArgbImage& image, int side, QRgb colour) {
    // A size mismatch returns false before any pixel is read, so at(x, y) is only called within
    // the image.
    if (image.width != side || image.height != side)
        return false;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            if (image.at(x, y) != colour)
                return false;
    return true;
}

} // namespace

class AppImageIconTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void eachSizeInOneRequest();
    void typeIconInstead_data();
    void typeIconInstead();
    void neverParsedInProcess();

private:
    // Fixture images are written into dir_; host_ holds only the picture that must never be read.
    std::string Path(const char* name) const { return desktop_test::Bytes(dir_.path()) + "/" + name; }
    void Write(const char* name, const Bytes& bytes) const { WriteAll(Path(name), bytes); }
    // Types the file through the real lookup. When there is no type or no own icon, a
    // Launcher-kind placeholder comes back, so the kind comparisons in the tests fail instead of
    // dereferencing nothing.
    desktop::OwnIconFile Own(const char* name) {
        const desktop::IconOr<desktop::FileType> type = icons_.TypeOf(Path(name));
        if (!type || !type->own)
            return {formats::OwnIconKind::Launcher, {}, {}};
        return *type->own;
    }

    QTemporaryDir dir_;
    QTemporaryDir host_;
    QtFileIconSource icons_{glyphgrab::test::TestDecoder()};
};

void AppImageIconTest::initTestCase() {
    QVERIFY(dir_.isValid() && host_.isValid());
    // In png.AppImage, .DirIcon is itself a 32-pixel PNG. In svg.AppImage, .DirIcon is a link
    // inside the image to an SVG, so the link has to be followed within the image.
    Write("png.AppImage", AppImage({File(".DirIcon", Solid(32, Red)), File("app.desktop", kLauncher)}));
    Write("svg.AppImage", AppImage({Link(".DirIcon", "/usr/share/icons/app.svg"),
                                    File("usr/share/icons/app.svg", Text(kSvg))}));
    // Without the .AppImage suffix and on another ELF stub, only the content can make this an
    // AppImage; its icon comes from the hicolor tree at three sizes.
    Write("sizes", AppImage({File("app.desktop", kLauncher),
                             File("usr/share/icons/hicolor/16x16/apps/app.png", Solid(16, Green)),
                             File("usr/share/icons/hicolor/32x32/apps/app.png", Solid(32, Blue)),
                             File("usr/share/icons/hicolor/256x256/apps/app.png", Solid(256, Yellow))},
                            SystemElfStub()));
    // Present on this machine, at the very path the image's link names, and never to be read.
    const std::string hostPicture = desktop_test::Bytes(host_.path()) + "/host.png";
    WriteAll(hostPicture, Solid(32, Red));
    // Following this .DirIcon link on the host instead of inside the image would find a readable
    // red picture; typeIconInstead requires no icon at all.
    Write("host-link.AppImage", AppImage({Link(".DirIcon", hostPicture)}));
    Write("nothing.AppImage", AppImage({File("AppRun", Text("#!/bin/sh\n"))}));
    // Two links that name each other, so following links without a bound would never end.
    Write("loop.AppImage", AppImage({Link(".DirIcon", "a"), Link("a", ".DirIcon")}));
    // An SVG whose image element points at the host picture, which drawing it must not read.
    Write("outside-svg.AppImage",
          AppImage({File(".DirIcon", Text("<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink="
                                          "'http://www.w3.org/1999/xlink'><image xlink:href='" +
                                          hostPicture + "' width='10' height='10'/></svg>"))}));
    // Cut within what the superblock says the file system takes (mksquashfs pads past that).
    Bytes cut = AppImage({File(".DirIcon", Solid(32, Red))});
    const std::size_t elf = ElfStub(true, false).size();
    std::size_t used = 0;
    // i counts down from 7 to 0, so earlier bytes are shifted higher. The eight bytes at offset 40
    // past the ELF stub are thus read as a little-endian 64-bit count of the bytes the file system
    // uses.
    for (std::size_t i = 8; i-- > 0;)
        used = used << 8 | cut.at(elf + 40 + i);
    // One byte short of that count: a count of 4096 would leave elf + 4095 bytes. The cut
    // therefore falls inside the file system, not in the padding after it.
    cut.resize(elf + used - 1);
    Write("cut.AppImage", cut);
    // These flags keep the 54321-byte file stored as plain bytes, so its recorded size can be
    // found in the image.
    Bytes huge = AppImage({File(".DirIcon", Bytes(54321, 'A'))}, ElfStub(true, false),
                          {"-noI", "-noD", "-noF", "-no-fragments"});
    // 54321 is 0xD431, stored little-endian as 31 D4 00 00. Overwriting those four bytes with FF
    // records a size of 0xFFFFFFFF, just under 4 GiB, while only 54321 bytes are present.
    const Bytes size{0x31, 0xD4, 0x00, 0x00};
    const auto at = std::search(huge.begin(), huge.end(), size.begin(), size.end());
    QVERIFY(at != huge.end());
    std::fill_n(at, 4, 0xFF);
    Write("4gb.AppImage", huge);
}

void AppImageIconTest::eachSizeInOneRequest() {
    // No fixture has a picture of its own at 48, so that size tests which source is chosen and how
    // it is scaled.
    const int sizes[] = {16, 32, 48, 256};
    {
        const desktop::OwnIconFile own = Own("png.AppImage");
        QCOMPARE(int(own.kind), int(formats::OwnIconKind::AppImage));
        // One call for all four sizes; the result holds one image per requested size, in the same
        // order.
        const auto images = icons_.RenderOwnIcons(own, sizes);
        QVERIFY(images);
        // The one picture, scaled down to 16 and never enlarged.
        QVERIFY(Filled((*images)[0], 16, Red));
        for (std::size_t i = 1; i < 4; ++i)
            QVERIFY(Filled((*images)[i], 32, Red));
    }
    {
        const auto images = icons_.RenderOwnIcons(Own("svg.AppImage"), sizes);
        QVERIFY(images);
        for (std::size_t i = 0; i < 4; ++i) // drawn at each size
            QVERIFY(Filled((*images)[i], sizes[i], Blue));
    }
    {
        const desktop::OwnIconFile own = Own("sizes");
        QCOMPARE(int(own.kind), int(formats::OwnIconKind::AppImage));
        const auto images = icons_.RenderOwnIcons(own, sizes);
        QVERIFY(images);
        QVERIFY(Filled((*images)[0], 16, Green));
        QVERIFY(Filled((*images)[1], 32, Blue));
        QVERIFY(Filled((*images)[2], 48, Yellow)); // the nearest larger, scaled down
        QVERIFY(Filled((*images)[3], 256, Yellow));
    }
}

void AppImageIconTest::typeIconInstead_data() {
    QTest::addColumn<QString>("name");
    // Each row must still be typed as an AppImage yet render no own icon.
    for (const char* name : {"host-link.AppImage", "nothing.AppImage", "loop.AppImage",
                             "outside-svg.AppImage", "cut.AppImage", "4gb.AppImage"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void AppImageIconTest::typeIconInstead() {
    QFETCH(QString, name);
    const QByteArray file = name.toLatin1();
    const desktop::OwnIconFile own = Own(file.constData());
    QCOMPARE(int(own.kind), int(formats::OwnIconKind::AppImage));
    QElapsedTimer timer;
    timer.start();
    // The refusal must also come quickly, so neither the link loop nor the 4 GiB length may stall
    // the lookup.
    QVERIFY(!icons_.RenderOwnIcon(own, 32));
    QVERIFY(timer.elapsed() < desktop_test::QuickMs);
}

// Without a worker there is no AppImage icon, and even an image without one is the worker's to
// judge: read in this process, it would fail as unreadable before any worker was asked.
void AppImageIconTest::neverParsedInProcess() {
    // The worker command is /bin/false, which exits with failure and decodes nothing.
    sandbox::BoundedDecoder none({"/bin/false"});
    QtFileIconSource icons(none);
    for (const char* name : {"png.AppImage", "nothing.AppImage"}) {
        const desktop::IconOr<desktop::FileType> type = icons.TypeOf(Path(name));
        QVERIFY(type && type->own);
        const auto icon = icons.RenderOwnIcon(*type->own, 32);
        QVERIFY(!icon);
        // The cause is Refused even for nothing.AppImage, which has no icon: the image is turned
        // away before this process parses it.
        QCOMPARE(int(icon.error().cause()), int(desktop::IconFailure::Cause::Refused));
        // The same reference through the working worker succeeds only for png.AppImage. This shows
        // the refusal above came from the missing worker, not from the file.
        const auto worked = icons_.RenderOwnIcon(*type->own, 32);
        QCOMPARE(bool(worked), std::string(name) == "png.AppImage");
    }
}

QTEST_MAIN(AppImageIconTest)
#include "AppImageIconTest.moc"
