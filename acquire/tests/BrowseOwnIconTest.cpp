// SPDX-License-Identifier: MIT
// Browse on files that carry an icon of their own, against the installed MIME database and icon
// theme: launchers, Windows programs and icon files the test writes, one real program, and hostile
// ones that must get their type's icon.
#include "acquire/Browse.h"
#include "desktop/qt/QtFileIconSource.h"
#include "testing/AnimatedCursorFixtures.h"
#include "testing/DesktopTestSupport.h"
#include "testing/FakeHost.h"
#include "testing/Fakes.h"
#include "testing/HostileIconFiles.h"
#include "testing/MacIconFixtures.h"
#include "testing/TestDecoder.h"
#include "testing/Win16Fixtures.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cmath>

using namespace desktop;
using raster::ArgbImage;
using namespace icon_fixtures;
using testing_support::FakeHost;
using testing_support::ScriptedDialog;

namespace {

using desktop_test::QuickMs;
using desktop_test::ThemeIcon;

// Opaque ARGB colours the test patterns are built from.
constexpr std::uint32_t Red = 0xFFCC2020, Blue = 0xFF2040E0, Green = 0xFF10A040;
// Present only when python3-distlib is installed; realProgram fails with the install hint
// otherwise.
const char* const RealProgram = "/usr/lib/python3/dist-packages/distlib/w64.exe";

// Copies pixel by pixel, taking each ArgbImage value as a QImage ARGB32 pixel.
QImage ToQImage(const ArgbImage& image) {
    QImage out(image.width, image.height, QImage::Format_ARGB32);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            out.setPixel(x, y, image.at(x, y));
    return out;
}

// The PNG with its header claiming side x side, its checksum made good.
QByteArray ClaimingSize(QByteArray png, quint32 side) {
    // Offsets 16 and 20 are the IHDR width and height, right after the 8-byte signature, the chunk
    // length and the chunk type.
    for (int at : {16, 20})
        qToBigEndian(side, png.data() + at);
    // The PNG CRC covers the chunk type and data, 4 + 13 = 17 bytes from offset 12, and is stored
    // at offset 29 just after them.
    qToBigEndian(static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(png.constData()) + 12, 17)),
                 png.data() + 29);
    return png;
}

// Encodes the image as PNG in memory, for the entries and icon elements that embed PNG data.
QByteArray PngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

Bytes AsBytes(const QByteArray& data) {
    return Bytes(data.begin(), data.end());
}

// The preview must show the icon over KeyColor (the rest of the preview KeyColor): exact where
// the icon is transparent or opaque, within `slack` where it blends or was scaled.
QString CompositedOverKey(const FakeHost& host, const QImage& icon, int slack) {
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // Pixels outside a smaller expected image count as fully transparent, so the preview
            // must show the plain background there.
            const bool inside = x < icon.width() && y < icon.height();
            const QRgb p = inside ? icon.pixel(x, y) : 0;
            const int a = qAlpha(p);
            const raster::COLORREF got = host.Pixel(x, y);
            const int channels[3][2] = {{qRed(p), raster::GetRValue(got)},
                                        {qGreen(p), raster::GetGValue(got)},
                                        {qBlue(p), raster::GetBValue(got)}};
            for (const auto& c : channels) {
                const double want = (c[0] * a + 197 * (255 - a)) / 255.0;
                // Slack applies to every pixel and blended pixels get at least 1: with slack 0
                // that allows 0 at alpha 0 or 255 and 1 otherwise; with slack 1 it allows 1
                // throughout.
                const double allowed = a == 0 || a == 255 ? slack : std::max(slack, 1);
                // The message gives the preview's RGB and the wanted ARGB, so a failure shows both
                // sides.
                if (std::abs(want - c[1]) > allowed)
                    return QStringLiteral("pixel %1,%2: %3 for %4")
                        .arg(x)
                        .arg(y)
                        .arg(got, 6, 16, QLatin1Char('0'))
                        .arg(p, 8, 16, QLatin1Char('0'));
            }
        }
    return {};
}

