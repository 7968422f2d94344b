// SPDX-License-Identifier: MIT
// The outputs for other desktops and tools, read back by readers that are not ours: the default
// --sizes icon by GTK's gdk-pixbuf (against Pillow), --icns by Qt's icns plugin, libicns' icns2png
// and Pillow, and --png's files and icon theme folders by Pillow.
#include "cli/tests/ReaderChecks.h"
#include "cli/tests/RunProgram.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QRadialGradient>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace cli_test;

std::uint32_t Be32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v = v << 8 | static_cast<unsigned char>(b.at(at + i));
    return v;
}

QImage Rgba(const QString& path, int side) {
    const std::string rgba = Slurp(path.toStdString());
    if (rgba.size() != std::size_t(side) * std::size_t(side) * 4)
        return {};
    QImage image(side, side, QImage::Format_RGBA8888);
    for (int y = 0; y < side; ++y)
        std::memcpy(image.scanLine(y), rgba.data() + std::size_t(y) * std::size_t(side) * 4,
                    std::size_t(side) * 4);
    return image;
}

// Soft edges, several colours and a hole: what a reader gets wrong shows.
const char* const kSvg =
    "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64' viewBox='0 0 64 64'>\n"
    "<defs><radialGradient id='g'><stop offset='0' stop-color='#2060d0'/><stop offset='0.8' "
    "stop-color='#20b060'/>\n"
    "<stop offset='1' stop-color='#20b060' stop-opacity='0'/></radialGradient></defs>\n"
    "<circle cx='32' cy='32' r='31' fill='url(#g)'/><rect x='26' y='26' width='12' height='12' "
    "fill='#c5c5c5'/>\n"
    "<circle cx='12' cy='12' r='4' fill='none' stroke='#d02020' stroke-width='1.5' "
    "stroke-opacity='0.6'/></svg>\n";

QImage SoftDisc(int side) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QRadialGradient rim(side / 2.0, side / 2.0, side / 2.0);
    rim.setColorAt(0.0, QColor(200, 60, 30));
    rim.setColorAt(0.7, QColor(30, 90, 200));
    rim.setColorAt(1.0, QColor(30, 90, 200, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(rim);
    painter.drawEllipse(0, 0, side, side);
    return image;
}

} // namespace

class OutputsCliTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void defaultSizesReadByGdkPixbuf();
    void png256OnRequest();
    void icnsReadByThreeReaders();
    void icnsForms();
    void pngOneSize();
    void pngThemeFolders();
    void pngSetRefusesLinksBelowTheTarget();
    void pngSetScalableSvg();
    void usageErrors_data();
    void usageErrors();

private:
    std::string Path(const QString& relative) const { return dir_->filePath(relative).toStdString(); }
    std::string Cwd() const { return dir_->path().toStdString(); }
    QString File(const QString& relative) const { return dir_->filePath(relative); }
    // gdk-pixbuf's picture of an icon file, through its thumbnailer at the icon's own size.
    QImage GdkPixbuf(const QString& icon, int size) const;
    // Pillow's pictures of an icon (read_ico.py): "WxH MODE" per entry, pixels in OUT/WxH.rgba.
    QStringList PillowIco(const QString& icon, const QString& out) const;

    std::unique_ptr<QTemporaryDir> dir_;
};

void OutputsCliTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    std::ofstream(Path("disc.svg")) << kSvg;
    QVERIFY(SoftDisc(512).save(File("disc.png")));
}

QImage OutputsCliTest::GdkPixbuf(const QString& icon, int size) const {
    const QString out = icon + ".gdk.png";
    QFile::remove(out);
    const Tool run = RunTool("gdk-pixbuf-thumbnailer", {"-s", QString::number(size), icon, out});
    if (run.status != 0)
        return {};
    return QImage(out);
}

