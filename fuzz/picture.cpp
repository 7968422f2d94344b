// SPDX-License-Identifier: MIT
// The picture worker's decoding, in this process: the first byte picks the box (1 to 256), the rest
// is the file, handed over as the worker gets it, an open descriptor. Qt's own allocation limit is
// the worker's; the address-space and time limits are the fuzzer's (-rss_limit_mb, -timeout).
#include "fuzz/Fuzzer.h"

#include "sandbox/WorkerLoop.h"
#include "sandbox/qt/PictureWorker.h"

#include <QGuiApplication>
#include <QImageReader>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// Every damaged picture makes Qt and its plugins warn; thousands a second say nothing.
void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(Quiet);
    QImageReader::setAllocationLimit(512);
    // Fonts, for the text of SVG pictures. The fuzzer's flags are not Qt's to read, so Qt gets none;
    // the application lives as long as the process.
    static int argc = 1;
    static char name[] = "fuzz-picture";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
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
    try {
        fuzz::RequireWhole(sandbox::DecodeFittedPicture(fd, box), box);
    } catch (const sandbox::DecodeRefused&) {
    } catch (const sandbox::DecodeOutOfMemory&) {
    }
    ::close(fd);
    return 0;
}
