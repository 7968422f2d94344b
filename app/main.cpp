// SPDX-License-Identifier: MIT
#include "BuildSettings.h"
#include "app/Artwork.h"
#include "app/GlyphgrabApp.h"
#include "desktop/Shell.h"
#include "desktop/qt/QtFileIconSource.h"
#include "desktop/qt/QtLinkOpener.h"
#include "widgets/QtFileDialogBackend.h"
#include "widgets/QtMessageBox.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quillmark"));
    QApplication::setOrganizationDomain(QStringLiteral(GLYPHGRAB_SITE_DOMAIN));
    QApplication::setApplicationName(QStringLiteral("Glyphgrab"));
    QApplication::setApplicationVersion(QStringLiteral(GLYPHGRAB_VERSION));
    // The desktop entry's name: the Wayland app id, so the compositor groups the windows under the
    // entry and shows its icon.
    QApplication::setDesktopFileName(QStringLiteral(GLYPHGRAB_APP_ID));
    QApplication::setWindowIcon(artwork::WindowIcon());
    // The program ends only through GlyphgrabApp: a hidden splash window must neither keep it
    // alive nor end it.
    QApplication::setQuitOnLastWindowClosed(false);

    widgets::QtFileDialogBackend dialogs;
    widgets::QtMessageBox messages;
    desktop::QtLinkOpener links;
    // The system image list lives in the shell, for as long as the program.
    desktop::QtFileIconSource icons;
    desktop::Shell shell(icons);
    GlyphgrabApp glyphgrab(dialogs, messages, links, shell);
    QObject::connect(&glyphgrab, &GlyphgrabApp::programEnded, &app, &QCoreApplication::quit);
    glyphgrab.Start();
    return app.exec();
}
