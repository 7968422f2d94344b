// SPDX-License-Identifier: MIT
// glyphgrab-export run as a user runs it: its exit status, its messages and the files it leaves.
#include "cli/tests/RunProgram.h"
#include "testing/IconFixtures.h"
#include "testing/ShellLinkFixtures.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace cli_test;

// The exact length every single-size .ico written in these tests is expected to have; a file of
// any other length fails IsIconFile even with the right header.
constexpr qint64 IconBytes = 2238;

// Returns false when the file cannot be opened or written, so callers wrap it in QVERIFY and a
// test stops at its first failed setup step.
bool WriteFile(const std::string& path, const std::string& content) {
    std::ofstream f(path, std::ios::binary);
    f << content;
    return bool(f);
}

// A file passes only with both the expected length and the ICO header's first four bytes, a zero
// reserved word and type 1, both little-endian; a truncated or partly written icon fails on
// length.
bool IsIconFile(const std::string& path) {
    const std::string bytes = Slurp(path);
    return bytes.size() == IconBytes && bytes.compare(0, 4, std::string("\0\0\1\0", 4)) == 0;
}

// Converts each argument with toStdString, so these lists hold only names that survive UTF-8;
// tests that need raw bytes build std::string arguments directly.
std::vector<std::string> Args(const QStringList& list) {
    std::vector<std::string> args;
    for (const QString& s : list)
        args.push_back(s.toStdString());
    return args;
}

// Opaque, left half red and right half blue, so both the placement and the orientation show.
QImage TwoHalves(int width, int height) {
    // The two fills together cover every column, so no pixel keeps the uninitialised contents of a
    // new QImage; for an odd width the blue half is one column wider, e.g. width 5 gives columns
    // 0-1 red and 2-4 blue.
    QImage image(width, height, QImage::Format_ARGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, QColor(255, 0, 0));
    painter.fillRect(width / 2, 0, width - width / 2, height, QColor(0, 0, 255));
    return image;
}

// gzip of size zero bytes, a few kilobytes however large size is.
std::string GzipOfZeros(std::size_t size) {
    // A windowBits of 16 + MAX_WBITS asks zlib for a gzip wrapper instead of a zlib one, and level
    // 9 with memory level 9 squeezes the run of zeros as far as zlib goes.
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    // One mebibyte of zeros is handed over again and again instead of allocating size bytes: for
    // 40 MiB the input is refilled 40 times.
    const std::string zeros(1 << 20, '\0');
    std::string out;
    std::vector<unsigned char> chunk(1 << 16);
    // The loop goes on while input is left to hand over or zlib has not yet taken all of the
    // current block; a full output chunk can leave avail_in above zero.
    for (std::size_t left = size; left > 0 || z.avail_in > 0;) {
        if (z.avail_in == 0) {
            const std::size_t n = std::min(left, zeros.size());
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
            z.avail_in = static_cast<uInt>(n);
            left -= n;
        }
        z.next_out = chunk.data();
        z.avail_out = static_cast<uInt>(chunk.size());
        // With Z_NO_FLUSH zlib may hold output back; only what it put in the chunk, chunk.size() -
        // avail_out bytes, is appended.
        deflate(&z, Z_NO_FLUSH);
        out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - z.avail_out);
    }
    int result = Z_OK;
    // Z_FINISH is repeated until Z_STREAM_END, since the held-back output and the gzip trailer
    // need not fit one 64 KiB chunk.
    while (result != Z_STREAM_END) {
        z.next_out = chunk.data();
        z.avail_out = static_cast<uInt>(chunk.size());
        result = deflate(&z, Z_FINISH);
        out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - z.avail_out);
    }
    deflateEnd(&z);
    return out;
}

// The same gzip settings as GzipOfZeros for a small document in one call: the buffer is sized from
// deflateBound plus slack so one Z_FINISH ends the stream, and total_out trims it to what was
// written.
std::string Gzip(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Encodes through a QBuffer on a QByteArray, so nothing touches the disk; the bytes feed both
// whole icon entries and damaged variants cut from them.
std::string PngOf(const QImage& picture) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png.toStdString();
}

// An icon file whose count entries all name one PNG: only the chosen one may be decoded.
std::string ManyEntryIcon(const std::string& png, int count) {
    // Lays out a 6-byte header (reserved 0, type 1, count) and count 16-byte directory entries
    // that all share one size and one offset, 6 + 16 * count, just past the directory where the
    // single PNG starts; with count 64 that offset is 1030.
    std::string ico;
    // Writes the low bytes of value least significant first, the byte order of the ICO header and
    // directory.
    const auto put = [&ico](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            ico.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    put(0, 2);
    put(1, 2);
    put(static_cast<std::uint32_t>(count), 2);
    for (int i = 0; i < count; ++i) {
        put(0, 4); // 256 x 256 by the directory, 256 colours, reserved
        // One colour plane and 32 bits per pixel for every entry.
        put(1, 2);
        put(32, 2);
        put(static_cast<std::uint32_t>(png.size()), 4);
        put(static_cast<std::uint32_t>(6 + 16 * count), 4);
    }
    return ico + png;
}

// Encodes the picture as PNG and builds the icon from those bytes.
std::string ManyEntryIcon(const QImage& picture, int count) {
    return ManyEntryIcon(PngOf(picture), count);
}

// A PNG's bytes with a chunk put in after its header.
std::string WithChunkAfterHeader(const std::string& png, const std::string& chunk) {
    // The first 33 bytes are the PNG signature (8) and the IHDR chunk that must follow it (4
    // length, 4 type, 13 data, 4 CRC), so the new chunk lands right after the header chunk.
    return png.substr(0, 33) + chunk + png.substr(33);
}

// Wraps content in a 32 x 32 SVG root declaring both the SVG and XLink namespaces, so cases can
// use href or xlink:href alike.
std::string Svg(const std::string& inside) {
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='32' "
           "height='32'>" +
           inside + "</svg>";
}

// Hidden files are listed too, since the exporter's temporary names checked elsewhere, like
// .*.tmp, start with a dot; any name ending in .tmp counts as left behind.
std::vector<std::string> TemporaryFilesIn(const QString& folder) {
    std::vector<std::string> left;
    for (const QString& name : QDir(folder).entryList(QDir::Hidden | QDir::Files))
        if (name.endsWith(".tmp"))
            left.push_back(name.toStdString());
    return left;
}

} // namespace

// Each slot runs the exporter through Export with the temporary folder as working directory, and
// judges only the exit status, standard output, standard error and the files left there.
class ExportCliTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void usageErrors_data();
    void usageErrors();
    void helpAndVersion();
    void shortAndAbbreviatedForms_data();
    void shortAndAbbreviatedForms();
    void streams_data();
    void streams();
    void streamRefusals();
    void reRuns_data();
    void reRuns();
    void singleFile();
    void batchGoesOnPastABadInput();
    void names_data();
    void names();
    void progressOnTerminal();
    void awkwardNames();
    void unwritableOutput();
    void neverOverAnInput_data();
    void neverOverAnInput();
    void missingFolder();
    void noDisplayNeeded();
    void pictureFitted_data();
    void pictureFitted();
    void unreadablePictures_data();
    void unreadablePictures();
    void hostilePictures();
    void hostileTargets();
    void concurrentBatches();
    void interruptedBatch();
    void longStems();
    void controlCharactersQuoted();
    void invalidUtf8Quoted();
    void noQtWarnings();
    void ownPicturesThroughTheWorker();
    void chosenIcon();
    void shortcutIcons();

private:
    // Absolute paths inside the test's folder, as std::string bytes, the form Export, Slurp and
    // the POSIX calls take.
    std::string Path(const QString& relative) const {
        return Bytes(dir_->path() + QLatin1Char('/') + relative);
    }
    std::string Cwd() const { return Bytes(dir_->path()); }

    // Held through a pointer so init can replace it with a new folder before every test.
    std::unique_ptr<QTemporaryDir> dir_;
};

// QtTest calls init before every test function and before every data row, so each starts in a new
// temporary folder; resetting dir_ destroys the previous QTemporaryDir.
void ExportCliTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QVERIFY(WriteFile(Path("notes.txt"), "plain words\n"));
    // out/ exists before every run, so --into out needs no setup and a test can assert it stays
    // empty.
    QVERIFY(QDir(dir_->path()).mkdir("out"));
}