QStringList OutputsCliTest::PillowIco(const QString& icon, const QString& out) const {
    QDir().mkpath(out);
    const Tool pillow = RunTool(GLYPHGRAB_PYTHON3, {GLYPHGRAB_READ_ICO, icon, out});
    return pillow.status == 0 ? pillow.out.split('\n', Qt::SkipEmptyParts) : QStringList{};
}

void OutputsCliTest::defaultSizesReadByGdkPixbuf() {
    const Run run = Export({"--sizes", "--image", "disc.png", "disc.ico"}, Cwd());
    QCOMPARE(run.status, 0);
    const QString icon = File("disc.ico");
    const QString pillow = File("pillow");
    QCOMPARE(PillowIco(icon, pillow),
             (QStringList{"5", "16x16 RGBA", "24x24 RGBA", "32x32 RGBA", "48x48 RGBA", "256x256 RGBA"}));
    const Tool identify = RunTool("identify", {"-format", "%m %wx%h\\n", icon});
    QCOMPARE(identify.out.split('\n', Qt::SkipEmptyParts),
             (QStringList{"ICO 16x16", "ICO 24x24", "ICO 32x32", "ICO 48x48", "ICO 256x256"}));

    // gdk-pixbuf reads the entry of the most bytes: the whole icon gives the 256 one.
    const QImage whole = GdkPixbuf(icon, 256);
    QVERIFY2(!whole.isNull(), "gdk-pixbuf-thumbnailer (libgdk-pixbuf2.0-bin) must be installed");
    QCOMPARE(Difference(whole, Rgba(pillow + "/256x256.rgba", 256)), QString());

    // Each smaller entry alone in an icon of its own, as gdk-pixbuf would pick no other.
    const std::string bytes = Slurp(icon.toStdString());
    const std::map<int, std::size_t> index{{16, 0}, {32, 2}, {48, 3}};
    for (const auto& [size, i] : index) {
        const std::size_t entry = 6 + 16 * i;
        const std::uint32_t length = Le32(bytes, entry + 8), offset = Le32(bytes, entry + 12);
        std::string alone = bytes.substr(0, 6) + bytes.substr(entry, 12);
        alone[4] = 1;
        alone[5] = 0;
        for (int shift : {0, 8, 16, 24})
            alone += char((6 + 16) >> shift);
        alone += bytes.substr(offset, length);
        const QString path = File(QStringLiteral("alone-%1.ico").arg(size));
        std::ofstream(path.toStdString(), std::ios::binary) << alone;
        QCOMPARE(
            Difference(GdkPixbuf(path, size), Rgba(pillow + QStringLiteral("/%1x%1.rgba").arg(size), size)),
            QString());
    }
}

void OutputsCliTest::png256OnRequest() {
    const Run run = Export({"--sizes", "--png-256", "--image", "disc.png", "disc.ico"}, Cwd());
    QCOMPARE(run.status, 0);
    const QString icon = File("disc.ico");
    const Tool identify = RunTool("identify", {"-format", "%m %wx%h\\n", icon});
    QCOMPARE(identify.out.split('\n', Qt::SkipEmptyParts).value(4), QString("PNG 256x256"));
    // The same pixels as the bitmap entry, in about a tenth of the bytes.
    const QString pillow = File("pillow");
    QCOMPARE(PillowIco(icon, pillow).value(0), QString("5"));
    QCOMPARE(Export({"--sizes", "--image", "disc.png", "bitmap.ico"}, Cwd()).status, 0);
    QCOMPARE(PillowIco(File("bitmap.ico"), File("pillow-bitmap")).value(0), QString("5"));
    QCOMPARE(Difference(Rgba(pillow + "/256x256.rgba", 256), Rgba(File("pillow-bitmap/256x256.rgba"), 256)),
             QString());
    QVERIFY(QFileInfo(icon).size() * 3 < QFileInfo(File("bitmap.ico")).size());
}

