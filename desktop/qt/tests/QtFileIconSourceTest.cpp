// SPDX-License-Identifier: MIT
// The desktop's file types and icons, against the installed MIME database and icon theme.
#include "desktop/qt/QtFileIconSource.h"
#include "testing/DesktopTestSupport.h"
#include "testing/TestDecoder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using desktop::QtFileIconSource;

namespace {

using desktop_test::Bytes;
using desktop_test::QuickMs;
using desktop_test::SameImage;
using desktop_test::ThemeIcon;

} // namespace

// Slots run in declaration order, which makes lookupTimes the first to look anything up.
class QtFileIconSourceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void lookupTimes(); // first, so its first lookup is the process's first
    void typeOfHazards_data();
    void typeOfHazards();
    void goneFileHasNoType();
    void kernelLogIsNeverRead();
    void folderGetsFolderIcon();
    void transparentCornersStayTransparent();
    void renderedAtEverySize_data();
    void renderedAtEverySize();

private:
    QTemporaryDir dir_;
    // A bound Unix socket, kept open until cleanupTestCase closes it.
    int socket_ = -1;
};

void QtFileIconSourceTest::initTestCase() {
    QVERIFY(dir_.isValid());
    const QString d = dir_.path();
    QVERIFY(QDir(d).mkdir(QStringLiteral("folder")));
    QVERIFY(::mkfifo(QFile::encodeName(d + QStringLiteral("/fifo")).constData(), 0600) == 0);
    QVERIFY(QFile::link(d + QStringLiteral("/fifo"), d + QStringLiteral("/link to fifo")));
    // A link to a name that is never created.
    QVERIFY(QFile::link(d + QStringLiteral("/nowhere"), d + QStringLiteral("/broken")));

    // Two empty files, one named .txt and one with no extension. An empty file is typed by its
    // name when the name says something, and as zero-size otherwise.
    QFile empty(d + QStringLiteral("/empty.txt"));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    QFile nameless(d + QStringLiteral("/nameless"));
    QVERIFY(nameless.open(QIODevice::WriteOnly));
    nameless.close();

    // PNG bytes under a name that says nothing: only the data can tell.
    QImage png(4, 4, QImage::Format_ARGB32);
    png.fill(Qt::red);
    QVERIFY(png.save(d + QStringLiteral("/picture.data"), "PNG"));

    QFile sparse(d + QStringLiteral("/sparse.bin"));
    QVERIFY(sparse.open(QIODevice::WriteOnly));
    // Grown to 10 GiB by resizing alone, with nothing written; typing it must not read it through.
    QVERIFY(sparse.resize(qint64(10) * 1024 * 1024 * 1024));
    sparse.close();

    // Spaces, a comma, a newline and non-ASCII letters in one name, which TypeOf must take as raw
    // bytes.
    QFile odd(d + QStringLiteral("/name with spaces,\nnewline and Ωμέγα ж.txt"));
    QVERIFY(odd.open(QIODevice::WriteOnly));
    odd.write("hello\n");
    odd.close();

    socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(socket_ >= 0);
    // Zero-initialised, so sun_path stays NUL-terminated after the copy; the length check below
    // leaves room for that terminator.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(d + QStringLiteral("/socket"));
    QVERIFY(static_cast<std::size_t>(socketPath.size()) < sizeof(address.sun_path));
    std::memcpy(address.sun_path, socketPath.constData(), static_cast<std::size_t>(socketPath.size()));
    QVERIFY(::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0);
}

void QtFileIconSourceTest::cleanupTestCase() {
    if (socket_ >= 0)
        ::close(socket_);
}