// Each row is an argument list the parser must refuse and the message expected after the program
// name; the getopt-style rows use getopt_long's own wording.
void ExportCliTest::usageErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("nothing") << QStringList{} << "no input file";
    QTest::newRow("input only") << QStringList{"notes.txt"} << "no output file";
    QTest::newRow("two inputs, no --into")
        << QStringList{"notes.txt", "notes.txt", "x.ico"} << "more than one input needs --into DIR";
    QTest::newRow("empty output") << QStringList{"notes.txt", ""} << "empty output file name";
    QTest::newRow("--into without folder")
        << QStringList{"notes.txt", "--into"} << "option '--into' requires an argument";
    QTest::newRow("-t without folder")
        << QStringList{"notes.txt", "-t"} << "option requires an argument -- 't'";
    QTest::newRow("--into empty") << QStringList{"notes.txt", "--into="} << "--into needs a folder";
    QTest::newRow("--into, no inputs") << QStringList{"--into", "out"} << "no input files";
    QTest::newRow("--into twice") << QStringList{"notes.txt", "--into", "out", "--into=out"}
                                  << "--into given twice";
    QTest::newRow("unknown option") << QStringList{"--bogus", "notes.txt", "x.ico"}
                                    << "unrecognized option '--bogus'";
    QTest::newRow("unknown option with a value")
        << QStringList{"--bogus=1", "notes.txt", "x.ico"} << "unrecognized option '--bogus'";
    QTest::newRow("misspelt") << QStringList{"--imgae", "notes.txt", "x.ico"}
                              << "unrecognized option '--imgae'";
    // The expected text also fixes the order in which the possible options are listed.
    QTest::newRow("ambiguous prefix")
        << QStringList{"--i", "notes.txt", "x.ico"}
        << "option '--i' is ambiguous; possibilities: '--image' '--into' '--icon' '--icns'";
    QTest::newRow("ambiguous with a value") << QStringList{"--ic=1", "notes.txt", "x.ico"}
                                            << "option '--ic' is ambiguous; possibilities: '--icon' '--icns'";
    QTest::newRow("--png prefix") << QStringList{"--pn", "notes.txt", "x.png"}
                                  << "option '--pn' is ambiguous; possibilities: '--png-256' '--png'";
    // --for is accepted as the unique prefix of --force, and the message then names the full
    // option.
    QTest::newRow("a value where none is taken")
        << QStringList{"--for=yes", "notes.txt", "x.ico"} << "option '--force' doesn't allow an argument";
    // -ix is read as -i followed by -x, and only the unknown letter is reported.
    QTest::newRow("unknown short option")
        << QStringList{"-ix", "notes.txt", "x.ico"} << "invalid option -- 'x'";
    // --ico is a unique prefix of --icon, not of --icns, and --icon needs an argument that never
    // comes.
    QTest::newRow("--icon without a choice")
        << QStringList{"notes.txt", "x.ico", "--ico"} << "option '--icon' requires an argument";
    // -f and the abbreviation --skip contradict each other, so the pair is refused before any
    // input is looked at.
    QTest::newRow("--force and -n") << QStringList{"-f", "--skip", "notes.txt", "--into", "out"}
                                    << "--force and --skip-existing: one or the other";
    QTest::newRow("- without --image")
        << QStringList{"-", "x.ico"}
        << "standard input (-) is read only with --image; name a file called - as ./-";
    // -i - and /dev/stdin both read standard input, so the parser counts them as the same source.
    QTest::newRow("standard input twice")
        << QStringList{"-i", "-", "/dev/stdin", "-t", "out"} << "standard input can be read only once";
    QTest::newRow("a set to standard output")
        << QStringList{"--png", "-s16,32", "notes.txt", "-"}
        << "several --png sizes make a folder, which cannot go to standard output";
    // After --, --into and out are inputs, so three inputs appear with no --into.
    QTest::newRow("option after --") << QStringList{"notes.txt", "--", "--into", "out"}
                                     << "more than one input needs --into DIR";
    // Both bad --icon rows share this tail; what follows 'bad icon ' is the text as given.
    const QString badIcon =
        "': give N for the N-th icon (0 is the first) or -ID for the one with resource id "
        "ID, from 0 to 65535";
    QTest::newRow("--icon not a number")
        << QStringList{"--icon", "x", "a.exe", "a.ico"} << "bad icon 'x" + badIcon;
    // -65536 is one past the largest resource id the message allows, 65535.
    QTest::newRow("--icon past the ids")
        << QStringList{"--icon=-65536", "a.exe", "a.ico"} << "bad icon '-65536" + badIcon;
    QTest::newRow("--icon twice") << QStringList{"--icon", "1", "--icon=-2", "a.exe", "a.ico"}
                                  << "--icon given twice";
    QTest::newRow("--icon with --image") << QStringList{"--image", "--icon", "1", "a.exe", "a.ico"}
                                         << "--icon chooses among a file's own icons, not with --image";
    QTest::newRow("--list with --into") << QStringList{"--list", "a.exe", "--into", "out"}
                                        << "--list writes no icons: it takes only --icon and files";
}

// Status 2 is main's usage-error exit, apart from 1 for a failed input; standard error must match
// exactly, help hint included, and out/ must stay empty because parsing fails before anything is
// written.
void ExportCliTest::usageErrors() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const Run run = Export(Args(args), Cwd());
    QCOMPARE(run.status, 2);
    QVERIFY(run.out.empty());
    QCOMPARE(QString::fromStdString(run.err),
             "glyphgrab-export: " + message + "\nTry 'glyphgrab-export --help' for more information.\n");
    QCOMPARE(QDir(dir_->path() + "/out").entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});
}

void ExportCliTest::helpAndVersion() {
    // Acted on where they come, as getopt_long's callers do: what follows is not looked at.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"notes.txt", "--help", "--bogus"}, {"-h"}, {"--he"}, {"-ih"}}) {
        // Each spelling, including the abbreviation --he and -h grouped after -i, must print the
        // same usage header on standard output and nothing on standard error.
        const Run help = Export(args, Cwd());
        QCOMPARE(help.status, 0);
        QVERIFY(help.out.starts_with("Usage: glyphgrab-export [OPTION]... FILE OUTPUT\n"));
        QCOMPARE(help.err, std::string());
        // GNU keeps --help under 80 columns: a line of 80 would wrap, or leave a blank line, on
        // some 80-column terminals. The text is ASCII, so a byte is a column.
        for (const QString& line : QString::fromStdString(help.out).split('\n')) {
            QVERIFY2(line.size() <= 79, qPrintable(line));
            // A tab or any non-ASCII character would break the byte-per-column rule, so each line
            // must hold no tab and encode identically as Latin-1 and UTF-8.
            QVERIFY2(!line.contains('\t') && line.toLatin1() == line.toUtf8(), qPrintable(line));
        }
        // Every long option is in it, so a manual page made from it is whole.
        for (const char* option : {"--image", "--into=DIR", "--force", "--skip-existing", "--sizes[=LIST]",
                                   "--png-256", "--icns", "--png ", "--icon=N", "--list", "--help",
                                   "--version", "-i,", "-t,", "-f,", "-n,", "-s,", "-l,", "-h,"})
            QVERIFY2(help.out.find(option) != std::string::npos, option);
    }
    // --vers is a unique prefix of --version; the trailing --bogus is never parsed, so the run
    // still succeeds.
    for (const char* spelt : {"--version", "--vers"}) {
        const Run version = Export({spelt, "--bogus"}, Cwd());
        QCOMPARE(version.status, 0);
        // GNU's form: name, package and version; copyright; licence; the no-warranty lines.
        const QStringList lines = QString::fromStdString(version.out).split('\n');
        QCOMPARE(lines.value(0), QStringLiteral("glyphgrab-export (Glyphgrab) 1.0.0"));
        QVERIFY2(QRegularExpression("^Copyright \\(C\\) 20\\d\\d The Glyphgrab developers\\.$")
                     .match(lines.value(1))
                     .hasMatch(),
                 qPrintable(lines.value(1)));
        QVERIFY2(lines.value(2).startsWith("License MIT: <https://"), qPrintable(lines.value(2)));
        QCOMPARE(version.err, std::string());
    }
}

void ExportCliTest::shortAndAbbreviatedForms_data() {
    // Each row's files, byte for byte, are those of the spelt-out form.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("spelt");
    QTest::addColumn<QString>("written");
    QTest::newRow("--im") << QStringList{"--im", "p.png", "o.ico"} << QStringList{"--image", "p.png", "o.ico"}
                          << "o.ico";
    QTest::newRow("-i") << QStringList{"-i", "p.png", "o.ico"} << QStringList{"--image", "p.png", "o.ico"}
                        << "o.ico";
    QTest::newRow("--in=DIR, --si LIST")
        << QStringList{"--in=out", "--si", "16,32", "p.png"}
        << QStringList{"--into", "out", "--sizes=16,32", "p.png"} << "out/p.ico";
    QTest::newRow("-t DIR, grouped -is16,32")
        << QStringList{"-t", "out", "-is16,32", "p.png"}
        << QStringList{"--into=out", "--image", "--sizes", "16,32", "p.png"} << "out/p.ico";
    // -itout groups -i and -t, and the rest of the word, out, is -t's folder.
    QTest::newRow("grouped -itout") << QStringList{"-itout", "p.png"}
                                    << QStringList{"--image", "--into", "out", "p.png"} << "out/p.ico";
    // A bare -s followed by a file name leaves the name as an input, giving the same icon as
    // --sizes alone.
    QTest::newRow("bare -s, then a file")
        << QStringList{"-s", "p.png", "o.ico"} << QStringList{"--sizes", "p.png", "o.ico"} << "o.ico";
    QTest::newRow("--png-2 is --png-256") << QStringList{"--png-2", "--sizes", "p.png", "o.ico"}
                                          << QStringList{"--png-256", "--sizes", "p.png", "o.ico"} << "o.ico";
}

// The reference file is removed before the abbreviated run: left in place, an --into run would
// number its icon p-2.ico and the comparison would read the old file.
void ExportCliTest::shortAndAbbreviatedForms() {
    QFETCH(QStringList, args);
    QFETCH(QStringList, spelt);
    QFETCH(QString, written);
    QVERIFY(TwoHalves(40, 20).save(dir_->path() + "/p.png"));
    const Run reference = Export(Args(spelt), Cwd());
    QVERIFY2(reference.status == 0, reference.err.c_str());
    const std::string want = Slurp(Path(written));
    QVERIFY(!want.empty());
    QVERIFY(QFile::remove(dir_->path() + '/' + written));
    const Run run = Export(Args(args), Cwd());
    QVERIFY2(run.status == 0, run.err.c_str());
    QCOMPARE(run.err, std::string());
    QVERIFY(Slurp(Path(written)) == want);
}