// What Qt's smooth scaling makes of a larger entry, premultiplied as it should be.
QImage ScaledDown(const QImage& image) {
    // Premultiplying before smooth scaling keeps the colour of transparent pixels out of the
    // averaged edges; a 48 by 48 image becomes 32 by 32.
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
        .scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// Writes files that carry their own icons, launchers that point at pictures, and malformed files
// into a temporary folder, then checks which picture Browse puts in the preview.
class BrowseOwnIconTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void ownIcon_data();
    void ownIcon();
    void typeIconInstead_data();
    void typeIconInstead();
    void realProgram();
    void ownIconsKeptApartFromTypeIcons();
    void changedFileIsReadAgain();
    void browsePathAsTheDialogWould();

private:
    // Every test file lives directly in the temporary folder, or below it for the picture folder.
    QString Path(const QString& name) const { return dir_.path() + QLatin1Char('/') + name; }
    void Write(const QString& name, const QByteArray& content);
    // Byte-vector overload for what the fixture builders return.
    void Write(const QString& name, const Bytes& content) {
        Write(name, QByteArray(reinterpret_cast<const char*>(content.data()), qsizetype(content.size())));
    }
    void Browse(const QString& path);
    QImage TypeIcon(const QString& path);

    QTemporaryDir dir_;
    FakeHost host_;
    ScriptedDialog backend_;
    CommonDialog cd1_{backend_};
    QtFileIconSource source_{glyphgrab::test::TestDecoder()};
    Shell shell_{source_};
    QImage picture_; // 32 x 32 with transparent and half-transparent pixels
    QImage large_;   // 48 x 48, for the programs with no 32
};

