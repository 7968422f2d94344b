// SPDX-License-Identifier: MIT
// Opening a user's file for reading without letting it stall the program or set anything off: only
// a regular file is opened (never a FIFO, a device or a socket, whose open or read can block or
// consume), and what was opened is checked again, since the name may have been swapped meanwhile.
#pragma once

#include <sys/stat.h>

#include <string>

namespace desktop {

class RegularFile {
public:
    enum class Refusal { None, NotRegular, System };

    // Follows links, as opening a file by its name does.
    static RegularFile Open(const std::string& path);

    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    explicit operator bool() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Hands the descriptor to the caller, who closes it.
    int release();
    // What the last look found: the opened file's, or for a refusal as NotRegular the node's.
    const struct stat& Status() const { return status_; }
    Refusal refusal() const { return refusal_; }
    int error() const { return error_; }
    // "not a regular file", or the system's text for the error.
    std::string Reason() const;

private:
    RegularFile() = default;

    int fd_ = -1;
    struct stat status_ {};
    Refusal refusal_ = Refusal::None;
    int error_ = 0;
};

} // namespace desktop
