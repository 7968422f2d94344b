// SPDX-License-Identifier: MIT
// glyphgrab-export on hostile inputs, one process per input and mode: the wall time and the peak
// resident size (the exporter or its picture worker, whichever is larger) of each, the worst of
// both, and whether anything but the exporter's own lines reached standard error. First pictures
// through --image; then icon files, programs and launchers whose pictures come from the file, each
// as its own icon, with --image where it is a picture, and with --sizes.
// Usage: hostile_bench PATH-TO-glyphgrab-export
#include "bench/ExporterRun.h"
#include "testing/IconFixtures.h"

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Gzip(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string Png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

std::string ManyEntryIcon(const std::string& png, int count) {
    std::string ico;
    const auto put = [&ico](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            ico.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    put(0, 2);
    put(1, 2);
    put(static_cast<std::uint32_t>(count), 2);
    for (int i = 0; i < count; ++i) {
        put(0, 4);
        put(1, 2);
        put(32, 2);
        put(static_cast<std::uint32_t>(png.size()), 4);
        put(static_cast<std::uint32_t>(6 + 16 * count), 4);
    }
    return ico + png;
}

std::string Svg(const std::string& inside) {
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='32' "
           "height='32'>" +
           inside + "</svg>";
}

// Each a small file known to crash, hang or swell a decoder.
std::vector<std::string> MakeCorpus(const std::string& dir) {
    std::vector<std::string> corpus;
    ::mkfifo((dir + "/fifo").c_str(), 0600);
    const auto add = [&](const std::string& name, const std::string& bytes) {
        Write(dir + "/" + name, bytes);
        corpus.push_back(name);
    };
    add("self.svg", Svg("<image xlink:href='self.svg' width='32' height='32'/>"));
    add("fifo.svg", Svg("<image href='fifo' width='32' height='32'/>"));
    add("local.svg", Svg("<image href='/etc/hostname' width='32' height='32'/>"));
    add("bomb.svgz", Gzip(std::string(std::size_t{2} << 30 >> 4, ' ')));
    std::string shapes;
    for (int i = 0; i < 1'000'000; ++i)
        shapes += "<rect width='1' height='1'/>";
    add("million-shapes.svgz", Gzip(Svg(shapes)));
    QImage big(5700, 5700, QImage::Format_ARGB32);
    big.fill(qRgba(20, 180, 40, 255));
    add("many-entries.ico", ManyEntryIcon(Png(big), 64));
    // Dimensions far past any limit, in a file of a few hundred bytes.
    QImage wide(30000, 1, QImage::Format_ARGB32);
    wide.fill(0);
    std::string huge = Png(wide);
    huge[20] = 0, huge[21] = 0, huge[22] = 0x75, huge[23] = 0x30; // height 30000 too
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(huge.data() + 12), 17);
    for (int i = 0; i < 4; ++i)
        huge[static_cast<std::size_t>(29 + i)] = static_cast<char>((crc >> (24 - 8 * i)) & 0xff);
    add("huge-dimensions.png", huge);
    QImage photo(2000, 2000, QImage::Format_RGB32);
    photo.fill(qRgb(90, 60, 30));
    {
        QImageWriter writer(QString::fromStdString(dir + "/progressive.jpg"), "jpeg");
        writer.setProgressiveScanWrite(true);
        writer.write(photo);
        corpus.push_back("progressive.jpg");
    }
    corpus.push_back("/proc/kmsg");
    return corpus;
}

std::string BigEndian32(std::uint32_t value) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xff));
    return out;
}

std::string PngChunk(const std::string& type, const std::string& data) {
    const std::string body = type + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return BigEndian32(static_cast<std::uint32_t>(data.size())) + body +
           BigEndian32(static_cast<std::uint32_t>(crc));
}

// Chunks after the IHDR, where a decoder meets them before any pixel.
std::string WithChunks(const std::string& png, const std::string& chunks) {
    constexpr std::size_t afterHeader = 8 + 25;
    return png.substr(0, afterHeader) + chunks + png.substr(afterHeader);
}

// The signature, a 32 x 32 IHDR and one chunk whose length claims 2 GiB, cut after five bytes of
// it: 46 bytes.
std::string ClaimingPng(const std::string& type) {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(qRgba(200, 40, 40, 255));
    return Png(image).substr(0, 8 + 25) + BigEndian32(0x7fffffffu) + type + "Title";
}

std::string ZlibOf(const std::string& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
              static_cast<uLong>(data.size()), 9);
    out.resize(size);
    return out;
}

