// SPDX-License-Identifier: MIT
#include "app/tests/ShellHarness.h"

#include "app/Links.h"

#include <QElapsedTimer>

#include <memory>

namespace {

// Counts the key events that reach a widget.
class KeyCounter : public QObject {
public:
    // Count of key presses, releases and shortcut overrides seen so far; each matching event adds
    // the bool, so one per event.
    int events = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        const QEvent::Type type = event->type();
        events += type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride;
        // Returning false lets every event go on to the widget, so the filter only watches and
        // never changes what the widget gets.
        return false;
    }
};

} // namespace

class SplashTest : public QObject {
    Q_OBJECT

private slots:
    void transitions_data();
    void transitions();
    void characterKeysCloseBeforeTheFocusedButton_data();
    void characterKeysCloseBeforeTheFocusedButton();
    void otherKeysLeaveTheWindow_data();
    void otherKeysLeaveTheWindow();
    void keyClosingTheAboutWindowGoesNoFurther_data();
    void keyClosingTheAboutWindowGoesNoFurther();
    void startUpShowsSplashForFourSeconds();

private:
    // Applies one named event to the shell; a failed QVERIFY or QFAIL in here returns only from
    // this method, so callers must check QTest::currentTestFailed afterwards.
    void Apply(ShellHarness& shell, const QString& event);
};

void SplashTest::Apply(ShellHarness& shell, const QString& event) {
    frmSplash* splash = shell.app.Splash();
    // FireTimer fails when there is no splash or its timer is not running, so a "timer" event in
    // the wrong state fails the row.
    if (event == u"timer") {
        QVERIFY2(shell.FireTimer(), "the timer was not running");
    } else if (event == u"key") {
        QVERIFY(splash && splash->isVisible());
        auto* focused = ShellHarness::Control(splash, "isButton3");
        focused->setFocus();
        QTest::keyClick(focused, Qt::Key_Space);
    } else if (event == u"close") {
        auto* close = ShellHarness::Control(splash, "isButton2");
        QVERIFY(close && close->isVisible());
        QTest::mouseClick(close, Qt::LeftButton);
    } else if (event == u"about") {
        auto* about = ShellHarness::Control(shell.app.MainWindow(), "isButton6");
        QVERIFY(about);
        QTest::mouseClick(about, Qt::LeftButton);
    } else {
        QFAIL(qPrintable(QStringLiteral("unknown event ") + event));
    }
}

void SplashTest::transitions_data() {
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("closeVisible");
    QTest::addColumn<bool>("mainShown");
    QTest::addColumn<bool>("ended");
    QTest::addColumn<QString>("front");

    // The state column is a SplashState string; front names the window that must end up active,
    // and "none" checks no window.
    auto row = [](const char* name, QStringList events, const char* state, bool closeVisible, bool mainShown,
                  bool ended, const char* front) {
        QTest::newRow(name) << events << QString::fromLatin1(state) << closeVisible << mainShown << ended
                            << QString::fromLatin1(front);
    };
    row("start-up", {}, "counting-shown", false, false, false, "splash");
    row("timer at start-up", {"timer"}, "resting-hidden", false, true, false, "main");
    // A key on the start-up splash ends the program: no splash left, no main window, and
    // programEnded once.
    row("key at start-up ends the program", {"key"}, "absent", false, false, true, "none");
    // The first About reuses the splash window, which is resting, so it shows without counting and
    // with its close button.
    row("about", {"timer", "about"}, "resting-shown", true, true, false, "splash");
    row("about twice", {"timer", "about", "about"}, "resting-shown", true, true, false, "splash");
    row("about then close", {"timer", "about", "close"}, "resting-hidden", true, true, false, "main");
    row("about after close", {"timer", "about", "close", "about"}, "resting-shown", true, true, false,
        "splash");
    row("key closes the about window", {"timer", "about", "key"}, "absent", false, true, false, "main");
    // A key deletes the About window, so the next About builds a new one whose timer counts again,
    // unlike the reused one.
    row("about after a key creates it anew", {"timer", "about", "key", "about"}, "counting-shown", true, true,
        false, "splash");
    row("the new about window times out", {"timer", "about", "key", "about", "timer"}, "resting-hidden",
        false, true, false, "main");
    // Close hides the new window but leaves its timer counting; only the timer moves it to
    // resting.
    row("closed before its timer", {"timer", "about", "key", "about", "close"}, "counting-hidden", true, true,
        false, "main");
    row("closed before its timer, then the timer", {"timer", "about", "key", "about", "close", "timer"},
        "resting-hidden", false, true, false, "main");
    row("key on the new about window", {"timer", "about", "key", "about", "key"}, "absent", false, true,
        false, "main");
}