void ExportCliTest::streams_data() {
    // stdin: "pipe:FILE" pipes FILE's bytes, "file:FILE" redirects from it; "" is /dev/null.
    // Each row's icon, on standard output where OUTPUT is "-", is the one made from p.png.
    QTest::addColumn<QString>("stdinFrom");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("fromFile"); // the same run on the file itself
    QTest::addColumn<QString>("written");      // "-" for standard output
    QTest::newRow("- from a pipe") << "pipe:p.png" << QStringList{"--image", "-", "o.ico"}
                                   << QStringList{"--image", "p.png", "o.ico"} << "o.ico";
    QTest::newRow("/dev/stdin from a pipe") << "pipe:p.png" << QStringList{"-i", "/dev/stdin", "o.ico"}
                                            << QStringList{"--image", "p.png", "o.ico"} << "o.ico";
    QTest::newRow("- redirected from the file") << "file:p.png" << QStringList{"-i", "-", "o.ico"}
                                                << QStringList{"--image", "p.png", "o.ico"} << "o.ico";
    QTest::newRow("an SVG from a pipe, every size") << "pipe:p.svg" << QStringList{"-is", "-", "o.ico"}
                                                    << QStringList{"-is", "p.svg", "o.ico"} << "o.ico";
    // A picture from standard input has no name of its own, so in DIR its icon is stdin.ico,
    // matched by naming the reference output the same.
    QTest::newRow("- into DIR is stdin.ico")
        << "pipe:p.png" << QStringList{"-it", "out", "-"} << QStringList{"-i", "p.png", "out/stdin.ico"}
        << "out/stdin.ico";
    // OUTPUT - sends the icon's bytes to standard output; no standard input is needed, so the row
    // gives none.
    QTest::newRow("OUTPUT -") << "" << QStringList{"notes.txt", "-"} << QStringList{"notes.txt", "o.ico"}
                              << "-";
    QTest::newRow("a pipe to OUTPUT -, every size")
        << "pipe:p.png" << QStringList{"-is", "-", "-"} << QStringList{"-is", "p.png", "o.ico"} << "-";
    // The --png and --icns rows show the other formats stream to standard output too, as long as
    // one file results.
    QTest::newRow("a PNG to OUTPUT -") << "" << QStringList{"--png", "-i", "p.png", "-"}
                                       << QStringList{"--png", "-i", "p.png", "o.png"} << "-";
    QTest::newRow("an .icns to OUTPUT -") << "" << QStringList{"--icns", "-s32", "notes.txt", "-"}
                                          << QStringList{"--icns", "-s32", "notes.txt", "o.icns"} << "-";
}

void ExportCliTest::streams() {
    QFETCH(QString, stdinFrom);
    QFETCH(QStringList, args);
    QFETCH(QStringList, fromFile);
    QFETCH(QString, written);
    QVERIFY(TwoHalves(40, 20).save(dir_->path() + "/p.png"));
    if (stdinFrom.contains(".svg") && !QImageReader::supportedImageFormats().contains("svg"))
        QSKIP("Qt's SVG module is not installed");
    QVERIFY(WriteFile(Path("p.svg"), Svg("<rect width='16' height='32' fill='#f00'/>"
                                         "<rect x='16' width='16' height='32' fill='#00f'/>")));
    // As in shortAndAbbreviatedForms, the reference target is read and then removed, so the stream
    // run cannot find or number an older output.
    const Run reference = Export(Args(fromFile), Cwd());
    QVERIFY2(reference.status == 0, reference.err.c_str());
    const QString target = fromFile.last();
    const std::string want = Slurp(Path(target));
    QVERIFY(!want.empty());
    QVERIFY(QFile::remove(dir_->path() + '/' + target));

    // pipe: sends the file's bytes through a pipe and file: opens the file itself as standard
    // input, so both a non-seekable and a seekable standard input are covered.
    Streams streams;
    if (stdinFrom.startsWith("pipe:"))
        streams.pipedIn = Slurp(Path(stdinFrom.mid(5)));
    else if (stdinFrom.startsWith("file:"))
        streams.inFile = Path(stdinFrom.mid(5));
    const Run run = Export(Args(args), Cwd(), Environment(), Stderr::File, streams);
    QVERIFY2(run.status == 0, run.err.c_str());
    QCOMPARE(run.err, std::string());
    // For OUTPUT - the standard output bytes must equal the reference file's, and no file
    // literally named - may appear.
    QVERIFY(written == "-" ? run.out == want : Slurp(Path(written)) == want);
    if (written == "-")
        QVERIFY(!QFile::exists(dir_->path() + "/-"));
}

// Standard input's own limits and failures, each said as a file's would be, and a terminal refused.
void ExportCliTest::streamRefusals() {
    QVERIFY(TwoHalves(32, 32).save(dir_->path() + "/p.png"));
    // Each case gives the standard-input setup, the arguments, the expected status and the exact
    // messages.
    const struct {
        const char* what;
        Streams streams;
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {"empty pipe",
         {std::string(), {}, false},
         {"-i", "-", "o.ico"},
         1,
         "glyphgrab-export: -: the file is empty\n"},
        {"past the worker's cap",
         {std::string((std::size_t{64} << 20) + 1, 'x'), {}, false},
         {"-i", "-", "o.ico"},
         1,
         "glyphgrab-export: -: the picture is larger than 64 MiB\n"},
        {"not a picture",
         {std::string("plain words\n"), {}, false},
         {"-i", "-", "o.ico"},
         1,
         "glyphgrab-export: -: cannot read the picture: Unsupported image format\n"},
        {"an SVG that points outside",
         {Svg("<image href='p.png' width='32' height='32'/>"), {}, false},
         {"-i", "-", "o.ico"},
         1,
         "glyphgrab-export: -: the SVG refers to something outside itself\n"},
        {"OUTPUT - on a terminal",
         {std::nullopt, {}, true},
         {"notes.txt", "-"},
         1,
         "glyphgrab-export: refusing to write the icon to a terminal; redirect standard output\n"},
        {"the input as standard input, written over",
         {std::nullopt, Path("p.png"), false},
         {"-i", "-", "p.png"},
         1,
         "glyphgrab-export: '-' and 'p.png' are the same file\n"},
    };
    const std::string png = Slurp(Path("p.png"));
    for (const auto& c : cases) {
        // SVG cases are skipped, not failed, where Qt has no SVG plugin.
        if (std::string(c.what).find("SVG") != std::string::npos &&
            !QImageReader::supportedImageFormats().contains("svg"))
            continue;
        const Run run = Export(c.args, Cwd(), Environment(), Stderr::File, c.streams);
        QVERIFY2(run.status == c.status, c.what);
        QVERIFY2(Messages(run.err) == c.err, (std::string(c.what) + ": " + run.err).c_str());
        // After every refusal neither o.ico nor a file named - exists and p.png keeps its bytes,
        // including in the case that would have written over it.
        QVERIFY2(!QFile::exists(dir_->path() + "/o.ico") && !QFile::exists(dir_->path() + "/-"), c.what);
        QVERIFY2(Slurp(Path("p.png")) == png, c.what);
    }
}

void ExportCliTest::reRuns_data() {
    // The same batch run twice in out/; the second run's messages and what out/ then holds.
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("second");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("messages");
    QTest::addColumn<QStringList>("files"); // in out/, or beside the inputs for a FILE OUTPUT row
    const QStringList batch{"a.txt", "b.txt", "-t", "out"};
    // Both runs give the same two stems in out, so each second icon is numbered, and the run
    // reports it in one summary line rather than one per input.
    QTest::newRow("numbered, and said once")
        << batch << batch << 0
        << "glyphgrab-export: 2 names were taken in out; the icons were numbered (a-2.ico)\n"
        << QStringList{"a.ico", "a-2.ico", "b.ico", "b-2.ico"};
    QTest::newRow("one numbered")
        << QStringList{"a.txt", "-t", "out"} << batch << 0
        << "glyphgrab-export: 1 name was taken in out; the icon was numbered (a-2.ico)\n"
        << QStringList{"a.ico", "a-2.ico", "b.ico"};
    // -n skips a.txt, whose icon is already there, while b.txt, new to out, is still written.
    QTest::newRow("-n skips those already there")
        << QStringList{"a.txt", "-t", "out"} << batch + QStringList{"-n"} << 0
        << "glyphgrab-export: 1 input was skipped: its icon was already in out\n"
        << QStringList{"a.ico", "b.ico"};
    QTest::newRow("--skip-existing, all of them")
        << batch << batch + QStringList{"--skip-existing"} << 0
        << "glyphgrab-export: 2 inputs were skipped: their icons were already in out\n"
        << QStringList{"a.ico", "b.ico"};
    // One name for two inputs numbers the second as always; run again, both are found.
    const QStringList twice{"a.txt", "x/a.txt", "-nt", "out"};
    // The first run gives a.txt a.ico and x/a.txt a-2.ico; with -n the second run maps the two
    // inputs to the same two names, finds both, and writes neither.
    QTest::newRow("-n, one stem twice")
        << twice << twice << 0 << "glyphgrab-export: 2 inputs were skipped: their icons were already in out\n"
        << QStringList{"a.ico", "a-2.ico"};
    // Skipped unread: a missing input whose name is free still fails.
    QTest::newRow("-n, a missing input")
        << batch << QStringList{"a.txt", "gone.txt", "-n", "-t", "out"} << 1
        << "glyphgrab-export: gone.txt: No such file or directory\n"
           "glyphgrab-export: 1 input was skipped: its icon was already in out\n"
        << QStringList{"a.ico", "b.ico"};
    // --force writes over a.ico and b.ico in place, with no numbering and no message.
    QTest::newRow("--force replaces, nothing said")
        << batch << batch + QStringList{"-f"} << 0 << QString() << QStringList{"a.ico", "b.ico"};
    // In FILE OUTPUT mode -n checks the single target: b.txt is skipped and out/o.ico keeps the
    // icon made from a.txt.
    QTest::newRow("-n, FILE OUTPUT") << QStringList{"a.txt", "out/o.ico"}
                                     << QStringList{"-n", "b.txt", "out/o.ico"} << 0
                                     << "glyphgrab-export: b.txt was skipped: out/o.ico is already there\n"
                                     << QStringList{"o.ico"};
}

void ExportCliTest::reRuns() {
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    QFETCH(int, status);
    QFETCH(QString, messages);
    QFETCH(QStringList, files);
    QVERIFY(WriteFile(Path("a.txt"), "a\n"));
    QVERIFY(WriteFile(Path("b.txt"), "b\n"));
    QVERIFY(QDir(dir_->path()).mkdir("x"));
    QVERIFY(WriteFile(Path("x/a.txt"), "a\n"));
    // The first run must succeed silently; its files in out/ are snapshotted so skipped icons can
    // be shown untouched.
    const Run once = Export(Args(first), Cwd());
    QVERIFY2(once.status == 0 && once.err.empty(), once.err.c_str());
    std::map<QString, std::string> before;
    for (const QString& name : QDir(dir_->path() + "/out").entryList(QDir::Files))
        before[name] = Slurp(Path("out/" + name));

    const Run again = Export(Args(second), Cwd());
    QCOMPARE(again.status, status);
    QCOMPARE(QString::fromStdString(again.err), messages);
    QStringList sorted = files;
    sorted.sort();
    // The listing includes hidden files, so a temporary file left behind would make it differ from
    // the expected names.
    QCOMPARE(QDir(dir_->path() + "/out").entryList(QDir::Files | QDir::Hidden, QDir::Name), sorted);
    // A skipped input leaves its icon as it was.
    if (second.contains("-n") || second.contains("--skip-existing") || second.contains("-nt"))
        for (const auto& [name, bytes] : before)
            QVERIFY2(Slurp(Path("out/" + name)) == bytes, qPrintable(name));
}