void QtFileIconSourceTest::typeOfHazards_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("type");
    const QString d = dir_.path() + QLatin1Char('/');
    QTest::newRow("folder") << d + "folder"
                            << "inode/directory";
    QTest::newRow("fifo") << d + "fifo"
                          << "inode/fifo";
    // A link is followed to what it names, while a link whose target is missing is typed as the
    // link itself.
    QTest::newRow("link to fifo") << d + "link to fifo"
                                  << "inode/fifo";
    QTest::newRow("broken link") << d + "broken"
                                 << "inode/symlink";
    QTest::newRow("socket") << d + "socket"
                            << "inode/socket";
    QTest::newRow("/dev/null") << "/dev/null"
                               << "inode/chardevice";
    QTest::newRow("empty, named") << d + "empty.txt"
                                  << "text/plain";
    QTest::newRow("empty, nameless") << d + "nameless"
                                     << "application/x-zerosize";
    QTest::newRow("data decides") << d + "picture.data"
                                  << "image/png";
    QTest::newRow("10 GB sparse") << d + "sparse.bin"
                                  << "application/octet-stream";
    QTest::newRow("odd name") << d + "name with spaces,\nnewline and Ωμέγα ж.txt"
                              << "text/plain";
}

// Each hazard must be typed within QuickMs, so none may block on a FIFO, socket, device or huge
// file. Each type's icon must also render at exactly 32x32.
void QtFileIconSourceTest::typeOfHazards() {
    QFETCH(QString, path);
    QFETCH(QString, type);
    QtFileIconSource source{glyphgrab::test::TestDecoder()};
    QElapsedTimer timer;
    timer.start();
    const desktop::IconOr<desktop::FileType> got = source.TypeOf(Bytes(path));
    QVERIFY(timer.elapsed() < QuickMs);
    QVERIFY(got.ok());
    QCOMPARE(QString::fromStdString(got->typeName), type);
    QVERIFY(!got->iconName.empty());
    const std::optional<raster::ArgbImage> image = source.Render(got->iconName, 32);
    QVERIFY(image.has_value());
    QCOMPARE(image->width, 32);
    QCOMPARE(image->height, 32);
}

void QtFileIconSourceTest::goneFileHasNoType() {
    QtFileIconSource source{glyphgrab::test::TestDecoder()};
    const QString path = dir_.path() + QStringLiteral("/gone.txt");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("soon gone");
    file.close();
    QVERIFY(QFile::remove(path));
    // Why, as the exporter tells it.
    const desktop::IconOr<desktop::FileType> gone = source.TypeOf(Bytes(path));
    QVERIFY(!gone.ok());
    // The text is the system's wording for ENOENT.
    QCOMPARE(gone.error().Text(), std::string(std::strerror(ENOENT)));
    // An empty path is an error, not a type.
    QVERIFY(!source.TypeOf("").ok());
}

// As root /proc/kmsg is a "regular" file of size 0 whose read blocks and eats kernel messages.
void QtFileIconSourceTest::kernelLogIsNeverRead() {
    if (!QFile::exists(QStringLiteral("/proc/kmsg")))
        QSKIP("no /proc/kmsg");
    // MimeTypeOf is called directly with its own database, so only this typing step is timed.
    QMimeDatabase db;
    QElapsedTimer timer;
    timer.start();
    const QMimeType type = QtFileIconSource::MimeTypeOf(db, "/proc/kmsg");
    QVERIFY(timer.elapsed() < QuickMs);
    // /proc/kmsg has size zero, so it gets the zero-size type while the call must return within
    // QuickMs.
    QCOMPARE(type.name(), QStringLiteral("application/x-zerosize"));
}

void QtFileIconSourceTest::folderGetsFolderIcon() {
    QtFileIconSource source{glyphgrab::test::TestDecoder()};
    const desktop::IconOr<desktop::FileType> type =
        source.TypeOf(Bytes(dir_.path() + QStringLiteral("/folder")));
    QVERIFY(type.ok());
    const std::optional<raster::ArgbImage> image = source.Render(type->iconName, 32);
    QVERIFY(image.has_value());
    // Adwaita's 32-pixel folder picture, which the rendered folder icon must match.
    const QImage folder = ThemeIcon(QStringLiteral("places/folder.png"));
    QVERIFY(!folder.isNull());
    QVERIFY(SameImage(*image, folder));
}

