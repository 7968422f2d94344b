// SPDX-License-Identifier: MIT
// In-process speed of the save path, medians over repetitions, ending in rows for the summary table.
#include "acquire/Browse.h"
#include "bench/BenchHost.h"
#include "bench/Capture.h"
#include "bench/Pictures.h"
#include "cli/CommandLine.h"
#include "cli/SizedIcon.h"
#include "desktop/PictureBox.h"
#include "desktop/Shell.h"
#include "desktop/qt/QtFileIconSource.h"
#include "desktop/qt/QtPictureLoader.h"
#include "export/IconWriter.h"
#include "export/Save.h"
#include "formats/ModernIcon.h"
#include "quantize/quantize.h"
#include "raster/qt/QtPictures.h"
#include "testing/IconFixtures.h"
#include "testing/TestDecoder.h"
#include "testing/TestSupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRepetitions = 15;

// The substitution, the mask, the 8-bit conversion and the write of one capture to memory.
void BM_WriteIconToMemory(benchmark::State& state, const raster::ArgbImage& picture) {
    desktop::PictureBox preview(32, 32, desktop::KeyColor);
    preview.SetPicture(picture);
    const bench::Surface capture = bench::Capture(preview.hDC());
    formats::MemorySink sink(glyphgrab::kIconFileBytes);
    for (auto _ : state) {
        sink.Clear();
        glyphgrab::WriteIcon(sink, capture.get());
        benchmark::DoNotOptimize(sink.Bytes().data());
    }
}
BENCHMARK_CAPTURE(BM_WriteIconToMemory, flat, bench::FlatIcon())
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_WriteIconToMemory, shaded, bench::ShadedDisc())
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

// The 8-bit conversion alone, on the picture the writer converts, to tell its share of the write.
void BM_QuantizeTo256(benchmark::State& state, const raster::ArgbImage& picture) {
    desktop::PictureBox preview(32, 32, desktop::KeyColor);
    preview.SetPicture(picture);
    const bench::Surface capture = bench::Capture(preview.hDC());
    std::vector<raster::COLORREF> pixels;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            pixels.push_back(raster::GetPixel(capture.get(), x, y));
    for (raster::COLORREF& pixel : pixels)
        if (pixel == bench::kCapturedKey)
            pixel = 0; // as the substitution hands the picture to the conversion
    for (auto _ : state)
        benchmark::DoNotOptimize(quantize::QuantizeTo256(pixels));
}
BENCHMARK_CAPTURE(BM_QuantizeTo256, flat, bench::FlatIcon())
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_QuantizeTo256, shaded, bench::ShadedDisc())
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

// A document the Browse benchmarks pick, made once for the run.
const std::string& TextFile() {
    static QTemporaryDir dir;
    static const std::string path = [] {
        std::string p = dir.filePath(QStringLiteral("notes.txt")).toStdString();
        std::ofstream(p) << "Shopping list\n- paper\n- ink\n";
        return p;
    }();
    return path;
}

// From the chosen path to the drawn preview, the theme loaded. cached: the kind of file was shown
// before, so its image is in the system image list; otherwise a fresh list renders it again.
void BM_Browse(benchmark::State& state, bool cached) {
    bench::BenchHost host;
    testing_support::ScriptedDialog dialog = bench::FixedDialog(TextFile());
    desktop::CommonDialog cd1(dialog);
    desktop::QtFileIconSource icons{glyphgrab::test::TestDecoder()};
    auto shell = std::make_unique<desktop::Shell>(icons);
    acquire::Browse(host, cd1, *shell);
    if (host.status != "Status: Icon Extracted!") {
        state.SkipWithError("no icon for the text file");
        return;
    }
    for (auto _ : state) {
        if (!cached) {
            state.PauseTiming();
            shell = std::make_unique<desktop::Shell>(icons);
            state.ResumeTiming();
        }
        acquire::Browse(host, cd1, *shell);
    }
}
BENCHMARK_CAPTURE(BM_Browse, cached, true)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_Browse, rendered, false)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

