// SPDX-License-Identifier: MIT
#include "app/Artwork.h"
#include "app/Links.h"
#include "app/tests/LinkLook.h"
#include "app/tests/ShellHarness.h"
#include "app/tests/TextContrast.h"
#include "widgets/FormLabel.h"
#include "widgets/PictureBoxWidget.h"
#include "widgets/StatusBar.h"

#include <QImage>

namespace {

// Passes the length explicitly, so the string_view need not be null-terminated.
QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The colour an empty preview reads as in a grab of the window.
constexpr QRgb kKeyGrey = qRgb(197, 197, 197);

enum class Frame { None, Drawn };

// Every pixel of the preview is the key grey, and the ring one pixel around it black once the frame
// is drawn, or else the background picture's own.
QString CheckPreviewAndFrame(const QImage& client, Frame frame) {
    const QImage background = artwork::MainBackground().convertToFormat(QImage::Format_RGB32);
    // The preview sits at (248, 96) and is 32 pixels square, so it covers 248..279 by 96..127. The
    // loops widen that by one pixel on each side, to 247..280 by 95..128, to take in the ring.
    for (int y = 95; y <= 128; ++y) {
        for (int x = 247; x <= 280; ++x) {
            const bool ring = x == 247 || x == 280 || y == 95 || y == 128;
            // Without a frame, a ring pixel must equal the main background picture at the same (x,
            // y). This assumes the background is drawn unscaled from the client origin.
            const QRgb want = !ring                   ? kKeyGrey
                              : frame == Frame::Drawn ? qRgb(0, 0, 0)
                                                      : background.pixel(x, y);
            // Returns the first mismatching pixel, in hex, and an empty string when every pixel
            // matches. Comparing against QString() therefore prints this message on failure.
            if (client.pixel(x, y) != want)
                return QStringLiteral("pixel (%1, %2) is %3, want %4")
                    .arg(x)
                    .arg(y)
                    .arg(client.pixel(x, y), 0, 16)
                    .arg(want, 0, 16);
        }
    }
    return {};
}

QImage Client(QWidget& form) {
    // The grab is converted to RGB32 so that pixel values compare directly with qRgb values, which
    // carry full alpha.
    return form.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class Form1Test : public QObject {
    Q_OBJECT

private slots:
    void textReadsUnderADarkPalette();
    void linksKeepTextAndFocusInTheirBoxes_data();
    void linksKeepTextAndFocusInTheirBoxes();
    void firstDisplay();
    void drawingStaysAndFrameSurvivesRepaint();
    void hostOperations();
    void exitAnsweredNoChangesNothing();
    void exitAnsweredYesEndsWithEveryWindow();
    void closeBoxEndsWithEveryWindow_data();
    void closeBoxEndsWithEveryWindow();
    void linksAskForTheirAddressOncePerClick_data();
    void linksAskForTheirAddressOncePerClick();
    void failedLinkIsDropped();
    void browseClickRunsTheCommand();

private:
    // Shell with the main window shown and the splash resting hidden.
    static std::unique_ptr<ShellHarness> AfterStartUp();
};

// Returns nullptr if the timer step fails or the main window is not shown; every caller QVERIFYs
// the result.
std::unique_ptr<ShellHarness> Form1Test::AfterStartUp() {
    auto shell = std::make_unique<ShellHarness>();
    shell->app.Start();
    if (!shell->FireTimer() || !shell->MainShown())
        return nullptr;
    return shell;
}

void Form1Test::firstDisplay() {
    auto shell = AfterStartUp();
    QVERIFY(shell);
    Form1& form = *shell->app.MainWindow();

    QCOMPARE(form.size(), QSize(514, 230));
    QCOMPARE(form.windowTitle(), QStringLiteral("Quillmark Glyphgrab 1.0 ::") + FromUtf8(links::SiteDomain));
    QCOMPARE(form.StatusText(), QStringLiteral("Status: Idle"));
    QCOMPARE(ShellHarness::Control<widgets::StatusBar>(&form, "sB1")->Text(), QStringLiteral("Status: Idle"));

    auto* picReal = ShellHarness::Control<widgets::PictureBoxWidget>(&form, "picReal");
    QCOMPARE(picReal->geometry(), QRect(248, 96, 32, 32));
    QCOMPARE(picReal->toolTip(), QStringLiteral("Icon Extracted from File"));
    QCOMPARE(form.Preview().BackColor(), Form1::KeyColor);

    // A flat square with nothing drawn around it: no frame before the first outline.
    const QImage client = Client(form);
    QCOMPARE(CheckPreviewAndFrame(client, Frame::None), QString());
    // These four points lie one pixel beyond the ring on the left, right, top and bottom. Each
    // must stay light (grey above 150), which rules out a dark outline drawn there.
    for (const QPoint outside : {QPoint(246, 110), QPoint(281, 110), QPoint(260, 94), QPoint(260, 129)})
        QVERIFY2(qGray(client.pixel(outside)) > 150, qPrintable(QString::number(outside.x())));
}

void Form1Test::drawingStaysAndFrameSurvivesRepaint() {
    auto shell = AfterStartUp();
    QVERIFY(shell);
    Form1& form = *shell->app.MainWindow();
    // The test drives the window through the same interface a command uses.
    desktop::CommandHost& host = form;

    // What a command does: draw into the surface, outline, repaint.
    QVERIFY(raster::SetPixelV(host.Preview().hDC(), 0, 0, raster::RGB(255, 0, 0)));
    QVERIFY(raster::SetPixelV(host.Preview().hDC(), 31, 31, raster::RGB(0, 0, 255)));
    // After SloP, the ring pixels (247, 95) and (280, 128) read black. Repainting twice checks
    // that neither the drawing nor the outline is lost on a repeated paint.
    host.SloP();
    host.Repaint();
    host.Repaint();

    QImage client = Client(form);
    QCOMPARE(client.pixel(248, 96), qRgb(255, 0, 0));
    QCOMPARE(client.pixel(279, 127), qRgb(0, 0, 255));
    QCOMPARE(client.pixel(247, 95), qRgb(0, 0, 0));
    QCOMPARE(client.pixel(280, 128), qRgb(0, 0, 0));

    // Setting the background colour again clears the drawing; the frame stays.
    host.Preview().SetBackColor(Form1::KeyColor);
    form.repaint();
    QCOMPARE(CheckPreviewAndFrame(Client(form), Frame::Drawn), QString());
}

void Form1Test::hostOperations() {
    auto shell = AfterStartUp();
    QVERIFY(shell);
    Form1& form = *shell->app.MainWindow();
    desktop::CommandHost& host = form;

    host.SetStatusText("Status: Browsing for File...");
    QCOMPARE(form.StatusText(), QStringLiteral("Status: Browsing for File..."));
    host.SetStatusText("Status: Idle");
    QCOMPARE(form.StatusText(), QStringLiteral("Status: Idle"));

    host.SetMousePointer(desktop::MousePointer::Hourglass);
    QCOMPARE(form.cursor().shape(), Qt::WaitCursor);
    host.SetMousePointer(desktop::MousePointer::Default);
    QCOMPARE(form.cursor().shape(), Qt::ArrowCursor);
}

void Form1Test::exitAnsweredNoChangesNothing() {
    auto shell = AfterStartUp();
    QVERIFY(shell);
    Form1& form = *shell->app.MainWindow();
    // Opening About first shows that a No answer leaves that window as it was ("resting-shown"
    // below).
    QTest::mouseClick(ShellHarness::Control(&form, "isButton6"), Qt::LeftButton); // About open too
    shell->messages.answer = desktop::MsgBoxResult::No;

    QTest::mouseClick(ShellHarness::Control(&form, "isButton3"), Qt::LeftButton);

    // Exactly one prompt is shown, and its text, title, buttons and icon are all checked.
    QCOMPARE(shell->messages.calls.size(), std::size_t{1});
    const testing_support::MessageBoxCall& call = shell->messages.calls.front();
    QCOMPARE(call.text, std::string("Are you sure you want to exit?"));
    QCOMPARE(call.title, std::string("Glyphgrab"));
    QVERIFY(call.buttons == desktop::MsgBoxButtons::YesNo);
    QVERIFY(call.icon == desktop::MsgBoxIcon::Exclamation);

    QVERIFY(form.isVisible());
    QCOMPARE(shell->SplashState(), QStringLiteral("resting-shown"));
    QCOMPARE(form.StatusText(), QStringLiteral("Status: Idle"));
    QCOMPARE(CheckPreviewAndFrame(Client(form), Frame::None), QString());
    QCOMPARE(shell->ended.count(), 0);
}

void Form1Test::exitAnsweredYesEndsWithEveryWindow() {
    auto shell = AfterStartUp();
    QVERIFY(shell);
    Form1& form = *shell->app.MainWindow();
    QTest::mouseClick(ShellHarness::Control(&form, "isButton6"), Qt::LeftButton);
    QVERIFY(shell->app.Splash()->isVisible());
    shell->messages.answer = desktop::MsgBoxResult::Yes;

    QTest::mouseClick(ShellHarness::Control(&form, "isButton3"), Qt::LeftButton);

    QCOMPARE(shell->ended.count(), 1);
    QVERIFY(!form.isVisible());
    QVERIFY(!shell->app.Splash()->isVisible());
    // The splash timer must also be stopped, or it could show a window again after the end.
    QVERIFY(!shell->app.Splash()->TimerRunning());
    for (QWidget* window : QApplication::topLevelWidgets())
        QVERIFY2(!window->isVisible(), qPrintable(window->objectName()));
    // Nothing runs after the end: a late About does not bring the window back.
    shell->app.AboutStep();
    QVERIFY(!shell->app.Splash()->isVisible());
}

void Form1Test::closeBoxEndsWithEveryWindow_data() {
    QTest::addColumn<bool>("aboutOpen");
    QTest::newRow("splash resting hidden") << false;
    QTest::newRow("About window open") << true;
}

void Form1Test::closeBoxEndsWithEveryWindow() {
    QFETCH(bool, aboutOpen);
    auto shell = AfterStartUp();
    QVERIFY(shell);
    Form1& form = *shell->app.MainWindow();
    if (aboutOpen)
        QTest::mouseClick(ShellHarness::Control(&form, "isButton6"), Qt::LeftButton);

    // A true result means the close was accepted. Unlike the Exit button, the close box shows no
    // prompt, as the next check requires.
    QVERIFY(form.close());

    QVERIFY(shell->messages.calls.empty());
    QCOMPARE(shell->ended.count(), 1);
    for (QWidget* window : QApplication::topLevelWidgets())
        QVERIFY2(!window->isVisible(), qPrintable(window->objectName()));
}

void Form1Test::linksAskForTheirAddressOncePerClick_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("address");
    const QString home = FromUtf8(links::HomePage);
    const QString signUp = FromUtf8(links::SignUpPage);
    const QString downloads = FromUtf8(links::DownloadsArticle);
    // The same address can be reached from several controls across both windows, so every pair is
    // a row of its own.
    QTest::newRow("main isButton5 home") << "main"
                                         << "isButton5" << home;
    QTest::newRow("main isButton4 sign-up") << "main"
                                            << "isButton4" << signUp;
    QTest::newRow("main Label2 home") << "main"
                                      << "Label2" << home;
    QTest::newRow("main Label3 downloads") << "main"
                                           << "Label3" << downloads;
    QTest::newRow("splash Label2 home") << "splash"
                                        << "Label2" << home;
    QTest::newRow("splash isButton3 sign-up") << "splash"
                                              << "isButton3" << signUp;
    QTest::newRow("splash isButton4 downloads") << "splash"
                                                << "isButton4" << downloads;
}

void Form1Test::linksAskForTheirAddressOncePerClick() {
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QString, address);
    ShellHarness shell;
    shell.app.Start();
    // Splash controls are clicked while start-up is still counting down; main-window controls are
    // clicked only once the timer has fired.
    if (window == u"main")
        QVERIFY(shell.FireTimer());
    QWidget* form = window == u"main" ? static_cast<QWidget*>(shell.app.MainWindow()) : shell.app.Splash();
    auto* target = ShellHarness::Control<QWidget>(form, qPrintable(control));
    QVERIFY(target);
    const QString stateBefore = shell.SplashState();

