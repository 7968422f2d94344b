// SPDX-License-Identifier: MIT
#include "Artwork.h"
#include "CommonDialog.h"
#include "GlyphgrabApp.h"
#include "QtLinkOpener.h"
#include "QtMessageBox.h"

#include <QApplication>

namespace {

// Browse and Save, the only users of the file dialog, are not connected yet.
class NoFileDialog final : public platform::FileDialogBackend {
public:
    std::optional<std::string> Run(const platform::FileDialogRequest&) override { return std::nullopt; }
};

} // namespace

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

    NoFileDialog dialogs;
    platform::QtMessageBox messages;
    platform::QtLinkOpener links;
    GlyphgrabApp glyphgrab(dialogs, messages, links);
    QObject::connect(&glyphgrab, &GlyphgrabApp::programEnded, &app, &QCoreApplication::quit);
    glyphgrab.Start();
    return app.exec();
}
