// SPDX-License-Identifier: MIT
#include "io/WholeFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace io {

namespace {

Contents Refused(Contents::Refusal refusal, int error = 0) {
    Contents result;
    result.refusal = refusal;
    result.error = error;
    return result;
}

} // namespace

Contents ReadAtMost(int fd, std::size_t limit) {
    Contents result;
    // The buffer is sized to limit up front and later cut to what was read.
    result.bytes.resize(limit);
    std::size_t got = 0;
    while (got < limit) {
        // pread at offset got leaves the descriptor's own offset untouched; EINTR simply retries.
        const ssize_t n = ::pread(fd, result.bytes.data() + got, limit - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Refused(Contents::Refusal::System, errno);
        // End of file: a file shorter than limit stops here, and bytes is cut to got.
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    result.bytes.resize(got);
    return result;
}

Contents ReadWhole(int fd, std::uint64_t limit) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return Refused(Contents::Refusal::System, errno);
    if (!S_ISREG(st.st_mode))
        return Refused(Contents::Refusal::NotRegular);
    // Example: with limit 1000, a 4000-byte file is TooLarge without a byte read. Growth after the
    // fstat is never read, since ReadAtMost stops at st_size.
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > limit)
        return Refused(Contents::Refusal::TooLarge);
    return ReadAtMost(fd, static_cast<std::size_t>(st.st_size));
}

} // namespace io
