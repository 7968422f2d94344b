// SPDX-License-Identifier: MIT
#include "io/FileSink.h"

#include "io/LinkWalk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

namespace io {

namespace fs = std::filesystem;

namespace {

bool NoTmpFile(int error) {
    // Kernels or file systems without O_TMPFILE answer one of these.
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT;
}

} // namespace

FileSink::FileSink(const fs::path& target, Target kind)
    : FileSink(Resolve(target.native(), kind == Target::FollowLinks), target.string(), kind) {}

namespace {

Resolved InFolder(const Fd& folder, const std::string& name, const std::string& shown, Target kind) {
    if (kind == Target::FollowLinks)
        throw std::invalid_argument("a file in an open folder is replaced or claimed, not followed");
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        ThrowErrno(EINVAL, "Not a file name:", shown);
    Resolved where;
    where.dir.Reset(::fcntl(folder.Get(), F_DUPFD_CLOEXEC, 0));
    if (!where.dir)
        ThrowErrno(errno, "Cannot open the folder of", shown);
    where.name = name;
    if (::fstatat(where.dir.Get(), name.c_str(), &where.st, AT_SYMLINK_NOFOLLOW) == 0)
        where.exists = true;
    else if (errno != ENOENT)
        ThrowErrno(errno, "Cannot examine", shown);
    return where;
}

} // namespace

FileSink::FileSink(const Fd& folder, const std::string& name, const std::string& shown, Target kind)
    : FileSink(InFolder(folder, name, shown, kind), shown, kind) {}

FileSink::FileSink(Resolved where, std::string shown, Target kind) : shown_(std::move(shown)), kind_(kind) {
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
    name_ = std::move(where.name);
    dirFd_ = std::move(where.dir);
    OpenTemporary(replacing ? std::optional<Keep>(Keep{where.st.st_uid, where.st.st_gid, where.st.st_mode})
                            : std::nullopt);
}

void FileSink::OpenTemporary(const std::optional<Keep>& existing) {
    // 0666 is narrowed by the umask, as for any new file.
    fd_.Reset(::openat(dirFd_.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    unnamed_ = static_cast<bool>(fd_);
    if (!fd_ && !NoTmpFile(errno))
        ThrowErrno(errno, "Cannot create a file beside", shown_);
    if (!unnamed_) {
        temporary_ = TemporaryEntry::Claim(dirFd_.Get(), name_, shown_, [this](const std::string& candidate) {
            const int fd = ::openat(dirFd_.Get(), candidate.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0)
                return errno;
            fd_.Reset(fd);
            return 0;
        });
    }
    if (!existing)
        return;
    // Owner and group first: a change of owner may clear mode bits. Where this user may not give
    // the file away, the group alone may still be kept.
    if (::fchown(fd_.Get(), existing->uid, existing->gid) != 0)
        (void)::fchown(fd_.Get(), static_cast<uid_t>(-1), existing->gid);
    if (::fchmod(fd_.Get(), existing->mode & 0777) != 0)
        ThrowErrno(errno, "Cannot set the mode of the new", shown_); // unwinding closes and removes it
}

FileSink::~FileSink() = default;

void FileSink::Write(std::span<const std::uint8_t> bytes) {
    if (!fd_)
        ThrowErrno(EBADF, "Already closed:", shown_);
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_.Get(), bytes.data(), bytes.size());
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
        const int error = LinkUnnamed(fd_.Get(), dirFd_.Get(), name_);
        if (error == 0)
            return;
        if (error != EEXIST || claim)
            ThrowErrno(error, claim && error == EEXIST ? "Taken meanwhile:" : "Cannot create", shown_);
        // Replacing: a name of its own first, then renamed over the target.
        if (!temporary_) {
            temporary_ =
                TemporaryEntry::Claim(dirFd_.Get(), name_, shown_, [this](const std::string& candidate) {
                    return LinkUnnamed(fd_.Get(), dirFd_.Get(), candidate);
                });
        }
    }
    if (!claim) {
        if (const int error = RenameOver(dirFd_.Get(), temporary_.Name(), name_); error != 0)
            ThrowErrno(error, "Cannot replace", shown_);
        return;
    }
    if (const int error = RenameNoReplace(dirFd_.Get(), temporary_.Name(), name_); error != 0)
        ThrowErrno(error, error == EEXIST ? "Taken meanwhile:" : "Cannot create", shown_);
}

void FileSink::Commit(Durability durability) {
    if (!fd_)
        ThrowErrno(EBADF, "Already closed:", shown_);
    if (durability == Durability::Synced && ::fsync(fd_.Get()) != 0)
        ThrowErrno(errno, "Cannot write", shown_);
    Publish();
    temporary_.Release(); // renamed or linked away, or never named
    if (const int error = fd_.Close(); error != 0)
        ThrowErrno(error, "Cannot write", shown_);
    if (durability == Durability::Synced)
        SyncFolder();
}

void FileSink::SyncFileSystem() const {
    const int fd = fd_ ? fd_.Get() : dirFd_.Get();
    if (::syncfs(fd) != 0)
        ThrowErrno(errno, "Cannot write", shown_);
}

void FileSink::SyncFolder() const {
    const Fd folder(::openat(dirFd_.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder)
        ::fsync(
            folder
                .Get()); // the rename is done; a folder that cannot be synced changes nothing for the caller
}

} // namespace io
