// SPDX-License-Identifier: MIT
// glyphgrab-export: the window's Browse and Save without the window, for one file or many.
#include "cli/CommandLine.h"
#include "cli/Export.h"
#include "cli/ListIcons.h"
#include "desktop/Shell.h"
#include "desktop/qt/QtFileIconSource.h"
#include "sandbox/BoundedDecoder.h"
#include "sandbox/qt/PictureWorker.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QtGlobal>

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Wayland, then X, as Qt tries them, with offscreen as the last resort.
QByteArray DefaultPlatforms() {
    QByteArray platforms;
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        platforms += "wayland;";
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        platforms += "xcb;";
    return platforms + "offscreen";
}

// Standard error is for the exporter's own messages; Qt's warnings about the environment (no
// XDG_RUNTIME_DIR under cron or ssh, a display that has gone) are not the user's business here.
void DropQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg)
        std::cerr << cli::ProgramName << ": " << message.toStdString() << "\n";
}

} // namespace

int main(int argc, char* argv[]) {
    // This program started again by itself to decode untrusted pictures under limits.
    if (argc == 2 && argv[1] == sandbox::kPictureWorkerFlag)
        return sandbox::RunPictureWorker();

    // Kept as bytes: a file name need not be valid in the locale's encoding.
    const std::vector<std::string> args(argv + 1, argv + argc);
    cli::Options options;
    try {
        options = cli::ParseCommandLine(args);
    } catch (const cli::UsageError& error) {
        std::cerr << cli::ProgramName << ": " << error.what() << "\n" << cli::TryHelpLine();
        return 2;
    }
    switch (options.action) {
    case cli::Action::Help:
        std::cout << cli::UsageText();
        return 0;
    case cli::Action::Version:
        std::cout << cli::VersionText();
        return 0;
    case cli::Action::List:
        // Only the files' own headers and tables: no Qt, no display, no picture worker.
        return cli::ListIcons(options, std::cout, std::cerr);
    case cli::Action::Export:
        break;
    }

    // No display needed. With one, the desktop's own platform is tried first, so the same icon
    // theme as the window's is picked; a display that has gone away falls back to offscreen
    // instead of aborting.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", DefaultPlatforms());
    qInstallMessageHandler(DropQtMessages);
    // Qt sees none of the user's arguments, so a file called "-platform" stays a file.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QGuiApplication app(qtArgc, qtArgv);
    QGuiApplication::setApplicationName(
        QString::fromLatin1(cli::ProgramName.data(), static_cast<qsizetype>(cli::ProgramName.size())));

    int status = 1;
    {
        // One picture worker for the whole run, for --image pictures and for those files carry.
        sandbox::BoundedDecoder decoder(sandbox::SelfAsWorker());
        desktop::QtFileIconSource icons(decoder);
        desktop::Shell shell(icons);
        status = cli::RunExport(options, shell, decoder, std::cerr,
                                ::isatty(STDERR_FILENO) ? cli::Progress::OnTerminal : cli::Progress::Off);
    }
    // Every icon is written and the worker gone. Qt's own teardown is skipped: the offscreen
    // platform's font database loads fontconfig's whole configuration only to free it, a third of
    // a short run. Leak-checked builds tear down as usual.
#if !defined(__SANITIZE_ADDRESS__)
    std::cout.flush();
    std::cerr.flush();
    std::_Exit(status);
#endif
    return status;
}
