// SPDX-License-Identifier: MIT
// Browse against the installed MIME database and icon theme, with files that can hang a careless
// reader.
#include "acquire/Browse.h"
#include "desktop/qt/QtFileIconSource.h"
#include "testing/DesktopTestSupport.h"
#include "testing/FakeHost.h"
#include "testing/Fakes.h"
#include "testing/TestDecoder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace desktop;
using raster::ArgbImage;
using testing_support::FakeHost;
using testing_support::ScriptedDialog;

namespace {

using desktop_test::Bytes;
using desktop_test::QuickMs;
using desktop_test::ThemeIcon;

// The preview must show the icon over KeyColor: exact where the icon is transparent or opaque,
// within rounding where it blends. Returns the first pixel that is off, or an empty string.
QString CompositedOverKey(const FakeHost& host, const QImage& icon) {
    // Checks the preview's top-left 32 by 32 pixels against the icon at the same coordinates and
    // stops at the first channel that differs.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const QRgb p = icon.pixel(x, y);
            const int a = qAlpha(p);
            const raster::COLORREF got = host.Pixel(x, y);
            const int channels[3][2] = {{qRed(p), raster::GetRValue(got)},
                                        {qGreen(p), raster::GetGValue(got)},
                                        {qBlue(p), raster::GetBValue(got)}};
            for (const auto& c : channels) {
                // Alpha blend of the icon channel over a background channel of 197: a channel of
                // 255 at alpha 128 gives (255*128 + 197*127) / 255 = 226.1.
                const double want = (c[0] * a + 197 * (255 - a)) / 255.0;
                // Fully transparent or fully opaque pixels must match exactly; blended ones may be
                // off by one for rounding.
                if (std::abs(want - c[1]) > (a == 0 || a == 255 ? 0.0 : 1.0))
                    return QStringLiteral("pixel %1,%2: %3").arg(x).arg(y).arg(got, 6, 16, QLatin1Char('0'));
            }
        }
    return {};
}

} // namespace

// Runs Browse end to end through the Qt icon source and a scripted dialog, with a fake host that
// records status texts and preview pixels.
class BrowseDesktopTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void timings(); // first, so its first lookup is the process's first
    void hazards_data();
    void hazards();
    void secondIconReplacesFirst();
    void folderShowsFolderIcon();

private:
    // Queues path as the dialog's only answer and clears the log, so log[1] is this run's outcome
    // text.
    void Browse(const QString& path);

    QTemporaryDir dir_;
    FakeHost host_;
    ScriptedDialog backend_;
    CommonDialog cd1_{backend_};
    QtFileIconSource source_{glyphgrab::test::TestDecoder()};
    Shell shell_{source_};
};

void BrowseDesktopTest::Browse(const QString& path) {
    backend_.answers = {Bytes(path)};
    host_.log.clear();
    acquire::Browse(host_, cd1_, shell_);
}