void OutputsCliTest::icnsReadByThreeReaders() {
    const Run run = Export({"--icns", "--image", "disc.svg", "disc.icns"}, Cwd());
    QCOMPARE(run.status, 0);
    QCOMPARE(QString::fromStdString(run.err), QString());
    const QList<int> sizes{16, 32, 64, 128, 256, 512, 1024};
    // The PNG of each size, drawn the same way, is what every reader must give back.
    std::map<int, QImage> want;
    for (const int size : sizes) {
        const QString png = QStringLiteral("disc-%1.png").arg(size);
        QCOMPARE(Export({"--png", "--sizes", std::to_string(size), "--image", "disc.svg", png.toStdString()},
                        Cwd())
                     .status,
                 0);
        want[size] = QImage(File(png));
        QCOMPARE(want[size].size(), QSize(size, size));
    }

    // Field by field: the header, a table of contents first that lists every entry, iconutil's types.
    const std::string icns = Slurp(Path("disc.icns"));
    QCOMPARE(QByteArray::fromStdString(icns.substr(0, 4)), QByteArray("icns"));
    QCOMPARE(Be32(icns, 4), icns.size());
    QCOMPARE(QByteArray::fromStdString(icns.substr(8, 4)), QByteArray("TOC "));
    const struct {
        const char* type;
        int png; // the PNG's side, 0 for ARGB
    } types[] = {{"ic04", 0},   {"ic05", 0},   {"ic11", 32},  {"ic12", 64},  {"ic07", 128},
                 {"ic08", 256}, {"ic13", 256}, {"ic09", 512}, {"ic14", 512}, {"ic10", 1024}};
    QCOMPARE(Be32(icns, 12), 8u + 8u * std::size(types));
    std::size_t at = 8 + Be32(icns, 12);
    for (std::size_t i = 0; i < std::size(types); ++i) {
        const QByteArray type = QByteArray::fromStdString(icns.substr(at, 4));
        QCOMPARE(type, QByteArray(types[i].type));
        QCOMPARE(QByteArray::fromStdString(icns.substr(16 + 8 * i, 4)), type);
        const std::uint32_t length = Be32(icns, at + 4);
        QCOMPARE(Be32(icns, 16 + 8 * i + 4), length);
        const std::string payload = icns.substr(at + 8, length - 8);
        if (types[i].png == 0) {
            QCOMPARE(QByteArray::fromStdString(payload.substr(0, 4)), QByteArray("ARGB"));
        } else {
            QVERIFY(payload.starts_with("\x89PNG\r\n\x1a\n"));
            QCOMPARE(Be32(payload, 16), std::uint32_t(types[i].png));
            QCOMPARE(Be32(payload, 20), std::uint32_t(types[i].png));
            QCOMPARE(
                Difference(QImage::fromData(QByteArray::fromStdString(payload), "PNG"), want[types[i].png]),
                QString());
        }
        at += length;
    }
    QCOMPARE(at, icns.size());

    // Qt's icns plugin: every PNG entry as a picture of its own; like Pillow it passes over the
    // ARGB of ic04 and ic05, so 16 is not among them.
    QImageReader qt(File("disc.icns"), "icns");
    QVERIFY2(qt.canRead(), "Qt's icns plugin (qt6-image-formats-plugins) must be installed");
    std::map<int, int> qtSeen;
    for (int i = 0; i < qt.imageCount(); ++i) {
        QVERIFY(qt.jumpToImage(i));
        const QImage image = qt.read();
        QVERIFY2(!image.isNull(), qPrintable(qt.errorString()));
        QVERIFY2(want.count(image.width()) != 0, qPrintable(QString::number(image.width())));
        QCOMPARE(Difference(image, want[image.width()]), QString());
        ++qtSeen[image.width()];
    }
    QCOMPARE(qtSeen, (std::map<int, int>{{32, 1}, {64, 1}, {128, 1}, {256, 2}, {512, 2}, {1024, 1}}));

    // libicns 0.8: the types it knows, ic08, ic09 and ic10, each to a PNG of its own.
    const QString libicns = File("icns2png");
    QVERIFY(QDir().mkpath(libicns));
    const Tool extract = RunTool("icns2png", {"-x", "-o", libicns, File("disc.icns")});
    QVERIFY2(extract.status == 0, "icns2png (icnsutils) must be installed");
    std::map<int, int> libicnsSeen;
    const QRegularExpression named(QStringLiteral("_(\\d+)x(\\d+)x32\\.png$"));
    for (const QString& name : QDir(libicns).entryList(QDir::Files)) {
        const QRegularExpressionMatch match = named.match(name);
        QVERIFY2(match.hasMatch(), qPrintable(name));
        const int side = match.captured(1).toInt();
        QCOMPARE(Difference(QImage(libicns + '/' + name), want[side]), QString());
        ++libicnsSeen[side];
    }
    QCOMPARE(libicnsSeen, (std::map<int, int>{{256, 1}, {512, 1}, {1024, 1}}));

    // None of the three reads the ARGB of ic04 and ic05 (macOS does): the program's own reader
    // of .icns files takes them, as the file's own icon at 16 and 32.
    for (const int size : {16, 32}) {
        const std::string back = "back-" + std::to_string(size) + ".ico";
        QCOMPARE(Export({"--sizes", std::to_string(size), "disc.icns", back}, Cwd()).status, 0);
        QCOMPARE(PillowIco(File(QString::fromStdString(back)), File("pillow-back")).value(0), QString("1"));
        QCOMPARE(Difference(Rgba(File(QStringLiteral("pillow-back/%1x%1.rgba").arg(size)), size), want[size]),
                 QString());
    }

    // Pillow: it reads the PNG entries, not ic04/ic05, so 16 is not among its pictures.
    const QString pillow = File("pillow");
    QVERIFY(QDir().mkpath(pillow));
    const Tool read = RunTool(GLYPHGRAB_PYTHON3, {GLYPHGRAB_READ_ICNS, File("disc.icns"), pillow});
    QCOMPARE(read.status, 0);
    QCOMPARE(read.out.split('\n', Qt::SkipEmptyParts),
             (QStringList{"32 RGBA", "64 RGBA", "128 RGBA", "256 RGBA", "256 RGBA", "512 RGBA", "512 RGBA",
                          "1024 RGBA"}));
    for (const int size : sizes.mid(1))
        QCOMPARE(Difference(Rgba(pillow + QStringLiteral("/%1.rgba").arg(size), size), want[size]),
                 QString());
}

