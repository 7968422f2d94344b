// SPDX-License-Identifier: MIT
#include "Artwork.h"
#include "GlyphgrabApp.h"
#include "QtFileDialogBackend.h"
#include "QtFileIconSource.h"
#include "QtLinkOpener.h"
#include "QtMessageBox.h"
#include "Shell.h"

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

    platform::QtFileDialogBackend dialogs;
    platform::QtMessageBox messages;
    platform::QtLinkOpener links;
    // The system image list lives in the shell, for as long as the program.
    platform::QtFileIconSource icons;
    platform::Shell shell(icons);
    GlyphgrabApp glyphgrab(dialogs, messages, links, shell);
    QObject::connect(&glyphgrab, &GlyphgrabApp::programEnded, &app, &QCoreApplication::quit);
    glyphgrab.Start();
    return app.exec();
}