void ExportCliTest::singleFile() {
    // An existing output is replaced, as the window's Save replaces it after asking.
    QVERIFY(WriteFile(Path("old.ico"), "old"));
    const Run run = Export({"notes.txt", "old.ico"}, Cwd());
    QCOMPARE(run.status, 0);
    QVERIFY(run.out.empty());
    QVERIFY(IsIconFile(Path("old.ico")));
    // Reading the file back as a 32 x 32 QImage shows it decodes, not only that its header and
    // length are right.
    QCOMPARE(QImage(QString::fromStdString(Path("old.ico"))).size(), QSize(32, 32));
}

void ExportCliTest::batchGoesOnPastABadInput() {
    QVERIFY(WriteFile(Path("more.txt"), "more words\n"));
    const std::string missing = Path("gone/away.txt");
    const Run run = Export({"notes.txt", missing, "more.txt", "--into", "out"}, Cwd());
    // One missing input makes the status 1 even though both other icons are written.
    QCOMPARE(run.status, 1);
    QVERIFY(run.out.empty());
    // stderr is no terminal here, so the one line is the error alone, without progress.
    QCOMPARE(Messages(run.err), "glyphgrab-export: " + missing + ": No such file or directory\n");
    QVERIFY(IsIconFile(Path("out/notes.ico")));
    QVERIFY(IsIconFile(Path("out/more.ico")));
    QCOMPARE(QDir(dir_->path() + "/out").count(), 4u); // ".", ".." and the two
}

void ExportCliTest::names_data() {
    QTest::addColumn<QStringList>("inputs");   // "!" first: never made, so the input fails
    QTest::addColumn<QStringList>("existing"); // in out/ before the run, holding "old"
    QTest::addColumn<bool>("force");
    QTest::addColumn<QStringList>("written");
    QTest::newRow("same name twice") << QStringList{"a/x.txt", "b/x.txt"} << QStringList{} << false
                                     << QStringList{"x.ico", "x-2.ico"};
    // The repeated path and a/x.png share the stem x, so the names go x, x-2, x-3 in argument
    // order.
    QTest::newRow("same path twice") << QStringList{"a/x.txt", "a/x.txt", "a/x.png"} << QStringList{} << false
                                     << QStringList{"x.ico", "x-2.ico", "x-3.ico"};
    // a/x-2.txt takes x-2.ico as its own name, so b/x.txt moves on to x-3.ico.
    QTest::newRow("a numbered name taken too")
        << QStringList{"a/x.txt", "a/x-2.txt", "b/x.txt"} << QStringList{} << false
        << QStringList{"x.ico", "x-2.ico", "x-3.ico"};
    // x.ico and x-2.ico exist from before and are kept; the new icon takes the first free number,
    // 3.
    QTest::newRow("earlier files kept")
        << QStringList{"a/x.txt"} << QStringList{"x.ico", "x-2.ico"} << false << QStringList{"x-3.ico"};
    // --force lets a/x.txt replace the older x.ico, but b/x.txt, whose name this run just wrote,
    // is numbered instead of replacing it.
    QTest::newRow("--force replaces earlier files, never this run's")
        << QStringList{"a/x.txt", "b/x.txt"} << QStringList{"x.ico"} << true
        << QStringList{"x.ico", "x-2.ico"};
    // The missing a/x.txt writes nothing, so b/x.txt gets x.ico, not x-2.ico.
    QTest::newRow("a failed input leaves its name free")
        << QStringList{"!a/x.txt", "b/x.txt"} << QStringList{} << false << QStringList{"x.ico"};
    // Only the last extension is dropped (x.tar.gz gives x.tar), and a name starting with a dot
    // keeps its whole name, as one with no dot does.
    QTest::newRow("last extension only")
        << QStringList{"a/x.tar.gz", "a/.profile", "a/README"} << QStringList{} << false
        << QStringList{"x.tar.ico", ".profile.ico", "README.ico"};
    // The trailing slash does not leave an empty stem; the folder's own name b is used.
    QTest::newRow("folder with a trailing slash")
        << QStringList{"a/b/"} << QStringList{} << false << QStringList{"b.ico"};
}

void ExportCliTest::names() {
    QFETCH(QStringList, inputs);
    QFETCH(QStringList, existing);
    QFETCH(bool, force);
    QFETCH(QStringList, written);
    std::vector<std::string> args;
    for (QString input : inputs) {
        // A leading ! marks an input that is never created; remove(0, 0) leaves every other name
        // as it is.
        const bool made = !input.startsWith('!');
        input.remove(0, made ? 0 : 1);
        if (made) {
            const QString full = dir_->path() + '/' + input;
            // A name ending in / is made as a folder, any other as a file inside its newly made
            // parent folders.
            QVERIFY(QDir().mkpath(input.endsWith('/') ? full : QFileInfo(full).path()));
            if (!input.endsWith('/'))
                QVERIFY(WriteFile(Bytes(full), "words\n"));
        }
        args.push_back(input.toStdString());
    }
    for (const QString& name : existing)
        QVERIFY(WriteFile(Path("out/" + name), "old"));
    args.insert(args.end(), {"--into", "out"});
    if (force)
        args.push_back("--force");

    const Run run = Export(args, Cwd());
    // The status is 1 exactly when some input was left unmade.
    QCOMPARE(run.status, inputs.filter(QRegularExpression("^!")).isEmpty() ? 0 : 1);
    for (const QString& name : written)
        QVERIFY2(IsIconFile(Path("out/" + name)), qPrintable(name));
    for (const QString& name : existing)
        if (!written.contains(name))
            QCOMPARE(Slurp(Path("out/" + name)), std::string("old"));
    // The count of entries in out/ must equal the union of written and existing names, so nothing
    // else, temporary files included, may be there; a name both existing and written counts once.
    QCOMPARE(
        QDir(dir_->path() + "/out").entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).size(),
        qsizetype(
            (QSet<QString>(written.begin(), written.end()) + QSet<QString>(existing.begin(), existing.end()))
                .size()));
}

void ExportCliTest::progressOnTerminal() {
    QVERIFY(WriteFile(Path("more.txt"), "more words\n"));
    // A carriage return and the terminal's erase-to-end-of-line sequence, so each counter
    // overwrites the last on the same line.
    const std::string wipe = "\r\033[K";
    // Without a runtime folder Qt would warn of it in the middle of the line.
    QVERIFY(::mkdir(Path("runtime").c_str(), 0700) == 0);
    std::vector<std::string> env = Environment({"XDG_RUNTIME_DIR"});
    // The run's environment gets XDG_RUNTIME_DIR pointing at the new private folder.
    env.push_back("XDG_RUNTIME_DIR=" + Path("runtime"));
    const Run batch =
        Export({"notes.txt", "gone.txt", "more.txt", "--into", "out"}, Cwd(), env, Stderr::Terminal);
    QCOMPARE(batch.status, 1);
    // Each count replaces the one before; the error and the end leave a clean line.
    for (const std::string& shown : {wipe + "glyphgrab-export: 1/3" + wipe + "glyphgrab-export: 2/3" + wipe +
                                         "glyphgrab-export: gone.txt: No such file or directory\r\n",
                                     wipe + "glyphgrab-export: 3/3" + wipe})
        QVERIFY2(batch.err.find(shown) != std::string::npos, batch.err.c_str());
    // The run ends on a wipe, so no counter is left on the screen.
    QVERIFY(batch.err.ends_with(wipe));

    const Run single = Export({"notes.txt", "x.ico"}, Cwd(), env, Stderr::Terminal);
    QCOMPARE(single.status, 0);
    // A single input shows no 1/1 counter.
    QVERIFY2(single.err.find("1/1") == std::string::npos, single.err.c_str());
}

void ExportCliTest::awkwardNames() {
    // A leading dash, a space and a byte that is not UTF-8, in both modes.
    const std::string name = "-caf\xe9 menu";
    QVERIFY(WriteFile(Cwd() + "/" + name + ".txt", "words\n"));
    // -- keeps the leading dash from being read as an option.
    const Run batch = Export({"--into", "out", "--", name + ".txt"}, Cwd());
    QCOMPARE(batch.status, 0);
    QVERIFY(IsIconFile(Cwd() + "/out/" + name + ".ico"));

    const Run single = Export({"--", name + ".txt", name + ".ico"}, Cwd());
    QCOMPARE(single.status, 0);
    QVERIFY(IsIconFile(Cwd() + "/" + name + ".ico"));

    const Run missing = Export({"--", name + ".gone", "x.ico"}, Cwd());
    QCOMPARE(missing.status, 1);
    // The non-UTF-8 byte 0xe9 (233, octal 351) is shown as $'\351' inside shell-style quoting,
    // with the rest of the name in single quotes.
    QCOMPARE(Messages(missing.err),
             std::string("glyphgrab-export: '-caf'$'\\351'' menu.gone': No such file or directory\n"));
    // QDir cannot name these to remove them.
    for (const std::string& made : {"/" + name + ".txt", "/" + name + ".ico", "/out/" + name + ".ico"})
        QVERIFY(::unlink((Cwd() + made).c_str()) == 0);
}

