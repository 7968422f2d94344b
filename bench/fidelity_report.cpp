// SPDX-License-Identifier: MIT
// How faithful a saved icon is: every 32 x 32 icon of the installed themes is drawn over KeyColor,
// captured at 16 bits, written to memory and decoded again, beside pngquant and the fixed-table
// 8-bit conversion of the original platform, on the same captures.
//
// PSNR here: RGB over all 1024 pixels of the icon (3072 samples, peak 255). The reference is the
// 16-bit capture widened to 8 bits by bit replication; a decoded pixel is its colour where the mask
// is 0 and the capture's key grey where it is 1 (what the icon shows over the preview's background).
// An exact icon has no error and infinite PSNR.
#include "bench/Capture.h"
#include "bench/IconDecoder.h"
#include "bench/Pictures.h"
#include "desktop/KeyColor.h"
#include "desktop/PictureBox.h"
#include "export/IconWriter.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using raster::COLORREF;
using Pixels = std::array<COLORREF, 1024>;

// Sample::ours and Sample::baseline start here, so a PSNR that is never lowered reads as an exact
// icon; Db prints it as "exact".
constexpr double kInf = std::numeric_limits<double>::infinity();
// Marks a value that was not measured. It is used for pngquant when pngquant cannot run, and for
// an empty Spread. Any comparison with it is false, so a ROW check against it reports "(missed)".
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// One measured icon: its 32 x 32 capture and three PSNRs against it. The three are our icon
// writer, the fixed table and pngquant.
struct Sample {
    std::string theme;
    std::string name;
    Pixels capture{};
    std::size_t colours = 0; // of the picture the 8-bit conversion sees: key pixels black, black counted
    bool exact = false;
    double ours = kInf;
    double baseline = kInf;
    double pngquant = kNone;
};

// Averages the squared error over R, G and B of all 1024 pixels (3072 samples), then returns 10
// log10(255² / MSE). For example, a single channel of one pixel off by 1 gives MSE 1/3072 and
// about 83.0 dB. A zero sum returns infinity instead of dividing by zero.
double Psnr(const Pixels& reference, const Pixels& decoded) {
    double sum = 0;
    for (std::size_t i = 0; i < reference.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8) {
            const double d =
                static_cast<double>((reference[i] >> shift) & 0xFF) - ((decoded[i] >> shift) & 0xFF);
            sum += d * d;
        }
    if (sum == 0)
        return kInf;
    return 10 * std::log10(255.0 * 255.0 / (sum / (3.0 * static_cast<double>(reference.size()))));
}

// The original platform's 8-bit conversion: a fixed table, and for each pixel the entry nearest to
// the centre of its 5-bit bin, the lowest index on a tie.
class FixedTableConversion {
public:
    // Builds the 256-entry table, then precomputes the nearest entry for every one of the 32768
    // 5-bit bins. Convert is then a single lookup.
    FixedTableConversion() {
        using raster::RGB;
        const std::array<COLORREF, 10> first{0,
                                             RGB(128, 0, 0),
                                             RGB(0, 128, 0),
                                             RGB(128, 128, 0),
                                             RGB(0, 0, 128),
                                             RGB(128, 0, 128),
                                             RGB(0, 128, 128),
                                             RGB(192, 192, 192),
                                             RGB(192, 220, 192),
                                             RGB(166, 202, 240)};
        const std::array<COLORREF, 10> last{
            RGB(255, 251, 240), RGB(160, 160, 164), RGB(128, 128, 128), RGB(255, 0, 0),   RGB(0, 255, 0),
            RGB(255, 255, 0),   RGB(0, 0, 255),     RGB(255, 0, 255),   RGB(0, 255, 255), RGB(255, 255, 255)};
        std::copy(first.begin(), first.end(), table_.begin());
        // Entries 10 to 245 are generated from their index: red (i & 7) * 32, green ((i >> 3) & 7)
        // * 32, blue (i >> 6) * 64. For example, i = 10 gives (64, 32, 0) and i = 245 gives (160,
        // 192, 192).
        for (unsigned i = 10; i < 246; ++i)
            table_[i] =
                RGB(static_cast<std::uint8_t>((i & 7) * 32), static_cast<std::uint8_t>(((i >> 3) & 7) * 32),
                    static_cast<std::uint8_t>((i >> 6) * 64));
        std::copy(last.begin(), last.end(), table_.begin() + 246);
        // A bin packs five bits each of red, green and blue as rrrrrgggggbbbbb. The nearest entry
        // is judged from the bin's centre, not from any actual pixel.
        for (unsigned bin = 0; bin < nearest_.size(); ++bin)
            nearest_[bin] = Nearest(Centre(bin >> 10), Centre((bin >> 5) & 31), Centre(bin & 31));
    }