    // Two clicks at (4, 4), inside the control's top-left corner, must give two identical
    // requests, one per click.
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(4, 4));
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(4, 4));

    QCOMPARE(shell.links.requests.size(), std::size_t{2});
    QCOMPARE(QString::fromStdString(shell.links.requests[0]), address);
    QCOMPARE(QString::fromStdString(shell.links.requests[1]), address);
    // A link click must not change the splash's state.
    QCOMPARE(shell.SplashState(), stateBefore);
    if (auto* label = qobject_cast<widgets::FormLabel*>(target))
        QCOMPARE(label->cursor().shape(), Qt::PointingHandCursor);
    if (window == u"splash") {
        // A link at start-up leaves the countdown alone.
        QVERIFY(shell.FireTimer());
        QVERIFY(shell.MainShown());
    }
}

void Form1Test::failedLinkIsDropped() {
    auto shell = AfterStartUp();
    QVERIFY(shell);
    // With this set, OpenLink reports failure. The checks below require that nothing is shown to
    // the user and the status stays Idle.
    shell->links.succeed = false;
    Form1& form = *shell->app.MainWindow();

    QTest::mouseClick(ShellHarness::Control<QWidget>(&form, "Label3"), Qt::LeftButton, {}, QPoint(4, 4));

    QCOMPARE(shell->links.requests.size(), std::size_t{1});
    QVERIFY(shell->messages.calls.empty());
    QCOMPARE(form.StatusText(), QStringLiteral("Status: Idle"));
    QVERIFY(form.isVisible());
}

