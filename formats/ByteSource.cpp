// SPDX-License-Identifier: MIT
#include "formats/ByteSource.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace formats {

// Gives each ReadError a short phrase for messages; a value outside the enumerators, such as one
// cast from an integer, falls through to "unknown".
const char* Describe(ReadError error) {
    switch (error) {
    case ReadError::Truncated:
        return "truncated";
    case ReadError::NotThisKind:
        return "not this kind of file";
    case ReadError::Malformed:
        return "malformed";
    case ReadError::TooLarge:
        return "too large";
    case ReadError::Loop:
        return "resource directory loops";
    case ReadError::NoIcon:
        return "no icon";
    case ReadError::Unsupported:
        return "unsupported icon form";
    case ReadError::IoError:
        return "read error";
    case ReadError::NoSuchIcon:
        return "no such icon in the file";
    }
    return "unknown";
}

ErrorOr<std::vector<std::uint8_t>> ByteSource::Read(std::uint64_t offset, std::uint64_t size) {
    // Compares size with what remains past offset instead of adding the two, which could wrap:
    // with size_ 100 and offset 10, a size of 91 exceeds 90 and is Truncated.
    if (offset > size_ || size > size_ - offset)
        return ReadError::Truncated;
    // The budget is checked before the vector is allocated, and it is spent even when the read
    // then fails, so all Reads over the source's life draw on one total.
    if (size > budget_)
        return ReadError::TooLarge;
    budget_ -= size;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (size != 0 && !ReadAt(offset, bytes))
        return ReadError::IoError;
    return bytes;
}

bool MemoryBytes::ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) {
    std::memcpy(into.data(), bytes_.data() + offset, into.size());
    return true;
}

bool FileBytes::ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) {
    std::size_t got = 0;
    while (got < into.size()) {
        // A short pread goes on from offset + got; zero bytes before the span is full means the
        // file ended early, and the read fails.
        const ssize_t n =
            ::pread(fd_, into.data() + got, into.size() - got, static_cast<off_t>(offset + got));
        if (n > 0)
            got += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return false; // shrunk under us, or an I/O error
    }
    return true;
}

} // namespace formats
