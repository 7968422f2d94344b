// SPDX-License-Identifier: MIT
// glyphgrab-export --image on a corpus of hostile pictures, one process per input: the wall time
// and the peak resident size (the exporter or its picture worker, whichever is larger) of each,
// and the worst of both. Usage: hostile_bench PATH-TO-glyphgrab-export
#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Sample {
    double seconds = 0;
    long peakKiB = 0;
    int status = -1;
};

// Runs the exporter in a child of its own, so the children's peak is this input's alone.
Sample Measure(const std::string& exporter, const std::string& input, const std::string& folder) {
    int report[2];
    if (::pipe(report) != 0)
        return {};
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const std::string output = folder + "/out.ico";
        std::vector<char*> argv{const_cast<char*>(exporter.c_str()), const_cast<char*>("--image"),
                                const_cast<char*>(input.c_str()), const_cast<char*>(output.c_str()), nullptr};
        pid_t pid = 0;
        int status = -1;
        if (posix_spawn(&pid, exporter.c_str(), &actions, nullptr, argv.data(), environ) == 0)
            ::waitpid(pid, &status, 0);
        rusage usage{};
        ::getrusage(RUSAGE_CHILDREN, &usage);
        const long sample[2] = {usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
        (void)::write(report[1], sample, sizeof sample);
        ::_exit(0);
    }
    ::close(report[1]);
    long sample[2] = {0, -1};
    (void)::read(report[0], sample, sizeof sample);
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);
    Sample s;
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    s.peakKiB = sample[0];
    s.status = static_cast<int>(sample[1]);
    return s;
}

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

// Each a small file that the table found to crash, hang or swell a decoder.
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
    Sample worstTime, worstMemory;
    std::string worstTimeName, worstMemoryName;
    for (const std::string& name : corpus) {
        const std::string path = name.front() == '/' ? name : dir + "/" + name;
        const Sample s = Measure(exporter, path, dir);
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
    return 0;
}
