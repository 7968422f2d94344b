// SPDX-License-Identifier: MIT
// The first Browse in a fresh process: from the chosen path to the drawn preview, with nothing of
// the MIME database or the icon theme loaded yet. Each sample is a child process of this program
// (`first_lookup --child PATH`) that times its one Browse and prints microseconds; the parent also
// times the child from start to exit, for scale. The files themselves are in the page cache after
// the first sample: this is a fresh process, not a cold disk.
#include "acquire/Browse.h"
#include "bench/BenchHost.h"
#include "desktop/Shell.h"
#include "desktop/qt/QtFileIconSource.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

constexpr int kSamples = 15;

int Child(int argc, char** argv) {
    bench::PreferOffscreen();
    QGuiApplication app(argc, argv);
    const auto start = std::chrono::steady_clock::now();
    bench::BenchHost host;
    testing_support::ScriptedDialog dialog = bench::FixedDialog(argv[2]);
    desktop::CommonDialog cd1(dialog);
    desktop::QtFileIconSource icons;
    desktop::Shell shell(icons);
    acquire::Browse(host, cd1, shell);
    const auto took = std::chrono::steady_clock::now() - start;
    if (host.status != "Status: Icon Extracted!")
        return 1;
    std::printf("%lld\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
    return 0;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t mid = v.size() / 2;
    return v.size() % 2 != 0 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0)
        return Child(argc, argv);

    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("notes.txt"));
    std::ofstream(file.toStdString()) << "Shopping list\n- paper\n- ink\n";

    std::vector<double> lookup, process;
    for (int i = 0; i < kSamples; ++i) {
        QProcess child;
        QElapsedTimer clock;
        clock.start();
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), file});
        if (!child.waitForFinished(30000) || child.exitStatus() != QProcess::NormalExit ||
            child.exitCode() != 0) {
            std::printf(
                "ROW | first Browse in a fresh process, path to drawn preview | under 50 ms | failed: %s |\n",
                child.readAllStandardError().trimmed().constData());
            return 1;
        }
        process.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        lookup.push_back(child.readAllStandardOutput().trimmed().toDouble() / 1000);
    }
    const double median = Median(lookup);
    std::printf("first Browse, %d fresh processes: median %.1f ms (fastest %.1f, slowest %.1f); "
                "whole child process from start to exit: median %.1f ms\n",
                kSamples, median, *std::min_element(lookup.begin(), lookup.end()),
                *std::max_element(lookup.begin(), lookup.end()), Median(process));
    std::printf(
        "ROW | first Browse in a fresh process, path to drawn preview | under 50 ms | %.1f ms median%s |\n",
        median, median < 50 ? "" : " (missed)");
    return 0;
}