void ExportCliTest::unwritableOutput() {
    QVERIFY(WriteFile(Path("locked.ico"), "old"));
    // Mode 0444 makes the target read-only; the export must fail with the system's permission text
    // and leave the old bytes.
    QVERIFY(::chmod(Path("locked.ico").c_str(), 0444) == 0);
    const Run locked = Export({"notes.txt", "locked.ico"}, Cwd());
    QCOMPARE(locked.status, 1);
    QCOMPARE(Messages(locked.err),
             std::string("glyphgrab-export: notes.txt: cannot write locked.ico: Permission denied\n"));
    QCOMPARE(Slurp(Path("locked.ico")), std::string("old"));
    // Write permission is restored after the check.
    QVERIFY(::chmod(Path("locked.ico").c_str(), 0644) == 0);

    // An OUTPUT naming an existing folder is refused as a directory, not written into.
    const Run folder = Export({"notes.txt", "out"}, Cwd());
    QCOMPARE(folder.status, 1);
    QCOMPARE(Messages(folder.err),
             std::string("glyphgrab-export: notes.txt: cannot write out: Is a directory\n"));
    // The pattern .*.tmp matches hidden temporary files in the test's folder; none may remain
    // after the failures.
    QCOMPARE(QDir(dir_->path()).entryList(QStringList{".*.tmp"}, QDir::Hidden | QDir::Files), QStringList{});
}

void ExportCliTest::neverOverAnInput_data() {
    // Made before the run beside a.txt, a.png and b.txt: "NAME" a file, "NAME -> TO" a symbolic
    // link, "NAME == TO" a hard link.
    QTest::addColumn<QStringList>("made");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("messages");
    QTest::addColumn<QStringList>("written"); // in out/
    // %1 and %2 are the quoted names, filled in the order input, then target.
    const QString same = "glyphgrab-export: %1 and %2 are the same file\n";
    QTest::newRow("same path") << QStringList{} << QStringList{"a.txt", "a.txt"}
                               << same.arg("'a.txt'", "'a.txt'") << QStringList{};
    // ./a.txt and a.txt differ as text but are the same file by device and inode.
    QTest::newRow("./a and a") << QStringList{} << QStringList{"./a.txt", "a.txt"}
                               << same.arg("'./a.txt'", "'a.txt'") << QStringList{};
    // h.ico is a hard link to a.txt, another name for the same inode.
    QTest::newRow("hard link as target") << QStringList{"h.ico == a.txt"} << QStringList{"a.txt", "h.ico"}
                                         << same.arg("'a.txt'", "'h.ico'") << QStringList{};
    // The input s.txt is stat'ed through its link, so it is a.txt.
    QTest::newRow("symlink as input") << QStringList{"s.txt -> a.txt"} << QStringList{"s.txt", "a.txt"}
                                      << same.arg("'s.txt'", "'a.txt'") << QStringList{};
    QTest::newRow("symlink as target") << QStringList{"s.ico -> a.txt"} << QStringList{"a.txt", "s.ico"}
                                       << same.arg("'a.txt'", "'s.ico'") << QStringList{};
    // A FILE OUTPUT is followed through every link, d to out and then out/s.ico to ../a.txt,
    // ending at the input.
    QTest::newRow("symlink chain through a folder link as target")
        << QStringList{"d -> out", "out/s.ico -> ../a.txt"} << QStringList{"a.txt", "d/s.ico"}
        << same.arg("'a.txt'", "'d/s.ico'") << QStringList{};
    QTest::newRow("--image, same path") << QStringList{} << QStringList{"--image", "a.png", "a.png"}
                                        << same.arg("'a.png'", "'a.png'") << QStringList{};
    // A name holding a single quote is quoted with double quotes instead.
    QTest::newRow("a quote in the name") << QStringList{"it's.txt"} << QStringList{"it's.txt", "it's.txt"}
                                         << same.arg("\"it's.txt\"", "\"it's.txt\"") << QStringList{};
    // With --into out --force, the input out/a.ico's own icon name is out/a.ico, which --force
    // would replace; it is refused and b.txt still makes b.ico.
    QTest::newRow("--into --force, the input is DIR/NAME.ico")
        << QStringList{"out/a.ico"} << QStringList{"b.txt", "out/a.ico", "--into", "out", "--force"}
        << same.arg("'out/a.ico'", "'out/a.ico'") << QStringList{"b.ico"};
    // out/a.ico is a hard link to a.txt, so a.txt's icon would overwrite a.txt itself.
    QTest::newRow("--into --force, a hard link of the input is DIR/NAME.ico")
        << QStringList{"out/a.ico == a.txt"} << QStringList{"a.txt", "b.txt", "--into", "out", "--force"}
        << same.arg("'a.txt'", "'out/a.ico'") << QStringList{"b.ico"};
    // Each of the two would replace the input out/a.ico; the name stays free for the next.
    QTest::newRow("--into --force, another input's icon over it")
        << QStringList{"x/a.txt", "out/a.ico"}
        << QStringList{"x/a.txt", "out/a.ico", "b.txt", "--into", "out", "--force"}
        << same.arg("'out/a.ico'", "'out/a.ico'").repeated(2) << QStringList{"b.ico"};
    // Not the same file: the link in DIR is replaced itself, the input behind it left alone.
    QTest::newRow("--into --force, a link to the input in DIR")
        << QStringList{"out/a.ico -> ../a.txt"} << QStringList{"a.txt", "--into", "out", "--force"}
        << QString() << QStringList{"a.ico"};
    // Without --force nothing in DIR is replaced, an input there included.
    QTest::newRow("--into, the input is DIR/NAME.ico")
        << QStringList{"out/a.ico"} << QStringList{"out/a.ico", "b.txt", "--into", "out"}
        << "glyphgrab-export: 1 name was taken in out; the icon was numbered (a-2.ico)\n"
        << QStringList{"a-2.ico", "b.ico"};
}

void ExportCliTest::neverOverAnInput() {
    QFETCH(QStringList, made);
    QFETCH(QStringList, args);
    QFETCH(QString, messages);
    QFETCH(QStringList, written);
    QVERIFY(WriteFile(Path("a.txt"), "mine\n"));
    QVERIFY(WriteFile(Path("b.txt"), "more\n"));
    QVERIFY(TwoHalves(32, 32).save(dir_->path() + "/a.png"));
    QStringList files{"a.txt", "b.txt", "a.png"}, links;
    for (const QString& entry : made) {
        // Entries split on spaces: one part is a file, three parts are NAME, then -> or ==, then
        // TO.
        const QStringList parts = entry.split(' ');
        const std::string name = Path(parts[0]);
        if (parts.size() == 1) {
            QVERIFY(QDir().mkpath(QFileInfo(QString::fromStdString(name)).path()));
            // Each made file holds its own name, so every input differs in content and any
            // overwrite shows.
            QVERIFY(WriteFile(name, parts[0].toStdString() + "\n"));
            files.push_back(parts[0]);
        } else if (parts[1] == "->") {
            // TO is stored as the link text, relative to the link's folder, so out/s.ico ->
            // ../a.txt points at a.txt.
            QVERIFY(::symlink(parts[2].toStdString().c_str(), name.c_str()) == 0);
            links.push_back(parts[0]);
        } else {
            // A hard link is not added to files, since its bytes are those of the file it shares
            // an inode with, which is snapshotted already.
            QVERIFY(::link(Path(parts[2]).c_str(), name.c_str()) == 0);
        }
    }
    std::vector<std::string> before;
    for (const QString& file : files)
        before.push_back(Slurp(Path(file)));

    const Run run = Export(Args(args), Cwd());
    // A run fails only when some input was refused as the same file; the numbering row ends with
    // status 0.
    QCOMPARE(run.status, messages.contains("the same file") ? 1 : 0);
    QCOMPARE(QString::fromStdString(Messages(run.err)), messages);
    // Every regular input must keep its exact bytes.
    for (qsizetype i = 0; i < files.size(); ++i)
        QVERIFY2(Slurp(Path(files[i])) == before[static_cast<std::size_t>(i)], qPrintable(files[i]));
    for (const QString& link : links) {
        struct stat st {};
        // A link under out/ whose name is among the written icons must now be a regular file;
        // every other link must still be a link.
        const bool replacedInDir = link.startsWith("out/") && written.contains(link.mid(4));
        QVERIFY(::lstat(Path(link).c_str(), &st) == 0);
        QVERIFY2(S_ISLNK(st.st_mode) != replacedInDir, qPrintable(link));
    }
    for (const QString& name : written)
        QVERIFY2(IsIconFile(Path("out/" + name)), qPrintable(name));
    // Neither the test folder nor out/ may keep a .tmp file from a refused or completed write.
    QCOMPARE(TemporaryFilesIn(dir_->path()), std::vector<std::string>{});
    QCOMPARE(TemporaryFilesIn(dir_->path() + "/out"), std::vector<std::string>{});
}

void ExportCliTest::missingFolder() {
    // A missing DIR fails the run, with the folder's name as the message's subject.
    const Run run = Export({"notes.txt", "--into", "nowhere"}, Cwd());
    QCOMPARE(run.status, 1);
    QCOMPARE(Messages(run.err), std::string("glyphgrab-export: nowhere: No such file or directory\n"));
    // A file given as DIR is refused as not a directory.
    const Run file = Export({"notes.txt", "--into", "notes.txt"}, Cwd());
    QCOMPARE(file.status, 1);
    QCOMPARE(Messages(file.err), std::string("glyphgrab-export: notes.txt: Not a directory\n"));
}

void ExportCliTest::noDisplayNeeded() {
    // With no platform or display variables, main's default platform list is offscreen alone.
    std::vector<std::string> env = Environment({"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"});
    const Run none = Export({"notes.txt", "x.ico"}, Cwd(), env);
    QCOMPARE(none.status, 0);
    QVERIFY(IsIconFile(Path("x.ico")));

    // A display left behind by a closed session: no server listens there.
    env.push_back("DISPLAY=:4711");
    // DISPLAY puts xcb before offscreen in main's default list; with nothing listening there the
    // run must still end with status 0.
    const Run gone = Export({"notes.txt", "y.ico"}, Cwd(), env);
    QCOMPARE(gone.status, 0);
    QVERIFY(IsIconFile(Path("y.ico")));
}

