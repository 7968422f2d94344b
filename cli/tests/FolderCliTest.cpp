// SPDX-License-Identifier: MIT
// Folders as the exporter's inputs, in a home of their own: the special folders' icons, a custom
// icon and its choices, every size, the names --into gives them, and a session bus that never
// answers.
#include "cli/tests/RunProgram.h"
#include "testing/DesktopTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace cli_test;

bool Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Every image of an icon file, smallest first, as Pillow reads it.
QList<QImage> IcoImages(const QString& path) {
    QTemporaryDir into;
    QProcess pillow;
    pillow.start(QStringLiteral(GLYPHGRAB_PYTHON3), {QStringLiteral(GLYPHGRAB_READ_ICO), path, into.path()});
    if (!pillow.waitForFinished(60000) || pillow.exitCode() != 0)
        return {};
    QList<QImage> images;
    const QStringList lines =
        QString::fromUtf8(pillow.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString size = lines[i].section(QLatin1Char(' '), 0, 0);
        const int side = size.section(QLatin1Char('x'), 0, 0).toInt();
        QFile file(into.path() + QLatin1Char('/') + size + QStringLiteral(".rgba"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray rgba = file.readAll();
        images << QImage(reinterpret_cast<const uchar*>(rgba.constData()), side, side,
                         QImage::Format_RGBA8888)
                      .convertToFormat(QImage::Format_ARGB32);
    }
    return images;
}

// Fully transparent pixels carry no colour worth comparing.
bool SameVisible(const QImage& got, const QImage& expected) {
    if (got.size() != expected.size())
        return false;
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x)
            if (got.pixel(x, y) != expected.pixel(x, y) &&
                (qAlpha(got.pixel(x, y)) | qAlpha(expected.pixel(x, y))))
                return false;
    return true;
}

} // namespace

class FolderCliTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void specialFolderAtEverySize();
    void sameIconSameBytes();
    void customPictureAtEverySize();
    void onlyTheFirstIcon();
    void namesInAFolder();
    void folderOntoItself();
    void silentSessionBus();

private:
    Run Export(const QStringList& args, const std::vector<std::string>& extraEnv = {});
    QString Path(const char* relative) const {
        return home_.path() + QLatin1Char('/') + QLatin1String(relative);
    }

    QTemporaryDir home_;
};