void OutputsCliTest::icnsForms() {
    // A list of its own, the desktop's icon for a file, --into naming NAME.icns.
    std::ofstream(Path("notes.txt")) << "plain words\n";
    QVERIFY(QDir(dir_->path()).mkdir("out"));
    const Run run =
        Export({"--icns", "--sizes", "16,128", "--into", "out", "notes.txt", "--image", "disc.svg"}, Cwd());
    QCOMPARE(run.status, 1); // notes.txt is no picture with --image
    QVERIFY(QString::fromStdString(run.err).contains("notes.txt"));
    const std::string icns = Slurp(Path("out/disc.icns"));
    QCOMPARE(Be32(icns, 12), 8u + 16u);
    QCOMPARE(QByteArray::fromStdString(icns.substr(16, 4) + icns.substr(24, 4)), QByteArray("ic04ic07"));

    QCOMPARE(Export({"--icns", "notes.txt", "notes.icns"}, Cwd()).status, 0);
    QImageReader qt(File("notes.icns"), "icns");
    QCOMPARE(qt.imageCount(), 8); // the PNG entries
    // Again into the folder: numbered, as an .ico would be.
    QCOMPARE(Export({"--icns", "--image", "--into", "out", "disc.svg"}, Cwd()).status, 0);
    QVERIFY(QFileInfo::exists(File("out/disc-2.icns")));
}

