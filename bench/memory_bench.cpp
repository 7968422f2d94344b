// SPDX-License-Identifier: MIT
// Resident memory of the program: its windows, commands and desktop services as main() puts them
// together, driven in this process offscreen, with the file dialog answered by a script. Read from
// /proc/self/status after start-up and after each of ten Browse/Save rounds.
#include "app/BakedArtwork.h"
#include "app/Form1.h"
#include "app/GlyphgrabApp.h"
#include "desktop/Shell.h"
#include "desktop/qt/QtFileIconSource.h"
#include "desktop/qt/QtLinkOpener.h"
#include "testing/Fakes.h"
#include "testing/TestDecoder.h"
#include "widgets/QtMessageBox.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 10;

struct Resident {
    long peak = 0; // VmHWM, kB
    long now = 0;  // VmRSS, kB
};

// Scans /proc/self/status token by token and takes the number after each "VmHWM:" and "VmRSS:"
// key. A field that never appears stays 0, so if the file cannot be opened, both fields are 0.
Resident ReadResident() {
    std::ifstream status("/proc/self/status");
    Resident r;
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmHWM:" && status >> value)
            r.peak = value;
        else if (key == "VmRSS:" && status >> value)
            r.now = value;
    }
    return r;
}

// Converts kB to MiB, so 51200 kB gives 50.0.
double MiB(long kB) {
    return static_cast<double>(kB) / 1024;
}

} // namespace

int main(int argc, char** argv) {
    // Offscreen is used only when the caller has not chosen a platform, so a run can still be
    // pointed at a real display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setWindowIcon(artwork::WindowIcon());
    // Closing the last window, such as the splash, does not make Qt quit the application here.
    QApplication::setQuitOnLastWindowClosed(false);
    // QTemporaryDir deletes the folder and the two files in it when main returns.
    QTemporaryDir dir;
    const std::string notes = dir.filePath(QStringLiteral("notes.txt")).toStdString();
    const std::string icon = dir.filePath(QStringLiteral("notes.ico")).toStdString();
    std::ofstream(notes) << "Shopping list\n- paper\n- ink\n";
    testing_support::ScriptedDialog dialogs;

    widgets::QtMessageBox messages;
    desktop::QtLinkOpener links;
    desktop::QtFileIconSource icons{glyphgrab::test::TestDecoder()};
    desktop::Shell shell(icons);
    GlyphgrabApp glyphgrab(dialogs, messages, links, shell);
    glyphgrab.Start();
    QApplication::processEvents();
    glyphgrab.TimerStep(); // the splash window's four seconds, without the wait
    QApplication::processEvents();
    // The baseline is taken once the splash step and its events are done.
    const Resident started = ReadResident();

    std::vector<Resident> rounds;
    for (int i = 0; i < kRounds; ++i) {
        // The script is refilled every round with two paths: the text file to browse and the .ico
        // to save to.
        dialogs.answers = {notes, icon};
        glyphgrab.BrowseStep();
        QApplication::processEvents();
        const std::string browsed = glyphgrab.MainWindow()->StatusText().toStdString();
        glyphgrab.SaveStep();
        QApplication::processEvents();
        const std::string saved = glyphgrab.MainWindow()->StatusText().toStdString();
        // Both status texts must match for the round to count. Otherwise a failing ROW is printed
        // and main returns 1 before EndProgram.
        if (browsed != "Status: Icon Extracted!" || saved != "Status: Icon Saved!") {
            std::printf(
                "ROW | resident memory, ten Browse/Save rounds | no growth | a round failed: %s / %s |\n",
                browsed.c_str(), saved.c_str());
            return 1;
        }
        // Each sample is read after the round's events are processed, so it includes whatever the
        // round left allocated.
        rounds.push_back(ReadResident());
    }

    std::printf("resident size, MiB (VmHWM peak / VmRSS now): after start-up %.1f / %.1f", MiB(started.peak),
                MiB(started.now));
    for (std::size_t i = 0; i < rounds.size(); ++i)
        std::printf("%s%zu: %.1f / %.1f", i == 0 ? "\nafter round " : ", ", i + 1, MiB(rounds[i].peak),
                    MiB(rounds[i].now));
    // Growth is measured from round 1 to round 10, not from start-up, so first-use allocations are
    // left out. For example, 51200 kB then 51460 kB prints +260 kB with "(grew)", and zero or less
    // prints no mark. rounds cannot be empty here because the loop either fills all ten or
    // returns.
    const long growth = rounds.back().now - rounds.front().now;
    std::printf("\n");
    std::printf(
        "ROW | peak resident size after start-up (offscreen) | report | VmHWM %.1f MiB, VmRSS %.1f MiB |\n",
        MiB(started.peak), MiB(started.now));
    std::printf("ROW | resident size after ten Browse/Save rounds | no growth across rounds | VmHWM %.1f "
                "MiB, VmRSS %.1f "
                "MiB; round 1 to 10: %+ld kB%s |\n",
                MiB(rounds.back().peak), MiB(rounds.back().now), growth, growth > 0 ? " (grew)" : "");
    glyphgrab.EndProgram();
    return 0;
}
