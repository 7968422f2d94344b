// SPDX-License-Identifier: MIT
// Folders' icons through the real lookup, in a home of its own: the XDG user directories it names,
// .directory files, and GNOME's metadata where a session bus and its metadata service can be run.
#include "desktop/Shell.h"
#include "desktop/qt/QtFileIconSource.h"
#include "testing/DesktopTestSupport.h"
#include "testing/TestDecoder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <sys/stat.h>

#include <memory>

using desktop::QtFileIconSource;
using desktop_test::Bytes;
using desktop_test::QuickMs;
using desktop_test::SameImage;
using desktop_test::ThemeIcon;

namespace {

// Adwaita's icon of the folder type, the picture of its folder icon.
const QString FolderType = QStringLiteral("inode-directory");

// HOME as main set it before the application started, that is, the temporary home every fixture
// lives in.
QString Home() {
    return qEnvironmentVariable("HOME");
}

// True only when the file opens for writing and every byte is written in the one call; a short
// write counts as failure.
bool Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Two halves of two colours, so a picture shown whole and upright tells itself apart.
QImage Picture(QRgb left, QRgb right) {
    // For example, Picture(red, green) makes columns 0–15 red and columns 16–31 green, so a
    // mirrored, rotated or cropped copy compares unequal.
    QImage image(32, 32, QImage::Format_ARGB32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            image.setPixel(x, y, x < 16 ? left : right);
    return image;
}

// What Browse keeps for the folder in the large-icon list.
const raster::ArgbImage* Shown(desktop::Shell& shell, const QString& path) {
    // With SHGFI_SYSICONINDEX the shell puts the file's index in the system image list into
    // info.iIcon, and Image looks that index up in the large list. Null when the shell call fails.
    desktop::SHFILEINFOA info;
    if (!shell.SHGetFileInfoA(Bytes(path), 0, &info, sizeof(info), desktop::SHGFI_SYSICONINDEX))
        return nullptr;
    return shell.LargeIcons().Image(info.iIcon);
}

} // namespace

class FolderIconsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void specialFolders_data();
    void specialFolders();
    void directoryFiles_data();
    void directoryFiles();
    void customIconKeyedByFolderAndName();
    void metadataCustomIcons(); // last: it starts a session bus for the rest of the process

private:
    // folders_ is home/work, which user-dirs.dirs does not name; red_ and blue_ are two
    // distinguishable pictures kept there for .directory files to name.
    QString folders_; // outside the special folders
    QString red_, blue_;
};

void FolderIconsTest::initTestCase() {
    const QString home = Home();
    folders_ = home + QStringLiteral("/work");
    // user-dirs.dirs in main names "Papers" and "Down loads" as documents and downloads; "Desktop"
    // and "Documents" are left to the defaults.
    for (const char* name : {"Papers", "Down loads", "Desktop", "Documents", "work", "work/fifo-place"})
        QVERIFY(QDir(home).mkpath(QString::fromUtf8(name)));
    // A symbolic link to Papers, so specialFolders can check that the link is resolved before the
    // special-folder match.
    QVERIFY(QFile::link(home + QStringLiteral("/Papers"), home + QStringLiteral("/link to papers")));
    red_ = folders_ + QStringLiteral("/red.png");
    blue_ = folders_ + QStringLiteral("/blue.png");
    QVERIFY(Picture(0xFFFF0000, 0xFF00FF00).save(red_, "PNG"));
    QVERIFY(Picture(0xFF0000FF, 0xFFFFFF00).save(blue_, "PNG"));
    // A FIFO for .directory files to name as an icon; opening it for reading would block.
    QVERIFY(::mkfifo(QFile::encodeName(folders_ + QStringLiteral("/fifo")).constData(), 0600) == 0);
}

