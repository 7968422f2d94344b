// SPDX-License-Identifier: MIT
#include "BuildSettings.h"
#include "app/BakedArtwork.h"
#include "app/GlyphgrabApp.h"
#include "desktop/Shell.h"
#include "desktop/qt/QtFileIconSource.h"
#include "desktop/qt/QtLinkOpener.h"
#include "widgets/QtFileDialogBackend.h"
#include "widgets/QtMessageBox.h"

#include <QApplication>
#include <QByteArray>
#include <QtGlobal>

#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <string>
#include <system_error>
#include <thread>

namespace {

// The display Qt was about to use, for the message.
std::string DisplayName() {
    const bool wayland = qgetenv("QT_QPA_PLATFORM").startsWith("wayland");
    std::string name = qgetenv(wayland ? "WAYLAND_DISPLAY" : "DISPLAY").toStdString();
    for (char& c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?'; // the name goes to a terminal
    }
    return name;
}

// Qt ends a program whose display it cannot reach with an abort, a core and advice to reinstall.
// Its own failure is the one sure test of what it tries (a list of platforms, X or Wayland, with
// authorisation), so it is caught here rather than foreseen: one line and exit status 1.
void NoDisplay(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        const std::string line = "glyphgrab: cannot open display '" + DisplayName() + "'\n";
        (void)::write(STDERR_FILENO, line.data(), line.size());
        ::_exit(1);
    }
    // The platform plugin's warnings on the way there say the same at length.
    if (context.category != nullptr && QByteArray(context.category).startsWith("qt.qpa"))
        return;
    qt_message_output(type, context, message);
}

// Most of the first text measurement is fontconfig reading its configuration, a few dozen XML files.
// Read on a thread of its own, it overlaps with Qt connecting to the display; fontconfig keeps what
// it loaded for Qt's own FcInit, which then finds it done. Joined before any window exists, so Qt's
// fonts never wait on a half-read configuration; should it fail, Qt tries again as it always would.
class FontConfigLoad {
public:
    FontConfigLoad() {
        try {
            thread_ = std::thread([] { FcInit(); });
        } catch (const std::system_error&) {
            // No thread: Qt reads the configuration itself, at its first text.
        }
    }
    ~FontConfigLoad() { Wait(); }
    FontConfigLoad(const FontConfigLoad&) = delete;
    FontConfigLoad& operator=(const FontConfigLoad&) = delete;

    void Wait() {
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::thread thread_;
};

} // namespace

int main(int argc, char* argv[]) {
    FontConfigLoad fonts;
    const QtMessageHandler previous = qInstallMessageHandler(NoDisplay);
    QApplication app(argc, argv);
    qInstallMessageHandler(previous);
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
    fonts.Wait();
    QObject::connect(&glyphgrab, &GlyphgrabApp::programEnded, &app, &QCoreApplication::quit);
    glyphgrab.Start();
    return app.exec();
}
