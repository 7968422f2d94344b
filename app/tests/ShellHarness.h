// SPDX-License-Identifier: MIT
// The whole shell wired to fakes, with the helpers that drive it the way a user does.
#pragma once

#include "app/Form1.h"
#include "app/GlyphgrabApp.h"
#include "app/frmSplash.h"
#include "testing/Fakes.h"
#include "widgets/isButton.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

struct ShellHarness {
    testing_support::RecordingLinks links;
    testing_support::ScriptedMessageBox messages;
    testing_support::ScriptedDialog dialogs;
    testing_support::OneIconSource icons;
    desktop::Shell iconShell{icons};
    GlyphgrabApp app{dialogs, messages, links, iconShell};
    QSignalSpy ended{&app, &GlyphgrabApp::programEnded};

    template <typename T = widgets::isButton> static T* Control(QWidget* window, const char* name) {
        return window ? window->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }

    // "counting" or "resting" by the timer, "shown" or "hidden"; "absent" with no window.
    QString SplashState() const {
        const frmSplash* splash = app.Splash();
        if (!splash)
            return QStringLiteral("absent");
        return QString::fromLatin1(splash->TimerRunning() ? "counting-" : "resting-") +
               QString::fromLatin1(splash->isVisible() ? "shown" : "hidden");
    }

    bool MainShown() const { return app.MainWindow() && app.MainWindow()->isVisible(); }

    // Splash windows still alive once the deferred deletions have run.
    static int LiveSplashWindows() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            count += qobject_cast<frmSplash*>(widget) ? 1 : 0;
        return count;
    }

    // Fires the running timer through its own connection instead of waiting four seconds.
    bool FireTimer() {
        frmSplash* splash = app.Splash();
        if (!splash || !splash->TimerRunning())
            return false;
        splash->Timer().setInterval(0);
        return QTest::qWaitFor([&] { return app.Splash() != splash; }, 1000);
    }
};
