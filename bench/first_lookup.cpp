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
#include "raster/qt/QtPictures.h"
#include "testing/AnimatedCursorFixtures.h"
#include "testing/AppImageFixtures.h"
#include "testing/IconFixtures.h"
#include "testing/MacIconFixtures.h"
#include "testing/TestDecoder.h"
#include "testing/TestSupport.h"
#include "testing/Win16Fixtures.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

namespace {

constexpr int kSamples = 15;

int Child(int argc, char** argv) {
    bench::PreferOffscreen();
    QGuiApplication app(argc, argv);
    // As the window does: the worker started once the window is up, the user's Browse later.
    glyphgrab::test::TestDecoder().Prestart();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto start = std::chrono::steady_clock::now();
    bench::BenchHost host;
    testing_support::ScriptedDialog dialog = bench::FixedDialog(argv[2]);
    desktop::CommonDialog cd1(dialog);
    desktop::QtFileIconSource icons{glyphgrab::test::TestDecoder()};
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

// Each sample a fresh child: its own timing and that of the whole child, or why it failed.
struct Samples {
    std::vector<double> lookup, process;
    QByteArray error;
};

Samples Sample(const QString& file) {
    Samples samples;
    for (int i = 0; i < kSamples; ++i) {
        QProcess child;
        QElapsedTimer clock;
        clock.start();
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), file});
        if (!child.waitForFinished(30000) || child.exitStatus() != QProcess::NormalExit ||
            child.exitCode() != 0) {
            samples.error = child.readAllStandardError().trimmed();
            if (samples.error.isEmpty())
                samples.error = "no icon";
            return samples;
        }
        samples.process.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        samples.lookup.push_back(child.readAllStandardOutput().trimmed().toDouble() / 1000);
    }
    return samples;
}

bool Report(const char* what, const char* row, const Samples& s) {
    if (!s.error.isEmpty()) {
        std::printf("ROW | %s | under 50 ms | failed: %s |\n", row, s.error.constData());
        return false;
    }
    const double median = Median(s.lookup);
    std::printf("first Browse of %s, %d fresh processes: median %.1f ms (fastest %.1f, slowest %.1f); "
                "whole child process from start to exit: median %.1f ms\n",
                what, kSamples, median, *std::min_element(s.lookup.begin(), s.lookup.end()),
                *std::max_element(s.lookup.begin(), s.lookup.end()), Median(s.process));
    std::printf("ROW | %s | under 50 ms | %.1f ms median%s |\n", row, median, median < 50 ? "" : " (missed)");
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0)
        return Child(argc, argv);

    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("notes.txt"));
    std::ofstream(file.toStdString()) << "Shopping list\n- paper\n- ink\n";
    auto save = [&dir](const char* name, const icon_fixtures::Bytes& bytes) {
        const QString path = dir.filePath(QLatin1String(name));
        glyphgrab::test::WriteBytes(path.toStdString(), bytes);
        return path;
    };
    const raster::ArgbImage at32 = icon_fixtures::Pattern(32, 32, 0xFFCC2020, 0xFF2040E0, true);
    const icon_fixtures::Bytes bitmapAt32 = icon_fixtures::BitmapEntry(at32, 32);
    // The picture worker's part: a 32 x 32 PNG.
    const icon_fixtures::Bytes pngAt32 =
        raster::EncodePng({32, 32, std::vector<std::uint32_t>(32 * 32, 0xC02040E0)});

    // A setup program's shape: 100 MB of code and data, the icon group at the end.
    const QString program = save("setup.exe", icon_fixtures::Program({{u"", 1, {{32, 32, 32, bitmapAt32}}}},
                                                                     nullptr, std::size_t{100} << 20));
    // A PNG entry, decoded by the picture worker.
    const QString pngProgram =
        save("png-setup.exe", icon_fixtures::Program({{u"", 1, {{32, 32, 32, pngAt32}}}}));

    // The kinds read since: a 16-bit program, an animated cursor, a macOS icon file.
    const QString win16 =
        save("setup16.exe", icon_fixtures::Win16Program({{u"", 1, {{32, 32, 32, bitmapAt32}}}}));
    const QString ani =
        save("busy.ani", ani_fixtures::AnimatedCursor({icon_fixtures::IconFile({{32, 32, 32, bitmapAt32}})}));
    const QString icns =
        save("app.icns", mac_icon_fixtures::Family({{"il32", mac_icon_fixtures::RgbData(at32)},
                                                    {"l8mk", mac_icon_fixtures::MaskData(at32)}}));

    // An AppImage of 100 MB: a large library beside the launcher and its icons, stored uncompressed
    // so it stays that large.
    QString appImage;
    {
        namespace ai = appimage_fixtures;
        icon_fixtures::Bytes library(std::size_t{100} << 20);
        std::uint32_t x = 1;
        for (std::uint8_t& b : library)
            b = static_cast<std::uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
        appImage = save(
            "app.AppImage",
            ai::AppImage({ai::File("app.desktop", "[Desktop Entry]\nType=Application\nName=A\nIcon=app\n"),
                          ai::File("usr/share/icons/hicolor/32x32/apps/app.png", pngAt32),
                          ai::File("usr/lib/libapp.so", library)},
                         ai::SystemElfStub(), {"-noD"}));
    }

    const bool text =
        Report("a text file", "first Browse in a fresh process, path to drawn preview", Sample(file));
    const bool exe =
        Report("a 100 MB program",
               "first Browse of a 100 MB Windows program in a fresh process, its own icon", Sample(program));
    const bool png =
        Report("a program with a PNG entry",
               "first Browse of a program whose icon is a PNG entry, decoded by the picture worker "
               "started when the window showed",
               Sample(pngProgram));
    const bool kinds =
        Report("a 16-bit Windows program", "first Browse of a 16-bit Windows program in a fresh process",
               Sample(win16)) &
        Report("an animated cursor", "first Browse of an animated cursor in a fresh process", Sample(ani)) &
        Report("a macOS icon file", "first Browse of a macOS icon file in a fresh process", Sample(icns)) &
        Report("a 100 MB AppImage",
               "first Browse of a 100 MB AppImage in a fresh process, its icon read by the worker",
               Sample(appImage));
    return text && exe && png && kinds ? 0 : 1;
}