// Builds the awkward files once for all slots: a folder, a fifo and a link to it, a dangling link,
// a sparse file, a name with spaces, a newline and non-ASCII letters, and a file no one may read.
void BrowseDesktopTest::initTestCase() {
    QVERIFY(dir_.isValid());
    const QString d = dir_.path();
    QVERIFY(QDir(d).mkdir(QStringLiteral("folder")));
    // Opening a fifo for reading blocks until a writer appears, so any step that opens this file
    // would stall the run.
    QVERIFY(::mkfifo(QFile::encodeName(d + QStringLiteral("/fifo")).constData(), 0600) == 0);
    QVERIFY(QFile::link(d + QStringLiteral("/fifo"), d + QStringLiteral("/link to fifo")));
    QVERIFY(QFile::link(d + QStringLiteral("/nowhere"), d + QStringLiteral("/broken")));
    QFile sparse(d + QStringLiteral("/sparse.iso"));
    QVERIFY(sparse.open(QIODevice::WriteOnly));
    // Extends the file to 10 * 1024^3 = 10737418240 bytes without writing any data.
    QVERIFY(sparse.resize(qint64(10) * 1024 * 1024 * 1024));
    sparse.close();
    QFile text(d + QStringLiteral("/notes with spaces,\nа newline и ünïcödé.txt"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("plain words\n");
    text.close();
    QFile unreadable(d + QStringLiteral("/unreadable.txt"));
    QVERIFY(unreadable.open(QIODevice::WriteOnly));
    unreadable.write("secret");
    unreadable.close();
    // An empty permission set removes even the owner's read access.
    QVERIFY(unreadable.setPermissions(QFile::Permissions()));
}

void BrowseDesktopTest::timings() {
    QElapsedTimer timer;
    timer.start();
    Browse(dir_.path() + QStringLiteral("/folder"));
    // Nanoseconds to microseconds for the single first run.
    const qint64 firstUs = timer.nsecsElapsed() / 1000;
    QCOMPARE(host_.log.at(1), std::string("Status: Icon Extracted!"));

    const QString other = dir_.path() + QStringLiteral("/folder2");
    QVERIFY(QDir().mkdir(other));
    timer.restart();
    for (int i = 0; i < 100; ++i)
        Browse(other);
    // Total over the 100 runs in microseconds, divided down to one run; both timings are only
    // printed, never asserted.
    const qint64 laterUs = timer.nsecsElapsed() / 1000 / 100;
    QCOMPARE(host_.log.at(1), std::string("Status: Icon Extracted!"));
    qInfo("Browse from chosen path to drawn preview: first %lld us, later %lld us each", firstUs, laterUs);
}

// Each row names a path and whether an icon is expected; only the path that never exists should
// give No Icon Found, while the unreadable and special files still get one.
void BrowseDesktopTest::hazards_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("icon"); // else "No Icon Found"
    const QString d = dir_.path() + QLatin1Char('/');
    QTest::newRow("fifo") << d + "fifo" << true;
    QTest::newRow("link to fifo") << d + "link to fifo" << true;
    QTest::newRow("broken link") << d + "broken" << true;
    QTest::newRow("/dev/null") << "/dev/null" << true;
    QTest::newRow("10 GB sparse") << d + "sparse.iso" << true;
    QTest::newRow("odd name") << d + "notes with spaces,\nа newline и ünïcödé.txt" << true;
    QTest::newRow("unreadable") << d + "unreadable.txt" << true;
    QTest::newRow("removed after the dialog") << d + "never there" << false;
    // Added only where /proc/kmsg exists, so the table stays valid on systems without it.
    if (QFile::exists(QStringLiteral("/proc/kmsg")))
        QTest::newRow("/proc/kmsg") << "/proc/kmsg" << true;
}

void BrowseDesktopTest::hazards() {
    QFETCH(QString, path);
    QFETCH(bool, icon);
    QElapsedTimer timer;
    timer.start();
    Browse(path);
    // QuickMs bounds each run, so a read that blocks or crawls through a large file fails the row.
    QVERIFY(timer.elapsed() < QuickMs);
    // Five entries: the browsing text, the outcome, SloP, Repaint and the pointer reset.
    QCOMPARE(host_.log.size(), std::size_t(5));
    QCOMPARE(host_.log[1], std::string(icon ? "Status: Icon Extracted!" : "Status: No Icon Found"));
    // AllKeyColor means nothing was drawn; it must be false when an icon is expected and true
    // otherwise.
    QCOMPARE(!host_.AllKeyColor(), icon);
}

void BrowseDesktopTest::secondIconReplacesFirst() {
    // The folder icon goes first so that any of it left under the text icon's transparent pixels
    // would show in the check.
    Browse(dir_.path() + QStringLiteral("/folder"));
    Browse(dir_.path() + QStringLiteral("/notes with spaces,\nа newline и ünïcödé.txt"));
    const QImage text = ThemeIcon(QStringLiteral("mimetypes/text-x-generic.png"));
    QVERIFY(!text.isNull());
    QVERIFY(qAlpha(text.pixel(0, 0)) == 0); // the check needs transparent areas
    const QString off = CompositedOverKey(host_, text);
    QVERIFY2(off.isEmpty(), qPrintable(off));
}

void BrowseDesktopTest::folderShowsFolderIcon() {
    Browse(dir_.path() + QStringLiteral("/folder"));
    const QImage folder = ThemeIcon(QStringLiteral("places/folder.png"));
    QVERIFY(!folder.isNull());
    const QString off = CompositedOverKey(host_, folder);
    QVERIFY2(off.isEmpty(), qPrintable(off));
}

QTEST_MAIN(BrowseDesktopTest)
#include "BrowseDesktopTest.moc"