// A 32 x 32 PNG after `count` zTXt chunks of `inflated` bytes each once inflated; a count of 0
// takes as many as fit in `fileBytes`.
std::string TextBombPng(int count, std::size_t inflated, std::size_t fileBytes = 0) {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(qRgba(40, 40, 200, 255));
    const std::string png = Png(image);
    const std::string chunk =
        PngChunk("zTXt", std::string("Comment\0\0", 9) + ZlibOf(std::string(inflated, 'a')));
    if (count == 0)
        count = static_cast<int>((fileBytes - png.size()) / chunk.size());
    std::string chunks;
    for (int i = 0; i < count; ++i)
        chunks += chunk;
    return WithChunks(png, chunks);
}

icon_fixtures::Bytes AsBytes(const std::string& s) {
    return {s.begin(), s.end()};
}

std::string AsString(const icon_fixtures::Bytes& b) {
    return {b.begin(), b.end()};
}

std::string IcoOfPng(const std::string& png) {
    return AsString(icon_fixtures::IconFile({{32, 32, 32, AsBytes(png)}}));
}

std::string ProgramOfPng(const std::string& png) {
    return AsString(icon_fixtures::Program({{u"", 1, {{32, 32, 32, AsBytes(png)}}}}));
}

std::string Launcher(const std::string& icon) {
    return "[Desktop Entry]\nType=Application\nName=Hostile\nExec=true\nIcon=" + icon + "\n";
}

// A theme name of `parts` parts joined by '-', which a theme lookup may shorten one part at a time.
std::string DashedName(std::size_t parts) {
    std::string name;
    name.reserve(parts * 2);
    for (std::size_t i = 0; i < parts; ++i)
        name += i == 0 ? "a" : "-a";
    return name;
}

// A 1024 x 1024 grey progressive JPEG written scan by scan. Every coefficient is zero, so each
// AC scan is one end-of-band run over all blocks (a dozen bytes) and still makes the decoder
// visit every block. The valid progression takes each coefficient of each of three components
// from bit 13 down: 2660 scans in about 120 KB. `extraScans` more refinement scans of the whole
// band follow, past what the progression allows (a decoder warns and goes on), to fill a file
// and the decoder's time.
class ScanJpeg {
public:
    static std::string Make(std::size_t extraScans) {
        ScanJpeg jpeg;
        jpeg.Segment(0xD8, "", false);
        jpeg.Segment(0xDB, std::string(1, '\0') + std::string(64, '\x01'));
        std::string frame = std::string("\x08", 1) + Be16(kSide) + Be16(kSide) + "\x03";
        for (char id = 1; id <= 3; ++id)
            frame += std::string{id, '\x11', '\0'};
        jpeg.Segment(0xC2, frame);
        // One code each: the DC difference 0, and the AC end-of-band run of 2^14 blocks.
        jpeg.Segment(0xC4, HuffmanTable(0x00, '\x00') + HuffmanTable(0x10, '\xE0'));
        jpeg.DcScan(0, kTopBit);
        for (int bit = kTopBit; bit >= 1; --bit)
            jpeg.DcScan(bit, bit - 1);
        for (char id = 1; id <= 3; ++id)
            for (int k = 1; k < 64; ++k) {
                jpeg.AcScan(id, k, k, 0, kTopBit);
                for (int bit = kTopBit; bit >= 1; --bit)
                    jpeg.AcScan(id, k, k, bit, bit - 1);
            }
        for (std::size_t i = 0; i < extraScans; ++i)
            jpeg.AcScan(static_cast<char>(1 + i % 3), 1, 63, 1, 0);
        jpeg.Segment(0xD9, "", false);
        return jpeg.out_;
    }

    // The size of one extra scan, to fill a file to a size.
    static constexpr std::size_t kExtraScanBytes = 2 + 2 + 6 + 2;

private:
    static constexpr int kSide = 1024, kBlocks = (kSide / 8) * (kSide / 8), kTopBit = 13;

    static std::string Be16(int value) {
        return {static_cast<char>((value >> 8) & 0xff), static_cast<char>(value & 0xff)};
    }
    static std::string HuffmanTable(char classAndId, char symbol) {
        std::string table(1, classAndId);
        table += '\x01';
        table += std::string(15, '\0');
        return table + symbol;
    }

    void Segment(int marker, const std::string& payload, bool sized = true) {
        out_ += '\xFF';
        out_ += static_cast<char>(marker);
        if (sized)
            out_ += Be16(static_cast<int>(payload.size()) + 2) + payload;
    }