    // Drops the three low bits of each channel to find the bin. For example, red 200 falls in red
    // bin 25, whose centre is 204.
    COLORREF Convert(COLORREF c) const {
        const unsigned bin = (raster::GetRValue(c) >> 3u) << 10 | (raster::GetGValue(c) >> 3u) << 5 |
                             raster::GetBValue(c) >> 3u;
        return table_[nearest_[bin]];
    }

private:
    // The centre of a 5-bit bin is its value times 8 plus 4, so bin 0 maps to 4 and bin 31 to 252.
    static int Centre(unsigned five) { return static_cast<int>(five << 3 | 4); }

    // Uses plain squared RGB distance over all 256 entries. The index always fits the uint8_t
    // because the table has exactly 256 entries.
    std::uint8_t Nearest(int r, int g, int b) const {
        std::size_t best = 0;
        int bestDistance = std::numeric_limits<int>::max();
        for (std::size_t i = 0; i < table_.size(); ++i) {
            const int dr = r - raster::GetRValue(table_[i]), dg = g - raster::GetGValue(table_[i]),
                      db = b - raster::GetBValue(table_[i]);
            const int distance = dr * dr + dg * dg + db * db;
            if (distance < bestDistance) { // strict: the lowest index keeps a tie
                best = i;
                bestDistance = distance;
            }
        }
        return static_cast<std::uint8_t>(best);
    }

    std::array<COLORREF, 256> table_{};
    std::array<std::uint8_t, 32768> nearest_{};
};

// What the icon shows: the decoded colour where the mask is 0, the key grey where it is 1.
Pixels Shown(const bench::DecodedIcon& icon) {
    // Mask bits of 1 become the capture's key grey. This makes a transparent pixel compare equal
    // to a key pixel in the capture.
    Pixels shown{};
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const std::uint32_t rgb = icon.rgb[i];
        shown[i] = icon.transparent[i]
                       ? bench::kCapturedKey
                       : raster::RGB(static_cast<std::uint8_t>(rgb >> 16),
                                     static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb));
    }
    return shown;
}

// Exact means three things. Black must lie under the mask, every mask bit must match whether the
// captured pixel is the key grey, and every shown colour must equal the capture.
bool DecodesExactly(const Pixels& capture, const bench::DecodedIcon& icon) {
    if (!icon.blackUnderMask)
        return false;
    const Pixels shown = Shown(icon);
    for (std::size_t i = 0; i < capture.size(); ++i)
        if (icon.transparent[i] != (capture[i] == bench::kCapturedKey) || shown[i] != capture[i])
            return false;
    return true;
}

// Renders the picture into a 32 x 32 preview over KeyColor and captures it. It scores the fixed
// table on the capture, then writes our icon to memory and decodes it again.
Sample Measure(const raster::ArgbImage& image, const FixedTableConversion& fixed) {
    desktop::PictureBox preview(32, 32, desktop::KeyColor);
    preview.SetPicture(image);
    const bench::Surface capture = bench::Capture(preview.hDC());
    Sample s;
    // Black is put in the set from the start, so it is counted even when no pixel is black. Key
    // pixels are left out of the set.
    std::set<COLORREF> colours{0};
    Pixels baseline{};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const std::size_t i = static_cast<std::size_t>(y * 32 + x);
            s.capture[i] = raster::GetPixel(capture.get(), x, y);
            const bool key = s.capture[i] == bench::kCapturedKey;
            if (!key)
                colours.insert(s.capture[i]);
            // Key pixels stay the key grey in the baseline, so only the icon's own colours carry
            // the fixed table's error.
            baseline[i] = key ? bench::kCapturedKey : fixed.Convert(s.capture[i]);
        }
    s.colours = colours.size();
    s.baseline = Psnr(s.capture, baseline);

    formats::MemorySink sink(glyphgrab::kIconFileBytes);
    glyphgrab::WriteIcon(sink, capture.get());
    const std::optional<bench::DecodedIcon> icon = bench::DecodeIcon(sink.Bytes());
    if (!icon) {
        // An icon that cannot be decoded gets 0 dB. That sorts it as the worst one and leaves
        // exact false.
        s.ours = 0;
        return s;
    }
    s.exact = DecodesExactly(s.capture, *icon);
    s.ours = Psnr(s.capture, Shown(*icon));
    return s;
}

