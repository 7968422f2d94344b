// SPDX-License-Identifier: MIT
#include "export/FileSink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <system_error>

namespace glyphgrab {

namespace fs = std::filesystem;

namespace {

// Each pass of ResolveLinks follows one link, so this count also bounds a chain of links that are
// all distinct.
constexpr int kMaxLinkHops = 40;            // as the kernel's own limit, so a loop of links ends in ELOOP
// With at most 200 characters of the name kept, the temporary name is at most 1 + 200 + 1 + 8 + 4
// = 214 characters.
constexpr std::size_t kMaxNameInTemp = 200; // keeps the temporary name under NAME_MAX
// Only EEXIST leads to another try with a fresh suffix, so 100 collisions in a row end in EEXIST.
// Any other open error throws at once.
constexpr int kTempAttempts = 100;

// Uses generic_category, so the code can be compared with std::errc. The message is the text
// followed by the quoted path.
[[noreturn]] void ThrowErrno(int error, const std::string& what, const fs::path& path) {
    throw std::system_error(error, std::generic_category(), what + " '" + path.string() + "'");
}

// Follows links at the last component only; the folders on the way need no resolving, as the
// temporary file goes next to whatever file the final name denotes.
fs::path ResolveLinks(fs::path path) {
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            // A missing last component is not an error, since the target may be new. A link to a
            // missing file therefore resolves to the name it points at, and that file gets
            // created.
            if (errno == ENOENT) {
                return path;
            }
            ThrowErrno(errno, "Cannot examine", path);
        }
        if (!S_ISLNK(st.st_mode)) {
            return path;
        }
        std::error_code error;
        fs::path link = fs::read_symlink(path, error);
        if (error) {
            ThrowErrno(error.value(), "Cannot read the link", path);
        }
        // A relative link is read from the link's own folder. An absolute one replaces the whole
        // path, as std::filesystem's operator/ does with an absolute right side.
        path = path.parent_path() / link;
    }
    ThrowErrno(ELOOP, "Too many links at", path);
}

std::string RandomSuffix() {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Seeded once per process. The suffix only has to make collisions unlikely, because O_EXCL at
    // the open is what refuses an existing name.
    static std::mt19937 generator{std::random_device{}()};
    // sizeof counts the closing NUL, so the 62 letters and digits give sizeof 63 and a top index
    // of 61.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(kChars) - 2);
    std::string suffix(8, '?');
    for (char& c : suffix) {
        c = kChars[pick(generator)];
    }
    return suffix;
}

void SyncFolder(const fs::path& folder) {
    // O_DIRECTORY makes the open fail on anything but a folder; a failed open is simply skipped.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd); // the rename is done; a folder that cannot be synced changes nothing for the caller
        ::close(fd);
    }
}

} // namespace

// ResolveLinks runs in the initializer, so every check below and the temporary's folder concern
// the file the link leads to, not the link.
FileSink::FileSink(const fs::path& target) : target_(ResolveLinks(target)) {
    if (target_.empty()) {
        ThrowErrno(ENOENT, "No file name", target);
    }
    // A path ending in a separator, such as "out/", has an empty filename and is refused here.
    if (!target_.has_filename()) {
        ThrowErrno(EISDIR, "Not a file name", target_);
    }
    struct stat st {};
    const bool exists = ::stat(target_.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) {
        ThrowErrno(errno, "Cannot examine", target_);
    }
    if (exists) {
        if (S_ISDIR(st.st_mode)) {
            ThrowErrno(EISDIR, "A folder is at", target_);
        }
        // A file without any write bit was made read-only on purpose; root would pass access() anyway.
        if ((st.st_mode & 0222) == 0) {
            ThrowErrno(EACCES, "The file is read-only:", target_);
        }
        // AT_EACCESS checks with the effective ids, the same ones the later open and rename run
        // under.
        if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
            ThrowErrno(errno, "Cannot write", target_);
        }
    }

    // A bare name such as "a.ico" has no parent, so the temporary goes into the working folder.
    // Being in the target's own folder keeps the later rename on one file system.
    const fs::path folder = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
    const std::string name = target_.filename().string().substr(0, kMaxNameInTemp);
    for (int attempt = 0; attempt < kTempAttempts && fd_ < 0; ++attempt) {
        // For "a.ico" this gives ".a.ico." followed by eight random characters and ".tmp". The
        // leading dot hides the file.
        fs::path candidate = folder / ("." + name + "." + RandomSuffix() + ".tmp");
        // 0666 is narrowed by the umask, as for any new file.
        fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            temp_ = std::move(candidate);
        } else if (errno != EEXIST) {
            ThrowErrno(errno, "Cannot create a file in", folder);
        }
    }
    if (fd_ < 0) {
        ThrowErrno(EEXIST, "Cannot create a temporary file in", folder);
    }
    // Copies only the permission bits; setuid, setgid and sticky are dropped. On failure the
    // cleanup happens here, because a throwing constructor never runs the destructor.
    if (exists && ::fchmod(fd_, st.st_mode & 0777) != 0) {
        const int error = errno;
        ::close(fd_);
        ::unlink(temp_.c_str());
        ThrowErrno(error, "Cannot set the mode of", temp_);
    }
}

FileSink::~FileSink() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    // Without Commit, the temporary file is removed and the target stays untouched. After Commit
    // the temporary name no longer exists.
    if (!committed_ && !temp_.empty()) {
        ::unlink(temp_.c_str());
    }
}

void FileSink::Write(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) {
        ThrowErrno(EBADF, "Already closed:", target_);
    }
    while (!bytes.empty()) {
        // write may take fewer bytes than asked. The loop resubmits the rest, and a call
        // interrupted by a signal is simply repeated.
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowErrno(errno, "Cannot write", target_);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

// The data is synced before the rename, so the target never names a file whose bytes may still be
// unwritten. Calling Write or Commit again afterwards throws EBADF.
void FileSink::Commit() {
    if (fd_ < 0) {
        ThrowErrno(EBADF, "Already closed:", target_);
    }
    if (::fsync(fd_) != 0) {
        ThrowErrno(errno, "Cannot write", target_);
    }
    const int fd = fd_;
    // fd_ is cleared before close, so a failing close is not repeated by the destructor. The
    // destructor still unlinks the temporary file, because committed_ is false.
    fd_ = -1;
    if (::close(fd) != 0) {
        ThrowErrno(errno, "Cannot write", target_);
    }
    // rename within one folder swaps the target in one step. Until it succeeds, the old file is
    // whole.
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        ThrowErrno(errno, "Cannot replace", target_);
    }
    committed_ = true;
    // Syncing the folder makes the rename itself durable.
    SyncFolder(target_.has_parent_path() ? target_.parent_path() : fs::path("."));
}

} // namespace glyphgrab
