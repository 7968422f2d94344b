// SPDX-License-Identifier: MIT
// glyphgrab-export --sizes, its icons read back by three readers that are not ours: icoutils'
// icotool, ImageMagick's identify and Pillow.
#include "cli/CommandLine.h"
#include "cli/tests/ReaderChecks.h"
#include "cli/tests/RunProgram.h"
#include "formats/ModernIcon.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRadialGradient>
#include <QTemporaryDir>
#include <QTest>

#include <zlib.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace cli_test;

// Theme folder whose per-size bitmaps of the plain-text type icon are compared pixel for pixel
// with what the readers get back.
const QString Adwaita = QStringLiteral("/usr/share/icons/Adwaita/");
// The sizes --sizes writes when given no list, in the ascending order the directory stores them,
// so entry i here is icotool's --index=i+1.
const QList<int> DefaultSizes{16, 24, 32, 48, 256};
// Opaque grey that the exporter must keep as a colour under --sizes; softEdgesAndKeyGreyKept
// paints it and expects it back exactly.
constexpr QRgb KeyGrey = 0xffc5c5c5;

// Entry i of the directory, as stored.
std::string EntryBytes(const std::string& icon, std::size_t i) {
    // The ICO header takes 6 bytes and each directory entry 16; within an entry the byte count is
    // at +8 and the data offset at +12. Le32 uses at(), so a short file throws rather than reading
    // past the end.
    const std::size_t at = 6 + 16 * i;
    return icon.substr(Le32(icon, at + 12), Le32(icon, at + 8));
}

// Pillow's pixels of one entry, as left by read_ico.py.
QImage PillowFrame(const QString& folder, int size) {
    const std::string rgba = Slurp(Bytes(QStringLiteral("%1/%2x%2.rgba").arg(folder).arg(size)));
    // A missing or short dump gives a null image, which Difference reports as a size mismatch and
    // the other tests catch with isNull.
    if (rgba.size() != std::size_t(size) * std::size_t(size) * 4)
        return {};
    QImage image(size, size, QImage::Format_RGBA8888);
    for (int y = 0; y < size; ++y)
        std::memcpy(image.scanLine(y), rgba.data() + std::size_t(y) * std::size_t(size) * 4,
                    std::size_t(size) * 4);
    // RGBA8888 keeps Pillow's byte order; converting to ARGB32 lets pixel() return QRgb values
    // comparable with constants and with Difference.
    return image.convertToFormat(QImage::Format_ARGB32);
}

// A disc with a soft rim, on transparency, with an opaque square of the key grey in its middle.
QImage SoftDiscWithKeyGrey(int side) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Solid out to 0.7 of the radius, then fading to zero alpha at the edge, so every scaled size
    // has a ring of partly transparent pixels.
    QRadialGradient rim(side / 2.0, side / 2.0, side / 2.0);
    rim.setColorAt(0.0, QColor(30, 90, 200));
    rim.setColorAt(0.7, QColor(30, 90, 200));
    rim.setColorAt(1.0, QColor(30, 90, 200, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(rim);
    painter.drawEllipse(0, 0, side, side);
    // A square a quarter of the side, starting at 3/8: on 512 it spans 192 to 319, so the centre
    // pixel and the one diagonally before it lie inside at every scaled size.
    painter.fillRect(side * 3 / 8, side * 3 / 8, side / 4, side / 4, QColor::fromRgb(KeyGrey));
    return image;
}

} // namespace

class SizesCliTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void themeIconReadByEveryReader();
    void softEdgesAndKeyGreyKept();
    void widePictureCentredAtEverySize();
    void iconFileGivesItsOwnEntries();
    void largePngEntryAtEverySize();
    void listsAndForms();
    void badLists_data();
    void badLists();

private:
    std::string Path(const QString& relative) const { return Bytes(dir_->filePath(relative)); }
    std::string Cwd() const { return Bytes(dir_->path()); }
    // Pillow's reading: the entry count, then "WxH MODE" per entry.
    QStringList Pillow(const QString& icon, const QString& into) const;

    // Recreated in init, so each test starts in a fresh folder and the previous one is removed
    // when its QTemporaryDir is destroyed.
    std::unique_ptr<QTemporaryDir> dir_;
};

void SizesCliTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // The input most tests export; its type's theme icon is what themeIconReadByEveryReader
    // expects.
    std::ofstream(Path("notes.txt")) << "plain words\n";
    QVERIFY(QDir(dir_->path()).mkdir("out"));
}

QStringList SizesCliTest::Pillow(const QString& icon, const QString& into) const {
    QDir().mkpath(into);
    // RunTool gives status -1 on a timeout or crash, so any failure of the script yields an empty
    // list and the caller's comparison fails.
    const Tool pillow = RunTool(GLYPHGRAB_PYTHON3, {GLYPHGRAB_READ_ICO, icon, into});
    if (pillow.status != 0)
        return {};
    return pillow.out.split('\n', Qt::SkipEmptyParts);
}

void SizesCliTest::themeIconReadByEveryReader() {
    const Run run = Export({"--sizes", "notes.txt", "notes.ico"}, Cwd());
    QCOMPARE(run.status, 0);
    const QString icon = dir_->filePath("notes.ico");

    // icotool lists one line per entry; each must be a 32-bit, paletteless icon of the expected
    // size, in DefaultSizes order.
    const Tool list = RunTool("icotool", {"-l", icon});
    QVERIFY2(list.status == 0, "icotool (icoutils) must be installed: scripts/deps.sh test");
    QStringList listed;
    for (int i = 0; i < DefaultSizes.size(); ++i)
        listed << QStringLiteral("--icon --index=%1 --width=%2 --height=%2 --bit-depth=32 --palette-size=0")
                      .arg(i + 1)
                      .arg(DefaultSizes[i]);
    QCOMPARE(list.out.split('\n', Qt::SkipEmptyParts), listed);

    // The doubled backslash passes a literal \n to identify, which expands it, giving one line per
    // frame.
    const Tool identify = RunTool("identify", {"-format", "%m %wx%h\\n", icon});
    QCOMPARE(identify.status, 0);
    QCOMPARE(identify.out.split('\n', Qt::SkipEmptyParts),
             (QStringList{"ICO 16x16", "ICO 24x24", "ICO 32x32", "ICO 48x48", "ICO 256x256"}));

    const QString pillowDir = dir_->filePath("pillow");
    QCOMPARE(Pillow(icon, pillowDir),
             (QStringList{"5", "16x16 RGBA", "24x24 RGBA", "32x32 RGBA", "48x48 RGBA", "256x256 RGBA"}));

    // The theme's own 32-pixel bitmap, as Pillow and as icotool read it back.
    const QImage theme =
        QImage(Adwaita + "32x32/mimetypes/text-x-generic.png").convertToFormat(QImage::Format_ARGB32);
    QVERIFY(!theme.isNull());
    QCOMPARE(Difference(PillowFrame(pillowDir, 32), theme), QString());
    const QString extracted = dir_->filePath("icotool");
    QVERIFY(QDir().mkpath(extracted));
    // Index 3 is one-based, so this extracts the 32 entry, the third of 16, 24, 32, 48, 256.
    QCOMPARE(RunTool("icotool", {"-x", "-i", "3", "-o", extracted, icon}).status, 0);
    const QStringList files = QDir(extracted).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    QCOMPARE(Difference(QImage(extracted + '/' + files[0]).convertToFormat(QImage::Format_ARGB32), theme),
             QString());
    // The other bitmaps the theme has: drawn from them, not scaled from 32.
    for (int size : {16, 24, 48}) {
        const QImage own = QImage(Adwaita + QStringLiteral("%1x%1/mimetypes/text-x-generic.png").arg(size))
                               .convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(Difference(PillowFrame(pillowDir, size), own), QString());
    }

    // The 256 entry is a 32-bit bitmap like the others, and icotool reads it as Pillow does.
    const std::string bytes = Slurp(Bytes(icon));
    // Entry 4 is the fifth, the 256 one.
    const std::string big = EntryBytes(bytes, 4);
    // A 40-byte BITMAPINFOHEADER rather than a PNG signature; the stored height of 512 is twice
    // the width because an ICO bitmap counts its colour rows and its mask rows together.
    QCOMPARE(Le32(big, 0), 40u);
    QCOMPARE(Le32(big, 4), 256u);
    QCOMPARE(Le32(big, 8), 512u);
    const QString extracted256 = dir_->filePath("icotool256");
    QVERIFY(QDir().mkpath(extracted256));
    // Index 5, one-based, is the 256 entry; its extraction must match Pillow's reading of the same
    // entry.
    QCOMPARE(RunTool("icotool", {"-x", "-i", "5", "-o", extracted256, icon}).status, 0);
    const QStringList files256 = QDir(extracted256).entryList(QDir::Files);
    QCOMPARE(files256.size(), 1);
    QCOMPARE(Difference(QImage(extracted256 + '/' + files256[0]).convertToFormat(QImage::Format_ARGB32),
                        PillowFrame(pillowDir, 256)),
             QString());
}