void ExportCliTest::pictureFitted_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("placed"); // where the picture lands in the 32 x 32 icon
    QTest::newRow("32 x 32 as it is") << "p.png" << QSize(32, 32) << QRect(0, 0, 32, 32);
    // 64 x 32 is halved to 32 x 16 and centred vertically: top is (32 - 16) / 2 = 8.
    QTest::newRow("wide, halved") << "p.png" << QSize(64, 32) << QRect(0, 8, 32, 16);
    // 10 x 30 scaled by 32/30 is about 10.7 wide, rounded to 11 columns that start at (32 - 11) /
    // 2 = 10.
    QTest::newRow("tall, rounded") << "p.png" << QSize(10, 30) << QRect(10, 0, 11, 32);
    // The 8 x 4 picture is enlarged four times to 32 x 16 and lands where the halved one does.
    QTest::newRow("small, enlarged") << "p.png" << QSize(8, 4) << QRect(0, 8, 32, 16);
    QTest::newRow("large, reduced") << "p.png" << QSize(640, 320) << QRect(0, 8, 32, 16);
    // An .ico whose image is not 32 x 32 is fitted like any other picture.
    QTest::newRow("icon of the wrong size") << "p.ico" << QSize(64, 32) << QRect(0, 8, 32, 16);
    // The SVG is drawn at the fitted size, yet lands in the same rectangle as the raster pictures.
    QTest::newRow("SVG drawn at its fitted size") << "p.svg" << QSize(40, 20) << QRect(0, 8, 32, 16);
    QTest::newRow("compressed SVG") << "p.svgz" << QSize(40, 20) << QRect(0, 8, 32, 16);
}

void ExportCliTest::pictureFitted() {
    QFETCH(QString, file);
    QFETCH(QSize, size);
    QFETCH(QRect, placed);
    const QString path = dir_->path() + '/' + file;
    if (file.contains(".svg")) {
        if (!QImageReader::supportedImageFormats().contains("svg"))
            QSKIP("Qt's SVG module is not installed");
        // %1 and %2 are the picture's width and height, %3 half the width; the two rects repeat
        // TwoHalves in SVG.
        const QByteArray svg =
            QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='%1' height='%2'>"
                           "<rect width='%3' height='%2' fill='#f00'/><rect x='%3' width='%3' height='%2' "
                           "fill='#00f'/></svg>")
                .arg(size.width())
                .arg(size.height())
                .arg(size.width() / 2)
                .toUtf8();
        // A name ending in z gets the gzip form, the .svgz case.
        QVERIFY(WriteFile(Bytes(path), file.endsWith('z') ? Gzip(svg.toStdString()) : svg.toStdString()));
    } else {
        QVERIFY(TwoHalves(size.width(), size.height()).save(path));
    }

    const Run run = Export({"--image", Bytes(path), "out.ico"}, Cwd());
    QCOMPARE(run.status, 0);
    QVERIFY(IsIconFile(Path("out.ico")));
    const QImage icon = QImage(dir_->path() + "/out.ico").convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(icon.size(), QSize(32, 32));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const QRgb p = icon.pixel(x, y);
            // Outside the placed rectangle each pixel must be fully transparent and inside it
            // fully opaque, so the placement is exact to the pixel.
            if (!placed.contains(x, y)) {
                QVERIFY2(qAlpha(p) == 0,
                         qPrintable(QStringLiteral("%1,%2 should be transparent").arg(x).arg(y)));
                continue;
            }
            QVERIFY2(qAlpha(p) == 255, qPrintable(QStringLiteral("%1,%2 should be opaque").arg(x).arg(y)));
            // Away from the seam between the halves, where smooth scaling blends them over about
            // one source pixel, the colour is the half's, within the 5-bit capture.
            const int seam = placed.left() + placed.width() / 2;
            // The allowance around the seam grows with enlargement: for 8 x 4 it is 32 / 8 + 1 = 5
            // columns each side of column 16; for 640 x 320 it is 32 / 640 + 1 = 1.
            if (std::abs(x - seam) > placed.width() / size.width() + 1) {
                const QColor want = x < seam ? QColor(255, 0, 0) : QColor(0, 0, 255);
                // Each channel may stray by at most 8 from the pure half colour.
                QVERIFY2(std::abs(qRed(p) - want.red()) <= 8 && std::abs(qBlue(p) - want.blue()) <= 8 &&
                             qGreen(p) <= 8,
                         qPrintable(QStringLiteral("%1,%2 is %3").arg(x).arg(y).arg(p, 8, 16)));
            }
        }
}

void ExportCliTest::unreadablePictures_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not a picture") << "notes.txt"
                                   << "cannot read the picture: Unsupported image format";
    QTest::newRow("folder") << "out"
                            << "Is a directory";
    QTest::newRow("fifo") << "fifo"
                          << "not a regular file";
    QTest::newRow("missing") << "gone.png"
                             << "No such file or directory";
}

void ExportCliTest::unreadablePictures() {
    QFETCH(QString, input);
    QFETCH(QString, reason);
    QVERIFY(::mkfifo(Path("fifo").c_str(), 0600) == 0); // would block a reader that opened it
    // Each reason is the text after the name: the system's own words for the folder and the
    // missing file.
    const Run run = Export({"--image", input.toStdString(), "x.ico"}, Cwd());
    QCOMPARE(run.status, 1);
    QCOMPARE(QString::fromStdString(Messages(run.err)), "glyphgrab-export: " + input + ": " + reason + "\n");
    // No output is created for an unreadable picture, not even an empty one.
    QVERIFY(!QFile::exists(dir_->path() + "/x.ico"));
}

void ExportCliTest::hostilePictures() {
    if (!QImageReader::supportedImageFormats().contains("svg"))
        QSKIP("Qt's SVG module is not installed");
    QVERIFY(::mkfifo(Path("fifo").c_str(), 0600) == 0);
    QVERIFY(TwoHalves(8, 8).save(dir_->path() + "/secret.png"));
    const std::string rect = "<rect width='32' height='32' fill='#0f0'/>";
    // Each SVG reaches outside itself another way: itself through xlink:href, a reference loop, a
    // FIFO that would block, an absolute file: URL, and a reference inside a style attribute;
    // bomb.svgz inflates to 40 MiB of zeros.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"self.svg", Svg(rect + "<image xlink:href='self.svg' width='32' height='32'/>")},
        {"ping.svg", Svg("<image href='pong.svg' width='32' height='32'/>")},
        {"pong.svg", Svg("<image href='ping.svg' width='32' height='32'/>")},
        {"fifo.svg", Svg("<image href='fifo' width='32' height='32'/>")},
        {"local.svg", Svg("<image href='file://" + Path("secret.png") + "' width='32' height='32'/>")},
        {"styled.svg", Svg("<rect width='32' height='32' style='fill:url(other.svg#g)'/>")},
        {"bomb.svgz", GzipOfZeros(std::size_t{40} << 20)},
    };
    // One --image batch into out, whose inputs come in argument order, so the expected messages
    // follow the same order.
    std::vector<std::string> args{"--image", "--into", "out"};
    for (const auto& [name, content] : cases) {
        QVERIFY(WriteFile(Path(QString::fromStdString(name)), content));
        args.push_back(name);
    }
    // Every entry claims 256 x 256: only the one chosen is decoded, a picture small enough to take
    // milliseconds on any machine. Past the icon reader's cap on a PNG entry's side the one chosen
    // is refused unread.
    QVERIFY(WriteFile(Path("many.ico"), ManyEntryIcon(TwoHalves(300, 300), 64)));
    QVERIFY(WriteFile(Path("huge.ico"), ManyEntryIcon(TwoHalves(2000, 2000), 64)));
    QVERIFY(WriteFile(Path("own.svg"), Svg("<defs><linearGradient id='g'/></defs>"
                                           "<rect width='32' height='32' fill='url(#g)'/>" +
                                           rect)));
    QVERIFY(TwoHalves(32, 32).save(dir_->path() + "/good.png"));
    // /proc/kmsg is refused with the empty-file message, and the batch goes on past it.
    args.insert(args.end(), {"many.ico", "huge.ico", "/proc/kmsg", "own.svg", "good.png"});

    const Run run = Export(args, Cwd());
    QCOMPARE(run.status, 1);
    const std::string outside = "the SVG refers to something outside itself";
    std::string expected;
    for (const char* name : {"self.svg", "ping.svg", "pong.svg", "fifo.svg", "local.svg", "styled.svg"})
        expected += "glyphgrab-export: " + std::string(name) + ": " + outside + "\n";
    // 40 MiB of zeros passes the 32 MiB inflation cap, so it is refused however small the
    // compressed file is.
    expected += "glyphgrab-export: bomb.svgz: the compressed picture inflates to more than 32 MiB\n";
    expected += "glyphgrab-export: huge.ico: cannot read the icon: too large\n";
    expected += "glyphgrab-export: /proc/kmsg: the file is empty\n";
    QCOMPARE(QString::fromStdString(Messages(run.err)), QString::fromStdString(expected));
    // Only these three are written: many.ico with the one chosen entry decoded, own.svg whose
    // gradient stays inside the document, and the plain good.png.
    for (const char* written : {"out/many.ico", "out/own.ico", "out/good.ico"})
        QVERIFY2(IsIconFile(Path(written)), written);
    // Exactly three entries: the refused inputs leave no file and no temporary file behind.
    QCOMPARE(
        QDir(dir_->path() + "/out").entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).size(),
        3);
}

