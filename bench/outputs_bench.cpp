// SPDX-License-Identifier: MIT
// The exporter's modern outputs against ImageMagick on the same theme pictures, side by side in one
// run: --sizes --image of SVG icons and of 512 px PNG icons against convert's icon:auto-resize, and
// --icns --image of SVG icons against rsvg-convert at each size and png2icns (ImageMagick has no
// .icns writer). The two sides take turns, the one to go first alternating by round; times are
// medians over the rounds and the ratio the median of each round's own. Then the fidelity of the
// 16 and 32 px entries of both .ico files against librsvg's own drawing at that size.
//
// The pictures: 47 SVGs evenly spread over the sorted list of every SVG of the installed Adwaita,
// breeze, gnome and hicolor themes (bench/ThemePictures.h), every 512 px PNG of them, and every
// fifth of the 47 SVGs for .icns. The exporter writes each set as one --into batch; the other tools
// run once a picture, as they are used.
//
// Usage: outputs_bench PATH-TO-glyphgrab-export [ROUNDS] [ICON-ROOT]
#include "bench/ExporterRun.h"
#include "bench/ThemePictures.h"

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSvgCount = 47;
constexpr const char* kConvert = "/usr/bin/convert"; // ImageMagick itself, whatever PATH holds
constexpr const char* kAutoResize = "icon:auto-resize=16,24,32,48,256";
const std::vector<int> kIcnsSizes{16, 32, 128, 256, 512, 1024}; // the sizes png2icns takes
constexpr int kGrey = 128;                                      // what alpha is composited on for PSNR

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

struct Timed {
    double seconds = 0;
    std::size_t failed = 0;
};

Timed Ours(const std::string& exporter, const std::vector<std::string>& flags,
           const std::vector<std::string>& pictures, const fs::path& into, const fs::path& scratch) {
    fs::remove_all(into);
    fs::create_directories(into);
    std::vector<std::string> args = flags;
    args.insert(args.end(), {"--into", into.string(), "--"});
    args.insert(args.end(), pictures.begin(), pictures.end());
    const bench::ExporterRun run = bench::RunExporter(exporter, args, (scratch / "err").string(), 600);
    Timed timed{run.seconds, 0};
    for (const std::string& line : bench::Lines(run.stderrText))
        timed.failed += line.rfind(bench::kOwnPrefix, 0) == 0;
    if (run.status != 0 && timed.failed == 0)
        timed.failed = pictures.size();
    return timed;
}

// One program after another, each once a picture, timed together.
Timed Theirs(const std::vector<std::vector<std::vector<std::string>>>& commands, const fs::path& scratch) {
    Timed timed;
    for (const auto& picture : commands) {
        bool ok = true;
        for (const std::vector<std::string>& command : picture) {
            const std::vector<std::string> args(command.begin() + 1, command.end());
            const bench::ExporterRun run =
                bench::RunExporter(command.front(), args, (scratch / "err").string(), 600);
            timed.seconds += run.seconds;
            ok = ok && run.status == 0;
        }
        timed.failed += !ok;
    }
    return timed;
}

// The names --into gives a batch's inputs in a fresh folder: the stem, then stem-2, stem-3, ...
std::vector<std::string> IntoNames(const std::vector<std::string>& pictures) {
    std::map<std::string, int> seen;
    std::vector<std::string> names;
    for (const std::string& picture : pictures) {
        const std::string stem = fs::path(picture).stem().string();
        const int n = ++seen[stem];
        names.push_back(n == 1 ? stem : stem + "-" + std::to_string(n));
    }
    return names;
}

struct Comparison {
    std::vector<double> ours, theirs, ratios;
    std::size_t oursFailed = 0, theirsFailed = 0;
};

// Both sides once a round, taking turns at going first.
template <typename RunOurs, typename RunTheirs>
Comparison Compare(int rounds, const RunOurs& ours, const RunTheirs& theirs) {
    Comparison c;
    for (int round = 0; round < rounds; ++round) {
        Timed a, b;
        if (round % 2 == 0) {
            a = ours();
            b = theirs();
        } else {
            b = theirs();
            a = ours();
        }
        c.ours.push_back(a.seconds);
        c.theirs.push_back(b.seconds);
        c.ratios.push_back(b.seconds / a.seconds);
        c.oursFailed = std::max(c.oursFailed, a.failed);
        c.theirsFailed = std::max(c.theirsFailed, b.failed);
    }
    return c;
}