// The theme's folders of 32 x 32 icons at scale 1, as its index.theme lists them.
std::vector<fs::path> IconFolders(const fs::path& theme) {
    // Parses index.theme line by line. Each section keeps its folder only if it had Size=32 and,
    // where Scale is given, Scale=1.
    std::ifstream index(theme / "index.theme");
    std::vector<fs::path> folders;
    std::string line, section;
    bool size32 = false, scale1 = true;
    // Runs at every new section header and once at the end. It keeps or drops the section just
    // read, then resets the flags, because Scale defaults to 1 when absent.
    auto close = [&] {
        if (!section.empty() && section != "Icon Theme" && size32 && scale1)
            folders.push_back(theme / section);
        size32 = false;
        scale1 = true;
    };
    while (std::getline(index, line)) {
        // Strips the carriage return of CRLF files, so that exact matches such as "Size=32" still
        // hold.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Requiring more than two characters means "[]" is not treated as a header.
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            close();
            section = line.substr(1, line.size() - 2);
        } else if (line == "Size=32") {
            size32 = true;
        } else if (line.starts_with("Scale=")) {
            scale1 = line == "Scale=1";
        }
    }
    close();
    return folders;
}

// Each icon file once, links followed; sorted so that every run lists the same corpus.
std::vector<fs::path> IconFiles(const fs::path& theme) {
    // A std::set both removes files that several links lead to after canonical() and sorts the
    // paths.
    std::set<fs::path> files;
    for (const fs::path& folder : IconFolders(theme)) {
        std::error_code error;
        // With an error_code overload, a missing folder ends this loop quietly instead of
        // throwing. Files that canonical() cannot resolve are skipped.
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            const fs::path ext = entry.path().extension();
            if (ext != ".png" && ext != ".svg")
                continue;
            const fs::path real = fs::canonical(entry.path(), error);
            if (!error && fs::is_regular_file(real))
                files.insert(real);
        }
    }
    return {files.begin(), files.end()};
}

// The icon at 32 x 32 as Browse renders a theme icon; nullopt for a bitmap of another size.
std::optional<raster::ArgbImage> Render(const fs::path& file) {
    const QString name = QString::fromStdString(file.string());
    // Checks a PNG's size from its header before loading it. QIcon would otherwise scale a bitmap
    // of another size to 32 x 32.
    if (file.extension() == ".png" && QImageReader(name).size() != QSize(32, 32))
        return std::nullopt;
    const QImage image =
        QIcon(name).pixmap(QSize(32, 32), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    if (image.size() != QSize(32, 32))
        return std::nullopt;
    raster::ArgbImage out{32, 32, std::vector<std::uint32_t>(1024)};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            out.pixels[static_cast<std::size_t>(y * 32 + x)] = image.pixel(x, y);
    return out;
}

// pngquant at 256 colours without dithering on the same captures; PSNR as defined above, with its
// fully transparent pixels taken as the key grey. False when pngquant cannot be run.
bool RunPngquant(std::vector<Sample*> samples) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pngquant"));
    QTemporaryDir dir;
    if (program.isEmpty() || !dir.isValid())
        return false;
    QStringList args{QStringLiteral("--nofs"),  QStringLiteral("--speed"), QStringLiteral("1"),
                     QStringLiteral("--force"), QStringLiteral("--ext"),   QStringLiteral(".q.png"),
                     QStringLiteral("256"),     QStringLiteral("--")};
    for (std::size_t n = 0; n < samples.size(); ++n) {
        QImage png(32, 32, QImage::Format_ARGB32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const COLORREF c = samples[n]->capture[static_cast<std::size_t>(y * 32 + x)];
                png.setPixel(x, y,
                             c == bench::kCapturedKey
                                 ? 0u
                                 : qRgb(raster::GetRValue(c), raster::GetGValue(c), raster::GetBValue(c)));
            }
        const QString path = dir.filePath(QString::number(n) + QStringLiteral(".png"));
        if (!png.save(path))
            return false;
        args << path;
    }
    // With no samples there is nothing to run, and this still counts as a successful run.
    if (samples.empty())
        return true;
    if (QProcess::execute(program, args) != 0)
        return false;
    for (std::size_t n = 0; n < samples.size(); ++n) {
        const QImage out = QImage(dir.filePath(QString::number(n) + QStringLiteral(".q.png")))
                               .convertToFormat(QImage::Format_ARGB32);
        if (out.size() != QSize(32, 32))
            return false;
        Pixels shown{};
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const QRgb p = out.pixel(x, y);
                shown[static_cast<std::size_t>(y * 32 + x)] =
                    qAlpha(p) == 0 ? bench::kCapturedKey
                                   : raster::RGB(static_cast<std::uint8_t>(qRed(p)),
                                                 static_cast<std::uint8_t>(qGreen(p)),
                                                 static_cast<std::uint8_t>(qBlue(p)));
            }
        samples[n]->pngquant = Psnr(samples[n]->capture, shown);
    }
    return true;
}