void ExportCliTest::hostileTargets() {
    QVERIFY(::mkfifo(Path("fifo").c_str(), 0600) == 0);
    // A FIFO as FILE OUTPUT is refused as not a regular file and stays a FIFO afterwards.
    const Run fifo = Export({"notes.txt", "fifo"}, Cwd());
    QCOMPARE(fifo.status, 1);
    QCOMPARE(Messages(fifo.err),
             std::string("glyphgrab-export: notes.txt: cannot write fifo: not a regular file\n"));
    struct stat st {};
    QVERIFY(::lstat(Path("fifo").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));

    // A link in DIR is a taken name; with --force it is replaced itself, never what it points at.
    QVERIFY(WriteFile(Path("outside"), "keep"));
    // out/notes.ico is a relative link out of out/ to a file that must keep its bytes.
    QVERIFY(::symlink("../outside", Path("out/notes.ico").c_str()) == 0);
    const Run around = Export({"notes.txt", "--into", "out"}, Cwd());
    // Without --force the link counts as a taken name: it keeps its target and the icon goes to
    // notes-2.ico.
    QCOMPARE(around.status, 0);
    QCOMPARE(QFile::symLinkTarget(dir_->path() + "/out/notes.ico"), dir_->path() + "/outside");
    QVERIFY(IsIconFile(Path("out/notes-2.ico")));
    const Run forced = Export({"notes.txt", "--into", "out", "--force"}, Cwd());
    QCOMPARE(forced.status, 0);
    // With --force the link itself is replaced by a regular icon, and outside still holds keep.
    QVERIFY(::lstat(Path("out/notes.ico").c_str(), &st) == 0 && S_ISREG(st.st_mode));
    QVERIFY(IsIconFile(Path("out/notes.ico")));
    QCOMPARE(Slurp(Path("outside")), std::string("keep"));
    QCOMPARE(TemporaryFilesIn(dir_->path() + "/out"), std::vector<std::string>{});
}

