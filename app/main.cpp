// SPDX-License-Identifier: MIT
#include "BuildSettings.h"
#include "app/BakedArtwork.h"
#include "app/GlyphgrabApp.h"
#include "app/SplashLook.h"
#include "desktop/Shell.h"
#include "desktop/qt/QtFileIconSource.h"
#include "desktop/qt/QtLinkOpener.h"
#include "sandbox/BoundedDecoder.h"
#include "sandbox/qt/PictureWorker.h"
#include "widgets/QtFileDialogBackend.h"
#include "widgets/QtMessageBox.h"

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QtGlobal>

#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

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
        // Nothing is left to do if standard error is gone; GCC ignores a (void) cast here.
        if (::write(STDERR_FILENO, line.data(), line.size()) < 0)
            ::_exit(1);
        ::_exit(1);
    }
    // The platform plugin's warnings on the way there say the same at length.
    if (context.category != nullptr && QByteArray(context.category).startsWith("qt.qpa"))
        return;
    qt_message_output(type, context, message);
}

// Most of the cost of the first text drawn is fontconfig reading its configuration, a few dozen XML
// files. Read on a thread of its own while the splash window is built and mapped, and waited for at
// the first paint, it is there for Qt's own FcInit, which fontconfig answers with it. Should some text
// be measured before that, Qt loads a configuration too and fontconfig keeps one of the two; should the
// load fail, Qt tries again as it always would. Started only once QApplication is constructed: that
// sets the locale and the environment, which fontconfig reads.
class FontConfigLoad : public QObject {
public:
    FontConfigLoad() {
        try {
            thread_ = std::thread([] { FcInit(); });
        } catch (const std::system_error&) {
            return; // no thread: Qt reads the configuration itself, at its first text
        }
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~FontConfigLoad() override { Wait(); }
    FontConfigLoad(const FontConfigLoad&) = delete;
    FontConfigLoad& operator=(const FontConfigLoad&) = delete;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            QCoreApplication::instance()->removeEventFilter(this);
            Wait();
        }
        return false;
    }

private:
    void Wait() {
        if (thread_.joinable())
            thread_.join();
    }

    std::thread thread_;
};

} // namespace

int main(int argc, char* argv[]) {
    // This program started again by itself to decode untrusted pictures under limits.
    if (argc == 2 && argv[1] == sandbox::kPictureWorkerFlag)
        return sandbox::RunPictureWorker();

    const QtMessageHandler previous = qInstallMessageHandler(NoDisplay);
    QApplication app(argc, argv);
    qInstallMessageHandler(previous);
    // With the splash window's text drawn at build time its first frame needs no fonts: fontconfig
    // then loads when Qt first lays out text, behind the shown window, rather than on a thread that
    // competes with start-up for the processor.
    const std::vector<QPixmap> standIns = artwork::SplashStandIns();
    std::optional<FontConfigLoad> fonts;
    if (standIns.empty())
        fonts.emplace();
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
    // The system image list lives in the shell, for as long as the program, and so does the worker
    // that decodes the pictures files carry.
    sandbox::BoundedDecoder decoder(sandbox::SelfAsWorker());
    desktop::QtFileIconSource icons(decoder);
    desktop::Shell shell(icons);
    GlyphgrabApp glyphgrab(dialogs, messages, links, shell);
    QObject::connect(&glyphgrab, &GlyphgrabApp::programEnded, &app, &QCoreApplication::quit);
    // Once the main window is up and idle, so the first Browse finds the worker ready and start-up
    // does not share the processor with it.
    QObject::connect(
        &glyphgrab, &GlyphgrabApp::mainWindowShown, &app,
        [&decoder] {
            try {
                decoder.Prestart();
            } catch (const sandbox::PictureDecodeError&) {
                // the first picture tries again and says why
            }
        },
        Qt::QueuedConnection);
    glyphgrab.Start(standIns);
    return app.exec();
}