void FolderIconsTest::specialFolders_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("icon");
    const QString h = Home();
    // main also sets XDG_MUSIC_DIR to $HOME/, yet home is expected as user-home, with or without a
    // trailing slash.
    QTest::newRow("home") << h << "user-home";
    QTest::newRow("home, trailing slash") << h + "/"
                                          << "user-home";
    QTest::newRow("documents, as user-dirs.dirs names them") << h + "/Papers"
                                                             << "folder-documents";
    QTest::newRow("a link to them") << h + "/link to papers"
                                    << "folder-documents";
    QTest::newRow("downloads, a name with a space") << h + "/Down loads/"
                                                    << "folder-download";
    QTest::newRow("desktop, GLib's default where unnamed") << h + "/Desktop"
                                                           << "user-desktop";
    // Documents is a plain folder here, because only the name user-dirs.dirs gives makes a folder
    // special.
    QTest::newRow("Documents, not the documents folder here") << h + "/Documents" << FolderType;
    QTest::newRow("any other folder") << folders_ << FolderType;
}

void FolderIconsTest::specialFolders() {
    QFETCH(QString, path);
    QFETCH(QString, icon);
    // A fresh source for each row, so nothing cached from another row decides this one.
    QtFileIconSource source{glyphgrab::test::TestDecoder()};
    const desktop::IconOr<desktop::FileType> type = source.TypeOf(Bytes(path));
    QVERIFY(type.ok());
    QCOMPARE(QString::fromStdString(type->typeName), QStringLiteral("inode/directory"));
    QCOMPARE(QString::fromStdString(type->iconName), icon);
    // A special folder's icon comes from its type, with no own icon.
    QVERIFY(!type->own);
    desktop::Shell shell(source);
    const raster::ArgbImage* shown = Shown(shell, path);
    QVERIFY(shown != nullptr);
    // The folder type's icon is named inode-directory, but its Adwaita picture is
    // places/folder.png. Special folders' icon names are also their file names.
    const QString picture = icon == FolderType ? QStringLiteral("folder") : icon;
    QVERIFY(SameImage(*shown, ThemeIcon(QStringLiteral("places/") + picture + QStringLiteral(".png"))));
}

void FolderIconsTest::directoryFiles_data() {
    QTest::addColumn<QByteArray>("directory"); // the .directory file's content
    QTest::addColumn<QString>("named");        // what the folder names, empty for nothing
    QTest::addColumn<QString>("shown");        // Adwaita's icon, or a picture's path
    const QByteArray red = QFile::encodeName(red_);
    // longName is 256 bytes. left(255) is accepted and reported as the name; the full 256 bytes
    // are refused and no name is reported.
    const QByteArray longName(256, 'a');
    QTest::newRow("theme name") << QByteArray("[Desktop Entry]\nIcon=folder-music\n") << "folder-music"
                                << "places/folder-music.png";
    QTest::newRow("absolute picture") << "[Desktop Entry]\nIcon=" + red + "\n" << red_ << red_;
    QTest::newRow("picture in the folder itself")
        << QByteArray("[Desktop Entry]\nIcon=./cover.png\n") << "FOLDER/cover.png" << red_;
    // folder-videos is expected, so the Icon[de] line before it is not what gets reported.
    QTest::newRow("the locale's first")
        << QByteArray("[Desktop Entry]\nIcon[de]=x\nIcon=folder-videos\n") << "folder-videos"
        << "places/folder-videos.png";
    QTest::newRow("another group") << QByteArray("[Other]\nIcon=folder-music\n") << QString()
                                   << "places/folder.png";
    QTest::newRow("not a key file") << QByteArray("\x89PNG\r\n\x1a\n\0\0") << QString()
                                    << "places/folder.png";
    // Named, and the theme asked, yet it has no such icon: the folder's own.
    QTest::newRow("255-byte name") << "[Desktop Entry]\nIcon=" + longName.left(255) + "\n"
                                   << QString(longName.left(255)) << "places/folder.png";
    QTest::newRow("256-byte name") << "[Desktop Entry]\nIcon=" + longName + "\n"
                                   << QString() << "places/folder.png";
    // "/" plus 4095 bytes is a 4096-byte path, which is refused with no name reported.
    QTest::newRow("4096-byte path") << "[Desktop Entry]\nIcon=/" + QByteArray(4095, 'p') + "\n"
                                    << QString() << "places/folder.png";
    const QByteArray fifo = QFile::encodeName(folders_ + QStringLiteral("/fifo"));
    // The FIFO's path is reported as the named icon but shown as the plain folder icon, so no
    // picture is read from it.
    QTest::newRow("a FIFO named") << "[Desktop Entry]\nIcon=" + fifo + "\n"
                                  << QString::fromUtf8(fifo) << "places/folder.png";
}