void SizesCliTest::softEdgesAndKeyGreyKept() {
    QVERIFY(SoftDiscWithKeyGrey(512).save(dir_->filePath("disc.png")));
    // --image exports the picture itself, scaled, rather than its type's icon; 100 checks a size
    // that is not one of the defaults.
    const Run run = Export({"--image", "--sizes", "16,32,100,256", "disc.png", "disc.ico"}, Cwd());
    QCOMPARE(run.status, 0);
    const QString pillowDir = dir_->filePath("pillow");
    QCOMPARE(Pillow(dir_->filePath("disc.ico"), pillowDir),
             (QStringList{"4", "16x16 RGBA", "32x32 RGBA", "100x100 RGBA", "256x256 RGBA"}));
    for (int size : {16, 32, 100, 256}) {
        const QImage frame = PillowFrame(pillowDir, size);
        QVERIFY(!frame.isNull());
        int soft = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                soft += qAlpha(frame.pixel(x, y)) > 0 && qAlpha(frame.pixel(x, y)) < 255;
        // At least half the side's count of pixels must be partly transparent, e.g. 8 at size 16,
        // so a rim flattened to fully opaque or fully clear fails.
        QVERIFY2(soft >= size / 2, qPrintable(QStringLiteral("%1: %2 soft pixels").arg(size).arg(soft)));
        // The corner lies outside the disc and must stay fully transparent.
        QCOMPARE(qAlpha(frame.pixel(0, 0)), 0);
        // The grey square's middle: opaque and exactly the key grey, which the fixed icon would punch out.
        QCOMPARE(frame.pixel(size / 2, size / 2), KeyGrey);
        QCOMPARE(frame.pixel(size / 2 - 1, size / 2 - 1), KeyGrey);
    }
}

void SizesCliTest::widePictureCentredAtEverySize() {
    QImage wide(64, 32, QImage::Format_ARGB32);
    wide.fill(QColor(200, 40, 40));
    QVERIFY(wide.save(dir_->filePath("wide.png")));
    // 255 is an odd size, so the half-height band cannot be centred evenly.
    const Run run = Export({"--image", "--sizes=16,255,256", "wide.png", "wide.ico"}, Cwd());
    QCOMPARE(run.status, 0);
    const QString pillowDir = dir_->filePath("pillow");
    QCOMPARE(Pillow(dir_->filePath("wide.ico"), pillowDir).value(0), QString("3"));
    for (int size : {16, 255, 256}) {
        const QImage frame = PillowFrame(pillowDir, size);
        QVERIFY(!frame.isNull());
        // Half as tall as wide, in the middle rows; an odd size leaves the extra row below.
        const int top = (size - (size + 1) / 2) / 2;
        const int bottom = top + (size + 1) / 2;
        for (int y = 0; y < size; ++y)
            for (int x : {0, size / 2, size - 1}) {
                const int alpha = qAlpha(frame.pixel(x, y));
                QVERIFY2(
                    alpha == (y >= top && y < bottom ? 255 : 0),
                    qPrintable(QStringLiteral("%1: %2,%3 has alpha %4").arg(size).arg(x).arg(y).arg(alpha)));
            }
    }
}

