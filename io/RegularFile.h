// SPDX-License-Identifier: MIT
// Opening a user's file for reading without letting it stall the program or set anything off: only
// a regular file is opened (never a FIFO, a device or a socket, whose open or read can block or
// consume), and what was opened is checked again, since the name may have been swapped meanwhile.
#pragma once

#include "io/Fd.h"

#include <sys/stat.h>

#include <string>
#include <utility>

namespace io {

class RegularFile {
public:
    enum class Refusal { None, NotRegular, System };

    // Follows links, as opening a file by its name does.
    static RegularFile Open(const std::string& path);

    explicit operator bool() const { return static_cast<bool>(fd_); }
    int fd() const { return fd_.Get(); }
    // Hands the descriptor on.
    Fd release() { return std::move(fd_); }
    // What the last look found: the opened file's, or for a refusal as NotRegular the node's.
    const struct stat& Status() const { return status_; }
    Refusal refusal() const { return refusal_; }
    int error() const { return error_; }
    // "not a regular file", or the system's text for the error.
    std::string Reason() const;

private:
    RegularFile() = default;

    Fd fd_;
    struct stat status_ {};
    Refusal refusal_ = Refusal::None;
    int error_ = 0;
};

} // namespace io