// Truncates any earlier content, which matters when changedFileIsReadAgain rewrites a file in
// place.
void BrowseOwnIconTest::Write(const QString& name, const QByteArray& content) {
    QFile file(Path(name));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

// Queues path as the dialog's answer and clears the log before the run, as the desktop test does.
void BrowseOwnIconTest::Browse(const QString& path) {
    backend_.answers = {desktop_test::Bytes(path)};
    host_.log.clear();
    acquire::Browse(host_, cd1_, shell_);
}

// The type's icon as a fresh source renders it, so no own icon can stand in for it.
QImage BrowseOwnIconTest::TypeIcon(const QString& path) {
    QtFileIconSource fresh{glyphgrab::test::TestDecoder()};
    // A path with no detected type gives a null image.
    const auto type = fresh.TypeOf(desktop_test::Bytes(path));
    if (!type)
        return {};
    // Left out for a file that may hold its own picture, until that picture fails.
    const std::string name = type->iconName.empty() ? fresh.TypeIconName(type->typeName) : type->iconName;
    if (name.empty())
        return {};
    // Rendered at 32, the size the preview is compared at.
    const auto image = fresh.Render(name, 32);
    return image ? ToQImage(*image) : QImage();
}

void BrowseOwnIconTest::initTestCase() {
    QVERIFY(dir_.isValid());
    picture_ = ToQImage(Pattern(32, 32, Red, Blue, true));
    large_ = ToQImage(Pattern(48, 48, Green, Blue, true));
    QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("my pictures")));
    // Saved into a folder whose name has a space, so the launchers' Icon paths contain one.
    QVERIFY(picture_.save(Path(QStringLiteral("my pictures/picture.png"))));

    const QByteArray pictureDir = QFile::encodeName(Path(QStringLiteral("my pictures")));
    // Here each space is escaped as \s, the Desktop Entry form; the next launcher writes the same
    // path raw.
    Write(QStringLiteral("path.desktop"), "[Desktop Entry]\nType=Application\nName=Path\nExec=true\nIcon=" +
                                              QByteArray(pictureDir).replace(' ', "\\s") + "/picture.png\n");
    Write(QStringLiteral("launcher without extension"),
          "[Desktop Entry]\nType=Application\nName=Bare\nIcon=" + pictureDir + "/picture.png\n");
    // A bare theme name, and below it the same name with .png; ownIcon expects the theme's folder
    // icon for both.
    Write(QStringLiteral("theme.desktop"), "[Desktop Entry]\nType=Application\nName=T\nIcon=folder\n");
    Write(QStringLiteral("theme-with-extension.desktop"),
          "[Desktop Entry]\nType=Application\nName=T\nIcon=folder.png\n");
    // The launchers from here down to the SVG ones end with their type's icon: no Icon key, a
    // missing file, a name no theme has, and a fifo reached through "..".
    Write(QStringLiteral("nothing.desktop"), "[Desktop Entry]\nType=Application\nName=N\nExec=true\n");
    Write(QStringLiteral("missing.desktop"), "[Desktop Entry]\nName=M\nIcon=" + pictureDir + "/gone.png\n");
    Write(QStringLiteral("unknown-name.desktop"), "[Desktop Entry]\nName=U\nIcon=no-such-icon-anywhere\n");
    // The fifo gets a .png name, so only its content, which never arrives, tells it apart from a
    // picture.
    QVERIFY(::mkfifo(QFile::encodeName(Path(QStringLiteral("fifo.png"))).constData(), 0600) == 0);
    Write(QStringLiteral("fifo.desktop"), "[Desktop Entry]\nName=F\nIcon=" + pictureDir + "/../fifo.png\n");
    // A picture a launcher names is decoded by the worker, under its rules and limits.
    Write(QStringLiteral("huge.png"), ClaimingSize(PngBytes(QImage(8, 8, QImage::Format_ARGB32)), 100000));
    // huge.png claims 100000 by 100000 pixels while holding 8 by 8 data; its launcher is expected
    // to get the type icon.
    Write(QStringLiteral("huge.desktop"),
          "[Desktop Entry]\nName=H\nIcon=" + QFile::encodeName(Path("huge.png")) + "\n");
    // A plain SVG the launcher names, expected to render as the solid red square ownIcon compares
    // with.
    Write(QStringLiteral("picture.svg"), "<svg xmlns='http://www.w3.org/2000/svg' width='32' height='32'>"
                                         "<rect width='32' height='32' fill='#cc2020'/></svg>");
    Write(QStringLiteral("svg.desktop"),
          "[Desktop Entry]\nName=S\nIcon=" + QFile::encodeName(Path("picture.svg")) + "\n");
    // An SVG that pulls in another file through an image element; its launcher is expected to get
    // the type icon rather than that picture.
    Write(QStringLiteral("outside.svg"), "<svg xmlns='http://www.w3.org/2000/svg' width='32' height='32'>"
                                         "<image href='" +
                                             QFile::encodeName(Path("my pictures/picture.png")) +
                                             "' width='32' height='32'/></svg>");
    Write(QStringLiteral("outside-svg.desktop"),
          "[Desktop Entry]\nName=S\nIcon=" + QFile::encodeName(Path("outside.svg")) + "\n");
    // Launchers whose names suggest other types and that open with a comment and a blank line, so
    // only their content marks them as launchers.
    for (const char* name : {"launcher named notes.txt", "launcher named photo.png"})
        Write(QLatin1String(name),
              "# a comment first\n\n[Desktop Entry]\nType=Application\nName=Bare\nIcon=" + pictureDir +
                  "/picture.png\n");

    // at16 uses green for both colours, so any use of it shows as green where the 32 patterns are
    // expected.
    const ArgbImage at32 = Pattern(32, 32, Red, Blue), alpha32 = Pattern(32, 32, Red, Blue, true);
    const ArgbImage at16 = Pattern(16, 16, Green, Green), at48 = Pattern(48, 48, Green, Blue, true);
    // One icon group holding a single 32 bitmap at each depth; ownIcon expects every one to draw
    // as the opaque 32 pattern.
    for (int bits : {1, 4, 8, 24})
        Write(QStringLiteral("program-%1bit.exe").arg(bits), Program({{u"", 1, {BitmapOf(at32, bits)}}}));
    // 16, 32 and 48 entries: the 32 one, matching picture_, is expected rather than a scaled
    // neighbour.
    Write(QStringLiteral("program-32bit.dll"),
          Program({{u"", 1, {BitmapOf(at16, 32), BitmapOf(alpha32, 32), BitmapOf(at48, 32)}}}));
    // A PNG entry declared as 32 by 32 at 32 bits.
    Write(QStringLiteral("program-png.exe"),
          Program({{u"", 1, {{32, 32, 32, AsBytes(PngBytes(picture_))}}}}));
    Write(QStringLiteral("program named notes.txt"), Program({{u"", 1, {BitmapOf(at32, 8)}}}));
    // Only 16 and 48 exist; ownIcon expects the 48 scaled down, not the 16 scaled up.
    Write(QStringLiteral("program-48.cpl"), Program({{u"", 1, {BitmapOf(at16, 32), BitmapOf(at48, 32)}}}));
    Write(QStringLiteral("program-png48.scr"),
          Program({{u"", 1, {{48, 48, 32, AsBytes(PngBytes(large_))}}}}));
    // No icon resources at all, so the type icon is expected.
    Write(QStringLiteral("program-no-icons.exe"), Program({}));
    // A 16-bit program whose named group has a 16 and a 32 entry; the 32 is expected.
    Write(QStringLiteral("program-16bit.exe"),
          Win16Program({{u"APPICON", 0, {BitmapOf(at16, 4), BitmapOf(at32, 8)}}}, nullptr, {9, true, 0}));
    Write(QStringLiteral("library-16bit-png.dll"),
          Win16Program({{u"", 1, {BitmapOf(at16, 8), {32, 32, 32, AsBytes(PngBytes(picture_))}}}}));
    // An icon file with the same 16, 32 and 48 mix as the library; its 32 entry, matching
    // picture_, is expected.
    Write(QStringLiteral("sizes.ico"),
          IconFile({BitmapOf(at16, 8), BitmapOf(alpha32, 32), BitmapOf(at48, 24)}));
    Write(QStringLiteral("pointer.cur"), IconFile({BitmapOf(at32, 1)}, 2));
    using namespace mac_icon_fixtures;
    // A Mac icon family mixing a one-bit 16, a 32 RGB image with its separate mask, and a 48 RGB
    // image; the masked 32 is expected.
    const Bytes macIcon = Family({{"ics#", OneBitData(at16)},
                                  {"il32", RgbData(alpha32)},
                                  {"l8mk", MaskData(alpha32)},
                                  {"ih32", RgbData(at48)}});
    Write(QStringLiteral("sizes.icns"), macIcon);
    // The same bytes under a .txt name, so the type must come from content.
    Write(QStringLiteral("mac icon named notes.txt"), macIcon);
    Write(QStringLiteral("png.icns"), Family({{"ic11", AsBytes(PngBytes(picture_))}}));
    // A family whose only element is expected to give no picture, so the type icon is shown.
    Write(QStringLiteral("jpeg2000.icns"),
          Family({{"ic08", {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}}}));
    // Animated cursors: the sequence starts at the second frame.
    const Bytes sizes = IconFile({BitmapOf(at16, 8), BitmapOf(alpha32, 32), BitmapOf(at48, 24)});
    // The sequence 1, 0 starts on the second frame, the three-size icon, so picture_ is expected
    // rather than the 48 frame.
    Write(QStringLiteral("busy.ani"),
          ani_fixtures::AnimatedCursor({IconFile({BitmapOf(at48, 32)}), sizes}, {1, 0}));
    // No sequence given: the first frame's 32 is expected.
    Write(QStringLiteral("animation named notes.txt"),
          ani_fixtures::AnimatedCursor({IconFile({BitmapOf(at32, 4)}, 2), IconFile({BitmapOf(at16, 4)}, 2)}));
    Write(QStringLiteral("png-frame.ani"),
          ani_fixtures::AnimatedCursor({IconFile({{32, 32, 32, AsBytes(PngBytes(picture_))}})}));
    // A sequence step beyond the single frame; the type icon is expected.
    Write(QStringLiteral("step-past-frames.ani"), ani_fixtures::AnimatedCursor({sizes}, {1}));
    // A launcher naming an .ico by path: the icon file's 32 entry is expected.
    Write(QStringLiteral("by-path-ico.desktop"),
          "[Desktop Entry]\nName=I\nIcon=" + QFile::encodeName(Path("sizes.ico")) + "\n");

    // One file per malformed case from the shared tables; typeIconInstead expects each to fall
    // back to its type's icon.
    for (const HostileCase& c : HostilePrograms)
        Write(QStringLiteral("hostile-%1.exe").arg(QLatin1String(c.name)), c.make());
    for (const HostileCase& c : HostileIcons)
        Write(QStringLiteral("hostile-%1.ico").arg(QLatin1String(c.name)), c.make());
    for (const HostileCase& c : HostileWin16Programs)
        Write(QStringLiteral("hostile-16bit-%1.exe").arg(QLatin1String(c.name)), c.make());
}

