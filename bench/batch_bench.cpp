// SPDX-License-Identifier: MIT
// An --into batch of 1000 icons, as the exporter runs it (one syncfs, the renames, the folder once
// a group), against the same build syncing each icon on its own; the two take turns, in a folder
// on the disk beside the build, never on a tmpfs.
#include "cli/CommandLine.h"
#include "cli/Export.h"
#include "desktop/Shell.h"
#include "desktop/qt/QtFileIconSource.h"
#include "testing/TestDecoder.h"

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kIcons = 1000;
constexpr int kRounds = 3;

// taken: numbered icons of the inputs' stem already in the folder.
double PerIconMs(desktop::Shell& shell, const fs::path& work, cli::BatchSync sync, int taken = 0) {
    const fs::path out = work / "out";
    fs::remove_all(out);
    fs::create_directory(out);
    for (int n = 1; n <= taken; ++n)
        std::ofstream(out / (n == 1 ? std::string("notes.ico") : "notes-" + std::to_string(n) + ".ico"))
            << "old";
    cli::Options options;
    options.inputs.assign(kIcons, (work / "notes.txt").string());
    options.into = out.string();
    std::ostringstream err;
    const auto start = std::chrono::steady_clock::now();
    const int status =
        cli::RunExport(options, shell, glyphgrab::test::TestDecoder(), err, cli::Progress::Off, sync);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (status != 0)
        std::fprintf(stderr, "batch failed: %s\n", err.str().c_str());
    return ms / kIcons;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // Beside the program: the build folder is on the disk that matters.
    const fs::path work = fs::path(argv[0]).parent_path() / "batch-bench-scratch";
    fs::remove_all(work);
    fs::create_directories(work);
    std::ofstream(work / "notes.txt") << "plain words\n";
    desktop::QtFileIconSource icons{glyphgrab::test::TestDecoder()};
    desktop::Shell shell(icons);

    std::vector<double> grouped, each, crowded;
    for (int round = 0; round < kRounds; ++round) {
        grouped.push_back(PerIconMs(shell, work, cli::BatchSync::Grouped));
        each.push_back(PerIconMs(shell, work, cli::BatchSync::EachIcon));
        crowded.push_back(PerIconMs(shell, work, cli::BatchSync::Grouped, 5 * kIcons));
    }
    fs::remove_all(work);
    const double g = Median(grouped), e = Median(each), c = Median(crowded);
    std::printf("--into batch of %d, per icon: grouped sync %.3f ms, one fsync each %.3f ms\n", kIcons, g, e);
    std::printf(
        "ROW | --into batch of %d, per icon, against one fsync per icon (same build) | rate at least 3 x | "
        "%.3f ms against %.3f ms: %.1f x |\n",
        kIcons, g, e, e / g);
    std::printf(
        "ROW | the same batch, all of one stem, into a folder already holding %d numbered icons of it | "
        "about the empty folder's rate | %.3f ms against %.3f ms: %.2f x |\n",
        5 * kIcons, c, g, c / g);
    return 0;
}
