// SPDX-License-Identifier: MIT
// Files dropped on the main window, through Qt's own drag-and-drop events: a local file is browsed
// as the dialog's choice would be, the first of several, and anything else is refused at the cursor.
#include "app/Form1.h"
#include "app/GlyphgrabApp.h"
#include "desktop/qt/QtFileIconSource.h"
#include "testing/Fakes.h"
#include "testing/TestDecoder.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

namespace {} // namespace

// Every test gets a fresh app from init, drawing its icons from a table of solid colours keyed by
// path. Drags are simulated by sending Qt's drag events straight to a widget rather than through a
// real drag.
class DropTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    // The app is destroyed before the shell because it was built with a reference to *shell_; the
    // reverse order would leave it holding a dangling reference while it is torn down.
    void cleanup();
    void refusedAtTheCursor_data();
    void refusedAtTheCursor();
    void dropBrowsesTheFirstFile();
    void dropOnAChildControl();
    void dropOfAFileWithNoIcon();
    void dropOfAFolder();
    void dropOfANameThatIsNotUtf8();

private:
    Form1* Window() const { return app_->MainWindow(); }
    // Reads the preview surface at (10, 10), inside the square. Because every table icon is one
    // solid colour, this single pixel tells which file was browsed; with nothing drawn it is
    // Form1::KeyColor.
    raster::COLORREF PreviewPixel() const { return raster::GetPixel(Window()->Preview().hDC(), 10, 10); }
    // True when the window takes the drag at the cursor.
    bool Enter(QWidget* target, const QMimeData& data);
    // Sends only the drop, with no enter before it, so the refusal tests can show that a drop
    // arriving anyway changes nothing.
    void Drop(QWidget* target, const QMimeData& data);

    testing_support::RecordingLinks links_;
    testing_support::ScriptedMessageBox messages_;
    testing_support::ScriptedDialog dialogs_;
    testing_support::TableSource icons_;
    // Held by pointer so dropOfAFolder can swap in a different icon source by rebuilding the shell
    // and the app.
    std::unique_ptr<desktop::Shell> shell_;
    std::unique_ptr<GlyphgrabApp> app_;
};

void DropTest::init() {
    // Each path its own solid colour, so the preview tells which file was browsed.
    icons_.Add("/tmp/red file.txt", testing_support::SolidImage(0xFFFF0000));
    icons_.Add("/tmp/blue", testing_support::SolidImage(0xFF0000FF));
    icons_.Add("/tmp/green", testing_support::SolidImage(0xFF00FF00));
    // The byte is stored raw, so it matches only if the percent-decoded name in
    // dropOfANameThatIsNotUtf8 reaches the table byte for byte.
    icons_.Add("/tmp/caf\xe9.txt", testing_support::SolidImage(0xFFFFFF00)); // Latin-1, not UTF-8
    shell_ = std::make_unique<desktop::Shell>(icons_);
    app_ = std::make_unique<GlyphgrabApp>(dialogs_, messages_, links_, *shell_);
    app_->Start();
    // One timer step takes start-up far enough for the main window to be shown and taking drops,
    // as the two checks below require.
    app_->TimerStep();
    QVERIFY(Window() && Window()->isVisible());
    QVERIFY(Window()->acceptDrops());
}

void DropTest::cleanup() {
    app_.reset();
    shell_.reset();
}

// Both the enter and the following move go to the target's centre. The window may accept the enter
// but refuse the move, and either refusal counts as a refusal.
bool DropTest::Enter(QWidget* target, const QMimeData& data) {
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Acceptance is cleared first so that a handler that ignores the event reads as a refusal and
    // not as a default acceptance.
    enter.setAccepted(false);
    QCoreApplication::sendEvent(target, &enter);
    // A real drag sends no move after a refused enter, so none is sent here.
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    move.setAccepted(false);
    QCoreApplication::sendEvent(target, &move);
    return move.isAccepted();
}