// Each row gives the file name, the picture the preview should show, and the slack allowed in the
// comparison.
void BrowseOwnIconTest::ownIcon_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QImage>("expected");
    QTest::addColumn<int>("slack");
    const QImage at32 = ToQImage(Pattern(32, 32, Red, Blue));
    const QImage folder = ThemeIcon(QStringLiteral("places/folder.png"));
    QTest::newRow("launcher naming a path") << "path.desktop" << picture_ << 0;
    QTest::newRow("launcher by content only") << "launcher without extension" << picture_ << 0;
    QTest::newRow("launcher named .txt") << "launcher named notes.txt" << picture_ << 0;
    QTest::newRow("launcher named .png") << "launcher named photo.png" << picture_ << 0;
    QImage red(32, 32, QImage::Format_ARGB32);
    red.fill(QColor::fromRgba(Red));
    QTest::newRow("launcher naming an SVG") << "svg.desktop" << red << 0;
    QTest::newRow("launcher naming a theme icon") << "theme.desktop" << folder << 0;
    QTest::newRow("launcher naming a theme icon.png") << "theme-with-extension.desktop" << folder << 0;
    QTest::newRow("launcher naming an .ico") << "by-path-ico.desktop" << picture_ << 0;
    for (int bits : {1, 4, 8, 24})
        QTest::newRow(qPrintable(QStringLiteral("program %1 bit").arg(bits)))
            << QStringLiteral("program-%1bit.exe").arg(bits) << at32 << 0;
    QTest::newRow("library 32 bit alpha") << "program-32bit.dll" << picture_ << 0;
    QTest::newRow("program png") << "program-png.exe" << picture_ << 0;
    QTest::newRow("program by content only") << "program named notes.txt" << at32 << 0;
    // Slack 1 covers rounding differences between Qt's scaling here and the source's scaling.
    QTest::newRow("program with only 48") << "program-48.cpl" << ScaledDown(large_) << 1;
    QTest::newRow("program with only png 48") << "program-png48.scr" << ScaledDown(large_) << 1;
    QTest::newRow("16-bit program") << "program-16bit.exe" << at32 << 0;
    QTest::newRow("16-bit library png") << "library-16bit-png.dll" << picture_ << 0;
    QTest::newRow("icon file of three sizes") << "sizes.ico" << picture_ << 0;
    QTest::newRow("cursor") << "pointer.cur" << at32 << 0;
    QTest::newRow("mac icon of three sizes") << "sizes.icns" << picture_ << 0;
    QTest::newRow("mac icon by content only") << "mac icon named notes.txt" << picture_ << 0;
    QTest::newRow("mac icon png") << "png.icns" << picture_ << 0;
    QTest::newRow("animated cursor") << "busy.ani" << picture_ << 0;
    QTest::newRow("animated cursor by content only") << "animation named notes.txt" << at32 << 0;
    QTest::newRow("animated cursor png frame") << "png-frame.ani" << picture_ << 0;
}