void FolderIconsTest::directoryFiles() {
    QFETCH(QByteArray, directory);
    QFETCH(QString, named);
    QFETCH(QString, shown);
    // Each row gets its own folder, named by its data tag, so rows never share a .directory or
    // cover.png.
    const QString folder = folders_ + QLatin1Char('/') + QString::fromLatin1(QTest::currentDataTag());
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(Write(folder + QStringLiteral("/.directory"), directory));
    QVERIFY(QFile::copy(red_, folder + QStringLiteral("/cover.png")));
    named.replace(QStringLiteral("FOLDER"), folder);

    QtFileIconSource source{glyphgrab::test::TestDecoder()};
    QElapsedTimer timer;
    timer.start();
    const desktop::IconOr<desktop::FileType> type = source.TypeOf(Bytes(folder));
    QVERIFY(type.ok());
    // A custom icon never changes iconName, which stays the folder type; the custom choice travels
    // only in own->folderIcon.
    QCOMPARE(QString::fromStdString(type->iconName), FolderType);
    QCOMPARE(type->own && type->own->folderIcon ? QString::fromStdString(*type->own->folderIcon) : QString(),
             named);
    desktop::Shell shell(source);
    const raster::ArgbImage* image = Shown(shell, folder);
    // The timer covers both typing and showing, so a FIFO or an oversized name may stall neither.
    QVERIFY(timer.elapsed() < QuickMs);
    QVERIFY(image != nullptr);
    // An expected value starting with '/' is a picture file read directly; any other value is a
    // path inside the Adwaita theme.
    const QImage expected = shown.startsWith(QLatin1Char('/'))
                                ? QImage(shown).convertToFormat(QImage::Format_ARGB32)
                                : ThemeIcon(shown);
    QVERIFY(SameImage(*image, expected));
}

void FolderIconsTest::customIconKeyedByFolderAndName() {
    const QString folder = folders_ + QStringLiteral("/changing");
    const QString plain = folders_ + QStringLiteral("/plain");
    QVERIFY(QDir().mkpath(folder) && QDir().mkpath(plain));
    const QString entry = folder + QStringLiteral("/.directory");
    QVERIFY(Write(entry, "[Desktop Entry]\nIcon=" + QFile::encodeName(red_) + "\n"));
    struct stat before {};
    // The folder's own timestamps before the rewrite, compared with those taken after it.
    QVERIFY(::stat(QFile::encodeName(folder).constData(), &before) == 0);

    QtFileIconSource source{glyphgrab::test::TestDecoder()};
    desktop::Shell shell(source);
    const raster::ArgbImage* first = Shown(shell, folder);
    QVERIFY(first != nullptr);
    QVERIFY(SameImage(*first, QImage(red_).convertToFormat(QImage::Format_ARGB32)));
    // A folder's custom icon never takes the folder type's place.
    const raster::ArgbImage* other = Shown(shell, plain);
    QVERIFY(other != nullptr);
    QVERIFY(SameImage(*other, ThemeIcon(QStringLiteral("places/folder.png"))));
    // Showing folders_ must reuse the type-icon entry that plain already added, so the list's
    // count does not grow.
    const int count = shell.LargeIcons().Count();
    QVERIFY(Shown(shell, folders_) != nullptr);
    QCOMPARE(shell.LargeIcons().Count(), count); // every plain folder the one type icon

    // Rewritten in place, the folder itself unchanged: the new icon all the same.
    QVERIFY(Write(entry, "[Desktop Entry]\nIcon=" + QFile::encodeName(blue_) + "\n"));
    struct stat after {};
    QVERIFY(::stat(QFile::encodeName(folder).constData(), &after) == 0);
    QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    const raster::ArgbImage* second = Shown(shell, folder);
    QVERIFY(second != nullptr);
    QVERIFY(SameImage(*second, QImage(blue_).convertToFormat(QImage::Format_ARGB32)));

    // .directory as a FIFO or a device: not opened, the folder's icon at once.
    for (const char* hostile : {"fifo", "device"}) {
        const QString at = folders_ + QLatin1Char('/') + QLatin1String(hostile);
        QVERIFY(QDir().mkpath(at + QStringLiteral(".d")));
        const QString file = at + QStringLiteral(".d/.directory");
        // The FIFO would block any open for reading; the "device" case is a link to /dev/zero,
        // whose reads never end.
        if (QByteArray(hostile) == "fifo")
            QVERIFY(::mkfifo(QFile::encodeName(file).constData(), 0600) == 0);
        else
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), file));
        QElapsedTimer timer;
        timer.start();
        const desktop::IconOr<desktop::FileType> type = source.TypeOf(Bytes(at + QStringLiteral(".d")));
        QVERIFY(timer.elapsed() < QuickMs);
        QVERIFY(type.ok());
        // No own icon and the type's icon name, so the hostile file yields only the plain folder
        // type.
        QVERIFY(!type->own);
        QCOMPARE(QString::fromStdString(type->iconName), FolderType);
    }
}