struct Spread {
    double median = kNone;
    double worst = kNone;
};

template <typename F> Spread SpreadOf(const std::vector<const Sample*>& samples, F value) {
    std::vector<double> v;
    for (const Sample* s : samples)
        v.push_back(value(*s));
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    const std::size_t mid = v.size() / 2;
    return {v.size() % 2 != 0 ? v[mid] : (v[mid - 1] + v[mid]) / 2, v.front()};
}

std::string Db(double value) {
    if (std::isnan(value))
        return "n/a";
    if (std::isinf(value))
        return "exact";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string Pair(Spread s) {
    return Db(s.median) + " / " + Db(s.worst);
}

struct Summary {
    std::size_t icons = 0, low = 0, exact = 0, lowExact = 0;
    Spread ours, pngquant, baselineRest, baselineLow;
};

// Icons are split at 256 colours, with black counted. The PSNR spreads for ours and pngquant cover
// only icons above 256 colours, the set main sends to pngquant.
Summary Summarise(const std::vector<const Sample*>& samples) {
    Summary m;
    std::vector<const Sample*> rest, low;
    for (const Sample* s : samples) {
        ++m.icons;
        m.exact += s->exact;
        if (s->colours <= 256) {
            ++m.low;
            m.lowExact += s->exact;
            low.push_back(s);
        } else {
            rest.push_back(s);
        }
    }
    m.ours = SpreadOf(rest, [](const Sample& s) { return s.ours; });
    m.pngquant = SpreadOf(rest, [](const Sample& s) { return s.pngquant; });
    m.baselineRest = SpreadOf(rest, [](const Sample& s) { return s.baseline; });
    m.baselineLow = SpreadOf(low, [](const Sample& s) { return s.baseline; });
    return m;
}

void PrintSummary(const char* label, const Summary& m) {
    // "all" is printed when every icon of at most 256 colours decoded exactly, including when
    // there are none.
    std::printf("%-22s %5zu %6zu %6zu %9s  %-15s %-15s %-15s %-15s\n", label, m.icons, m.low, m.exact,
                m.lowExact == m.low ? "all" : "NOT ALL", Pair(m.ours).c_str(), Pair(m.pngquant).c_str(),
                Pair(m.baselineRest).c_str(), Pair(m.baselineLow).c_str());
}

} // namespace

