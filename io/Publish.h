// SPDX-License-Identifier: MIT
// Giving a finished file its name. A temporary name ".NAME.XXXXXXXX.tmp" (NAME cut short to stay
// under NAME_MAX) is claimed beside the target by trying fresh random names until one is free;
// while it is held it is on the signal cleanup list, and it is removed when its holder goes. The
// publish steps then give the file the target's name, each answering 0 or the errno.
#pragma once

#include "io/CleanupRegistry.h"

#include <functional>
#include <string>

namespace io {

class TemporaryEntry {
public:
    // Makes a file under a candidate name at dirFd; 0, or the errno.
    using Make = std::function<int(const std::string& candidate)>;

    TemporaryEntry() = default;
    // A candidate already taken (EEXIST) is passed over for a fresh one, 100 times at most; any
    // other error ends the claim. Each candidate is listed for the signal cleanup before make runs,
    // so the file is never there unlisted. dirFd must outlive the entry. Throws std::system_error
    // naming shown.
    static TemporaryEntry Claim(int dirFd, const std::string& name, const std::string& shown,
                                const Make& make);
    TemporaryEntry(TemporaryEntry&& other) noexcept;
    TemporaryEntry& operator=(TemporaryEntry&& other) noexcept;
    TemporaryEntry(const TemporaryEntry&) = delete;
    TemporaryEntry& operator=(const TemporaryEntry&) = delete;
    ~TemporaryEntry() { Remove(); }

    explicit operator bool() const { return !name_.empty(); }
    const std::string& Name() const { return name_; }
    // Unlinks the entry now.
    void Remove();
    // The entry was renamed or linked away: it is neither removed nor listed any more.
    void Release();

private:
    TemporaryEntry(int dirFd, std::string name, CleanupRegistration registration);

    int dirFd_ = -1;
    std::string name_;
    CleanupRegistration registration_;
};

// An O_TMPFILE file fd linked under name at dirFd; linkat never replaces, so a taken name is EEXIST.
int LinkUnnamed(int fd, int dirFd, const std::string& name);
// from renamed to name in dirFd, over whatever is there.
int RenameOver(int dirFd, const std::string& from, const std::string& name);
// from renamed to name in dirFd only if nothing is there (EEXIST otherwise). Where the kernel or
// the file system has no RENAME_NOREPLACE, a hard link claims the name just as exactly and from
// is unlinked after.
int RenameNoReplace(int dirFd, const std::string& from, const std::string& name);

} // namespace io