void Form1Test::browseClickRunsTheCommand() {
    auto shell = AfterStartUp();
    QVERIFY(shell);
    Form1& form = *shell->app.MainWindow();
    auto* browse = ShellHarness::Control(&form, "isButton1");

    QTest::mouseClick(browse, Qt::LeftButton); // the dialog cancels
    QCOMPARE(form.StatusText(), QStringLiteral("Status: Idle"));
    // A cancelled Browse draws no outline, so the square still stands alone.
    QCOMPARE(CheckPreviewAndFrame(Client(form), Frame::None), QString());

    // Left half transparent, right half red.
    raster::ArgbImage icon;
    icon.width = 32;
    icon.height = 32;
    // Column is i % 32, so columns 0–15 are fully transparent and columns 16–31 are opaque red.
    for (int i = 0; i < 32 * 32; ++i)
        icon.pixels.push_back(i % 32 < 16 ? 0x00000000u : 0xFFFF0000u);
    shell->icons.icon = icon;
    // This is the path the scripted dialog returns; resetting it below makes the dialog cancel
    // again.
    shell->dialogs.otherwise = "/any/file";
    QTest::mouseClick(browse, Qt::LeftButton);

    QCOMPARE(form.StatusText(), QStringLiteral("Status: Icon Extracted!"));
    QCOMPARE(form.cursor().shape(), Qt::ArrowCursor);
    // The first Browse outlines the preview, and the frame stays from then on, a cancelled Browse
    // after it included.
    for (const bool cancelledAfter : {false, true}) {
        if (cancelledAfter) {
            shell->dialogs.otherwise.reset();
            QTest::mouseClick(browse, Qt::LeftButton);
            QCOMPARE(form.StatusText(), QStringLiteral("Status: Idle"));
        }
        const QImage client = Client(form);
        for (int y = 95; y <= 128; ++y) {
            for (int x = 247; x <= 280; ++x) {
                const bool ring = x == 247 || x == 280 || y == 95 || y == 128;
                // Surface column 16 is client x 264, which is 248 + 16. Pixels left of it show the
                // transparent half over key grey, and pixels from it onwards show red.
                const QRgb want = ring ? qRgb(0, 0, 0) : x < 248 + 16 ? kKeyGrey : qRgb(255, 0, 0);
                QVERIFY2(
                    client.pixel(x, y) == want,
                    qPrintable(
                        QStringLiteral("pixel (%1, %2) is %3").arg(x).arg(y).arg(client.pixel(x, y), 0, 16)));
            }
        }
    }
}

void Form1Test::linksKeepTextAndFocusInTheirBoxes_data() {
    // Adds the window and label columns along with their rows.
    link_look::AddLinkRows();
}

void Form1Test::linksKeepTextAndFocusInTheirBoxes() {
    QFETCH(QString, window);
    QFETCH(QString, label);
    QCOMPARE(link_look::CheckShown(window, label), QString());
}

// The labels and the status line sit on the fixed light artwork: under a dark palette their text
// must not take its light colour.
void Form1Test::textReadsUnderADarkPalette() {
    // An empty string means every checked text stays readable; otherwise the string names what
    // failed.
    QCOMPARE(text_contrast::UnreadableUnderDarkPalette(), QString());
}

QTEST_MAIN(Form1Test)
#include "Form1Test.moc"
