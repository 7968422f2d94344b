// SPDX-License-Identifier: MIT
#include "io/Publish.h"

#include "io/FileError.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>

namespace io {

namespace {

// Worst case: 1 + 200 + 1 + 8 + 4 = 214 characters, within Linux's NAME_MAX of 255.
constexpr std::size_t kMaxNameInTemp = 200; // keeps the temporary name under NAME_MAX
constexpr int kTempAttempts = 100;

std::string RandomSuffix() {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Seeded once per process; being static, later calls continue the same sequence.
    static std::mt19937 generator{std::random_device{}()};
    // sizeof counts the terminating NUL, so minus 2 gives the last index: 62 characters, indexes 0
    // to 61.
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
    // This takes at most 200 characters of name, or the whole name when it is shorter.
    temporary.append(name, 0, kMaxNameInTemp);
    temporary += '.';
    temporary += RandomSuffix();
    temporary += ".tmp";
    return temporary;
}

int Answer(int result) {
    // Called directly on the syscall's result, so errno is read before anything else can change
    // it.
    return result == 0 ? 0 : errno;
}

} // namespace

TemporaryEntry::TemporaryEntry(int dirFd, std::string name, CleanupRegistration registration)
    : dirFd_(dirFd), name_(std::move(name)), registration_(std::move(registration)) {}

TemporaryEntry::TemporaryEntry(TemporaryEntry&& other) noexcept
    : dirFd_(other.dirFd_), name_(std::exchange(other.name_, {})),
      registration_(std::move(other.registration_)) {}

TemporaryEntry& TemporaryEntry::operator=(TemporaryEntry&& other) noexcept {
    if (this != &other) {
        // The entry held until now is unlinked first, as the destructor would do.
        Remove();
        dirFd_ = other.dirFd_;
        name_ = std::exchange(other.name_, {});
        registration_ = std::move(other.registration_);
    }
    return *this;
}

TemporaryEntry TemporaryEntry::Claim(int dirFd, const std::string& name, const std::string& shown,
                                     const Make& make) {
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        std::string candidate = TemporaryName(name);
        // The registration exists before make runs, so a signal arriving while the file is being
        // created finds the name listed.
        CleanupRegistration registration(dirFd, candidate);
        const int error = make(candidate);
        if (error == 0)
            return TemporaryEntry(dirFd, std::move(candidate), std::move(registration));
        // A taken name is someone else's file: off the list before anything else.
        registration.Reset();
        // Only EEXIST loops to a fresh random name. After 100 taken names the claim throws EEXIST.
        if (error != EEXIST)
            ThrowErrno(error, "Cannot create a file beside", shown);
    }
    ThrowErrno(EEXIST, "Cannot create a temporary file beside", shown);
}

void TemporaryEntry::Remove() {
    // An empty name means released or moved from; there is nothing to unlink then.
    if (!name_.empty())
        ::unlinkat(dirFd_, name_.c_str(), 0);
    Release();
}

void TemporaryEntry::Release() {
    name_.clear();
    registration_.Reset();
}

int LinkUnnamed(int fd, int dirFd, const std::string& name) {
    // Linking the /proc/self/fd entry with AT_SYMLINK_FOLLOW names the unnamed file itself, not
    // the magic link; it needs /proc mounted.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return Answer(::linkat(AT_FDCWD, self.c_str(), dirFd, name.c_str(), AT_SYMLINK_FOLLOW));
}

int RenameOver(int dirFd, const std::string& from, const std::string& name) {
    return Answer(::renameat(dirFd, from.c_str(), dirFd, name.c_str()));
}

int RenameNoReplace(int dirFd, const std::string& from, const std::string& name) {
    if (::renameat2(dirFd, from.c_str(), dirFd, name.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL or ENOSYS are taken to mean the flag is unsupported. Every other error, EEXIST among
    // them, is the answer.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // linkat never replaces, so a taken name still gives EEXIST here.
    if (::linkat(dirFd, from.c_str(), dirFd, name.c_str(), 0) != 0)
        return errno;
    ::unlinkat(dirFd, from.c_str(), 0);
    return 0;
}

} // namespace io