void SizesCliTest::iconFileGivesItsOwnEntries() {
    // An icon file of its own, one colour per entry: 16 red, 32 green, 48 blue.
    std::vector<formats::ModernIconEntry> entries;
    for (const auto& [size, colour] : {std::pair{16, 0xffd02020u}, {32, 0xff20b040u}, {48, 0xff2040d0u}})
        entries.push_back({size, std::vector<std::uint32_t>(std::size_t(size * size), colour), {}});
    formats::MemorySink own;
    formats::WriteModernIcon(own, entries);
    std::ofstream(Path("own.ico"), std::ios::binary)
        .write(reinterpret_cast<const char*>(own.Bytes().data()), std::streamsize(own.Bytes().size()));

    const Run run = Export({"--sizes", "own.ico", "out.ico"}, Cwd());
    QCOMPARE(run.status, 0);
    const QString pillowDir = dir_->filePath("pillow");
    // The first line is the entry count: the five default sizes, though the input has only three.
    QCOMPARE(Pillow(dir_->filePath("out.ico"), pillowDir).value(0), QString("5"));
    // Each size from its own entry, else the nearest larger scaled down; past the largest, that one
    // in the middle, not enlarged.
    const struct {
        int size;
        QRgb colour;
        int drawn;
    } wanted[] = {{16, 0xffd02020, 16},
                  {24, 0xff20b040, 24},
                  {32, 0xff20b040, 32},
                  {48, 0xff2040d0, 48},
                  {256, 0xff2040d0, 48}};
    for (const auto& w : wanted) {
        const QImage frame = PillowFrame(pillowDir, w.size);
        QVERIFY(!frame.isNull());
        // Offset of the drawn square on both axes; zero when the entry fills its size.
        const int from = (w.size - w.drawn) / 2;
        for (int y = 0; y < w.size; ++y)
            for (int x = 0; x < w.size; ++x) {
                const bool inside = x >= from && x < from + w.drawn && y >= from && y < from + w.drawn;
                const QRgb p = frame.pixel(x, y);
                QVERIFY2(
                    inside ? p == w.colour : qAlpha(p) == 0,
                    qPrintable(QStringLiteral("%1: %2,%3 is %4").arg(w.size).arg(x).arg(y).arg(p, 8, 16)));
            }
    }
}

// One PNG entry near the entry cap, the nearest for every size: each size reads it again, and each
// read has its own budget, so the icon's own picture is at every size, not the type's.
void SizesCliTest::largePngEntryAtEverySize() {
    QImage picture(256, 256, QImage::Format_ARGB32);
    picture.fill(0xff20b040u);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(picture.save(&buffer, "PNG"));
    // A private chunk, which decoders pass over, brings the entry to nearly 4 MiB.
    const QByteArray data(3'900'000, '\0');
    QByteArray chunk;
    // A PNG chunk is a big-endian length, a four-letter type, the data, then a CRC.
    for (int shift : {24, 16, 8, 0})
        chunk.append(char((data.size() >> shift) & 0xff));
    chunk += "prVt" + data;
    // The CRC covers the type and data only, so the 4 length bytes are skipped.
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(chunk.constData()) + 4, static_cast<uInt>(chunk.size() - 4)));
    for (int shift : {24, 16, 8, 0})
        chunk.append(char((crc >> shift) & 0xff));
    // Offset 33 is just past the 8-byte signature and the 25-byte IHDR chunk, where a new chunk
    // may go.
    png.insert(33, chunk);
    formats::MemorySink own;
    const std::vector<formats::ModernIconEntry> entries{
        {256, {}, std::vector<std::uint8_t>(png.begin(), png.end())}};
    formats::WriteModernIcon(own, entries);
    std::ofstream(Path("large.ico"), std::ios::binary)
        .write(reinterpret_cast<const char*>(own.Bytes().data()), std::streamsize(own.Bytes().size()));

    const Run run = Export({"--sizes", "large.ico", "out.ico"}, Cwd());
    QCOMPARE(run.status, 0);
    // Empty stderr: the large entry must be read without any message, not just without failing.
    QCOMPARE(QString::fromStdString(run.err), QString());
    const QString pillowDir = dir_->filePath("pillow");
    QCOMPARE(Pillow(dir_->filePath("out.ico"), pillowDir).value(0), QString("5"));
    // The program's own default list, so every size it writes is checked.
    for (const int size : cli::DefaultSizes) {
        const QImage frame = PillowFrame(pillowDir, size);
        QVERIFY(!frame.isNull());
        // The filled green at the centre shows the entry's own picture, not a type icon, was used
        // at that size.
        QCOMPARE(frame.pixel(size / 2, size / 2), 0xff20b040u);
    }
}

