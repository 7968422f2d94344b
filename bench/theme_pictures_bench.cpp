// SPDX-License-Identifier: MIT
// Ordinary pictures through the exporter's picture worker: every SVG of the installed icon themes
// with --sizes 256 --image --into, and every 512 px PNG of them with --sizes --image --into, in
// batches of one exporter each. Reports how many, which failed and why (grouped), how many hit the
// clock, and the time a picture. Usage: theme_pictures_bench PATH-TO-glyphgrab-export [ICON-ROOT]
#include "bench/ExporterRun.h"
#include "bench/ThemePictures.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

using bench::kThemes;
constexpr std::size_t kBatch = 250;

// Totals over every batch of one picture list. named counts the exporter's own lines on standard
// error, and clock counts those among them that report the time limit. foreign counts the lines
// OwnMessage did not accept.
struct Tally {
    std::size_t pictures = 0, written = 0, named = 0, clock = 0, foreign = 0;
    double seconds = 0;
    long peakKiB = 0;
    // Keyed by the reason text, so identical failures fold into one line of the report. The pair
    // holds how many lines gave that reason and the input named by the first of them.
    std::map<std::string, std::pair<std::size_t, std::string>> reasons; // reason: count, one input
    std::string firstForeign;
};

// "glyphgrab-export: PATH: REASON", the path being one of the batch's inputs.
void Note(Tally& tally, const std::string& line, const std::set<std::string>& inputs) {
    const std::optional<bench::Message> message = bench::OwnMessage(line, inputs);
    if (!message) {
        // Because this tests the count before raising it, only the first unrecognised line is kept
        // as the example; later ones only add to the count.
        if (tally.foreign++ == 0)
            tally.firstForeign = line;
        return;
    }
    ++tally.named;
    if (message->reason.find("took longer than") != std::string::npos)
        ++tally.clock;
    // operator[] creates a zeroed group for a new reason, so the first line with that reason sees
    // a count of 0 and stores its input.
    auto& group = tally.reasons[message->reason];
    if (group.first++ == 0)
        group.second = message->input;
}

// Counts only the .ico files in the folder; any other output left there is not counted as written.
std::size_t IconsIn(const fs::path& folder) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".ico")
            ++count;
    return count;
}

Tally RunBatches(const std::string& exporter, const std::vector<std::string>& pictures,
                 const std::vector<std::string>& flags, const fs::path& scratch) {
    Tally tally;
    tally.pictures = pictures.size();
    // The slice [from, from + kBatch) is cut short by std::min at the end of the list. For
    // example, 600 pictures run as batches of 250, 250 and 100.
    for (std::size_t from = 0; from < pictures.size(); from += kBatch) {
        const fs::path into = scratch / "into";
        // The folder is emptied before each batch, so IconsIn counts only this batch's outputs,
        // and no name left by an earlier batch makes the exporter number or skip a new one.
        fs::remove_all(into);
        fs::create_directory(into);
        std::vector<std::string> args = flags;
        // "--" ends the exporter's options, so a picture path that starts with a dash is still
        // read as a file.
        args.insert(args.end(), {"--into", into.string(), "--"});
        const auto first = pictures.begin() + static_cast<std::ptrdiff_t>(from);
        const auto last =
            pictures.begin() + static_cast<std::ptrdiff_t>(std::min(pictures.size(), from + kBatch));
        args.insert(args.end(), first, last);
        // The exact input strings of this batch; each line on standard error must name one of
        // these to count as the exporter's own.
        const std::set<std::string> inputs(first, last);
        // Each picture has its own 10 s clock in the exporter; this is only a backstop.
        const bench::ExporterRun run =
            bench::RunExporter(exporter, args, (scratch / "stderr.txt").string(), 3600);
        tally.seconds += run.seconds;
        // The batches run one after another, so the peak reported is the largest single batch, not
        // a sum.
        tally.peakKiB = std::max(tally.peakKiB, run.peakKiB);
        tally.written += IconsIn(into);
        for (const std::string& line : bench::Lines(run.stderrText))
            Note(tally, line, inputs);
        // Statuses 0 and 1 are expected: all written, or some input failed. Any other status, or a
        // kill, is printed along with the index of the batch's first picture.
        if (run.killed || (run.status != 0 && run.status != 1))
            std::printf("batch from %zu ended with status %d%s\n", from, run.status,
                        run.killed ? " (killed)" : "");
    }
    return tally;
}

