// SPDX-License-Identifier: MIT
// Standard input and output as the exporter's "-". A picture on standard input is read into memory
// up to the picture worker's own cap and sealed in an unnamed memory file, so the worker gets an
// open regular file of known size as it gets any other, and nothing on the disk is left behind.
#pragma once

#include "io/Fd.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace cli {

// What the worker reads of any picture file.
inline constexpr std::size_t MaxStreamBytes = std::size_t{64} << 20;

class StreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// All of fd (standard input) up to limit bytes, in a sealed memory file read from its start.
// Throws StreamError: a terminal, more than limit bytes, or the system's reason.
io::Fd SealedCopyOf(int fd, std::size_t limit = MaxStreamBytes);

// A path that opens the same file as fd, for callers that take a name.
std::string PathOf(const io::Fd& fd);

// All of bytes to fd, across short writes and signals. Throws std::system_error.
void WriteAll(int fd, std::span<const std::uint8_t> bytes);

} // namespace cli