void SizesCliTest::listsAndForms() {
    // Out of order and twice: each size once, ascending. --into too, with --sizes last.
    std::ofstream(Path("more.txt")) << "more words\n";
    // Expected back: 16 and 48 only. --into writes one icon per input, named after it, into out.
    const Run listed = Export({"--sizes", "48,16,48", "--into", "out", "notes.txt", "more.txt"}, Cwd());
    QCOMPARE(listed.status, 0);
    for (const char* name : {"out/notes.ico", "out/more.ico"})
        QCOMPARE(Pillow(dir_->filePath(name), dir_->filePath("pillow")),
                 (QStringList{"2", "16x16 RGBA", "48x48 RGBA"}));

    // --sizes last with no list after it means the default sizes.
    const Run alone = Export({"notes.txt", "--into=out", "--sizes"}, Cwd());
    QCOMPARE(alone.status, 0);
    // out/notes.ico already exists from the run above, so this export is named notes-2.ico instead
    // of replacing it.
    QCOMPARE(Pillow(dir_->filePath("out/notes-2.ico"), dir_->filePath("pillow")).value(0), QString("5"));

    const Run equals = Export({"--sizes=256", "notes.txt", "one.ico"}, Cwd());
    QCOMPARE(equals.status, 0);
    QCOMPARE(Pillow(dir_->filePath("one.ico"), dir_->filePath("pillow")), (QStringList{"1", "256x256 RGBA"}));

    // A missing input fails alone, as without --sizes.
    const Run missing = Export({"--sizes", "gone.txt", "gone.ico"}, Cwd());
    QCOMPARE(missing.status, 1);
    // Messages keeps only the program's own lines, dropping any Qt warnings about the environment.
    QCOMPARE(Messages(missing.err), std::string("glyphgrab-export: gone.txt: No such file or directory\n"));
    // A failed input leaves no output file behind.
    QVERIFY(!QFile::exists(dir_->filePath("gone.ico")));
}

void SizesCliTest::badLists_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("0") << QStringList{"--sizes", "0"}
                       << "bad size list '0': sizes run from 1 to 256 (to 1024 with --icns or --png)";
    QTest::newRow("257") << QStringList{"--sizes", "16,257"}
                         << "bad size list '16,257': sizes run from 1 to 256 (to 1024 with --icns or --png)";
    QTest::newRow("16,,32") << QStringList{"--sizes", "16,,32"} << "bad size list '16,,32': an empty size";
    QTest::newRow("x") << QStringList{"--sizes=x"} << "bad size list 'x': 'x' is not a number";
    QTest::newRow("a digit, then not")
        << QStringList{"--sizes", "32px"} << "bad size list '32px': '32px' is not a number";
    QTest::newRow("empty") << QStringList{"--sizes="} << "bad size list '': an empty size";
    QTest::newRow("trailing comma") << QStringList{"--sizes=16,"} << "bad size list '16,': an empty size";
    // A value too large for any integer type is reported as out of range, not as "not a number".
    QTest::newRow("huge")
        << QStringList{"--sizes=99999999999999999999"}
        << "bad size list '99999999999999999999': sizes run from 1 to 256 (to 1024 with --icns or --png)";
    // The second argument starts with --sizes, so it is taken as the option again, not as the
    // first one's list.
    QTest::newRow("twice") << QStringList{"--sizes", "--sizes=16"} << "--sizes given twice";
}

void SizesCliTest::badLists() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    std::vector<std::string> argv;
    for (const QString& a : args)
        argv.push_back(a.toStdString());
    // A valid input and output follow, so only the size list can be at fault.
    argv.insert(argv.end(), {"notes.txt", "x.ico"});
    const Run run = Export(argv, Cwd());
    // Status 2 for a bad command line, against 1 for an input that fails.
    QCOMPARE(run.status, 2);
    // Only the first line of stderr is compared; the program may print more after it.
    QCOMPARE(QString::fromStdString(run.err).section('\n', 0, 0), "glyphgrab-export: " + message);
    // A rejected command line writes nothing.
    QVERIFY(!QFile::exists(dir_->filePath("x.ico")));
}

QTEST_MAIN(SizesCliTest)
#include "SizesCliTest.moc"
