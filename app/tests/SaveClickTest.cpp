// SPDX-License-Identifier: MIT
// The Save button runs the Save command in the real window, with Qt's reader loading the file back.
#include "ShellHarness.h"
#include "StatusBar.h"

#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <deque>
#include <vector>

namespace {

// Answers each dialog with the next path, Cancel once they are used up, and notes the window's pointer.
class PathDialog final : public platform::FileDialogBackend {
public:
    std::optional<std::string> Run(const platform::FileDialogRequest&) override {
        if (window)
            pointers.push_back(window->cursor().shape());
        if (paths.empty())
            return std::nullopt;
        std::string path = paths.front();
        paths.pop_front();
        return path;
    }
    std::deque<std::string> paths;
    QWidget* window = nullptr;
    std::vector<Qt::CursorShape> pointers;
};

// The main window shown, without the splash window's four seconds.
Form1* StartUp(GlyphgrabApp& app) {
    app.Start();
    app.Splash()->Timer().setInterval(0);
    if (!QTest::qWaitFor([&] { return app.MainWindow() && app.MainWindow()->isVisible(); }, 5000))
        return nullptr;
    return app.MainWindow();
}

void FillPreview(platform::PictureBox& preview, raster::COLORREF color) {
    raster::RECT rect;
    raster::SetRect(rect, 8, 8, 24, 24);
    raster::UniqueBrush brush(raster::CreateSolidBrush(color));
    raster::FillRect(preview.hDC(), rect, brush.get());
}

} // namespace

class SaveClickTest : public QObject {
    Q_OBJECT

private slots:
    void saveButtonWritesAndLoadsBack();
    void clickDuringTheSaveRunsNestedAndKeepsThePath();
};

void SaveClickTest::saveButtonWritesAndLoadsBack() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    RecordingLinks links;
    ScriptedMessageBox messages;
    PathDialog dialogs;
    GlyphgrabApp app{dialogs, messages, links};
    Form1* started = StartUp(app);
    QVERIFY(started);
    Form1& form = *started;

    FillPreview(form.Preview(), raster::RGB(200, 40, 40));
    const QString path = dir.filePath(QStringLiteral("drawn.ico"));
    dialogs.paths.push_back(path.toStdString());
    QTest::mouseClick(ShellHarness::Control(&form, "isButton2"), Qt::LeftButton);

    QCOMPARE(form.StatusText(), QStringLiteral("Status: Icon Saved!"));
    QCOMPARE(QFile(path).size(), qint64(2238));
    QVERIFY(form.Preview().HasPicture());
    QCOMPARE(raster::GetPixel(form.Preview().hDC(), 0, 0), Form1::KeyColor);
    QCOMPARE(raster::GetPixel(form.Preview().hDC(), 16, 16), raster::RGB(206, 41, 41)); // 5 bits a channel
    QCOMPARE(form.cursor().shape(), Qt::ArrowCursor);
    QVERIFY(messages.calls.empty());
}

// A click waiting in the queue when Save starts is delivered by the command's own event processing.
void SaveClickTest::clickDuringTheSaveRunsNestedAndKeepsThePath() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    RecordingLinks links;
    ScriptedMessageBox messages;
    PathDialog dialogs;
    GlyphgrabApp app{dialogs, messages, links};
    Form1* started = StartUp(app);
    QVERIFY(started);
    Form1& form = *started;
    QWidget* save = ShellHarness::Control(&form, "isButton2");

    const QString outer = dir.filePath(QStringLiteral("outer.ico"));
    const QString nested = dir.filePath(QStringLiteral("nested.ico"));
    dialogs.paths = {outer.toStdString(), nested.toStdString()};
    dialogs.window = &form;
    const QPointF at(10, 10);
    const QPointF global = save->mapToGlobal(at);
    QCoreApplication::postEvent(
        save, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, {}));
    QCoreApplication::postEvent(
        save, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, {}));
    QTest::mouseClick(save, Qt::LeftButton);

    // The second dialog came while the first save's hourglass was up: it ran nested.
    QCOMPARE(dialogs.pointers, (std::vector<Qt::CursorShape>{Qt::ArrowCursor, Qt::WaitCursor}));
    QCOMPARE(QFile(outer).size(), qint64(2238));
    QCOMPARE(QFile(nested).size(), qint64(2238));
    QCOMPARE(form.StatusText(), QStringLiteral("Status: Icon Saved!"));
    QCOMPARE(form.cursor().shape(), Qt::ArrowCursor);
}

QTEST_MAIN(SaveClickTest)
#include "SaveClickTest.moc"