void SplashTest::transitions() {
    QFETCH(QStringList, events);
    QFETCH(QString, state);
    QFETCH(bool, closeVisible);
    QFETCH(bool, mainShown);
    QFETCH(bool, ended);
    QFETCH(QString, front);

    auto shell = std::make_unique<ShellHarness>();
    shell->app.Start();
    for (const QString& event : events) {
        Apply(*shell, event);
        // Stops the row at the first failed event, since Apply's own failure does not return from
        // here.
        if (QTest::currentTestFailed())
            return;
    }

    QCOMPARE(shell->SplashState(), state);
    // The close button is only checked while a splash window exists.
    if (shell->app.Splash())
        QCOMPARE(shell->app.Splash()->CloseButtonVisible(), closeVisible);
    QCOMPARE(shell->MainShown(), mainShown);
    QCOMPARE(shell->ended.count(), ended ? 1 : 0);
    // After deferred deletions run there must be exactly one splash top-level window while the app
    // holds one and none otherwise, so a closed window is deleted and not just hidden.
    QCOMPARE(ShellHarness::LiveSplashWindows(), shell->app.Splash() ? 1 : 0);
    // None of these events may open a link.
    QVERIFY(shell->links.requests.empty());
    // Activation arrives asynchronously, hence the retrying compare.
    if (front == u"splash")
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(shell->app.Splash()));
    else if (front == u"main")
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(shell->app.MainWindow()));
}

void SplashTest::characterKeysCloseBeforeTheFocusedButton_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("button");
    QTest::newRow("Space on Register") << int(Qt::Key_Space) << "isButton3";
    QTest::newRow("Space on Downloads") << int(Qt::Key_Space) << "isButton4";
    QTest::newRow("Enter on Register") << int(Qt::Key_Return) << "isButton3";
    QTest::newRow("keypad Enter on Downloads") << int(Qt::Key_Enter) << "isButton4";
    QTest::newRow("Esc") << int(Qt::Key_Escape) << "isButton3";
    QTest::newRow("a letter") << int(Qt::Key_G) << "isButton3";
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << "isButton4";
}

void SplashTest::characterKeysCloseBeforeTheFocusedButton() {
    QFETCH(int, key);
    QFETCH(QString, button);
    ShellHarness shell;
    shell.app.Start();
    auto* focused = ShellHarness::Control(shell.app.Splash(), qPrintable(button));
    focused->setFocus();
    // The spy proves the focused button never clicks, even though the key reached it.
    QSignalSpy clicks(focused, &widgets::isButton::Click);

    QTest::keyClick(focused, Qt::Key(key));

    // Each character key, including Esc and Backspace, ends the program from the start-up splash
    // without a click, a link or a main window.
    QCOMPARE(clicks.count(), 0);
    QVERIFY(shell.links.requests.empty());
    QCOMPARE(shell.SplashState(), QStringLiteral("absent"));
    QCOMPARE(ShellHarness::LiveSplashWindows(), 0);
    QVERIFY(!shell.app.MainWindow());
    QCOMPARE(shell.ended.count(), 1);
}

// Keys that carry no character leave the splash shown and counting.
void SplashTest::otherKeysLeaveTheWindow_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Shift") << int(Qt::Key_Shift);
    QTest::newRow("arrow") << int(Qt::Key_Left);
    QTest::newRow("Tab") << int(Qt::Key_Tab);
    QTest::newRow("F1") << int(Qt::Key_F1);
}

void SplashTest::otherKeysLeaveTheWindow() {
    QFETCH(int, key);
    ShellHarness shell;
    shell.app.Start();
    auto* focused = ShellHarness::Control(shell.app.Splash(), "isButton3");
    focused->setFocus();

    QTest::keyClick(focused, Qt::Key(key));

    QCOMPARE(shell.SplashState(), QStringLiteral("counting-shown"));
    QCOMPARE(shell.ended.count(), 0);
}