void DropTest::Drop(QWidget* target, const QMimeData& data) {
    QDropEvent drop(QPointF(target->rect().center()), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton,
                    Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
}

// These rows cover text holding a path but no URLs, a web URL, a web URL listed before a local
// file, and empty data.
void DropTest::refusedAtTheCursor_data() {
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain text") << QList<QUrl>{} << QStringLiteral("/tmp/red file.txt");
    QTest::newRow("web address") << QList<QUrl>{QUrl(QStringLiteral("https://example.org/a.exe"))}
                                 << QString();
    // This is refused even though the second URL is a local file: only the first URL decides.
    QTest::newRow("web address first") << QList<QUrl>{QUrl(QStringLiteral("https://example.org/a.exe")),
                                                      QUrl::fromLocalFile(QStringLiteral("/tmp/blue"))}
                                       << QString();
    QTest::newRow("nothing") << QList<QUrl>{} << QString();
}

void DropTest::refusedAtTheCursor() {
    QFETCH(QList<QUrl>, urls);
    QFETCH(QString, text);
    QMimeData data;
    if (!urls.isEmpty())
        data.setUrls(urls);
    if (!text.isEmpty())
        data.setText(text);
    QVERIFY(!Enter(Window(), data));
    Drop(Window(), data);
    // Flushes any queued work, so a drop that had been wrongly handled would already show in the
    // checks below.
    QCoreApplication::processEvents();
    QCOMPARE(Window()->StatusText(), QStringLiteral("Status: Idle"));
    QCOMPARE(PreviewPixel(), Form1::KeyColor);
}

void DropTest::dropBrowsesTheFirstFile() {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/red file.txt")),
                  QUrl::fromLocalFile(QStringLiteral("/tmp/blue"))});
    QVERIFY(Enter(Window(), data));
    Drop(Window(), data);
    // QTRY polls the event loop until the status matches or the wait times out, because the browse
    // may finish after the drop event returns.
    QTRY_COMPARE(Window()->StatusText(), QStringLiteral("Status: Icon Extracted!"));
    QCOMPARE(PreviewPixel(), raster::RGB(255, 0, 0));

    // The very drawing the Browse button makes for that file.
    dialogs_.answers = {"/tmp/blue"};
    emit Window()->browseRequested();
    QCOMPARE(PreviewPixel(), raster::RGB(0, 0, 255));
    QMimeData again;
    again.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/red file.txt"))});
    QVERIFY(Enter(Window(), again));
    Drop(Window(), again);
    QTRY_COMPARE(PreviewPixel(), raster::RGB(255, 0, 0));
}

// File managers send such a name percent-encoded byte for byte; it is browsed as those bytes, as
// the exporter takes it, not as text with the byte replaced.
void DropTest::dropOfANameThatIsNotUtf8() {
    QMimeData data;
    // The URI list is set as raw bytes so the %E9 escape reaches the window untouched; the CRLF
    // ends the entry as the text/uri-list format requires.
    data.setData(QStringLiteral("text/uri-list"), QByteArrayLiteral("file:///tmp/caf%E9.txt\r\n"));
    QVERIFY(Enter(Window(), data));
    Drop(Window(), data);
    QTRY_COMPARE(Window()->StatusText(), QStringLiteral("Status: Icon Extracted!"));
    QCOMPARE(PreviewPixel(), raster::RGB(255, 255, 0));
}

void DropTest::dropOnAChildControl() {
    // The drag is aimed at the preview child instead of the window itself, and it must still be
    // taken.
    QWidget* preview = Window()->findChild<QWidget*>(QStringLiteral("picReal"));
    QVERIFY(preview);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/green"))});
    QVERIFY(Enter(preview, data));
    Drop(preview, data);
    QTRY_COMPARE(PreviewPixel(), raster::RGB(0, 255, 0));
}

void DropTest::dropOfAFileWithNoIcon() {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/not in the table"))});
    QVERIFY(Enter(Window(), data)); // a local file; whether it has an icon is Browse's business
    Drop(Window(), data);
    // A local path missing from the table is still taken at the cursor, and the browse then
    // reports that it found no icon.
    QTRY_COMPARE(Window()->StatusText(), QStringLiteral("Status: No Icon Found"));
}

// A folder as a file manager drags it, on the real lookup: its custom icon, a picture it names.
void DropTest::dropOfAFolder() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("albums"));
    QVERIFY(QDir().mkpath(folder));
    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(0xFF00FF00);
    QVERIFY(picture.save(dir.filePath(QStringLiteral("cover.png")), "PNG"));
    // The folder's .directory entry names cover.png through Icon=; encodeName gives the path in
    // the local file-name encoding.
    QFile entry(folder + QStringLiteral("/.directory"));
    QVERIFY(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nIcon=" + QFile::encodeName(dir.filePath(QStringLiteral("cover.png"))) +
                "\n");
    entry.close();

    // The old app must go before shell_ is replaced, since it refers to the shell that is about to
    // be destroyed.
    app_.reset();
    // icons is a local variable, so the app and shell built on it are reset at the end of this
    // test, before it goes out of scope, rather than left for cleanup.
    desktop::QtFileIconSource icons{glyphgrab::test::TestDecoder()};
    shell_ = std::make_unique<desktop::Shell>(icons);
    app_ = std::make_unique<GlyphgrabApp>(dialogs_, messages_, links_, *shell_);
    app_->Start();
    app_->TimerStep();
    QMimeData data;
    // The trailing slash mirrors how a file manager sends a folder URL.
    data.setUrls({QUrl::fromLocalFile(folder + QLatin1Char('/'))});
    QVERIFY(Enter(Window(), data));
    Drop(Window(), data);
    QTRY_COMPARE(Window()->StatusText(), QStringLiteral("Status: Icon Extracted!"));
    // Green is cover.png's fill colour, so this shows the folder's custom icon was the one drawn.
    QCOMPARE(PreviewPixel(), raster::RGB(0, 255, 0));
    app_.reset();
    shell_.reset();
}

QTEST_MAIN(DropTest)
#include "DropTest.moc"
