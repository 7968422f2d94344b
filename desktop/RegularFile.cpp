// SPDX-License-Identifier: MIT
#include "desktop/RegularFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace desktop {

RegularFile RegularFile::Open(const std::string& path) {
    RegularFile file;
    // Records why the file is refused and moves the object out; callers close any descriptor
    // first, so a refused file never holds one.
    auto fail = [&file](Refusal refusal, int error) {
        file.refusal_ = refusal;
        file.error_ = error;
        return std::move(file);
    };
    // An embedded NUL would cut the name short at c_str(), so such a name is refused as missing
    // rather than looking at a shorter path.
    if (path.empty() || path.find('\0') != std::string::npos)
        return fail(Refusal::System, ENOENT);
    if (::stat(path.c_str(), &file.status_) != 0)
        return fail(Refusal::System, errno);
    // A directory counts as a system error (EISDIR), not as NotRegular, so Reason() gives the
    // system's text.
    if (S_ISDIR(file.status_.st_mode))
        return fail(Refusal::System, EISDIR);
    if (!S_ISREG(file.status_.st_mode))
        return fail(Refusal::NotRegular, 0);
    // O_NONBLOCK keeps the open from waiting if the name now points at a FIFO, and O_NOCTTY keeps
    // a terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fail(Refusal::System, errno);
    file.fd_ = fd;
    // Looks again at the node actually opened, since the name may have changed after stat; status_
    // then describes the opened file.
    if (::fstat(fd, &file.status_) != 0) {
        const int error = errno;
        ::close(std::exchange(file.fd_, -1));
        return fail(Refusal::System, error);
    }
    if (!S_ISREG(file.status_.st_mode)) {
        ::close(std::exchange(file.fd_, -1));
        return fail(Refusal::NotRegular, 0);
    }
    return file;
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), status_(other.status_), refusal_(other.refusal_),
      error_(other.error_) {}

// The self-check matters: without it the descriptor would be closed and then kept.
RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        status_ = other.status_;
        refusal_ = other.refusal_;
        error_ = other.error_;
    }
    return *this;
}

RegularFile::~RegularFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

int RegularFile::release() {
    return std::exchange(fd_, -1);
}

std::string RegularFile::Reason() const {
    switch (refusal_) {
    case Refusal::None:
        return {};
    case Refusal::NotRegular:
        return "not a regular file";
    case Refusal::System:
        return std::strerror(error_);
    }
    return {};
}

} // namespace desktop