void OutputsCliTest::pngOneSize() {
    QCOMPARE(Export({"--png", "--image", "disc.svg", "big.png"}, Cwd()).status, 0);
    QCOMPARE(Export({"--png", "--sizes=48", "--image", "disc.png", "small.png"}, Cwd()).status, 0);
    const Tool pillow =
        RunTool(GLYPHGRAB_PYTHON3,
                {"-c",
                 "import sys\nfrom PIL import Image\nfor p in sys.argv[1:]:\n"
                 "    im = Image.open(p); im.load(); print(im.format, im.size[0], im.size[1], im.mode)",
                 File("big.png"), File("small.png")});
    QCOMPARE(pillow.out.split('\n', Qt::SkipEmptyParts), (QStringList{"PNG 256 256 RGBA", "PNG 48 48 RGBA"}));
    // The disc's soft rim survives: no colour key, no mask.
    const QImage small(File("small.png"));
    int soft = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x)
            soft += qAlpha(small.pixel(x, y)) > 0 && qAlpha(small.pixel(x, y)) < 255;
    QVERIFY(soft > 24);
}

void OutputsCliTest::pngThemeFolders() {
    QVERIFY(QDir(dir_->path()).mkpath("theme"));
    const QList<int> sizes{16, 32, 48, 256};
    const Run run = Export(
        {"--png", "--sizes", "16,32,48,256", "--image", "--into", "theme", "disc.svg", "disc.png"}, Cwd());
    QCOMPARE(run.status, 0);
    // disc.svg and disc.png share a name: the second takes disc-2 in every folder.
    QStringList files;
    for (const int size : sizes)
        for (const char* name : {"disc", "disc-2"})
            files << File(QStringLiteral("theme/%1x%1/apps/%2.png").arg(size).arg(name));
    QStringList script{"-c", "import sys\nfrom PIL import Image\nfor p in sys.argv[1:]:\n"
                             "    im = Image.open(p); im.load(); print(im.size[0], im.size[1], im.mode)"};
    const Tool pillow = RunTool(GLYPHGRAB_PYTHON3, script + files);
    QStringList want;
    for (const int size : sizes)
        want << QStringLiteral("%1 %1 RGBA").arg(size) << QStringLiteral("%1 %1 RGBA").arg(size);
    QCOMPARE(pillow.out.split('\n', Qt::SkipEmptyParts), want);
    // Each size drawn at that size: the 32 one is --png's own 32.
    QCOMPARE(Export({"--png", "--sizes", "32", "--image", "disc.svg", "one.png"}, Cwd()).status, 0);
    QCOMPARE(Difference(QImage(File("theme/32x32/apps/disc.png")), QImage(File("one.png"))), QString());

    // With --force the same names are replaced, in every folder.
    QCOMPARE(Export({"--png", "--sizes", "16,32,48,256", "--image", "--force", "--into", "theme", "disc.svg"},
                    Cwd())
                 .status,
             0);
    QVERIFY(!QFileInfo::exists(File("theme/16x16/apps/disc-3.png")));

    // The one-file form: OUTPUT is the folder, made when missing, its files replaced.
    for (int round = 0; round < 2; ++round)
        QCOMPARE(Export({"--png", "--sizes", "16,32", "--image", "disc.png", "set"}, Cwd()).status, 0);
    QCOMPARE(QDir(File("set")).entryList(QDir::Dirs | QDir::NoDotAndDotDot), (QStringList{"16x16", "32x32"}));
    QCOMPARE(QDir(File("set/16x16/apps")).entryList(QDir::Files), QStringList{"disc.png"});
    QCOMPARE(QImage(File("set/32x32/apps/disc.png")).size(), QSize(32, 32));
}