void Row(const std::string& figure, const std::string& target, const Comparison& c, std::size_t pictures) {
    const auto [lo, hi] = std::minmax_element(c.ratios.begin(), c.ratios.end());
    const auto ms = [pictures](double seconds) { return 1000 * seconds / static_cast<double>(pictures); };
    std::printf("ROW | %s (%zu rounds) | %s | %.1f × median, %.1f to %.1f × (%.2f against %.2f s, median; "
                "%.1f against %.1f ms a picture); failed: ours %zu, theirs %zu |\n",
                figure.c_str(), c.ratios.size(), target.c_str(), Median(c.ratios), *lo, *hi, Median(c.ours),
                Median(c.theirs), ms(Median(c.ours)), ms(Median(c.theirs)), c.oursFailed, c.theirsFailed);
}

// The entry of side x side in an .ico, as Qt's reader gives it.
QImage IcoEntry(const fs::path& icon, int side) {
    QImageReader reader(QString::fromStdString(icon.string()), "ico");
    for (int i = 0; i < reader.imageCount(); ++i) {
        if (!reader.jumpToImage(i))
            break;
        const QImage image = reader.read();
        if (image.width() == side && image.height() == side)
            return image.convertToFormat(QImage::Format_ARGB32);
    }
    return {};
}

// librsvg's drawing of the SVG fitted at side, centred on a transparent square as an entry is.
QImage DrawnByLibrsvg(const std::string& svg, int side, const fs::path& scratch) {
    const fs::path out = scratch / "rsvg.png";
    fs::remove(out);
    const std::string size = std::to_string(side);
    bench::RunExporter("/usr/bin/rsvg-convert", {"-w", size, "-h", size, "-a", "-o", out.string(), svg},
                       (scratch / "err").string(), 60);
    const QImage drawn(QString::fromStdString(out.string()));
    if (drawn.isNull())
        return {};
    QImage square(side, side, QImage::Format_ARGB32);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage((side - drawn.width()) / 2, (side - drawn.height()) / 2, drawn);
    painter.end();
    return square;
}

// RGB with straight alpha composited on a fixed grey; 99 dB for identical pictures.
double Psnr(const QImage& got, const QImage& want) {
    double sum = 0;
    const auto on = [](int c, int a) { return (c * a + kGrey * (255 - a)) / 255.0; };
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x) {
            const QRgb g = got.pixel(x, y), w = want.pixel(x, y);
            for (const int shift : {16, 8, 0}) {
                const double d = on((g >> shift) & 0xff, qAlpha(g)) - on((w >> shift) & 0xff, qAlpha(w));
                sum += d * d;
            }
        }
    const double mse = sum / (3.0 * want.width() * want.height());
    return mse == 0 ? 99 : std::min(99.0, 10 * std::log10(255.0 * 255.0 / mse));
}

struct Fidelity {
    std::vector<double> ours, theirs;
    std::size_t missing = 0;
};

