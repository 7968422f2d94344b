// SPDX-License-Identifier: MIT
// glyphgrab-export run as a user runs it: its exit status, its messages and the files it leaves.
#include "cli/tests/RunProgram.h"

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

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace cli_test;

constexpr qint64 IconBytes = 2238;

bool WriteFile(const std::string& path, const std::string& content) {
    std::ofstream f(path, std::ios::binary);
    f << content;
    return bool(f);
}

bool IsIconFile(const std::string& path) {
    const std::string bytes = Slurp(path);
    return bytes.size() == IconBytes && bytes.compare(0, 4, std::string("\0\0\1\0", 4)) == 0;
}

std::vector<std::string> Args(const QStringList& list) {
    std::vector<std::string> args;
    for (const QString& s : list)
        args.push_back(s.toStdString());
    return args;
}

// Opaque, left half red and right half blue, so both the placement and the orientation show.
QImage TwoHalves(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, QColor(255, 0, 0));
    painter.fillRect(width / 2, 0, width - width / 2, height, QColor(0, 0, 255));
    return image;
}

} // namespace

class ExportCliTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void usageErrors_data();
    void usageErrors();
    void helpAndVersion();
    void singleFile();
    void batchGoesOnPastABadInput();
    void names_data();
    void names();
    void progressOnTerminal();
    void awkwardNames();
    void unwritableOutput();
    void missingFolder();
    void noDisplayNeeded();
    void pictureFitted_data();
    void pictureFitted();
    void unreadablePictures_data();
    void unreadablePictures();

private:
    std::string Path(const QString& relative) const {
        return Bytes(dir_->path() + QLatin1Char('/') + relative);
    }
    std::string Cwd() const { return Bytes(dir_->path()); }

    std::unique_ptr<QTemporaryDir> dir_;
};

void ExportCliTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QVERIFY(WriteFile(Path("notes.txt"), "plain words\n"));
    QVERIFY(QDir(dir_->path()).mkdir("out"));
}

void ExportCliTest::usageErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("nothing") << QStringList{} << "no input file";
    QTest::newRow("input only") << QStringList{"notes.txt"} << "no output file";
    QTest::newRow("two inputs, no --into")
        << QStringList{"notes.txt", "notes.txt", "x.ico"} << "more than one input needs --into DIR";
    QTest::newRow("empty output") << QStringList{"notes.txt", ""} << "empty output file name";
    QTest::newRow("--into without folder") << QStringList{"notes.txt", "--into"} << "--into needs a folder";
    QTest::newRow("--into empty") << QStringList{"notes.txt", "--into="} << "--into needs a folder";
    QTest::newRow("--into, no inputs") << QStringList{"--into", "out"} << "no input files";
    QTest::newRow("--into twice") << QStringList{"notes.txt", "--into", "out", "--into=out"}
                                  << "--into given twice";
    QTest::newRow("unknown option") << QStringList{"--bogus", "notes.txt", "x.ico"}
                                    << "unknown option '--bogus'";
    QTest::newRow("option after --") << QStringList{"notes.txt", "--", "--into", "out"}
                                     << "more than one input needs --into DIR";
}

void ExportCliTest::usageErrors() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const Run run = Export(Args(args), Cwd());
    QCOMPARE(run.status, 2);
    QVERIFY(run.out.empty());
    QCOMPARE(QString::fromStdString(run.err).section('\n', 0, 0), "glyphgrab-export: " + message);
    QVERIFY(run.err.find("\nUsage: glyphgrab-export [--image] FILE OUTPUT\n") != std::string::npos);
    QCOMPARE(QDir(dir_->path() + "/out").entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});
}

void ExportCliTest::helpAndVersion() {
    const Run help = Export({"notes.txt", "--help", "--bogus"}, Cwd());
    QCOMPARE(help.status, 0);
    QVERIFY(help.out.starts_with("Usage: glyphgrab-export [--image] FILE OUTPUT\n"));
    QCOMPARE(help.err, std::string());
    const Run version = Export({"--version"}, Cwd());
    QCOMPARE(version.status, 0);
    QCOMPARE(version.out, std::string("glyphgrab-export 1.0.0\n"));
}

void ExportCliTest::singleFile() {
    // An existing output is replaced, as the window's Save replaces it after asking.
    QVERIFY(WriteFile(Path("old.ico"), "old"));
    const Run run = Export({"notes.txt", "old.ico"}, Cwd());
    QCOMPARE(run.status, 0);
    QVERIFY(run.out.empty());
    QVERIFY(IsIconFile(Path("old.ico")));
    QCOMPARE(QImage(QString::fromStdString(Path("old.ico"))).size(), QSize(32, 32));
}

