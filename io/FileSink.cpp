// SPDX-License-Identifier: MIT
#include "io/FileSink.h"

#include "io/LinkWalk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <utility>

namespace io {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxNameInTemp = 200; // keeps the temporary name under NAME_MAX
constexpr int kTempAttempts = 100;

std::string RandomSuffix() {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(kChars) - 2);
    std::string suffix(8, '?');
    for (char& c : suffix) {
        c = kChars[pick(generator)];
    }
    return suffix;
}

// ".NAME.XXXXXXXX.tmp", NAME cut short. Appended piece by piece: GCC 12 at -O3 warns falsely
// (-Wrestrict) on the chain of string + string.
std::string TemporaryName(const std::string& name) {
    std::string temporary = ".";
    temporary.append(name, 0, kMaxNameInTemp);
    temporary += '.';
    temporary += RandomSuffix();
    temporary += ".tmp";
    return temporary;
}

bool NoTmpFile(int error) {
    // Kernels or file systems without O_TMPFILE answer one of these.
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT;
}

std::string ProcFdPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace

FileSink::FileSink(const fs::path& target, Target kind) : shown_(target.string()), kind_(kind) {
    Resolved where = Resolve(target.native(), kind == Target::FollowLinks);
    const bool replacing = where.exists && kind != Target::ClaimNewName && !S_ISLNK(where.st.st_mode);
    if (replacing) {
        if (S_ISDIR(where.st.st_mode))
            ThrowErrno(EISDIR, "A folder is at", shown_);
        if (!S_ISREG(where.st.st_mode))
            Throw(FileError::NotRegularFile, "Refused to replace", shown_);
        // A file without any write bit was made read-only on purpose; root would pass access() anyway.
        if ((where.st.st_mode & 0222) == 0)
            ThrowErrno(EACCES, "The file is read-only:", shown_);
        if (::faccessat(where.dir.Get(), where.name.c_str(), W_OK, AT_EACCESS) != 0)
            ThrowErrno(errno, "Cannot write", shown_);
    }
    name_ = where.name;
    dirFd_ = where.dir.Release();
    try {
        OpenTemporary(replacing
                          ? std::optional<Keep>(Keep{where.st.st_uid, where.st.st_gid, where.st.st_mode})
                          : std::nullopt);
    } catch (...) {
        ::close(dirFd_);
        throw;
    }
}

void FileSink::OpenTemporary(const std::optional<Keep>& existing) {
    // 0666 is narrowed by the umask, as for any new file.
    fd_ = ::openat(dirFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    unnamed_ = fd_ >= 0;
    if (fd_ < 0 && !NoTmpFile(errno))
        ThrowErrno(errno, "Cannot create a file beside", shown_);
    for (int attempt = 0; attempt < kTempAttempts && fd_ < 0; ++attempt) {
        std::string candidate = TemporaryName(name_);
        cleanup_ = CleanupRegistration(dirFd_, candidate);
        fd_ = ::openat(dirFd_, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            tempName_ = std::move(candidate);
            break;
        }
        const int error = errno;
        cleanup_.Reset();
        if (error != EEXIST)
            ThrowErrno(error, "Cannot create a file beside", shown_);
    }
    if (fd_ < 0)
        ThrowErrno(EEXIST, "Cannot create a temporary file beside", shown_);
    if (!existing)
        return;
    // Owner and group first: a change of owner may clear mode bits. Where this user may not give
    // the file away, the group alone may still be kept.
    if (::fchown(fd_, existing->uid, existing->gid) != 0)
        (void)::fchown(fd_, static_cast<uid_t>(-1), existing->gid);
    if (::fchmod(fd_, existing->mode & 0777) != 0) {
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        if (!tempName_.empty())
            ::unlinkat(dirFd_, tempName_.c_str(), 0);
        cleanup_.Reset();
        ThrowErrno(error, "Cannot set the mode of the new", shown_);
    }
}

FileSink::~FileSink() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!committed_ && !tempName_.empty())
        ::unlinkat(dirFd_, tempName_.c_str(), 0);
    cleanup_.Reset();
    if (dirFd_ >= 0)
        ::close(dirFd_);
}

void FileSink::Write(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0)
        ThrowErrno(EBADF, "Already closed:", shown_);
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            ThrowErrno(errno, "Cannot write", shown_);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

void FileSink::Rename(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        ThrowErrno(EINVAL, "Not a file name:", name);
    name_ = name;
    const std::size_t cut = shown_.rfind('/');
    shown_ = (cut == std::string::npos ? std::string() : shown_.substr(0, cut + 1)) + name;
}

void FileSink::Publish() {
    const bool claim = kind_ == Target::ClaimNewName;
    if (unnamed_) {
        // Straight to the name when nothing is there; linkat never replaces, so a claim is exact.
        const std::string self = ProcFdPath(fd_);
        if (::linkat(AT_FDCWD, self.c_str(), dirFd_, name_.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return;
        if (errno != EEXIST || claim)
            ThrowErrno(errno, claim && errno == EEXIST ? "Taken meanwhile:" : "Cannot create", shown_);
        // Replacing: a name of its own first, then renamed over the target.
        for (int attempt = 0; attempt < kTempAttempts && tempName_.empty(); ++attempt) {
            std::string candidate = TemporaryName(name_);
            cleanup_ = CleanupRegistration(dirFd_, candidate);
            if (::linkat(AT_FDCWD, self.c_str(), dirFd_, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                tempName_ = std::move(candidate);
                break;
            }
            const int error = errno;
            cleanup_.Reset();
            if (error != EEXIST)
                ThrowErrno(error, "Cannot create a file beside", shown_);
        }
        if (tempName_.empty())
            ThrowErrno(EEXIST, "Cannot create a temporary file beside", shown_);
    }
    if (!claim) {
        if (::renameat(dirFd_, tempName_.c_str(), dirFd_, name_.c_str()) != 0)
            ThrowErrno(errno, "Cannot replace", shown_);
        return;
    }
    if (::renameat2(dirFd_, tempName_.c_str(), dirFd_, name_.c_str(), RENAME_NOREPLACE) == 0)
        return;
    if (errno != EINVAL && errno != ENOSYS)
        ThrowErrno(errno, errno == EEXIST ? "Taken meanwhile:" : "Cannot create", shown_);
    // No RENAME_NOREPLACE here: a hard link claims the name just as exactly.
    if (::linkat(dirFd_, tempName_.c_str(), dirFd_, name_.c_str(), 0) != 0)
        ThrowErrno(errno, errno == EEXIST ? "Taken meanwhile:" : "Cannot create", shown_);
    ::unlinkat(dirFd_, tempName_.c_str(), 0);
}

void FileSink::Commit(Durability durability) {
    if (fd_ < 0)
        ThrowErrno(EBADF, "Already closed:", shown_);
    if (durability == Durability::Synced && ::fsync(fd_) != 0)
        ThrowErrno(errno, "Cannot write", shown_);
    Publish();
    committed_ = true;
    tempName_.clear(); // renamed or linked away, or never named
    cleanup_.Reset();
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0)
        ThrowErrno(errno, "Cannot write", shown_);
    if (durability == Durability::Synced)
        SyncFolder();
}

void FileSink::SyncFileSystem() const {
    const int fd = fd_ >= 0 ? fd_ : dirFd_;
    if (::syncfs(fd) != 0)
        ThrowErrno(errno, "Cannot write", shown_);
}

void FileSink::SyncFolder() const {
    const int fd = ::openat(dirFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd); // the rename is done; a folder that cannot be synced changes nothing for the caller
        ::close(fd);
    }
}

} // namespace io
