// SPDX-License-Identifier: MIT
// Named temporary files that SIGINT, SIGTERM or SIGHUP removes before the signal ends the program.
// The handler is put in on the first registration, for each of those signals whose action is still
// the default: one that is ignored (nohup) or handled by someone else is left so. It only unlinks
// and raises the signal again, reads a name only once it is complete, and takes no lock, so it is
// safe in a signal handler; registering and unregistering are safe from any thread.
#pragma once

#include <string>

namespace io {

// One file on the list, from its construction until it goes or Reset. A name longer than NAME_MAX,
// or one past kCapacity files at once, is not listed: that file is then only not removed on a signal.
class CleanupRegistration {
public:
    static constexpr int kCapacity = 512;

    CleanupRegistration() = default;
    // dirFd must stay open while the file is listed.
    CleanupRegistration(int dirFd, const std::string& name);
    CleanupRegistration(CleanupRegistration&& other) noexcept;
    CleanupRegistration& operator=(CleanupRegistration&& other) noexcept;
    CleanupRegistration(const CleanupRegistration&) = delete;
    CleanupRegistration& operator=(const CleanupRegistration&) = delete;
    ~CleanupRegistration() { Reset(); }

    explicit operator bool() const { return slot_ >= 0; } // listed
    void Reset();

private:
    int slot_ = -1;
};

} // namespace io