// glyphgrab-export --sizes for a text file, warm: the theme icon at 16, 24, 32, 48 and 256 from
// the theme's own bitmaps, every entry a 32-bit bitmap as the default writes it (256 too), and the
// icon written to memory.
void BM_SizedIcon(benchmark::State& state) {
    desktop::QtFileIconSource icons{glyphgrab::test::TestDecoder()};
    desktop::Shell shell(icons);
    const auto draw = [&shell] { return cli::DrawFileIconsAt(shell, TextFile(), cli::DefaultSizes); };
    formats::MemorySink sink;
    try {
        formats::WriteModernIcon(sink, cli::SizedIcon(draw(), cli::DefaultSizes));
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    for (auto _ : state) {
        sink.Clear();
        formats::WriteModernIcon(sink, cli::SizedIcon(draw(), cli::DefaultSizes));
        benchmark::DoNotOptimize(sink.Bytes().data());
    }
}
BENCHMARK(BM_SizedIcon)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

// Files that carry their own icon: a launcher naming a theme icon, a 100 MB Windows program whose
// icon group sits at its end, as a setup program's does, and a program whose icon is a PNG entry,
// which the picture worker decodes.
enum class Own { Launcher, Program, PngProgram };

const std::string& OwnIconFile(Own which) {
    static QTemporaryDir dir;
    static const std::string launcher = [] {
        std::string p = dir.filePath(QStringLiteral("editor.desktop")).toStdString();
        std::ofstream(p) << "[Desktop Entry]\nType=Application\nName=Editor\nExec=true\nIcon=folder\n";
        return p;
    }();
    static const std::string exe = [] {
        std::string p = dir.filePath(QStringLiteral("setup.exe")).toStdString();
        const raster::ArgbImage picture = icon_fixtures::Pattern(32, 32, 0xFFCC2020, 0xFF2040E0, true);
        glyphgrab::test::WriteBytes(
            p, icon_fixtures::Program({{u"", 1, {{32, 32, 32, icon_fixtures::BitmapEntry(picture, 32)}}}},
                                      nullptr, std::size_t{100} << 20));
        return p;
    }();
    static const std::string png = [] {
        std::string p = dir.filePath(QStringLiteral("png.exe")).toStdString();
        const icon_fixtures::Bytes encoded =
            raster::EncodePng({32, 32, std::vector<std::uint32_t>(32 * 32, 0xC02040E0)});
        glyphgrab::test::WriteBytes(p, icon_fixtures::Program({{u"", 1, {{32, 32, 32, encoded}}}}));
        return p;
    }();
    switch (which) {
    case Own::Launcher:
        return launcher;
    case Own::Program:
        return exe;
    case Own::PngProgram:
        break;
    }
    return png;
}

// warm: the same file again, its icon in the list under the file's identity; first: a fresh list,
// so the file is read and its icon decoded again.
void BM_BrowseOwnIcon(benchmark::State& state, Own which, bool warm) {
    bench::BenchHost host;
    testing_support::ScriptedDialog dialog = bench::FixedDialog(OwnIconFile(which));
    desktop::CommonDialog cd1(dialog);
    desktop::QtFileIconSource icons{glyphgrab::test::TestDecoder()};
    auto shell = std::make_unique<desktop::Shell>(icons);
    acquire::Browse(host, cd1, *shell);
    if (host.status != "Status: Icon Extracted!") {
        state.SkipWithError("no icon for the file");
        return;
    }
    for (auto _ : state) {
        if (!warm) {
            state.PauseTiming();
            shell = std::make_unique<desktop::Shell>(icons);
            state.ResumeTiming();
        }
        acquire::Browse(host, cd1, *shell);
    }
}
BENCHMARK_CAPTURE(BM_BrowseOwnIcon, launcher_warm, Own::Launcher, true)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_BrowseOwnIcon, program100MB_first, Own::Program, false)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_BrowseOwnIcon, pngProgram_first, Own::PngProgram, false)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

// A folder browsed again: each time its .directory is read (and GNOME's metadata asked where a
// session bus is named) and the special folders compared; custom: its .directory names a theme icon.
void BM_BrowseFolder(benchmark::State& state, bool custom) {
    static QTemporaryDir dir;
    const QString folder = dir.filePath(custom ? QStringLiteral("custom") : QStringLiteral("plain"));
    QDir().mkpath(folder);
    if (custom)
        std::ofstream((folder + QStringLiteral("/.directory")).toStdString())
            << "[Desktop Entry]\nIcon=folder-music\n";
    bench::BenchHost host;
    testing_support::ScriptedDialog dialog = bench::FixedDialog(folder.toStdString());
    desktop::CommonDialog cd1(dialog);
    desktop::QtFileIconSource icons{glyphgrab::test::TestDecoder()};
    desktop::Shell shell(icons);
    acquire::Browse(host, cd1, shell);
    if (host.status != "Status: Icon Extracted!") {
        state.SkipWithError("no icon for the folder");
        return;
    }
    for (auto _ : state)
        acquire::Browse(host, cd1, shell);
}
BENCHMARK_CAPTURE(BM_BrowseFolder, custom_warm, true)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_BrowseFolder, plain_warm, false)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