void SplashTest::keyClosingTheAboutWindowGoesNoFurther_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("mainFocus");
    QTest::addColumn<QString>("address");
    // The link constants are converted from their bytes as UTF-8; each row's address is what a
    // fresh stroke on mainFocus must open.
    const QString home = QString::fromUtf8(links::HomePage.data(), qsizetype(links::HomePage.size()));
    const QString downloads =
        QString::fromUtf8(links::DownloadsArticle.data(), qsizetype(links::DownloadsArticle.size()));
    QTest::newRow("Space, the top link focused") << int(Qt::Key_Space) << "Label2" << home;
    QTest::newRow("Enter, the bottom link focused") << int(Qt::Key_Return) << "Label3" << downloads;
    QTest::newRow("keypad Enter, the top link focused") << int(Qt::Key_Enter) << "Label2" << home;
    QTest::newRow("Space, the home button focused") << int(Qt::Key_Space) << "isButton5" << home;
}

// The press closes the About window; its auto-repeats and its release then go to the main window,
// where the focus is, and must do nothing there. A new stroke there works as ever.
void SplashTest::keyClosingTheAboutWindowGoesNoFurther() {
    QFETCH(int, key);
    QFETCH(QString, mainFocus);
    QFETCH(QString, address);
    ShellHarness shell;
    shell.app.Start();
    QVERIFY(shell.FireTimer());
    Form1& form = *shell.app.MainWindow();
    auto* focused = ShellHarness::Control<QWidget>(&form, qPrintable(mainFocus));
    QVERIFY(focused);
    QTest::mouseClick(ShellHarness::Control(&form, "isButton6"), Qt::LeftButton);
    frmSplash* about = shell.app.Splash();
    // The About window must be active before the focus is set in both windows.
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(about));
    // Where the main window's focus comes back to.
    focused->setFocus();
    auto* register_ = ShellHarness::Control(about, "isButton3");
    register_->setFocus();
    KeyCounter counter;
    // Installed only now, so the counter sees just what follows the closing press.
    focused->installEventFilter(&counter);
    const Qt::Key pressed = Qt::Key(key);

    // A press without release: the About window must be gone before the release comes.
    QTest::keyPress(register_, pressed);
    QCOMPARE(shell.SplashState(), QStringLiteral("absent"));
    // The window manager hands the keyboard back to the main window.
    form.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(&form));
    QCOMPARE(QApplication::focusWidget(), focused);
    // Each repeat carries the key's own text, a space for Space and a carriage return for both
    // Enters, with the auto-repeat flag set.
    const QString text = pressed == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r");
    for (int i = 0; i < 3; ++i) {
        QKeyEvent repeat(QEvent::KeyPress, pressed, Qt::NoModifier, text, true);
        QApplication::sendEvent(focused, &repeat);
    }
    QTest::keyRelease(focused, pressed);

    // The counter saw none of the repeats or the release, so they never reached the focused
    // widget.
    QCOMPARE(counter.events, 0);
    QVERIFY(shell.links.requests.empty());
    QVERIFY(!shell.app.Splash());
    QVERIFY(shell.MainShown());
    QCOMPARE(shell.ended.count(), 0);

    // A whole new stroke still works and opens exactly the row's address once.
    QTest::keyClick(focused, pressed);
    QCOMPARE(shell.links.requests, std::vector<std::string>{address.toStdString()});
}

void SplashTest::startUpShowsSplashForFourSeconds() {
    ShellHarness shell;
    QElapsedTimer clock;
    clock.start();
    shell.app.Start();
    frmSplash* first = shell.app.Splash();

    // Four hundred milliseconds short of the interval the same splash is still up and no main
    // window exists.
    QTest::qWait(frmSplash::TimerInterval - 400);
    QCOMPARE(shell.app.Splash(), first);
    QVERIFY(first->isVisible());
    QVERIFY(!shell.app.MainWindow());

    // The main window must appear within two more seconds, and never before the full interval has
    // passed.
    QTRY_VERIFY_WITH_TIMEOUT(shell.MainShown(), 2000);
    QVERIFY(clock.elapsed() >= frmSplash::TimerInterval);
    // On timing out the splash is hidden with its timer stopped, but it stays alive for later
    // About use.
    QCOMPARE(shell.SplashState(), QStringLiteral("resting-hidden"));
}

QTEST_MAIN(SplashTest)
#include "SplashTest.moc"