void OutputsCliTest::pngSetRefusesLinksBelowTheTarget() {
    QVERIFY(QDir(dir_->path()).mkpath("elsewhere"));
    QVERIFY(QDir(dir_->path()).mkpath("theme/32x32"));
    QVERIFY(QFile::link(File("elsewhere"), File("theme/32x32/apps")));
    const Run run = Export({"--png", "--sizes", "16,32", "--image", "--into", "theme", "disc.png"}, Cwd());
    QCOMPARE(run.status, 1);
    QVERIFY2(QString::fromStdString(run.err).contains("theme/32x32/apps/disc.png"), run.err.c_str());
    QVERIFY(QDir(File("elsewhere")).isEmpty());
    // The same in the one-file form; the input itself is never written over either.
    QCOMPARE(Export({"--png", "--sizes", "16,32", "--image", "disc.png", "theme"}, Cwd()).status, 1);
    QVERIFY(QDir(File("elsewhere")).isEmpty());
    QVERIFY(QDir(dir_->path()).mkpath("16x16/apps"));
    QVERIFY(QFile::copy(File("disc.png"), File("16x16/apps/disc.png")));
    const Run same = Export(
        {"--png", "--sizes", "16,32", "--image", "--force", "--into", ".", "16x16/apps/disc.png"}, Cwd());
    QCOMPARE(same.status, 1);
    QVERIFY2(QString::fromStdString(same.err).contains("are the same file"), same.err.c_str());
    QCOMPARE(QImage(File("16x16/apps/disc.png")).size(), QSize(512, 512));
}

void OutputsCliTest::pngSetScalableSvg() {
    // An Illustrator-style entity and a DOCTYPE, compressed: the set's SVG is what the worker drew,
    // inflated, the DOCTYPE gone and the entity expanded, the rest byte for byte.
    const std::string head = "<?xml version='1.0'?>\n";
    const std::string doctype = "<!DOCTYPE svg [<!ENTITY blue \"#2060d0\">]>";
    const std::string body = "\n<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20'>"
                             "<rect width='40' height='20' rx='6' fill='&blue;'/></svg>\n";
    std::string expanded = head + body;
    expanded.replace(expanded.find("&blue;"), 6, "#2060d0");
    std::ofstream(Path("plain.svg")) << expanded;
    std::ofstream(Path("ent.svg")) << head << doctype << body;
    QCOMPARE(RunTool("gzip", {"-k", "-S", "z", File("ent.svg")}).status, 0);
    QVERIFY(QFile::remove(File("ent.svg")));
    std::ofstream(Path("evil.svg"))
        << "<svg xmlns='http://www.w3.org/2000/svg'><image href='file:///etc/passwd' "
           "width='8' height='8'/></svg>";

    QVERIFY(QDir(dir_->path()).mkpath("theme/scalable/apps"));
    std::ofstream(Path("theme/scalable/apps/disc.svg")) << "<svg/>"; // another's, taken
    const Run run = Export({"--png", "--sizes", "16,32", "--image", "--into", "theme", "disc.svg", "ent.svgz",
                            "disc.png", "evil.svg"},
                           Cwd());
    QCOMPARE(run.status, 1);
    const QStringList err = QString::fromStdString(run.err).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(err.size(), 2);
    QCOMPARE(err[0], QString("glyphgrab-export: evil.svg: the SVG refers to something outside itself"));
    QVERIFY2(err[1].startsWith("glyphgrab-export: ") && err[1].contains("taken in theme"),
             qPrintable(err[1]));
    // The one name taken in the scalable folder numbers disc.svg's whole set; disc.png, no SVG,
    // has PNGs only; the refused SVG has no set at all.
    const auto files = [this](const QString& folder) { return QDir(File(folder)).entryList(QDir::Files); };
    QCOMPARE(files("theme/16x16/apps"), (QStringList{"disc-2.png", "disc-3.png", "ent.png"}));
    QCOMPARE(files("theme/32x32/apps"), (QStringList{"disc-2.png", "disc-3.png", "ent.png"}));
    QCOMPARE(files("theme/scalable/apps"), (QStringList{"disc-2.svg", "disc.svg", "ent.svg"}));
    QCOMPARE(Slurp(Path("theme/scalable/apps/disc.svg")), std::string("<svg/>"));
    QCOMPARE(Slurp(Path("theme/scalable/apps/disc-2.svg")), std::string(kSvg));
    QCOMPARE(Slurp(Path("theme/scalable/apps/ent.svg")), expanded);

    // librsvg reads both as the pictures they were, and gdk-pixbuf the one it loads for a theme.
    for (const auto& [svg, original] : {std::pair{"disc-2", "disc.svg"}, std::pair{"ent", "plain.svg"}}) {
        const QString path = File(QStringLiteral("theme/scalable/apps/%1.svg").arg(svg));
        QCOMPARE(RunTool("rsvg-convert", {"-w", "48", "-o", path + ".png", path}).status, 0);
        QCOMPARE(RunTool("rsvg-convert", {"-w", "48", "-o", File("want.png"), File(original)}).status, 0);
        QCOMPARE(Difference(QImage(path + ".png"), QImage(File("want.png"))), QString());
    }
    const QImage thumbnail = GdkPixbuf(File("theme/scalable/apps/disc-2.svg"), 64);
    QCOMPARE(thumbnail.size(), QSize(64, 64));

    // --force replaces the set's files where they are, the scalable one too; the one-file form
    // puts it under OUTPUT.
    QCOMPARE(Export({"--png", "--sizes", "16,32", "--image", "--force", "--into", "theme", "disc.svg"}, Cwd())
                 .status,
             0);
    QCOMPARE(Slurp(Path("theme/scalable/apps/disc.svg")), std::string(kSvg));
    QCOMPARE(Export({"--png", "--sizes", "16,32", "--image", "ent.svgz", "set"}, Cwd()).status, 0);
    QCOMPARE(Slurp(Path("set/scalable/apps/ent.svg")), expanded);
    QCOMPARE(QImage(File("set/32x32/apps/ent.png")).size(), QSize(32, 32));
    // One size is one PNG, no set and no SVG beside it.
    QCOMPARE(Export({"--png", "--sizes", "32", "--image", "disc.svg", "one.png"}, Cwd()).status, 0);
    QVERIFY(!QFileInfo::exists(File("scalable")));
}