void FolderIconsTest::metadataCustomIcons() {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    // The test is skipped, not failed, where the session tools, GVfs's metadata daemon or GIO's
    // client module are missing.
    if (daemon.isEmpty() || gio.isEmpty() || !QFile::exists(QStringLiteral("/usr/libexec/gvfsd-metadata")))
        QSKIP("needs dbus-daemon, gio (libglib2.0-bin) and /usr/libexec/gvfsd-metadata (gvfs-daemons)");
    if (!QFile::exists(QStringLiteral("/usr/lib/x86_64-linux-gnu/gio/modules/libgvfsdbus.so")) &&
        !QFile::exists(QStringLiteral("/usr/lib/gio/modules/libgvfsdbus.so")))
        QSKIP("needs GIO's client of the metadata service (gvfs)");

    // A session bus of the test's own, so nothing is written to a real desktop's metadata.
    QProcess bus;
    // --print-address=1 writes the new bus's address to stdout, read as its first line; up to 10
    // seconds are allowed for it to appear.
    bus.start(daemon,
              {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    QVERIFY(bus.waitForStarted());
    QVERIFY(bus.waitForReadyRead(10000));
    const QByteArray address = bus.readLine().trimmed();
    QVERIFY(!address.isEmpty());
    // Set before any source exists, so GIO in this process talks only to this private bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    // Stops the bus on every exit from this function, including a failed check below.
    auto stopBus = qScopeGuard([&bus] {
        bus.terminate();
        bus.waitForFinished(5000);
    });

    struct Case {
        const char* folder;
        QStringList attributes; // key, value, ...
        QByteArray directory;
        QString named;
    };
    const QString blueUri = QUrl::fromLocalFile(blue_).toString();
    // named is what own->folderIcon must report for each case. A local picture outranks a name,
    // and a remote picture falls back to the name. Metadata outranks .directory, while a
    // 256-character name in metadata is refused and .directory's name is used.
    const QList<Case> cases{
        {"meta name", {"metadata::custom-icon-name", "folder-music"}, {}, "folder-music"},
        {"meta picture", {"metadata::custom-icon", blueUri}, {}, blue_},
        {"meta picture before name",
         {"metadata::custom-icon", blueUri, "metadata::custom-icon-name", "folder-music"},
         {},
         blue_},
        {"meta remote picture: the name",
         {"metadata::custom-icon", "https://example.org/x.png", "metadata::custom-icon-name",
          "folder-videos"},
         {},
         "folder-videos"},
        {"meta before .directory",
         {"metadata::custom-icon-name", "folder-music"},
         "[Desktop Entry]\nIcon=folder-videos\n",
         "folder-music"},
        {"meta overlong name: .directory",
         {"metadata::custom-icon-name", QString(256, QLatin1Char('m'))},
         "[Desktop Entry]\nIcon=folder-videos\n",
         "folder-videos"},
    };
    for (const Case& c : cases) {
        const QString folder = folders_ + QLatin1Char('/') + QLatin1String(c.folder);
        QVERIFY(QDir().mkpath(folder));
        if (!c.directory.isEmpty())
            QVERIFY(Write(folder + QStringLiteral("/.directory"), c.directory));
        // Attributes come in key/value pairs, each set by its own gio set call, in the listed
        // order.
        for (qsizetype i = 0; i < c.attributes.size(); i += 2) {
            const int status =
                QProcess::execute(gio, {QStringLiteral("set"), folder, c.attributes[i], c.attributes[i + 1]});
            QVERIFY2(status == 0, c.folder);
        }
    }

    QtFileIconSource source{glyphgrab::test::TestDecoder()};
    // The first query loads GIO's modules and reaches the bus; one that takes longer than the lookup
    // waits is answered on a later lookup.
    const QString first = folders_ + QLatin1Char('/') + QLatin1String(cases.front().folder);
    QElapsedTimer timer;
    timer.start();
    // Polls every 50 ms, for up to 20 seconds, until the first folder reports its own icon. This
    // waits out GIO's module loading and bus connection before the lookups below are checked.
    while (!source.TypeOf(Bytes(first))->own && timer.elapsed() < 20000)
        QThread::msleep(50);
    for (const Case& c : cases) {
        const QString folder = folders_ + QLatin1Char('/') + QLatin1String(c.folder);
        const desktop::IconOr<desktop::FileType> type = source.TypeOf(Bytes(folder));
        QVERIFY(type.ok());
        QVERIFY2(type->own && type->own->folderIcon, c.folder);
        QCOMPARE(QString::fromStdString(*type->own->folderIcon), c.named);
    }
    desktop::Shell shell(source);
    // The metadata picture, given as a file URI, is shown as that file's own picture.
    const raster::ArgbImage* shown = Shown(shell, folders_ + QStringLiteral("/meta picture"));
    QVERIFY(shown != nullptr);
    QVERIFY(SameImage(*shown, QImage(blue_).convertToFormat(QImage::Format_ARGB32)));
    // Warm, a folder with metadata costs little more than one without.
    timer.restart();
    // Twenty warm lookups, averaged into microseconds per lookup for the log; their time is not
    // asserted.
    for (int i = 0; i < 20; ++i)
        QVERIFY(source.TypeOf(Bytes(first))->own);
    qInfo("a folder's metadata looked up in %lld us", timer.nsecsElapsed() / 1000 / 20);
}

int main(int argc, char** argv) {
    // A home of the test's own, read by GLib once, before anything asks for it.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    const QByteArray h = QFile::encodeName(home.path());
    qputenv("HOME", h);
    qputenv("XDG_CONFIG_HOME", h + "/.config");
    qputenv("XDG_DATA_HOME", h + "/.local/share");
    // Unset so no real session bus is reached; only metadataCustomIcons starts one, for itself.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Documents and downloads are renamed, music is set to home itself, and desktop is left
    // unnamed so its default applies.
    if (!QDir().mkpath(home.path() + QStringLiteral("/.config")) ||
        !Write(home.path() + QStringLiteral("/.config/user-dirs.dirs"),
               "# written by xdg-user-dirs-update\n"
               "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n"
               "XDG_DOWNLOAD_DIR=\"$HOME/Down loads\"\n"
               "XDG_MUSIC_DIR=\"$HOME/\"\n"))
        return 1;
    QGuiApplication app(argc, argv);
    FolderIconsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "FolderIconsTest.moc"