void FolderCliTest::initTestCase() {
    QVERIFY(home_.isValid());
    for (const char* name :
         {".config", "Papers", "plain", "named docs", "pictured", "photos.2024", "out", "silent"})
        QVERIFY(QDir(home_.path()).mkpath(QLatin1String(name)));
    QVERIFY(Write(Path(".config/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n"));
    QVERIFY(Write(Path("named docs/.directory"), "[Desktop Entry]\nIcon=folder-documents\n"));
    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(0xFFFF0000);
    for (int y = 0; y < 32; ++y)
        for (int x = 16; x < 32; ++x)
            picture.setPixel(x, y, 0xFF0000FF);
    QVERIFY(picture.save(Path("pictured/cover.png"), "PNG"));
    QVERIFY(Write(Path("pictured/.directory"), "[Desktop Entry]\nIcon=./cover.png\n"));
}

Run FolderCliTest::Export(const QStringList& args, const std::vector<std::string>& extraEnv) {
    std::vector<std::string> env = Environment({"HOME", "XDG_CONFIG_HOME", "DBUS_SESSION_BUS_ADDRESS"});
    env.push_back("HOME=" + Bytes(home_.path()));
    env.push_back("XDG_CONFIG_HOME=" + Bytes(Path(".config")));
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<std::string> argv;
    for (const QString& arg : args)
        argv.push_back(Bytes(arg));
    return cli_test::Export(argv, Bytes(home_.path()), env);
}

// The theme's own bitmap of each size, exactly as stored, as for any theme icon.
void FolderCliTest::specialFolderAtEverySize() {
    const Run run = Export({"--sizes", "16,32,48", "Papers/", "docs.ico"});
    QCOMPARE(run.status, 0);
    QCOMPARE(Messages(run.err), std::string());
    const QList<QImage> images = IcoImages(Path("docs.ico"));
    QCOMPARE(images.size(), 3);
    for (qsizetype i = 0; i < images.size(); ++i) {
        const int size = images[i].width();
        const QImage stored =
            QImage(QStringLiteral("/usr/share/icons/Adwaita/%1x%1/places/folder-documents.png").arg(size))
                .convertToFormat(QImage::Format_ARGB32);
        QVERIFY(!stored.isNull());
        QVERIFY(SameVisible(images[i], stored));
    }
}

// The documents folder, a folder whose .directory names its icon, and for contrast a plain one.
void FolderCliTest::sameIconSameBytes() {
    QCOMPARE(Export({"Papers", "a.ico"}).status, 0);
    QCOMPARE(Export({"named docs", "b.ico"}).status, 0);
    QCOMPARE(Export({"plain", "c.ico"}).status, 0);
    const std::string a = Slurp(Bytes(Path("a.ico")));
    QCOMPARE(a.size(), std::size_t(2238));
    QCOMPARE(Slurp(Bytes(Path("b.ico"))), a);
    QVERIFY(Slurp(Bytes(Path("c.ico"))) != a);
}

// A picture the folder names, decoded by the worker at every size and never enlarged.
void FolderCliTest::customPictureAtEverySize() {
    const Run run = Export({"--sizes", "pictured", "pictured.ico"});
    QCOMPARE(run.status, 0);
    QCOMPARE(Messages(run.err), std::string());
    const QList<QImage> images = IcoImages(Path("pictured.ico"));
    QCOMPARE(images.size(), 5);
    for (const QImage& image : images) {
        const int side = std::min(image.width(), 32);
        const int at = (image.width() - side) / 2; // centred where the size is larger
        QCOMPARE(image.pixel(at + side / 4, image.height() / 2), 0xFFFF0000u);
        QCOMPARE(image.pixel(at + side * 3 / 4, image.height() / 2), 0xFF0000FFu);
        if (image.width() > 32)
            QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    }
}

void FolderCliTest::onlyTheFirstIcon() {
    QCOMPARE(Export({"--icon", "0", "pictured", "first.ico"}).status, 0);
    QCOMPARE(Export({"pictured", "browsed.ico"}).status, 0);
    QCOMPARE(Slurp(Bytes(Path("first.ico"))), Slurp(Bytes(Path("browsed.ico"))));
    const Run second = Export({"--icon", "1", "pictured", "second.ico"});
    QCOMPARE(second.status, 1);
    QCOMPARE(Messages(second.err), std::string("glyphgrab-export: pictured: no icon 1 in the file\n"));
    QVERIFY(!QFile::exists(Path("second.ico")));
    // A folder with no icon of its own, as a file with none.
    const Run plain = Export({"--icon", "0", "plain", "plain.ico"});
    QCOMPARE(plain.status, 1);
    QCOMPARE(Messages(plain.err), std::string("glyphgrab-export: plain: no icon 0 in the file\n"));
}

// A folder's name is whole: it has no extension to drop.
void FolderCliTest::namesInAFolder() {
    const Run run = Export({"--into", "out", "Papers", "photos.2024/", "plain", "."});
    QCOMPARE(run.status, 0);
    QStringList names = QDir(Path("out")).entryList(QDir::Files);
    names.sort();
    QCOMPARE(names, (QStringList{"Papers.ico", "icon.ico", "photos.2024.ico", "plain.ico"}));
}

void FolderCliTest::folderOntoItself() {
    QVERIFY(QFile::link(QStringLiteral("plain"), Path("link to plain")));
    for (const char* target : {"plain", "link to plain"}) {
        const Run run = Export({"plain", target});
        QCOMPARE(run.status, 1);
        QCOMPARE(Messages(run.err),
                 "glyphgrab-export: 'plain' and '" + std::string(target) + "' are the same file\n");
    }
    QVERIFY(QFileInfo(Path("plain")).isDir());
}

// A bus that takes the connection and never says a word: GIO would wait on it for ever.
void FolderCliTest::silentSessionBus() {
    const QString socketPath = Path("silent-bus");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(listener >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(socketPath);
    QVERIFY(static_cast<std::size_t>(bytes.size()) < sizeof(address.sun_path));
    std::memcpy(address.sun_path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    QVERIFY(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0);
    QVERIFY(::listen(listener, 16) == 0);

    QCOMPARE(Export({"named docs", "a.ico"}).status, 0);
    QCOMPARE(Export({"pictured", "browsed.ico"}).status, 0);
    QElapsedTimer timer;
    timer.start();
    const Run run = Export({"--into", "silent", "named docs", "pictured", "plain"},
                           {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + Bytes(socketPath)});
    const qint64 took = timer.elapsed();
    ::close(listener);
    QCOMPARE(run.status, 0);
    // Generous: a wait on the bus would never end.
    QVERIFY2(took < 5 * desktop_test::QuickMs, qPrintable(QString::number(took)));
    // The metadata passed over, the .directory files still read.
    QCOMPARE(Slurp(Bytes(Path("silent/named docs.ico"))), Slurp(Bytes(Path("a.ico"))));
    QCOMPARE(Slurp(Bytes(Path("silent/pictured.ico"))), Slurp(Bytes(Path("browsed.ico"))));
    qInfo("three folders with a silent bus: %lld ms", took);
}

QTEST_GUILESS_MAIN(FolderCliTest)
#include "FolderCliTest.moc"
