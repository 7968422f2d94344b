// SPDX-License-Identifier: MIT
// The Save button runs the Save command in the real window, with Qt's reader loading the file back.
#include "app/tests/ShellHarness.h"
#include "desktop/Shell.h"

#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <deque>
#include <vector>

namespace {

// The main window shown, without the splash window's four seconds.
Form1* StartUp(GlyphgrabApp& app) {
    app.Start();
    app.Splash()->Timer().setInterval(0);
    if (!QTest::qWaitFor([&] { return app.MainWindow() && app.MainWindow()->isVisible(); }, 5000))
        return nullptr;
    return app.MainWindow();
}

// The shell wired to fakes, the dialog answering from a queue of paths.
struct SaveHarness {
    testing_support::RecordingLinks links;
    testing_support::ScriptedMessageBox messages;
    testing_support::ScriptedDialog dialogs;
    testing_support::OneIconSource icons;
    desktop::Shell shell{icons};
    GlyphgrabApp app{dialogs, messages, links, shell};
};

// A click on the button, waiting in the queue for the next events to run.
void PostClick(QWidget* button) {
    const QPointF at(10, 10);
    const QPointF global = button->mapToGlobal(at);
    QCoreApplication::postEvent(
        button, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, {}));
    QCoreApplication::postEvent(
        button, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, {}));
}

// Left half transparent, right half opaque red.
raster::ArgbImage HalfRedIcon() {
    raster::ArgbImage image{32, 32, {}};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            image.pixels.push_back(x < 16 ? 0x00000000u : 0xFFC82828u);
    return image;
}

} // namespace

class SaveClickTest : public QObject {
    Q_OBJECT

private slots:
    void browseThenSaveShowsTheSavedIcon();
    void clickDuringTheSaveRunsNestedAndKeepsThePath();
    void exitInsideTheSaveEndsItAtOnce_data();
    void exitInsideTheSaveEndsItAtOnce();
};

// As a user would: Browse a file, Save it, and the preview shows the icon as saved.
void SaveClickTest::browseThenSaveShowsTheSavedIcon() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SaveHarness h;
    Form1* started = StartUp(h.app);
    QVERIFY(started);
    Form1& form = *started;

    h.icons.icon = HalfRedIcon();
    const QString path = dir.filePath(QStringLiteral("drawn.ico"));
    h.dialogs.answers = {"/any/file.txt", path.toStdString()};
    QTest::mouseClick(ShellHarness::Control(&form, "isButton1"), Qt::LeftButton);
    QCOMPARE(form.StatusText(), QStringLiteral("Status: Icon Extracted!"));
    QTest::mouseClick(ShellHarness::Control(&form, "isButton2"), Qt::LeftButton);

    QCOMPARE(form.StatusText(), QStringLiteral("Status: Icon Saved!"));
    QCOMPARE(QFile(path).size(), qint64(2238));
    QVERIFY(form.Preview().HasPicture());
    QCOMPARE(raster::GetPixel(form.Preview().hDC(), 4, 4), Form1::KeyColor);
    QCOMPARE(raster::GetPixel(form.Preview().hDC(), 24, 16), raster::RGB(206, 41, 41)); // 5 bits a channel
    QCOMPARE(form.cursor().shape(), Qt::ArrowCursor);
    QVERIFY(h.messages.calls.empty());
}

// A click waiting in the queue when Save starts is delivered by the command's own event processing.
void SaveClickTest::clickDuringTheSaveRunsNestedAndKeepsThePath() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SaveHarness h;
    Form1* started = StartUp(h.app);
    QVERIFY(started);
    Form1& form = *started;
    QWidget* save = ShellHarness::Control(&form, "isButton2");

    const QString outer = dir.filePath(QStringLiteral("outer.ico"));
    const QString nested = dir.filePath(QStringLiteral("nested.ico"));
    h.dialogs.answers = {outer.toStdString(), nested.toStdString()};
    std::vector<Qt::CursorShape> pointers;
    h.dialogs.onShow = [&](const desktop::FileDialogRequest&) { pointers.push_back(form.cursor().shape()); };
    const QPointF at(10, 10);
    const QPointF global = save->mapToGlobal(at);
    QCoreApplication::postEvent(
        save, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, {}));
    QCoreApplication::postEvent(
        save, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, {}));
    QTest::mouseClick(save, Qt::LeftButton);

    // The second dialog came while the first save's hourglass was up: it ran nested.
    QCOMPARE(pointers, (std::vector<Qt::CursorShape>{Qt::ArrowCursor, Qt::WaitCursor}));
    QCOMPARE(QFile(outer).size(), qint64(2238));
    QCOMPARE(QFile(nested).size(), qint64(2238));
    QCOMPARE(form.StatusText(), QStringLiteral("Status: Icon Saved!"));
    QCOMPARE(form.cursor().shape(), Qt::ArrowCursor);
}

void SaveClickTest::exitInsideTheSaveEndsItAtOnce_data() {
    QTest::addColumn<int>("round");
    QTest::newRow("Exit in the events before the write") << 1;
    QTest::newRow("Exit in the events after the write") << 2;
}

// Exit answered Yes in the events Save lets run: the program ends there, and the Save takes no
// further step: no write after it, no load-back, no status text on the hidden window.
void SaveClickTest::exitInsideTheSaveEndsItAtOnce() {
    QFETCH(int, round);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SaveHarness h;
    QSignalSpy ended(&h.app, &GlyphgrabApp::programEnded);
    Form1* started = StartUp(h.app);
    QVERIFY(started);
    Form1& form = *started;
    const QString path = dir.filePath(QStringLiteral("kept.ico"));
    const QByteArray old("the icon saved last week");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(old), qint64(old.size()));
    }
    h.dialogs.answers = {path.toStdString()};
    h.messages.answer = desktop::MsgBoxResult::Yes;
    QWidget* exit = ShellHarness::Control(&form, "isButton3");
    if (round == 1)
        PostClick(exit);
    else // posted from the first round of events, so it waits for the second
        QMetaObject::invokeMethod(
            &form, [exit] { PostClick(exit); }, Qt::QueuedConnection);

    QTest::mouseClick(ShellHarness::Control(&form, "isButton2"), Qt::LeftButton);

    QCOMPARE(h.messages.calls.size(), std::size_t{1});
    QCOMPARE(ended.count(), 1);
    QVERIFY(!form.isVisible());
    QCOMPARE(form.StatusText(), QStringLiteral("Status: Saving Icon..."));
    QVERIFY(!form.Preview().HasPicture());
    const QStringList left =
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QCOMPARE(left, QStringList{QStringLiteral("kept.ico")});
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    if (round == 1)
        QCOMPARE(file.readAll(), old); // whole: nothing was written
    else
        QCOMPARE(file.size(), qint64(2238)); // written before the events, replaced whole
}

QTEST_MAIN(SaveClickTest)
#include "SaveClickTest.moc"