void ExportCliTest::concurrentBatches() {
    // Four runs of 40 inputs share one out/; every input has the stem notes, so 160 distinct names
    // must come out, none taken twice.
    constexpr int Runs = 4, Inputs = 40;
    std::vector<std::thread> threads;
    std::vector<Run> runs(Runs);
    for (int r = 0; r < Runs; ++r) {
        const QString own = QStringLiteral("run%1").arg(r);
        QVERIFY(QDir(dir_->path()).mkdir(own));
        // Each run works from its own folder, run0 to run3, with its own notes.txt, and writes to
        // ../out.
        QVERIFY(WriteFile(Path(own + "/notes.txt"), "words\n"));
    }
    for (int r = 0; r < Runs; ++r) {
        const std::string cwd = Path(QStringLiteral("run%1").arg(r));
        // Each thread writes only its own slot of runs and holds cwd by value, so the threads
        // share only out/.
        threads.emplace_back([&runs, r, cwd] {
            std::vector<std::string> args(Inputs, "notes.txt");
            args.insert(args.end(), {"--into", "../out"});
            runs[static_cast<std::size_t>(r)] = Export(args, cwd);
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (const Run& run : runs)
        QCOMPARE(run.status, 0);
    const QStringList icons =
        QDir(dir_->path() + "/out").entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
    // Exactly Runs * Inputs entries, each a whole icon: two runs picking one name would have lost
    // or overwritten one.
    QCOMPARE(icons.size(), Runs * Inputs);
    for (const QString& name : icons)
        QVERIFY2(IsIconFile(Path("out/" + name)), qPrintable(name));
}

void ExportCliTest::interruptedBatch() {
    // Each of SIGINT, SIGTERM and SIGHUP gets a fresh out/ and a new run.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        QDir(dir_->path() + "/out").removeRecursively();
        QVERIFY(QDir(dir_->path()).mkdir("out"));
        // 3000 copies of one input keep the run busy long enough to be stopped in the middle.
        std::vector<std::string> args(3000, "notes.txt");
        args.insert(args.end(), {"--into", "out"});
        // posix_spawn is called directly so the test holds the child's pid to signal it;
        // GLYPHGRAB_EXPORT is both the program path and argv[0].
        std::vector<char*> argv{const_cast<char*>(GLYPHGRAB_EXPORT)};
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // posix_spawn_file_actions_addchdir_np is a glibc extension that sets the child's working
        // folder.
        posix_spawn_file_actions_addchdir_np(&actions, Cwd().c_str());
        pid_t pid = 0;
        QCOMPARE(posix_spawn(&pid, GLYPHGRAB_EXPORT, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // Once some icons are there, the run is mid-batch.
        for (int i = 0; i < 2000 && QDir(dir_->path() + "/out").count() < 12; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ::kill(pid, signal);
        // The wait above ends once out/ counts 12 entries, . and .. plus ten icons, or after 2000
        // x 5 ms = 10 s; waitpid must then report death by this very signal, since a normal exit
        // means the batch ended first.
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == signal, "ended before the signal");
        // Interrupted, the run must leave no .tmp file, and every icon already named in out/ must
        // be complete.
        QCOMPARE(TemporaryFilesIn(dir_->path() + "/out"), std::vector<std::string>{});
        for (const QString& name : QDir(dir_->path() + "/out").entryList(QDir::NoDotAndDotDot | QDir::Files))
            QVERIFY2(IsIconFile(Path("out/" + name)), qPrintable(name));
    }
}

void ExportCliTest::longStems() {
    // 253 bytes of stem: with ".ico" one byte too many; with "-2.ico" three.
    const std::string plain(253, 'a');
    // 126 two-byte characters and one more byte: a cut at 251 bytes would split a character.
    std::string accented;
    for (int i = 0; i < 126; ++i)
        accented += "\xc3\xa9";
    accented += "x";
    // The longest names there are: 253 bytes and ".x".
    QVERIFY(WriteFile(Cwd() + "/" + plain + ".x", "words\n"));
    QVERIFY(WriteFile(Cwd() + "/" + accented + ".x", "words\n"));
    // plain is given twice so the second icon needs the numbered suffix.
    const Run run = Export({plain + ".x", plain + ".x", accented + ".x", "--into", "out"}, Cwd());
    QCOMPARE(run.status, 0);
    // The stem is cut to 251 bytes so that 251 + 4 for .ico makes 255.
    QVERIFY(IsIconFile(Cwd() + "/out/" + std::string(251, 'a') + ".ico"));
    // With -2.ico the cut is to 249: 249 + 6 = 255.
    QVERIFY(IsIconFile(Cwd() + "/out/" + std::string(249, 'a') + "-2.ico"));
    // accented is 126 x 2 + 1 = 253 bytes; a cut at 251 would keep half of the 126th character, so
    // it drops to 250 bytes, the first 125 whole characters, for a 254-byte name.
    QVERIFY(IsIconFile(Cwd() + "/out/" + accented.substr(0, 250) + ".ico"));
}

void ExportCliTest::controlCharactersQuoted() {
    const std::string name = "bad\033[31mred\nline.txt";
    const Run run = Export({name, "x.ico"}, Cwd());
    QCOMPARE(run.status, 1);
    // ESC and the newline appear as $'\033' and $'\n', so the colour sequence reaches the terminal
    // as text and the message stays one line; run.err is compared whole.
    QCOMPARE(
        run.err,
        std::string("glyphgrab-export: 'bad'$'\\033''[31mred'$'\\n''line.txt': No such file or directory\n"));
}

void ExportCliTest::invalidUtf8Quoted() {
    // The same quoting applies in batch mode with -t.
    const Run run = Export({"caf\xe9-missing.txt", "-t", "out"}, Cwd());
    QCOMPARE(run.status, 1);
    QCOMPARE(run.err,
             std::string("glyphgrab-export: 'caf'$'\\351''-missing.txt': No such file or directory\n"));
}

void ExportCliTest::noQtWarnings() {
    // Under cron or ssh: no runtime folder, no display.
    const std::vector<std::string> env =
        Environment({"XDG_RUNTIME_DIR", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
    const Run run = Export({"notes.txt", "gone.txt", "--into", "out"}, Cwd(), env);
    QCOMPARE(run.status, 1);
    // The whole of standard error is compared, so any Qt warning about the missing runtime folder
    // or display would fail the test; main's handler passes only fatal messages on.
    QCOMPARE(run.err, std::string("glyphgrab-export: gone.txt: No such file or directory\n"));
}

// Expands to a main that runs the private slots of ExportCliTest.
QTEST_MAIN(ExportCliTest)

// Coded pictures that files carry are decoded by the worker: a damaged one gives way to the type's
// icon, with the worker's reason on standard error and nothing from a decoder library.
void ExportCliTest::ownPicturesThroughTheWorker() {
    // The PNG is made once; cut.ico keeps its first 40 bytes, the 33 of signature and header chunk
    // and 7 more.
    const std::string png = PngOf(TwoHalves(32, 32));
    QVERIFY(WriteFile(Path("cut.ico"), ManyEntryIcon(png.substr(0, 40), 1))); // into the first data chunk
    // A text chunk claiming 2 GiB: refused by the worker's limits, however the decoder meets it.
    const std::string claim("\x7f\xff\xff\xff"
                            "tEXt"
                            "a\0b",
                            11);
    // The claim chunk goes right after the PNG's header chunk through WithChunkAfterHeader.
    QVERIFY(WriteFile(Path("claim.ico"), ManyEntryIcon(WithChunkAfterHeader(png, claim), 1)));
    QVERIFY(TwoHalves(32, 32).save(dir_->path() + "/picture.png"));
    // A desktop entry whose file is named .txt and whose Icon is an absolute path to picture.png.
    QVERIFY(WriteFile(Path("launcher.txt"), "# by hand\n[Desktop Entry]\nType=Application\nName=L\nIcon=" +
                                                Path("picture.png") + "\n"));
    // Run once for a single 32 x 32 icon and once with --sizes, each on a fresh out/.
    for (const QStringList& form : {QStringList{}, QStringList{"--sizes"}}) {
        QDir(dir_->path() + "/out").removeRecursively();
        QVERIFY(QDir(dir_->path()).mkdir("out"));
        const Run run = Export(
            Args(form + QStringList{"--into", "out", "cut.ico", "claim.ico", "launcher.txt", "notes.txt"}),
            Cwd());
        // Damaged embedded pictures do not fail their inputs: status stays 0 and each falls back
        // to the type's icon.
        QCOMPARE(run.status, 0);
        QCOMPARE(QString::fromStdString(run.err), QString::fromStdString(Messages(run.err)));
        const QStringList lines = QString::fromStdString(run.err).split('\n', Qt::SkipEmptyParts);
        QVERIFY2(lines.size() == 2, run.err.c_str());
        QCOMPARE(lines[0], QStringLiteral("glyphgrab-export: cut.ico: its own icon was not used: "
                                          "cannot read the icon's PNG image"));
        // Only the start of the claim.ico line is fixed; the reason after it comes from the worker
        // and is not matched.
        QVERIFY2(lines[1].startsWith("glyphgrab-export: claim.ico: its own icon was not used: "),
                 qPrintable(lines[1]));
        // With --sizes only the ICO header is checked, since the length then varies; the single
        // form must pass IsIconFile.
        for (const char* written : {"out/cut.ico", "out/claim.ico", "out/launcher.ico", "out/notes.ico"})
            QVERIFY2(form.isEmpty() ? IsIconFile(Path(written))
                                    : Slurp(Path(written)).starts_with(std::string("\0\0\1\0", 4)),
                     written);
        // Named .txt, the launcher is still one: its picture, not the text icon.
        QVERIFY(Slurp(Path("out/launcher.ico")) != Slurp(Path("out/notes.ico")));
    }
}

// A program of three groups, one of them PNG-coded (decoded by the worker), chosen by index and by
// resource id in both forms; a group it lacks fails that input alone, with no type icon in its place.
// Pure colours, which the fixed icon's 16-bit capture keeps.
void ExportCliTest::chosenIcon() {
    using icon_fixtures::Entry;
    // Solid 32 x 32 images, so any sampled pixel carries its group's colour.
    const auto solid = [](QRgb colour) {
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(colour);
        return image;
    };
    const auto bitmap = [&](QRgb colour) {
        const std::uint32_t argb = colour;
        return Entry{32, 32, 24, icon_fixtures::BitmapEntry(icon_fixtures::Pattern(32, 32, argb, argb), 24)};
    };
    const std::string png = PngOf(solid(qRgb(0, 255, 0)));
    // Three groups with resource ids 1, 4 and 9 in that order; group 4 holds the PNG-coded green
    // image.
    const icon_fixtures::Bytes program =
        icon_fixtures::Program({{u"", 1, {bitmap(qRgb(255, 0, 0))}},
                                {u"", 4, {Entry{32, 32, 32, icon_fixtures::Bytes(png.begin(), png.end())}}},
                                {u"", 9, {bitmap(qRgb(0, 0, 255))}}});
    QVERIFY(WriteFile(Path("app.exe"), std::string(program.begin(), program.end())));
    // Samples one pixel and drops alpha, so only the colour is compared.
    const auto colourAt = [](const QImage& image) { return image.pixel(5, 5) & 0xFFFFFF; };
    const struct {
        QStringList choice;
        QRgb colour;
    } cases[] = {
        {{"--icon", "0"}, qRgb(255, 0, 0)}, {{"--icon", "1"}, qRgb(0, 255, 0)},
        {{"--icon=-4"}, qRgb(0, 255, 0)},   {{"--icon", "-9"}, qRgb(0, 0, 255)},
        {{"--icon", "2"}, qRgb(0, 0, 255)},
    };
    for (const auto& c : cases) {
        // Each choice is checked as one 32 x 32 icon and with --sizes 16,32, where both images
        // must come from the chosen group.
        for (const QStringList& form : {QStringList{}, QStringList{"--sizes", "16,32"}}) {
            const QString what = (c.choice + form).join(' ');
            const Run run = Export(Args(c.choice + form + QStringList{"app.exe", "chosen.ico"}), Cwd());
            QVERIFY2(run.status == 0, qPrintable(what + ": " + QString::fromStdString(run.err)));
            QImageReader reader(QString::fromStdString(Path("chosen.ico")));
            QCOMPARE(reader.imageCount(), form.isEmpty() ? 1 : 2);
            for (int i = 0; i < reader.imageCount(); ++i) {
                QVERIFY(reader.jumpToImage(i));
                QCOMPARE(colourAt(reader.read()), c.colour & 0xFFFFFF);
            }
        }
    }

    // other.exe is the same program under another name, for a run of its own.
    QVERIFY(WriteFile(Path("other.exe"), std::string(program.begin(), program.end())));
    for (const QStringList& form : {QStringList{}, QStringList{"--sizes"}}) {
        QDir(dir_->path() + "/out").removeRecursively();
        QVERIFY(QDir(dir_->path()).mkdir("out"));
        // -4 applies to every input: notes.txt has no group with id 4 and fails alone, while
        // app.exe still writes app.ico.
        const Run run =
            Export(Args(form + QStringList{"--icon", "-4", "--into", "out", "notes.txt", "app.exe"}), Cwd());
        QCOMPARE(run.status, 1);
        QCOMPARE(QString::fromStdString(run.err),
                 QStringLiteral("glyphgrab-export: notes.txt: no icon -4 in the file\n"));
        QCOMPARE(QDir(dir_->path() + "/out").entryList(QDir::Files), QStringList{"app.ico"});
        // Index 3 is one past the last of the three groups, so the input fails.
        const Run missing =
            Export(Args(form + QStringList{"--icon", "3", "--into", "out", "other.exe"}), Cwd());
        QCOMPARE(missing.status, 1);
        QCOMPARE(QString::fromStdString(missing.err),
                 QStringLiteral("glyphgrab-export: other.exe: no icon 3 in the file\n"));
    }
}

// A shortcut inside a Wine-style prefix shows its icon location's group, at every size; one that
// leaves its drive gets the type's icon, as a shortcut to nothing does; a shortcut holds one icon.
void ExportCliTest::shortcutIcons() {
    using icon_fixtures::Entry;
    const auto bitmap = [](std::uint32_t argb) {
        return Entry{32, 32, 24, icon_fixtures::BitmapEntry(icon_fixtures::Pattern(32, 32, argb, argb), 24)};
    };
    // Group 1 is red and group 9 blue, so the colour shows which group a shortcut reached.
    const icon_fixtures::Bytes program =
        icon_fixtures::Program({{u"", 1, {bitmap(0xFFFF0000)}}, {u"", 9, {bitmap(0xFF0000FF)}}});
    QVERIFY(QDir(dir_->path()).mkpath("wine/dosdevices"));
    QVERIFY(QDir(dir_->path()).mkpath("wine/drive_c/Program Files/App"));
    QVERIFY(QDir(dir_->path()).mkpath("wine/drive_c/users/me/Desktop"));
    // dosdevices entries make the Wine-style layout: c: leads to drive_c and z: to the root
    // folder, with system.reg beside them.
    QVERIFY(QFile::link("../drive_c", dir_->path() + "/wine/dosdevices/c:"));
    QVERIFY(QFile::link("/", dir_->path() + "/wine/dosdevices/z:"));
    QVERIFY(WriteFile(Path("wine/system.reg"), "WINE REGISTRY Version 2\n"));
    QVERIFY(WriteFile(Path("wine/drive_c/Program Files/App/app.exe"),
                      std::string(program.begin(), program.end())));
    // A copy of the program also sits in the test folder, outside drive_c, as the target of the
    // shortcut that leaves its drive.
    QVERIFY(WriteFile(Path("app.exe"), std::string(program.begin(), program.end())));
    // Writes the shortcut under the prefix's Desktop folder and returns its relative path, or an
    // empty string when the write fails, checked for all three together.
    const auto shortcut = [this](const char* name, const lnk_fixtures::Link& link) {
        const icon_fixtures::Bytes bytes = lnk_fixtures::ShellLinkFile(link);
        const QString path = "wine/drive_c/users/me/Desktop/" + QString::fromLatin1(name);
        return WriteFile(Path(path), std::string(bytes.begin(), bytes.end())) ? path : QString();
    };
    lnk_fixtures::Link located;
    // The target path's case differs from the folders on disk, and the icon location names
    // %ProgramFiles% with -9, the id of the blue group.
    located.relativePath = u"..\\..\\..\\program files\\APP\\app.exe";
    located.iconLocation = u"%ProgramFiles%\\App\\App.exe";
    located.iconIndex = -9;
    lnk_fixtures::Link escaping;
    // Z: leads to / in this prefix, so this target is the test folder's app.exe, outside drive C.
    escaping.relativePath = (u"Z:" + QString(dir_->path() + "/app.exe").replace('/', '\\').toStdU16String());
    lnk_fixtures::Link nowhere;
    // A relative target that exists nowhere.
    nowhere.relativePath = u"gone.exe";
    const QString app = shortcut("App.lnk", located), out = shortcut("out.lnk", escaping),
                  gone = shortcut("gone.lnk", nowhere);
    QVERIFY(!app.isEmpty() && !out.isEmpty() && !gone.isEmpty());

    for (const QStringList& form : {QStringList{}, QStringList{"--sizes", "16,32,48"}}) {
        const Run run = Export(Args(form + QStringList{app, "app.ico"}), Cwd());
        QVERIFY2(run.status == 0, run.err.c_str());
        QImageReader reader(QString::fromStdString(Path("app.ico")));
        QCOMPARE(reader.imageCount(), form.isEmpty() ? 1 : 3);
        for (int i = 0; i < reader.imageCount(); ++i) {
            QVERIFY(reader.jumpToImage(i));
            const QImage image = reader.read();
            // The centre pixel of every image must be group 9's blue, in both the single and the
            // three-size forms.
            QCOMPARE(image.pixel(image.width() / 2, image.height() / 2) & 0xFFFFFF, 0x0000FFu);
        }
        for (const QString& typeIcon : {out, gone}) {
            const Run other =
                Export(Args(form + QStringList{typeIcon, typeIcon.section('/', -1) + ".ico"}), Cwd());
            QVERIFY2(other.status == 0, other.err.c_str());
        }
        // The escaping shortcut and the dangling one give identical bytes, the type's icon, which
        // differs from app.ico.
        QCOMPARE(Slurp(Path("out.lnk.ico")), Slurp(Path("gone.lnk.ico")));
        QVERIFY(Slurp(Path("out.lnk.ico")) != Slurp(Path("app.ico")));
    }
    // --icon 1 on a shortcut fails with the message a missing group gives.
    const Run second = Export(Args({"--icon", "1", app, "second.ico"}), Cwd());
    QCOMPARE(second.status, 1);
    QCOMPARE(QString::fromStdString(second.err),
             QStringLiteral("glyphgrab-export: ") + app + QStringLiteral(": no icon 1 in the file\n"));
}

#include "ExportCliTest.moc"
