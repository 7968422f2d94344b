// SPDX-License-Identifier: MIT
// Reading an open file from its start, with pread so its offset stays where it was, and never more
// than the caller's limit: a hostile file cannot make us hold more than that, whatever it claims.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace io {

struct Contents {
    enum class Refusal { None, NotRegular, TooLarge, System };

    std::vector<std::uint8_t> bytes;
    Refusal refusal = Refusal::None;
    int error = 0; // errno, for System

    explicit operator bool() const { return refusal == Refusal::None; }
};

// Up to limit bytes, fewer where the file ends first.
Contents ReadAtMost(int fd, std::size_t limit);

// The whole of a regular file of at most limit bytes, as fstat sizes it. A file that shrinks
// meanwhile gives what it still holds.
Contents ReadWhole(int fd, std::uint64_t limit);

} // namespace io