void OutputsCliTest::usageErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("icns size") << QStringList{"--icns", "--sizes", "16,48", "a", "b"} << "no place for 48";
    QTest::newRow("ico past 256") << QStringList{"--sizes", "512", "a", "b"} << "from 1 to 256";
    QTest::newRow("past 1024") << QStringList{"--png", "--sizes", "2048", "a", "b"} << "to 1024";
    QTest::newRow("both forms") << QStringList{"--icns", "--png", "a", "b"} << "one output form";
    QTest::newRow("icns twice") << QStringList{"--icns", "--icns", "a", "b"} << "--icns given twice";
    QTest::newRow("png-256 alone") << QStringList{"--png-256", "a", "b"} << "for the multi-size .ico";
    QTest::newRow("png-256 with icns")
        << QStringList{"--png-256", "--icns", "a", "b"} << "for the multi-size .ico";
    QTest::newRow("png-256 without 256")
        << QStringList{"--png-256", "--sizes", "16,32", "a", "b"} << "needs 256 among";
    QTest::newRow("list") << QStringList{"--list", "--png", "a"} << "--list writes no icons";
}

void OutputsCliTest::usageErrors() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    std::vector<std::string> words;
    for (const QString& arg : args)
        words.push_back(arg.toStdString());
    const Run run = Export(words, Cwd());
    QCOMPARE(run.status, 2);
    QVERIFY2(QString::fromStdString(run.err).contains(message), run.err.c_str());
}

QTEST_GUILESS_MAIN(OutputsCliTest)
#include "OutputsCliTest.moc"