    // Bits after a scan's header, 0xFF stuffed, the last byte padded with ones.
    class Bits {
    public:
        void Put(std::uint32_t value, int count) {
            for (int i = count - 1; i >= 0; --i) {
                byte_ = (byte_ << 1) | ((value >> i) & 1u);
                if (++filled_ == 8) {
                    bytes_ += static_cast<char>(byte_);
                    if (byte_ == 0xFF)
                        bytes_ += '\0';
                    byte_ = 0, filled_ = 0;
                }
            }
        }
        std::string Finish() {
            if (filled_ > 0)
                Put((1u << (8 - filled_)) - 1, 8 - filled_);
            return bytes_;
        }

    private:
        std::string bytes_;
        std::uint32_t byte_ = 0;
        int filled_ = 0;
    };

    // All three components interleaved: a one-bit code (or, refining, the one bit) per block.
    void DcScan(int high, int low) {
        Segment(0xDA, std::string("\x03\x01\x00\x02\x00\x03\x00\x00\x00", 9) +
                          static_cast<char>((high << 4) | low));
        Bits bits;
        for (int i = 0; i < 3 * kBlocks; ++i)
            bits.Put(0, 1);
        out_ += bits.Finish();
    }

    void AcScan(char id, int first, int last, int high, int low) {
        Segment(0xDA, std::string{'\x01', id, '\0', static_cast<char>(first), static_cast<char>(last),
                                  static_cast<char>((high << 4) | low)});
        Bits bits;
        bits.Put(0, 1);  // the end-of-band run code
        bits.Put(0, 14); // 2^14 + 0 blocks: all of them
        out_ += bits.Finish();
    }

    std::string out_;
};

// An input and the modes it is run in: as a file (its own icon) and, where it is a picture,
// through --image; each also with --sizes.
struct Input {
    std::string name;
    std::string file;    // for FILE and --sizes FILE; empty where it does not apply
    std::string picture; // for --image and --sizes --image; empty where it does not apply
};

struct Mode {
    const char* name;
    bool picture;
    bool sizes;
};

constexpr Mode kModes[] = {
    {"file", false, false},
    {"--image", true, false},
    {"--sizes", false, true},
    {"--sizes --image", true, true},
};

