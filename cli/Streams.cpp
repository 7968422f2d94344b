// SPDX-License-Identifier: MIT
#include "cli/Streams.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace cli {

namespace {

[[noreturn]] void SystemFailure(int error) {
    throw StreamError(std::system_category().message(error));
}

} // namespace

io::Fd SealedCopyOf(int fd, std::size_t limit) {
    // A picture is not typed in; waiting on a terminal would look like a hang.
    if (::isatty(fd))
        throw StreamError("standard input is a terminal, not a picture");
    io::Fd copy(::memfd_create("glyphgrab-stdin", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!copy)
        SystemFailure(errno);
    std::vector<std::uint8_t> chunk(std::size_t{64} << 10);
    std::size_t total = 0;
    for (;;) {
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            SystemFailure(errno);
        if (got == 0)
            break;
        total += static_cast<std::size_t>(got);
        // One byte past the cap is enough to know; the rest is never held.
        if (total > limit)
            throw StreamError("the picture is larger than " + std::to_string(limit >> 20) + " MiB");
        WriteAll(copy.Get(), std::span(chunk.data(), static_cast<std::size_t>(got)));
    }
    // Sealed, the worker reads exactly what was read here, whoever else holds the file.
    if (::fcntl(copy.Get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
        SystemFailure(errno);
    return copy;
}

std::string PathOf(const io::Fd& fd) {
    return "/proc/self/fd/" + std::to_string(fd.Get());
}

void WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0)
            throw std::system_error(errno, std::system_category());
        bytes = bytes.subspan(static_cast<std::size_t>(wrote));
    }
}

} // namespace cli