void QtFileIconSourceTest::transparentCornersStayTransparent() {
    QtFileIconSource source{glyphgrab::test::TestDecoder()};
    const std::optional<raster::ArgbImage> image = source.Render("text-x-generic", 32);
    QVERIFY(image.has_value());
    // Alpha is the top byte: 0 at the corner and 255 at the centre, so drawing must not fill
    // transparent pixels with a background.
    QCOMPARE(image->at(0, 0) >> 24, 0u);
    QCOMPARE(image->at(16, 16) >> 24, 255u);
}

void QtFileIconSourceTest::renderedAtEverySize_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("from"); // the theme's file it must come from, scaled smoothly if need be
    for (int size : {16, 24, 32, 48})
        QTest::addRow("own bitmap, %d", size)
            << "text-x-generic" << size << QStringLiteral("%1x%1/mimetypes/text-x-generic.png").arg(size);
    // Qt alone picks the nearer 22 and hands it back unenlarged.
    QTest::newRow("nearest larger, scaled down") << "input-gaming" << 24 << "32x32/devices/input-gaming.png";
    QTest::newRow("nothing larger: the largest, enlarged")
        << "application-certificate" << 256 << "48x48/mimetypes/application-certificate.png";
}

void QtFileIconSourceTest::renderedAtEverySize() {
    QFETCH(QString, name);
    QFETCH(int, size);
    QFETCH(QString, from);
    QImage expected(QStringLiteral("/usr/share/icons/Adwaita/") + from);
    QVERIFY(!expected.isNull());
    // The theme's own bitmap exactly as stored; one of another size scaled as Qt scales pixmaps.
    if (expected.width() != size)
        expected = expected.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                       .scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    expected.convertTo(QImage::Format_ARGB32);

    QtFileIconSource source{glyphgrab::test::TestDecoder()};
    // RenderAsStored must equal the expected image; Render below is checked only for size and for
    // the alpha of each pixel.
    const std::optional<raster::ArgbImage> image = source.RenderAsStored(name.toStdString(), size);
    QVERIFY(image.has_value());
    QCOMPARE(QSize(image->width, image->height), QSize(size, size));
    QVERIFY(SameImage(*image, expected));
    // Browse's rendering: the same picture and size, its faint pixels rounded as it always had them.
    const std::optional<raster::ArgbImage> drawn = source.Render(name.toStdString(), size);
    QVERIFY(drawn.has_value());
    QCOMPARE(QSize(drawn->width, drawn->height), QSize(size, size));
    // Colours may differ between the two renderings, but the top alpha byte of each pixel must
    // agree.
    for (std::size_t i = 0; i < drawn->pixels.size(); ++i)
        QCOMPARE(drawn->pixels[i] >> 24, image->pixels[i] >> 24);
}

void QtFileIconSourceTest::lookupTimes() {
    QtFileIconSource source{glyphgrab::test::TestDecoder()};
    const std::string path = Bytes(dir_.path() + QStringLiteral("/picture.data"));
    QElapsedTimer timer;
    timer.start();
    const desktop::IconOr<desktop::FileType> type = source.TypeOf(path);
    QVERIFY(type.ok());
    QVERIFY(source.Render(type->iconName, 32).has_value());
    // The first TypeOf and one Render, including whatever either loads on first use.
    const qint64 firstUs = timer.nsecsElapsed() / 1000;
    timer.restart();
    // One hundred repeated TypeOf calls on the same file, averaged per call and logged; their time
    // is not asserted.
    for (int i = 0; i < 100; ++i)
        QVERIFY(source.TypeOf(path).ok());
    const qint64 laterUs = timer.nsecsElapsed() / 1000 / 100;
    qInfo("first lookup %lld us, later lookups %lld us each (type only; images are cached by the shell)",
          firstUs, laterUs);
}

QTEST_MAIN(QtFileIconSourceTest)
#include "QtFileIconSourceTest.moc"