std::vector<Input> MakeUntrusted(const std::string& dir) {
    std::vector<Input> inputs;
    const auto put = [&](const std::string& name, const std::string& bytes) {
        Write(dir + "/" + name, bytes);
        return dir + "/" + name;
    };
    for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT"}) {
        const std::string png = ClaimingPng(type);
        const std::string stem = std::string("claims-2GiB-") + type;
        const std::string ico = put(stem + ".ico", IcoOfPng(png));
        inputs.push_back({stem + ".ico", ico, ico});
        inputs.push_back({stem + ".exe", put(stem + ".exe", ProgramOfPng(png)), ""});
        const std::string picture = put(stem + ".png", png);
        inputs.push_back({stem + ".desktop", put(stem + ".desktop", Launcher(picture)), picture});
    }
    // Just under libpng's default 8 MB a chunk, so each one is inflated.
    constexpr std::size_t inflated = 7'990'000;
    const std::string bomb25 = put("ztxt-25x8MB.ico", IcoOfPng(TextBombPng(25, inflated)));
    inputs.push_back({"ztxt-25x8MB.ico", bomb25, bomb25});
    const std::string bomb4 =
        put("ztxt-4MiB-of-8MB.ico", IcoOfPng(TextBombPng(0, inflated, (4u << 20) - 22)));
    inputs.push_back({"ztxt-4MiB-of-8MB.ico", bomb4, bomb4});

    const std::string scans = put("scans.jpg", ScanJpeg::Make(0));
    inputs.push_back({"scans-120KB.desktop", put("scans.desktop", Launcher(scans)), scans});
    const std::size_t fill = ((8u << 20) - 4096 - ScanJpeg::Make(0).size()) / ScanJpeg::kExtraScanBytes;
    const std::string scans8 = put("scans-8MiB.jpg", ScanJpeg::Make(fill));
    inputs.push_back({"scans-8MiB.desktop", put("scans-8MiB.desktop", Launcher(scans8)), scans8});

    inputs.push_back({"name-200KB.desktop", put("name-200KB.desktop", Launcher(DashedName(100'000))), ""});
    // The whole launcher at the 1 MiB a launcher may have.
    const std::size_t room = (1u << 20) - Launcher("").size();
    inputs.push_back(
        {"name-1MiB.desktop", put("name-1MiB.desktop", Launcher(DashedName((room + 1) / 2))), ""});

    QImage noise(32, 32, QImage::Format_ARGB32);
    std::mt19937 random(7);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            noise.setPixel(x, y, static_cast<QRgb>(random()));
    const std::string whole = Png(noise);
    const std::string cut = put("cut-png.ico", IcoOfPng(whole.substr(0, whole.size() / 2)));
    inputs.push_back({"cut-png.ico", cut, cut});
    return inputs;
}

std::string Clip(const std::string& text, std::size_t size = 60) {
    return text.size() <= size ? text : text.substr(0, size - 3) + "...";
}

// What reached standard error: nothing, the exporter's own reason, or another's line.
std::string ErrorSummary(const bench::ExporterRun& run, const std::string& input) {
    const std::vector<std::string> foreign = bench::ForeignLines(run.stderrText);
    if (!foreign.empty())
        return "FOREIGN: " + Clip(foreign.front());
    const std::vector<std::string> lines = bench::Lines(run.stderrText);
    if (lines.empty())
        return "-";
    std::string reason = lines.front();
    if (const std::size_t at = reason.find(input + ": "); at != std::string::npos)
        reason = reason.substr(at + input.size() + 2);
    return "own: " + Clip(reason);
}

std::string ExitText(const bench::ExporterRun& run, double killAfter) {
    if (run.killed)
        return "killed at " + std::to_string(static_cast<int>(killAfter)) + " s";
    return std::to_string(run.status);
}

std::vector<std::string> Arguments(const Mode& mode, const std::string& input, const std::string& output) {
    std::vector<std::string> args;
    if (mode.sizes)
        args.push_back("--sizes");
    if (mode.picture)
        args.push_back("--image");
    args.push_back("--");
    args.push_back(input);
    args.push_back(output);
    return args;
}

struct Worst {
    double seconds = 0;
    long peakKiB = 0;
    std::string slowest, largest;
    int runs = 0;
};

// Far past the exporter's own 10 s clock: a run this long has already failed.
constexpr double kKillAfter = 30;

void RunUntrusted(const std::string& exporter, const std::string& dir) {
    const std::vector<Input> inputs = MakeUntrusted(dir);
    const std::string output = dir + "/out.ico", errors = dir + "/stderr.txt";
    std::printf("\n%-26s %-16s %8s %9s %-16s %s\n", "input", "mode", "seconds", "peak MiB", "exit", "stderr");
    Worst worst[std::size(kModes)];
    std::map<std::string, std::set<std::string>> leaks; // a foreign first line: the modes it showed in
    int leakingRuns = 0;
    std::string cutErrors;
    for (const Input& input : inputs)
        for (std::size_t m = 0; m < std::size(kModes); ++m) {
            const Mode& mode = kModes[m];
            const std::string& path = mode.picture ? input.picture : input.file;
            if (path.empty())
                continue;
            const bench::ExporterRun run =
                bench::RunExporter(exporter, Arguments(mode, path, output), errors, kKillAfter);
            const std::string summary = ErrorSummary(run, path);
            std::printf("%-26s %-16s %8.2f %9.1f %-16s %s\n", input.name.c_str(), mode.name, run.seconds,
                        static_cast<double>(run.peakKiB) / 1024, ExitText(run, kKillAfter).c_str(),
                        summary.c_str());
            std::fflush(stdout);
            Worst& w = worst[m];
            ++w.runs;
            if (run.seconds > w.seconds)
                w.seconds = run.seconds, w.slowest = input.name + (run.killed ? ", killed" : "");
            if (run.peakKiB > w.peakKiB)
                w.peakKiB = run.peakKiB, w.largest = input.name;
            const std::vector<std::string> foreign = bench::ForeignLines(run.stderrText);
            if (!foreign.empty())
                ++leakingRuns, leaks[Clip(foreign.front())].insert(mode.name);
            if (input.name == "cut-png.ico")
                cutErrors += std::string(cutErrors.empty() ? "" : "; ") + mode.name + ": " +
                             (foreign.empty() ? (run.stderrText.empty() ? "nothing" : "own line")
                                              : "\"" + Clip(foreign.front()) + "\"");
        }
    for (std::size_t m = 0; m < std::size(kModes); ++m) {
        const Worst& w = worst[m];
        std::printf("ROW | untrusted icons (%d inputs: .ico, .exe, launchers), %s, worst wall time of one "
                    "input | the 10 s "
                    "limit and start-up | %.2f s (%s) |\n",
                    w.runs, kModes[m].name, w.seconds, w.slowest.c_str());
        std::printf(
            "ROW | the same, %s, worst peak resident size of one input | under the 512 MiB limit | %.1f MiB "
            "(%s) |\n",
            kModes[m].name, static_cast<double>(w.peakKiB) / 1024, w.largest.c_str());
    }
    std::string leakText = leaks.empty() ? "none" : std::to_string(leakingRuns) + " runs:";
    for (const auto& [line, modes] : leaks) {
        leakText += " \"" + line + "\" (";
        for (const std::string& name : modes)
            leakText += name + (name == *modes.rbegin() ? ")" : ", ");
    }
    std::printf(
        "ROW | untrusted icons, runs with lines on standard error not the exporter's own | none | %s |\n",
        leakText.c_str());
    std::printf(
        "ROW | an .ico whose PNG entry is cut short, standard error | the exporter's own line only | %s |\n",
        cutErrors.c_str());
}

// --sizes --image of a JPEG that takes seconds to decode: the sizes of one input under one clock,
// against a single --image of the same picture. Its scans are sized from a probe so that one
// decode takes about `target` seconds here.
void RunSlowSizes(const std::string& exporter, const std::string& dir) {
    constexpr double target = 3;
    const std::string output = dir + "/out.ico", errors = dir + "/stderr.txt";
    const Mode single = kModes[1], sizes = kModes[3];
    const auto time = [&](const std::string& path, const Mode& mode) {
        return bench::RunExporter(exporter, Arguments(mode, path, output), errors, kKillAfter);
    };
    Write(dir + "/base.jpg", ScanJpeg::Make(0));
    constexpr std::size_t probeScans = 2000;
    Write(dir + "/probe.jpg", ScanJpeg::Make(probeScans));
    const double base = time(dir + "/base.jpg", single).seconds;
    const double perScan = std::max(1e-6, (time(dir + "/probe.jpg", single).seconds - base) / probeScans);
    const std::size_t scans = std::min<std::size_t>(static_cast<std::size_t>((target - base) / perScan),
                                                    (60u << 20) / ScanJpeg::kExtraScanBytes);
    const std::string slow = dir + "/slow.jpg";
    Write(slow, ScanJpeg::Make(scans));
    const bench::ExporterRun one = time(slow, single);
    const bench::ExporterRun all = time(slow, sizes);
    std::printf(
        "\nslow.jpg, %zu extra scans: --image %.2f s (exit %s), --sizes --image %.2f s (exit %s, %s)\n",
        scans, one.seconds, ExitText(one, kKillAfter).c_str(), all.seconds, ExitText(all, kKillAfter).c_str(),
        ErrorSummary(all, slow).c_str());
    std::printf("ROW | --sizes --image (5 sizes) of a JPEG whose --image takes %.1f s, wall time | about one "
                "decode's time, under the 10 s limit | %.2f s, exit %s |\n",
                one.seconds, all.seconds, ExitText(all, kKillAfter).c_str());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: hostile_bench PATH-TO-glyphgrab-export\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const std::string exporter = argv[1];
    QTemporaryDir scratch;
    const std::string dir = scratch.path().toStdString();

    // Made in a function of its own, so its large pictures are freed before any input is timed.
    const std::vector<std::string> corpus = MakeCorpus(dir);

    std::printf("%-24s %9s %10s %s\n", "input", "seconds", "peak MiB", "exit");
    bench::ExporterRun worstTime, worstMemory;
    std::string worstTimeName, worstMemoryName;
    for (const std::string& name : corpus) {
        const std::string path = name.front() == '/' ? name : dir + "/" + name;
        const bench::ExporterRun s =
            bench::RunExporter(exporter, {"--image", path, dir + "/out.ico"}, dir + "/stderr.txt");
        std::printf("%-24s %9.2f %10.1f %d\n", name.c_str(), s.seconds, static_cast<double>(s.peakKiB) / 1024,
                    s.status);
        if (s.seconds > worstTime.seconds)
            worstTime = s, worstTimeName = name;
        if (s.peakKiB > worstMemory.peakKiB)
            worstMemory = s, worstMemoryName = name;
    }
    std::printf(
        "ROW | hostile pictures (%zu), worst wall time of one input | the 10 s limit and start-up | %.2f s "
        "(%s) |\n",
        corpus.size(), worstTime.seconds, worstTimeName.c_str());
    std::printf(
        "ROW | hostile pictures (%zu), worst peak resident size of one input | under the 512 MiB limit | "
        "%.1f MiB (%s) |\n",
        corpus.size(), static_cast<double>(worstMemory.peakKiB) / 1024, worstMemoryName.c_str());

    RunUntrusted(exporter, dir);
    RunSlowSizes(exporter, dir);
    return 0;
}