int main(int argc, char** argv) {
    // Defaults to the offscreen platform so the report runs without a display, while still
    // honouring a platform that was set explicitly.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::path("/usr/share/icons");
    const std::array<const char*, 3> themes{"Adwaita", "gnome", "breeze"};
    // Built once here, because the constructor does 32768 searches over the whole table.
    const FixedTableConversion fixed;

    std::vector<Sample> samples;
    std::size_t skipped = 0;
    for (const char* theme : themes)
        for (const fs::path& file : IconFiles(root / theme)) {
            const std::optional<raster::ArgbImage> image = Render(file);
            if (!image) {
                ++skipped;
                continue;
            }
            Sample s = Measure(*image, fixed);
            s.theme = theme;
            s.name = file.string();
            samples.push_back(std::move(s));
        }
    std::vector<Sample> stress;
    for (const bench::NamedPicture& picture : bench::StressPictures()) {
        Sample s = Measure(picture.image, fixed);
        s.theme = "synthetic";
        s.name = picture.name;
        stress.push_back(std::move(s));
    }

    // Only theme icons above 256 colours go to pngquant, plus every stress picture whatever its
    // count. The other icons keep a NaN pngquant value.
    std::vector<Sample*> quantized;
    for (Sample& s : samples)
        if (s.colours > 256)
            quantized.push_back(&s);
    for (Sample& s : stress)
        quantized.push_back(&s);
    const bool pngquant = RunPngquant(quantized);

    std::printf("Fidelity: %zu icons from %s (%zu bitmaps not 32 x 32 left out)\n", samples.size(),
                root.c_str(), skipped);
    std::printf(
        "PSNR: RGB over all 1024 pixels against the capture widened by bit replication, the key grey\n"
        "where the mask is 1; median / worst, in dB.%s\n\n",
        pngquant ? "" : " pngquant could not be run.");
    std::printf("%-22s %5s %6s %6s %9s  %-15s %-15s %-15s %-15s\n", "set", "icons", "<=256", "exact",
                "<=256 ok", "ours (>256)", "pngquant (>256)", "fixed (>256)", "fixed (<=256)");
    std::vector<const Sample*> reference, all;
    for (const char* theme : themes) {
        std::vector<const Sample*> one;
        for (const Sample& s : samples)
            if (s.theme == theme)
                one.push_back(&s);
        PrintSummary(theme, Summarise(one));
    }
    for (const Sample& s : samples) {
        all.push_back(&s);
        // The reference set is every theme except breeze.
        if (s.theme != "breeze")
            reference.push_back(&s);
    }
    const Summary ref = Summarise(reference), total = Summarise(all);
    PrintSummary("Adwaita + gnome", ref);
    PrintSummary("all themes", total);

    std::printf("\nNot exact, worst first (ours / pngquant / fixed, dB):\n");
    std::vector<const Sample*> inexact;
    for (const Sample& s : samples)
        if (!s.exact)
            inexact.push_back(&s);
    // Sorted by our PSNR in ascending order, so the lowest comes first; at most eight are printed.
    std::sort(inexact.begin(), inexact.end(),
              [](const Sample* a, const Sample* b) { return a->ours < b->ours; });
    for (std::size_t i = 0; i < inexact.size() && i < 8; ++i)
        std::printf("  %5s %5s %5s  %4zu colours  %s\n", Db(inexact[i]->ours).c_str(),
                    Db(inexact[i]->pngquant).c_str(), Db(inexact[i]->baseline).c_str(), inexact[i]->colours,
                    inexact[i]->name.c_str());

    std::printf("\nStress set, more than 256 colours (ours / pngquant / fixed table, dB):\n");
    std::vector<const Sample*> stressed;
    for (const Sample& s : stress) {
        stressed.push_back(&s);
        std::printf("  %-20s %5zu colours  %5s %5s %5s  (ours - fixed %+.1f dB)\n", s.name.c_str(), s.colours,
                    Db(s.ours).c_str(), Db(s.pngquant).c_str(), Db(s.baseline).c_str(),
                    std::isinf(s.ours) ? kNone : s.ours - s.baseline);
    }
    const Spread stressOurs = SpreadOf(stressed, [](const Sample& s) { return s.ours; });
    const Spread stressFixed = SpreadOf(stressed, [](const Sample& s) { return s.baseline; });

    const bool lowAllExact = total.lowExact == total.low;
    std::printf(
        "\nROW | icons that decode exactly (Adwaita + gnome) | every icon of <= 256 colours (first measured: "
        "1067 of 1116) | %zu of %zu; %zu of %zu with <= 256 colours%s |\n",
        ref.exact, ref.icons, ref.lowExact, ref.low, ref.lowExact == ref.low ? "" : " (missed)");
    std::printf("ROW | icons that decode exactly (all three themes) | every icon of <= 256 colours | %zu of "
                "%zu; %zu of %zu with <= 256 colours%s |\n",
                total.exact, total.icons, total.lowExact, total.low, lowAllExact ? "" : " (missed)");
    // Both median and worst must be strictly above pngquant's. When pngquant did not run, the NaN
    // comparisons are false and the row reports "(missed)".
    const bool above = ref.ours.median > ref.pngquant.median && ref.ours.worst > ref.pngquant.worst;
    std::printf("ROW | PSNR of the rest, Adwaita + gnome (%zu), median / worst | above pngquant (first "
                "measured: 47.9 "
                "/ 43.2 dB) | ours %s dB, pngquant %s dB%s |\n",
                ref.icons - ref.low, Pair(ref.ours).c_str(), Pair(ref.pngquant).c_str(),
                above ? "" : " (missed)");
    const bool aboveAll =
        total.ours.median > total.pngquant.median && total.ours.worst > total.pngquant.worst;
    std::printf("ROW | PSNR of the rest, all three themes (%zu), median / worst | above pngquant | ours %s "
                "dB, pngquant %s dB%s |\n",
                total.icons - total.low, Pair(total.ours).c_str(), Pair(total.pngquant).c_str(),
                aboveAll ? "" : " (missed)");
    std::printf("ROW | fixed-table baseline, all three themes, median / worst | for comparison | <= 256 "
                "colours: %s dB (ours exact); rest: %s dB, ours %+.1f dB at the median |\n",
                Pair(total.baselineLow).c_str(), Pair(total.baselineRest).c_str(),
                total.ours.median - total.baselineRest.median);
    std::printf("ROW | stress set (%zu pictures), median / worst | ours above the fixed table | ours %s dB, "
                "fixed table %s dB (%+.1f dB at the median) |\n",
                stress.size(), Pair(stressOurs).c_str(), Pair(stressFixed).c_str(),
                stressOurs.median - stressFixed.median);
    return 0;
}
