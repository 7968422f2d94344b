// SPDX-License-Identifier: MIT
// The picture worker's decoding, in this process: the first byte picks the box (1 to 256) and what
// is asked (a picture filling or only shrunk into two boxes, or the icon a program or an icon file
// carries), the rest is the file, handed over as the worker gets it, an open descriptor. Qt's allocation
// limit and the address-space limit stand in for the worker's (one allocation's, under AddressSanitizer); the
// time limit is the fuzzer's (-timeout).
#include "fuzz/Fuzzer.h"

#include "formats/OwnIconReaders.h"
#include "sandbox/WorkerLoop.h"
#include "sandbox/qt/PictureWorker.h"

#include <QGuiApplication>
#include <QImageReader>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FUZZ_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define FUZZ_ADDRESS_SANITIZER 1
#endif

namespace {

// Every damaged picture makes Qt and its plugins warn; thousands a second say nothing.
void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// A quarter of the worker's 512 MiB: a 40-byte GIF that declares a 500 MB screen has Qt fill it, which
// takes seconds under the sanitizers and would stand out as a timeout. That is Qt's own time, which
// the worker's 10 s limit covers; every path of ours is met below this limit as well as above it.
constexpr int kAllocationLimitMiB = 128;

} // namespace

// Well above Qt's limit, so that Qt's own check is still the one a large picture meets, with room for
// the fitted copies; the same figure caps one allocation under AddressSanitizer below.
#ifndef FUZZ_ADDRESS_SANITIZER
namespace {

constexpr std::uint64_t kAddressSpaceMiB = 384;

// As the worker limits itself: so much more than the process holds now.
void LimitAddressSpace() {
    std::uint64_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    fuzz::Require(pages > 0, "reading /proc/self/statm");
    const rlim_t bytes =
        pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) + (kAddressSpaceMiB << 20);
    const rlimit limit{bytes, bytes};
    fuzz::Require(::setrlimit(RLIMIT_AS, &limit) == 0, "setrlimit(RLIMIT_AS)");
}

} // namespace
#else
// The worker decodes under an address-space limit, where a PNG chunk that claims 2 GB fails to
// allocate and libpng gives up. AddressSanitizer's shadow needs the address space, so here it is one
// allocation that is capped.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=384";
}
#endif

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(Quiet);
    QImageReader::setAllocationLimit(kAllocationLimitMiB);
    // Fonts, for the text of SVG pictures. The fuzzer's flags are not Qt's to read, so Qt gets none;
    // the application lives as long as the process.
    static int argc = 1;
    static char name[] = "fuzz-picture";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
#ifndef FUZZ_ADDRESS_SANITIZER
    LimitAddressSpace();
#endif
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const int box = 1 + data[0];
    const int fd = ::memfd_create("fuzz-picture", MFD_CLOEXEC);
    fuzz::Require(fd >= 0, "memfd_create");
    for (std::size_t at = 1; at < size;) {
        const ssize_t n = ::write(fd, data + at, size - at);
        fuzz::Require(n > 0, "writing the picture to its memfd");
        at += static_cast<std::size_t>(n);
    }
    sandbox::DecodeAsk ask;
    ask.boxes = {box, 1 + (box * 7) % 256};
    ask.vector = (data[0] & 4) != 0;
    switch (data[0] % 4) {
    case 1:
        ask.fit = sandbox::protocol::Fit::ShrinkOnly;
        break;
    case 2:
    case 3:
        ask.source = sandbox::protocol::Source::OwnIcon;
        ask.kind = static_cast<std::uint32_t>(data[0] % 4 == 2 ? formats::OwnIconKind::Program
                                                               : formats::OwnIconKind::IconFile);
        ask.fit = sandbox::protocol::Fit::ShrinkOnly;
        break;
    default:
        break;
    }
    try {
        const sandbox::DecodedPictures decoded = sandbox::DecodeFittedPictures(fd, ask);
        const std::vector<raster::ArgbImage>& images = decoded.images;
        fuzz::Require(images.size() == ask.boxes.size(), "one picture for each box");
        fuzz::Require(ask.vector || !decoded.svg, "the SVG only when asked for");
        for (std::size_t i = 0; i < images.size(); ++i)
            fuzz::RequireWhole(images[i], ask.boxes[i]);
    } catch (const sandbox::DecodeRefused&) {
    } catch (const sandbox::DecodeOutOfMemory&) {
    }
    ::close(fd);
    return 0;
}