void ExportCliTest::batchGoesOnPastABadInput() {
    QVERIFY(WriteFile(Path("more.txt"), "more words\n"));
    const std::string missing = Path("gone/away.txt");
    const Run run = Export({"notes.txt", missing, "more.txt", "--into", "out"}, Cwd());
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
    QTest::newRow("same path twice") << QStringList{"a/x.txt", "a/x.txt", "a/x.png"} << QStringList{} << false
                                     << QStringList{"x.ico", "x-2.ico", "x-3.ico"};
    QTest::newRow("a numbered name taken too")
        << QStringList{"a/x.txt", "a/x-2.txt", "b/x.txt"} << QStringList{} << false
        << QStringList{"x.ico", "x-2.ico", "x-3.ico"};
    QTest::newRow("earlier files kept")
        << QStringList{"a/x.txt"} << QStringList{"x.ico", "x-2.ico"} << false << QStringList{"x-3.ico"};
    QTest::newRow("--force replaces earlier files, never this run's")
        << QStringList{"a/x.txt", "b/x.txt"} << QStringList{"x.ico"} << true
        << QStringList{"x.ico", "x-2.ico"};
    QTest::newRow("a failed input leaves its name free")
        << QStringList{"!a/x.txt", "b/x.txt"} << QStringList{} << false << QStringList{"x.ico"};
    QTest::newRow("last extension only")
        << QStringList{"a/x.tar.gz", "a/.profile", "a/README"} << QStringList{} << false
        << QStringList{"x.tar.ico", ".profile.ico", "README.ico"};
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
        const bool made = !input.startsWith('!');
        input.remove(0, made ? 0 : 1);
        if (made) {
            const QString full = dir_->path() + '/' + input;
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
    QCOMPARE(run.status, inputs.filter(QRegularExpression("^!")).isEmpty() ? 0 : 1);
    for (const QString& name : written)
        QVERIFY2(IsIconFile(Path("out/" + name)), qPrintable(name));
    for (const QString& name : existing)
        if (!written.contains(name))
            QCOMPARE(Slurp(Path("out/" + name)), std::string("old"));
    QCOMPARE(
        QDir(dir_->path() + "/out").entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).size(),
        qsizetype(
            (QSet<QString>(written.begin(), written.end()) + QSet<QString>(existing.begin(), existing.end()))
                .size()));
}

void ExportCliTest::progressOnTerminal() {
    QVERIFY(WriteFile(Path("more.txt"), "more words\n"));
    const std::string wipe = "\r\033[K";
    // Without a runtime folder Qt would warn of it in the middle of the line.
    QVERIFY(::mkdir(Path("runtime").c_str(), 0700) == 0);
    std::vector<std::string> env = Environment({"XDG_RUNTIME_DIR"});
    env.push_back("XDG_RUNTIME_DIR=" + Path("runtime"));
    const Run batch =
        Export({"notes.txt", "gone.txt", "more.txt", "--into", "out"}, Cwd(), env, Stderr::Terminal);
    QCOMPARE(batch.status, 1);
    // Each count replaces the one before; the error and the end leave a clean line.
    for (const std::string& shown : {wipe + "glyphgrab-export: 1/3" + wipe + "glyphgrab-export: 2/3" + wipe +
                                         "glyphgrab-export: gone.txt: No such file or directory\r\n",
                                     wipe + "glyphgrab-export: 3/3" + wipe})
        QVERIFY2(batch.err.find(shown) != std::string::npos, batch.err.c_str());
    QVERIFY(batch.err.ends_with(wipe));

    const Run single = Export({"notes.txt", "x.ico"}, Cwd(), env, Stderr::Terminal);
    QCOMPARE(single.status, 0);
    QVERIFY2(single.err.find("1/1") == std::string::npos, single.err.c_str());
}

void ExportCliTest::awkwardNames() {
    // A leading dash, a space and a byte that is not UTF-8, in both modes.
    const std::string name = "-caf\xe9 menu";
    QVERIFY(WriteFile(Cwd() + "/" + name + ".txt", "words\n"));
    const Run batch = Export({"--into", "out", "--", name + ".txt"}, Cwd());
    QCOMPARE(batch.status, 0);
    QVERIFY(IsIconFile(Cwd() + "/out/" + name + ".ico"));

    const Run single = Export({"--", name + ".txt", name + ".ico"}, Cwd());
    QCOMPARE(single.status, 0);
    QVERIFY(IsIconFile(Cwd() + "/" + name + ".ico"));

    const Run missing = Export({"--", name + ".gone", "x.ico"}, Cwd());
    QCOMPARE(missing.status, 1);
    QCOMPARE(Messages(missing.err), "glyphgrab-export: " + name + ".gone: No such file or directory\n");
    // QDir cannot name these to remove them.
    for (const std::string& made : {"/" + name + ".txt", "/" + name + ".ico", "/out/" + name + ".ico"})
        QVERIFY(::unlink((Cwd() + made).c_str()) == 0);
}