void FidelityRow(int side, const Fidelity& f, const char* target) {
    const auto worst = [](const std::vector<double>& v) {
        return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
    };
    std::printf(
        "ROW | the %d px entry of `--sizes --image` of those %zu SVG icons against librsvg's drawing at "
        "%d (`rsvg-convert -w %d -h %d -a`), PSNR of RGB on grey %d, median / worst | %s | %.1f / %.1f dB; "
        "ImageMagick's auto-resize %.1f / %.1f dB%s |\n",
        side, f.ours.size(), side, side, side, kGrey, target, Median(f.ours), worst(f.ours), Median(f.theirs),
        worst(f.theirs), f.missing == 0 ? "" : ("; " + std::to_string(f.missing) + " not compared").c_str());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: outputs_bench PATH-TO-glyphgrab-export [ROUNDS] [ICON-ROOT]\n");
        return 2;
    }
    const std::string exporter = argv[1];
    const int rounds = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 5;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const bench::ThemePictures found = bench::FindThemePictures(argc == 4 ? argv[3] : "/usr/share/icons");
    std::vector<std::string> plain;
    for (const std::string& svg : found.svgs)
        if (fs::path(svg).extension() == ".svg")
            plain.push_back(svg);
    const std::vector<std::string> svgs = bench::EvenlySpread(plain, kSvgCount);
    const std::vector<std::string>& pngs = found.pngs;
    std::vector<std::string> icns;
    for (std::size_t i = 0; i < svgs.size(); i += 5)
        icns.push_back(svgs[i]);
    std::printf("%zu of %zu SVGs, %zu 512 px PNGs, %zu SVGs for .icns, %d rounds\n", svgs.size(),
                plain.size(), pngs.size(), icns.size(), rounds);
    if (svgs.empty() || pngs.empty()) {
        std::printf("ROW | outputs against ImageMagick | | no theme pictures found |\n");
        return 0;
    }

    char pattern[] = "/tmp/outputs-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path scratch = pattern;
    const fs::path oursInto = scratch / "ours", theirsInto = scratch / "theirs";

    const auto convertEach = [&](const std::vector<std::string>& pictures) {
        fs::remove_all(theirsInto);
        fs::create_directories(theirsInto);
        std::vector<std::vector<std::vector<std::string>>> commands;
        const std::vector<std::string> names = IntoNames(pictures);
        for (std::size_t i = 0; i < pictures.size(); ++i)
            commands.push_back({{kConvert, pictures[i], "-define", kAutoResize,
                                 (theirsInto / (names[i] + ".ico")).string()}});
        return Theirs(commands, scratch);
    };
    const Comparison svgSizes = Compare(
        rounds,
        [&] {
            return Ours(exporter, {"--sizes", "--image"}, svgs, oursInto, scratch);
        },
        [&] { return convertEach(svgs); });
    Row("`--sizes --image` of " + std::to_string(svgs.size()) +
            " SVG icons of the installed themes, one `--into` batch, against `convert SVG -define " +
            kAutoResize + " out.ico` on each, side by side",
        "report", svgSizes, svgs.size());

    // Fidelity from the last round's files of both sides.
    std::map<int, Fidelity> fidelity;
    const std::vector<std::string> names = IntoNames(svgs);
    for (const int side : {16, 32})
        for (std::size_t i = 0; i < svgs.size(); ++i) {
            const QImage want = DrawnByLibrsvg(svgs[i], side, scratch);
            const QImage ours = IcoEntry(oursInto / (names[i] + ".ico"), side);
            const QImage theirs = IcoEntry(theirsInto / (names[i] + ".ico"), side);
            if (want.isNull() || ours.isNull() || theirs.isNull()) {
                ++fidelity[side].missing;
                continue;
            }
            fidelity[side].ours.push_back(Psnr(ours, want));
            fidelity[side].theirs.push_back(Psnr(theirs, want));
        }

    const Comparison pngSizes = Compare(
        rounds,
        [&] {
            return Ours(exporter, {"--sizes", "--image"}, pngs, oursInto, scratch);
        },
        [&] { return convertEach(pngs); });
    Row("`--sizes --image` of " + std::to_string(pngs.size()) +
            " 512 px PNG icons of the installed themes, one `--into` batch, against the same `convert` on "
            "each, "
            "side by side",
        "at least 3 ×", pngSizes, pngs.size());

    std::string sizeList;
    for (const int size : kIcnsSizes)
        sizeList += (sizeList.empty() ? "" : ",") + std::to_string(size);
    const Comparison icnsRun = Compare(
        rounds,
        [&] {
            return Ours(exporter, {"--icns", "--sizes", sizeList, "--image"}, icns, oursInto, scratch);
        },
        [&] {
            fs::remove_all(theirsInto);
            fs::create_directories(theirsInto);
            std::vector<std::vector<std::vector<std::string>>> commands;
            for (std::size_t i = 0; i < icns.size(); ++i) {
                std::vector<std::vector<std::string>> steps;
                std::vector<std::string> pack{"/usr/bin/png2icns",
                                              (theirsInto / (std::to_string(i) + ".icns")).string()};
                for (const int size : kIcnsSizes) {
                    const std::string png =
                        (theirsInto / (std::to_string(i) + "-" + std::to_string(size) + ".png")).string();
                    const std::string side = std::to_string(size);
                    steps.push_back(
                        {"/usr/bin/rsvg-convert", "-w", side, "-h", side, "-a", "-o", png, icns[i]});
                    pack.push_back(png);
                }
                steps.push_back(pack);
                commands.push_back(steps);
            }
            return Theirs(commands, scratch);
        });
    Row("`--icns --sizes " + sizeList + " --image` of " + std::to_string(icns.size()) +
            " of those SVG icons, one `--into` batch, against `rsvg-convert` at each size and `png2icns` on "
            "each "
            "(ImageMagick has no .icns writer), side by side",
        "report", icnsRun, icns.size());

    FidelityRow(16, fidelity[16], "at least 39 dB");
    FidelityRow(32, fidelity[32], "report");
    fs::remove_all(scratch);
    return 0;
}