// The log must equal Extracted and the pixels must match the expected picture.
void BrowseOwnIconTest::ownIcon() {
    QFETCH(QString, name);
    QFETCH(QImage, expected);
    QFETCH(int, slack);
    QVERIFY(!expected.isNull());
    Browse(Path(name));
    QCOMPARE(host_.log, testing_support::Extracted);
    const QString off = CompositedOverKey(host_, expected, slack);
    QVERIFY2(off.isEmpty(), qPrintable(off));
}

void BrowseOwnIconTest::typeIconInstead_data() {
    QTest::addColumn<QString>("name");
    for (const char* name :
         {"nothing.desktop", "missing.desktop", "unknown-name.desktop", "fifo.desktop", "huge.desktop",
          "outside-svg.desktop", "program-no-icons.exe", "jpeg2000.icns", "step-past-frames.ani"})
        QTest::newRow(name) << QString::fromLatin1(name);
    for (const HostileCase& c : HostilePrograms)
        QTest::newRow(qPrintable(QStringLiteral("program %1").arg(QLatin1String(c.name))))
            << QStringLiteral("hostile-%1.exe").arg(QLatin1String(c.name));
    for (const HostileCase& c : HostileIcons)
        QTest::newRow(qPrintable(QStringLiteral("icon %1").arg(QLatin1String(c.name))))
            << QStringLiteral("hostile-%1.ico").arg(QLatin1String(c.name));
    for (const HostileCase& c : HostileWin16Programs)
        QTest::newRow(qPrintable(QStringLiteral("16-bit program %1").arg(QLatin1String(c.name))))
            << QStringLiteral("hostile-16bit-%1.exe").arg(QLatin1String(c.name));
}

// The expected picture comes from a fresh source before Browse runs and must exist; Browse itself
// must finish within QuickMs.
void BrowseOwnIconTest::typeIconInstead() {
    QFETCH(QString, name);
    const QImage expected = TypeIcon(Path(name));
    QVERIFY(!expected.isNull());
    QElapsedTimer timer;
    timer.start();
    Browse(Path(name));
    QVERIFY(timer.elapsed() < QuickMs);
    QCOMPARE(host_.log, testing_support::Extracted);
    const QString off = CompositedOverKey(host_, expected, 0);
    QVERIFY2(off.isEmpty(), qPrintable(off));
}