// The whole Save command to a file on /tmp: capture, write, sync and rename, load back into the
// preview. Each run replaces the file the previous one wrote, as saving over an icon does, and
// starts from the many-coloured picture again rather than from the icon loaded back.
void BM_Save(benchmark::State& state) {
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/glyphgrab-bench-XXXXXX"));
    bench::BenchHost host;
    const raster::ArgbImage disc = bench::ShadedDisc();
    testing_support::ScriptedDialog dialog =
        bench::FixedDialog(dir.filePath(QStringLiteral("disc.ico")).toStdString());
    desktop::CommonDialog cd1(dialog);
    desktop::QtPictureLoader loader;
    for (auto _ : state) {
        state.PauseTiming();
        host.preview.SetPicture(disc);
        state.ResumeTiming();
        glyphgrab::Save(host, cd1, loader);
        if (host.status != "Status: Icon Saved!") {
            state.SkipWithError("the save failed");
            return;
        }
    }
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

// The floor under the Save figure: the same safe replacement of a 2238-byte file with nothing else,
// a fresh file written and synced, renamed over the old one, the folder synced.
void BM_SyncedReplace(benchmark::State& state) {
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/glyphgrab-bench-XXXXXX"));
    const std::string target = dir.filePath(QStringLiteral("disc.ico")).toStdString();
    const std::string temp = target + ".new";
    const std::vector<char> bytes(2238, 'x');
    const int folder = ::open(dir.path().toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (auto _ : state) {
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        const bool done = fd >= 0 &&
                          ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                          ::fsync(fd) == 0 && ::close(fd) == 0 &&
                          ::rename(temp.c_str(), target.c_str()) == 0 && ::fsync(folder) == 0;
        if (!done) {
            state.SkipWithError("the synced replace failed");
            break;
        }
    }
    ::close(folder);
}
BENCHMARK(BM_SyncedReplace)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

struct Figure {
    const char* label;
    const char* target;
    double limit; // in the benchmark's own unit
};

// Keyed by the benchmark's full name without the aggregate suffix.
const std::map<std::string, Figure> kFigures{
    {"BM_WriteIconToMemory/flat",
     {"substitution + mask + 8-bit + write to memory, few colours", "well under 100 µs", 100}},
    {"BM_WriteIconToMemory/shaded",
     {"substitution + mask + 8-bit + write to memory, > 256 colours", "well under 100 µs", 100}},
    {"BM_SizedIcon",
     {"--sizes: a theme icon at 16, 24, 32, 48, 256 (bitmap), written to memory, warm", "under 20 ms", 20}},
    {"BM_Save", {"Save command to /tmp, sync and load back included, > 256 colours", "under 5 ms", 5}},
    {"BM_SyncedReplace",
     {"  its floor: write, fsync, rename, fsync folder of 2238 bytes alone", "for comparison", 1e9}},
    {"BM_Browse/cached",
     {"Browse, path to drawn preview, theme loaded, icon in the list", "under 5 ms", 5000}},
    {"BM_Browse/rendered",
     {"Browse, path to drawn preview, theme loaded, fresh system image list", "under 5 ms", 5000}},
    {"BM_BrowseOwnIcon/launcher_warm",
     {"Browse of a launcher naming a theme icon, again (warm)", "under 5 ms", 5000}},
    {"BM_BrowseFolder/custom_warm",
     {"Browse of a folder whose .directory names a theme icon, again (warm)", "under 5 ms", 5000}},
    {"BM_BrowseFolder/plain_warm", {"Browse of a plain folder, again (warm)", "under 5 ms", 5000}},
    {"BM_BrowseOwnIcon/program100MB_first",
     {"Browse of a 100 MB Windows program, its icon read and decoded (fresh image list)", "under 50 ms",
      50000}},
    {"BM_BrowseOwnIcon/pngProgram_first",
     {"Browse of a program whose icon is a PNG entry, decoded by the running picture worker (fresh image "
      "list)",
      "under 5 ms", 5000}},
};

class MedianReporter : public benchmark::ConsoleReporter {
public:
    // No colour: its escape codes would start the summary lines that scripts/bench.sh picks up.
    MedianReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians_.push_back(run);
    }
    void PrintRows() const {
        for (const Run& run : medians_) {
            const std::string name = NameOf(run);
            const auto found = kFigures.find(name);
            if (found == kFigures.end())
                continue;
            const double value = run.GetAdjustedRealTime();
            std::printf("ROW | %s | %s | %.2f %s median%s |\n", found->second.label, found->second.target,
                        value, benchmark::GetTimeUnitString(run.time_unit),
                        value < found->second.limit ? "" : " (missed)");
            if (name == "BM_WriteIconToMemory/shaded")
                PrintRatio(run);
        }
    }

private:
    static std::string NameOf(const Run& run) {
        std::string name = run.run_name.function_name;
        if (!run.run_name.args.empty())
            name += "/" + run.run_name.args;
        return name;
    }

    // The many-colour write against the few-colour one of this same run, so the load cancels.
    void PrintRatio(const Run& shaded) const {
        for (const Run& run : medians_)
            if (NameOf(run) == "BM_WriteIconToMemory/flat") {
                const double ratio = shaded.GetAdjustedRealTime() / run.GetAdjustedRealTime();
                const double cpu = shaded.GetAdjustedCPUTime() / run.GetAdjustedCPUTime();
                std::printf(
                    "ROW |   > 256 colours against few colours, side by side | at most 2 × | %.2f × (CPU "
                    "time %.2f ×)%s |\n",
                    ratio, cpu, ratio <= 2 ? "" : " (missed)");
            }
    }

    std::vector<Run> medians_;
};

} // namespace

int main(int argc, char** argv) {
    bench::PreferOffscreen();
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRows();
    benchmark::Shutdown();
    return 0;
}
