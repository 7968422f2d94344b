// SPDX-License-Identifier: MIT
#include "app/GlyphgrabApp.h"

#include "acquire/Browse.h"
#include "app/Form1.h"
#include "app/frmSplash.h"
#include "export/Save.h"

#include <QCoreApplication>
#include <QEvent>
#include <QtGlobal>

#include <exception>
#include <utility>

GlyphgrabApp::GlyphgrabApp(desktop::FileDialogBackend& dialogs, desktop::MessageBoxService& messages,
                           desktop::LinkOpener& links, desktop::Shell& shell)
    : dialogs_(dialogs), messages_(messages), links_(links), shell_(shell) {}

GlyphgrabApp::~GlyphgrabApp() {
    delete splash_;
    form1_.reset();
    // Splash windows destroyed from their own handlers were only scheduled for deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void GlyphgrabApp::Start() {
    splash_ = CreateSplash();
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
    acquire::Browse(*form1_, form1_->cd1(), shell_);
}

void GlyphgrabApp::DropStep(const QByteArray& path) {
    if (ended_ || !form1_)
        return;
    acquire::BrowsePath(*form1_, shell_, path.toStdString());
}

void GlyphgrabApp::SaveStep() {
    if (ended_ || !form1_)
        return;
    glyphgrab::Save(*form1_, form1_->cd1(), pictures_, &messages_);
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
}