// pip's launcher carries a 16, 32 and 48 group; Pillow decodes its 32 from a walk of its own.
void BrowseOwnIconTest::realProgram() {
    // Fails with an install hint rather than being skipped when the program is absent.
    QVERIFY2(QFile::exists(QLatin1String(RealProgram)), "install python3-distlib (scripts/deps.sh test)");
    const QString decoded = Path(QStringLiteral("w64-pillow.png"));
    QProcess python;
    // The helper script writes its own decoding of the program's icon to decoded as a PNG.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(GLYPHGRAB_SOURCE_DIR "/acquire/tests/program_icon_pillow.py"),
                  QLatin1String(RealProgram), decoded});
    // Allows the script 30 seconds to finish.
    QVERIFY(python.waitForFinished(30000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    const QImage expected = QImage(decoded).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(expected.size(), QSize(32, 32));

    Browse(QLatin1String(RealProgram));
    QCOMPARE(host_.log, testing_support::Extracted);
    const QString off = CompositedOverKey(host_, expected, 0);
    QVERIFY2(off.isEmpty(), qPrintable(off));
    // The program's own icon must differ from its type icon, or the match above would prove
    // nothing.
    QVERIFY(CompositedOverKey(host_, TypeIcon(QLatin1String(RealProgram)), 0) != QString());
}

void BrowseOwnIconTest::ownIconsKeptApartFromTypeIcons() {
    // A program with an icon and one without share a type: each must show its own.
    const QImage typeIcon = TypeIcon(Path(QStringLiteral("program-no-icons.exe")));
    // Two rounds, so in the second each file is read again after all three have been looked up
    // once.
    for (int round = 0; round < 2; ++round) {
        Browse(Path(QStringLiteral("program-8bit.exe")));
        QVERIFY(CompositedOverKey(host_, ToQImage(Pattern(32, 32, Red, Blue)), 0).isEmpty());
        Browse(Path(QStringLiteral("program-no-icons.exe")));
        QVERIFY(CompositedOverKey(host_, typeIcon, 0).isEmpty());
        Browse(Path(QStringLiteral("nothing.desktop")));
        QVERIFY(CompositedOverKey(host_, TypeIcon(Path(QStringLiteral("nothing.desktop"))), 0).isEmpty());
    }
}

// The second write keeps the size, and the modification time is then moved ahead, so only content
// and timestamp tell the two versions apart.
void BrowseOwnIconTest::changedFileIsReadAgain() {
    Write(QStringLiteral("changing.ico"), IconFile({BitmapOf(Pattern(32, 32, Red, Blue), 24)}));
    Browse(Path(QStringLiteral("changing.ico")));
    QVERIFY(CompositedOverKey(host_, ToQImage(Pattern(32, 32, Red, Blue)), 0).isEmpty());
    // Same size, same inode, a later modification time.
    Write(QStringLiteral("changing.ico"), IconFile({BitmapOf(Pattern(32, 32, Green, Red), 24)}));
    // times[0] is the access time, left at now; times[1] the modification time, set to a whole
    // second 5 seconds ahead.
    struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
    times[1].tv_sec = time(nullptr) + 5;
    times[1].tv_nsec = 0;
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(Path(QStringLiteral("changing.ico"))).constData(), times,
                        0) == 0);
    Browse(Path(QStringLiteral("changing.ico")));
    const QString off = CompositedOverKey(host_, ToQImage(Pattern(32, 32, Green, Red)), 0);
    QVERIFY2(off.isEmpty(), qPrintable(off));
}

// What a drop runs: the dialog's steps and texts without the dialog.
void BrowseOwnIconTest::browsePathAsTheDialogWould() {
    host_.log.clear();
    acquire::BrowsePath(host_, shell_, desktop_test::Bytes(Path(QStringLiteral("sizes.ico"))));
    QCOMPARE(host_.log, testing_support::Extracted);
    QVERIFY(CompositedOverKey(host_, picture_, 0).isEmpty());
    host_.log.clear();
    acquire::BrowsePath(host_, shell_, desktop_test::Bytes(Path(QStringLiteral("never there"))));
    QCOMPARE(host_.log.at(1), std::string("Status: No Icon Found"));
    QVERIFY(host_.AllKeyColor());
}

QTEST_MAIN(BrowseOwnIconTest)
#include "BrowseOwnIconTest.moc"