void ExportCliTest::unwritableOutput() {
    QVERIFY(WriteFile(Path("locked.ico"), "old"));
    QVERIFY(::chmod(Path("locked.ico").c_str(), 0444) == 0);
    const Run locked = Export({"notes.txt", "locked.ico"}, Cwd());
    QCOMPARE(locked.status, 1);
    QCOMPARE(Messages(locked.err),
             std::string("glyphgrab-export: notes.txt: cannot write locked.ico: Permission denied\n"));
    QCOMPARE(Slurp(Path("locked.ico")), std::string("old"));
    QVERIFY(::chmod(Path("locked.ico").c_str(), 0644) == 0);

    const Run folder = Export({"notes.txt", "out"}, Cwd());
    QCOMPARE(folder.status, 1);
    QCOMPARE(Messages(folder.err),
             std::string("glyphgrab-export: notes.txt: cannot write out: Is a directory\n"));
    QCOMPARE(QDir(dir_->path()).entryList(QStringList{".*.tmp"}, QDir::Hidden | QDir::Files), QStringList{});
}

void ExportCliTest::missingFolder() {
    const Run run = Export({"notes.txt", "--into", "nowhere"}, Cwd());
    QCOMPARE(run.status, 1);
    QCOMPARE(Messages(run.err), std::string("glyphgrab-export: nowhere: No such file or directory\n"));
    const Run file = Export({"notes.txt", "--into", "notes.txt"}, Cwd());
    QCOMPARE(file.status, 1);
    QCOMPARE(Messages(file.err), std::string("glyphgrab-export: notes.txt: Not a directory\n"));
}

void ExportCliTest::noDisplayNeeded() {
    std::vector<std::string> env = Environment({"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"});
    const Run none = Export({"notes.txt", "x.ico"}, Cwd(), env);
    QCOMPARE(none.status, 0);
    QVERIFY(IsIconFile(Path("x.ico")));

    // A display left behind by a closed session: no server listens there.
    env.push_back("DISPLAY=:4711");
    const Run gone = Export({"notes.txt", "y.ico"}, Cwd(), env);
    QCOMPARE(gone.status, 0);
    QVERIFY(IsIconFile(Path("y.ico")));
}

void ExportCliTest::pictureFitted_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("placed"); // where the picture lands in the 32 x 32 icon
    QTest::newRow("32 x 32 as it is") << "p.png" << QSize(32, 32) << QRect(0, 0, 32, 32);
    QTest::newRow("wide, halved") << "p.png" << QSize(64, 32) << QRect(0, 8, 32, 16);
    QTest::newRow("tall, rounded") << "p.png" << QSize(10, 30) << QRect(10, 0, 11, 32);
    QTest::newRow("small, enlarged") << "p.png" << QSize(8, 4) << QRect(0, 8, 32, 16);
    QTest::newRow("large, reduced") << "p.png" << QSize(640, 320) << QRect(0, 8, 32, 16);
    QTest::newRow("icon of the wrong size") << "p.ico" << QSize(64, 32) << QRect(0, 8, 32, 16);
    QTest::newRow("SVG drawn at its fitted size") << "p.svg" << QSize(40, 20) << QRect(0, 8, 32, 16);
}

void ExportCliTest::pictureFitted() {
    QFETCH(QString, file);
    QFETCH(QSize, size);
    QFETCH(QRect, placed);
    const QString path = dir_->path() + '/' + file;
    if (file.endsWith(".svg")) {
        if (!QImageReader::supportedImageFormats().contains("svg"))
            QSKIP("Qt's SVG module is not installed");
        QFile svg(path);
        QVERIFY(svg.open(QIODevice::WriteOnly));
        svg.write(
            QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='%1' height='%2'>"
                           "<rect width='%3' height='%2' fill='#f00'/><rect x='%3' width='%3' height='%2' "
                           "fill='#00f'/></svg>")
                .arg(size.width())
                .arg(size.height())
                .arg(size.width() / 2)
                .toUtf8());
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
            if (!placed.contains(x, y)) {
                QVERIFY2(qAlpha(p) == 0,
                         qPrintable(QStringLiteral("%1,%2 should be transparent").arg(x).arg(y)));
                continue;
            }
            QVERIFY2(qAlpha(p) == 255, qPrintable(QStringLiteral("%1,%2 should be opaque").arg(x).arg(y)));
            // Away from the seam between the halves, where smooth scaling blends them over about
            // one source pixel, the colour is the half's, within the 5-bit capture.
            const int seam = placed.left() + placed.width() / 2;
            if (std::abs(x - seam) > placed.width() / size.width() + 1) {
                const QColor want = x < seam ? QColor(255, 0, 0) : QColor(0, 0, 255);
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
    const Run run = Export({"--image", input.toStdString(), "x.ico"}, Cwd());
    QCOMPARE(run.status, 1);
    QCOMPARE(QString::fromStdString(Messages(run.err)), "glyphgrab-export: " + input + ": " + reason + "\n");
    QVERIFY(!QFile::exists(dir_->path() + "/x.ico"));
}

QTEST_MAIN(ExportCliTest)
#include "ExportCliTest.moc"
