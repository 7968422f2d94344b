// SPDX-License-Identifier: MIT
// In-process speed of the save path, medians over repetitions, ending in rows for the summary table.
#include "Capture.h"
#include "IconWriter.h"
#include "PictureBox.h"
#include "Pictures.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kRepetitions = 15;

// The substitution, the mask, the 8-bit conversion and the write of one capture to memory.
void BM_WriteIconToMemory(benchmark::State& state, const platform::ArgbImage& picture) {
    platform::PictureBox preview(32, 32, glyphgrab::KeyColor);
    preview.SetPicture(picture);
    const bench::Surface capture = bench::Capture(preview.hDC());
    glyphgrab::MemorySink sink(glyphgrab::kIconFileBytes);
    for (auto _ : state) {
        sink.Clear();
        glyphgrab::WriteIconFile(sink, capture.get(), 8);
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

struct Figure {
    const char* label;
    const char* target;
    double limit; // in the benchmark's own unit
};

// Keyed by the benchmark's full name without the aggregate suffix.
const std::map<std::string, Figure> kFigures{
    {"BM_WriteIconToMemory/flat", {"substitution + mask + 8-bit + write to memory, few colours", "well under 100 µs", 100}},
    {"BM_WriteIconToMemory/shaded", {"substitution + mask + 8-bit + write to memory, > 256 colours", "well under 100 µs", 100}},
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
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty())
                name += "/" + run.run_name.args;
            const auto found = kFigures.find(name);
            if (found == kFigures.end())
                continue;
            const double value = run.GetAdjustedRealTime();
            std::printf("ROW | %s | %s | %.1f %s median%s |\n", found->second.label, found->second.target, value,
                        benchmark::GetTimeUnitString(run.time_unit), value < found->second.limit ? "" : " (missed)");
        }
    }

private:
    std::vector<Run> medians_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRows();
    benchmark::Shutdown();
    return 0;
}
