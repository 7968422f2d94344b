// SPDX-License-Identifier: MIT
// The program's lifecycle: the splash window's timer, key and About steps, the main window's
// creation, and the end of the program. The two windows know nothing of each other; this wires them.
#pragma once

#include "desktop/qt/QtPictureLoader.h"

#include <QByteArray>
#include <QObject>
#include <QPixmap>
#include <QPointer>

#include <map>
#include <memory>
#include <vector>

class Form1;
class frmSplash;

namespace desktop {
class FileDialogBackend;
class LinkOpener;
class MessageBoxService;
class Shell;
} // namespace desktop

class GlyphgrabApp : public QObject {
    Q_OBJECT
public:
    // The services are the desktop's in the program and fakes in tests; they outlive this object.
    GlyphgrabApp(desktop::FileDialogBackend& dialogs, desktop::MessageBoxService& messages,
                 desktop::LinkOpener& links, desktop::Shell& shell);
    ~GlyphgrabApp() override;

    // Creates the splash window with its timer running and shows it; with stand-ins for its text
    // controls (frmSplash::UseStandIns) its first frame lays out no text.
    void Start(const std::vector<QPixmap>& standIns = {});

    // Null while the window does not exist.
    frmSplash* Splash() const { return splash_; }
    Form1* MainWindow() const { return form1_.get(); }
    bool Ended() const { return ended_; }

public slots:
    // The splash window's timer elapsed: it goes, the main window is shown, and a fresh splash
    // window waits hidden with its timer stopped.
    void TimerStep();
    // A character key closed the splash window; at start-up that ends the program.
    void KeyStep();
    // The main window's About command.
    void AboutStep();
    // Every window goes and the program is asked to quit.
    void EndProgram();
    // The main window's Browse command.
    void BrowseStep();
    // The main window's Save command.
    void SaveStep();
    // A file dropped on the main window, browsed as if chosen in the dialog.
    void DropStep(const QByteArray& path);

signals:
    // The caller quits the event loop; nothing of the program runs after it.
    void programEnded();
    // The main window was shown (again).
    void mainWindowShown();

protected:
    // Keeps every later event of a key pressed in the splash window (its auto-repeats, its release)
    // from another window: the key that closes the window goes no further.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    frmSplash* CreateSplash();
    void DestroySplash();
    void ShowMainWindow();

    desktop::FileDialogBackend& dialogs_;
    desktop::MessageBoxService& messages_;
    desktop::LinkOpener& links_;
    desktop::Shell& shell_;
    desktop::QtPictureLoader pictures_;
    std::unique_ptr<Form1> form1_;
    frmSplash* splash_ = nullptr; // owned
    bool ended_ = false;
    // Keys held since their press in a splash window, by key, with that window.
    std::map<quint64, QPointer<QWidget>> splashKeys_;
};
