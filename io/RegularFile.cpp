// SPDX-License-Identifier: MIT
#include "io/RegularFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace io {

RegularFile RegularFile::Open(const std::string& path) {
    RegularFile file;
    // Each early return moves out a RegularFile with no descriptor and its refusal set, so
    // operator bool is false.
    auto fail = [&file](Refusal refusal, int error) {
        file.refusal_ = refusal;
        file.error_ = error;
        return std::move(file);
    };
    // An embedded NUL would cut c_str() short and open a different name, so it is refused as
    // ENOENT.
    if (path.empty() || path.find('\0') != std::string::npos)
        return fail(Refusal::System, ENOENT);
    // The type is judged from stat before any open, since opening a FIFO for reading can block
    // until a writer comes.
    if (::stat(path.c_str(), &file.status_) != 0)
        return fail(Refusal::System, errno);
    if (S_ISDIR(file.status_.st_mode))
        return fail(Refusal::System, EISDIR);
    if (!S_ISREG(file.status_.st_mode))
        return fail(Refusal::NotRegular, 0);
    // O_NONBLOCK keeps a FIFO swapped in after the stat from blocking the open. O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    file.fd_.Reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.fd_)
        return fail(Refusal::System, errno);
    if (::fstat(file.fd_.Get(), &file.status_) != 0) {
        const int error = errno;
        file.fd_.Reset();
        return fail(Refusal::System, error);
    }
    // This checks what was actually opened. The descriptor is closed on refusal, so operator bool
    // is false.
    if (!S_ISREG(file.status_.st_mode)) {
        file.fd_.Reset();
        return fail(Refusal::NotRegular, 0);
    }
    return file;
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

} // namespace io
