// SPDX-License-Identifier: MIT
#include "app/GlyphgrabApp.h"

#include "acquire/Browse.h"
#include "app/Form1.h"
#include "app/frmSplash.h"
#include "export/Save.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>
#include <QtGlobal>

#include <exception>
#include <utility>

namespace {

// The physical key where the platform names it: a release after a modifier changed can carry
// another Qt key than its press.
quint64 KeyIdentity(const QKeyEvent& key) {
    if (key.nativeScanCode() != 0)
        return quint64{1} << 32 | key.nativeScanCode();
    return static_cast<quint64>(static_cast<unsigned>(key.key()));
}

} // namespace

GlyphgrabApp::GlyphgrabApp(desktop::FileDialogBackend& dialogs, desktop::MessageBoxService& messages,
                           desktop::LinkOpener& links, desktop::Shell& shell)
    : dialogs_(dialogs), messages_(messages), links_(links), shell_(shell) {
    QCoreApplication::instance()->installEventFilter(this);
}

GlyphgrabApp::~GlyphgrabApp() {
    QCoreApplication::instance()->removeEventFilter(this);
    delete splash_;
    form1_.reset();
    // Splash windows destroyed from their own handlers were only scheduled for deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void GlyphgrabApp::Start(const std::vector<QPixmap>& standIns) {
    splash_ = CreateSplash();
    if (!standIns.empty())
        splash_->UseStandIns(standIns);
    splash_->ShowCentred();
}

void GlyphgrabApp::TimerStep() {
    if (ended_)
        return;
    DestroySplash();
    try {
        ShowMainWindow();
    } catch (const std::exception& error) {
        qCritical("Glyphgrab cannot open its main window: %s", error.what());
        EndProgram();
        return;
    }
    splash_ = CreateSplash();
    splash_->StopTimer();
}

void GlyphgrabApp::KeyStep() {
    if (ended_)
        return;
    DestroySplash();
    if (!form1_)
        EndProgram();
}

void GlyphgrabApp::AboutStep() {
    if (ended_)
        return;
    if (!splash_)
        splash_ = CreateSplash();
    splash_->ShowCloseButton();
    splash_->ShowCentred();
}

void GlyphgrabApp::EndProgram() {
    if (ended_)
        return;
    ended_ = true;
    if (splash_) {
        splash_->StopTimer();
        splash_->hide();
    }
    if (form1_)
        form1_->hide();
    emit programEnded();
}

void GlyphgrabApp::BrowseStep() {
    if (ended_ || !form1_)
        return;
    try {
        acquire::Browse(*form1_, form1_->cd1(), shell_);
    } catch (const desktop::ProgramEnding&) {
        // Ended inside the command: nothing of it goes on.
    }
}

void GlyphgrabApp::DropStep(const QByteArray& path) {
    if (ended_ || !form1_)
        return;
    try {
        acquire::BrowsePath(*form1_, shell_, path.toStdString());
    } catch (const desktop::ProgramEnding&) {
        // Ended inside the command: nothing of it goes on.
    }
}

void GlyphgrabApp::SaveStep() {
    if (ended_ || !form1_)
        return;
    try {
        glyphgrab::Save(*form1_, form1_->cd1(), pictures_, &messages_);
    } catch (const desktop::ProgramEnding&) {
        // Ended inside the events Save let run: the program ends without its remaining steps.
    }
}

frmSplash* GlyphgrabApp::CreateSplash() {
    auto* splash = new frmSplash(links_);
    connect(splash, &frmSplash::TimerElapsed, this, &GlyphgrabApp::TimerStep);
    connect(splash, &frmSplash::CharacterKey, this, &GlyphgrabApp::KeyStep);
    return splash;
}

void GlyphgrabApp::DestroySplash() {
    if (!splash_)
        return;
    frmSplash* gone = std::exchange(splash_, nullptr);
    gone->StopTimer();
    gone->hide();
    gone->disconnect(this);
    // We are inside one of its own handlers (its timer or a key sent to it).
    gone->deleteLater();
}

void GlyphgrabApp::ShowMainWindow() {
    if (!form1_) {
        form1_ = std::make_unique<Form1>(dialogs_, messages_, links_);
        connect(form1_.get(), &Form1::aboutRequested, this, &GlyphgrabApp::AboutStep);
        connect(form1_.get(), &Form1::closed, this, &GlyphgrabApp::EndProgram);
        connect(form1_.get(), &Form1::browseRequested, this, &GlyphgrabApp::BrowseStep);
        connect(form1_.get(), &Form1::saveRequested, this, &GlyphgrabApp::SaveStep);
        // Queued, so the drag source hears that the drop is done before the icon is looked up.
        connect(form1_.get(), &Form1::fileDropped, this, &GlyphgrabApp::DropStep, Qt::QueuedConnection);
    }
    form1_->show();
    form1_->raise();
    form1_->activateWindow();
    emit mainWindowShown();
}

bool GlyphgrabApp::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    const auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    QWidget* window = widget->window();
    const quint64 id = KeyIdentity(*key);
    const auto held = splashKeys_.find(id);
    if (type == QEvent::KeyPress && !key->isAutoRepeat()) {
        // A new stroke: wherever the last one's release went, that one is over.
        if (held != splashKeys_.end())
            splashKeys_.erase(held);
        if (qobject_cast<frmSplash*>(window))
            splashKeys_.emplace(id, window);
        return false;
    }
    if (held == splashKeys_.end() || (type == QEvent::ShortcutOverride && !key->isAutoRepeat()))
        return false;
    // Also once the splash window is gone: the pointer is then null.
    const bool elsewhere = held->second != window;
    if (type == QEvent::KeyRelease && !key->isAutoRepeat())
        splashKeys_.erase(held);
    if (elsewhere)
        event->accept(); // taken, so no shortcut acts on it either
    return elsewhere;
}