void Report(const char* what, const Tally& t) {
    // Milliseconds a picture, from the summed batch seconds. For example, 500 pictures in 2.5 s
    // gives 5.00 ms. An empty list reports 0 instead of dividing by zero.
    const double perPicture = t.pictures == 0 ? 0 : 1000 * t.seconds / static_cast<double>(t.pictures);
    std::printf(
        "\n%s: %zu pictures, %zu written, %zu failed, %zu clock hits, %.2f ms a picture, batch peak %.1f "
        "MiB\n",
        what, t.pictures, t.written, t.named, t.clock, perPicture, static_cast<double>(t.peakKiB) / 1024);
    std::vector<std::pair<std::size_t, std::string>> order;
    for (const auto& [reason, group] : t.reasons)
        order.emplace_back(group.first, reason);
    // Sorting through reverse iterators orders the (count, reason) pairs descending: the most
    // frequent reason comes first, and ties fall back to the reason text, descending.
    std::sort(order.rbegin(), order.rend());
    std::string grouped;
    for (const auto& [count, reason] : order) {
        std::printf("  %5zu  %s  (e.g. %s)\n", count, reason.c_str(), t.reasons.at(reason).second.c_str());
        // The summary for the ROW line stops taking groups once it has reached 200 characters, so
        // rare reasons appear only in the full listing above. The last group added may carry it
        // past 200.
        if (grouped.size() < 200)
            grouped += (grouped.empty() ? "" : "; ") + std::to_string(count) + " " + reason;
    }
    if (t.foreign != 0)
        std::printf("  %zu lines not the exporter's own, first: %s\n", t.foreign, t.firstForeign.c_str());
    // An input neither written nor named on standard error would be a lost one.
    const std::size_t lost = t.pictures - std::min(t.pictures, t.written + t.named);
    std::printf(
        "ROW | %s (%zu) | every one written, no clock hit | %.2f ms a picture; %zu failed%s%s%s; %zu clock "
        "hits%s |\n",
        what, t.pictures, perPicture, t.named, grouped.empty() ? "" : " (", grouped.c_str(),
        grouped.empty() ? "" : ")", t.clock,
        lost == 0 ? "" : ("; " + std::to_string(lost) + " neither written nor named").c_str());
    // This second ROW line is printed only when some line on standard error was not recognised.
    if (t.foreign != 0)
        std::printf("ROW | the same, lines on standard error not the exporter's own | none | %zu |\n",
                    t.foreign);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: theme_pictures_bench PATH-TO-glyphgrab-export [ICON-ROOT]\n");
        return 2;
    }
    const std::string exporter = argv[1];
    const bench::ThemePictures found = bench::FindThemePictures(argc == 3 ? argv[2] : "/usr/share/icons");
    // mkdtemp fills in the trailing XXXXXX in place, so afterwards pattern holds the path of the
    // folder it created.
    char pattern[] = "/tmp/theme-pictures-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path scratch = pattern;
    std::printf("%zu SVGs and %zu 512 px PNGs in", found.svgs.size(), found.pngs.size());
    for (const char* theme : kThemes)
        std::printf(" %s", theme);
    std::printf("\n");
    const Tally svgs = RunBatches(exporter, found.svgs, {"--sizes", "256", "--image"}, scratch);
    Report("theme SVGs through --sizes 256 --image --into", svgs);
    // No list follows --sizes here: the next word is "--into", which does not start with a digit,
    // so the exporter falls back to its default sizes.
    const Tally pngs = RunBatches(exporter, found.pngs, {"--sizes", "--image"}, scratch);
    Report("theme 512 px PNGs through --sizes --image --into", pngs);
    // Removes the scratch folder, with the last batch's outputs and stderr.txt.
    fs::remove_all(scratch);
    return 0;
}
