// SPDX-License-Identifier: MIT
// A picture worker whose pictures say how it should misbehave: the file's first byte picks it.
#include "sandbox/WorkerLoop.h"

#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <new>
#include <vector>

namespace {

raster::ArgbImage Behave(int fd, int box) {
    char what = 0;
    if (::pread(fd, &what, 1, 0) != 1)
        throw sandbox::DecodeRefused("unreadable");
    switch (what) {
    case 'C': // crash
        ::raise(SIGSEGV);
        break;
    case 'H': // hang without using the processor
        for (;;)
            ::pause();
    case 'S': { // spin
        volatile std::uint64_t n = 0;
        for (;;)
            n = n + 1;
    }
    case 'M': { // swell until the address space runs out
        std::vector<std::vector<std::uint8_t>> blocks;
        for (;;)
            blocks.emplace_back(std::size_t{16} << 20, std::uint8_t{1});
    }
    case 'R':
        throw sandbox::DecodeRefused("refused on purpose");
    default:
        break;
    }
    // A good picture: box x 1 pixels holding the worker's process id, so a test sees reuse.
    raster::ArgbImage image;
    image.width = box;
    image.height = 1;
    image.pixels.assign(static_cast<std::size_t>(box), static_cast<std::uint32_t>(::getpid()));
    return image;
}

} // namespace

int main() {
    return sandbox::ServePictureRequests(STDIN_FILENO, Behave);
}
