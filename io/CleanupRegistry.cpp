// SPDX-License-Identifier: MIT
#include "io/CleanupRegistry.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>
#include <utility>

namespace io {

namespace {

// A slot is published (state 2) only once its name is complete, so the handler never reads half a
// name.
struct CleanupSlot {
    std::atomic<int> state{0}; // 0 free, 1 being filled, 2 live
    int dirFd = -1;
    std::array<char, NAME_MAX + 1> name{};
};
std::array<CleanupSlot, CleanupRegistration::kCapacity> gCleanup;
constexpr std::array<int, 3> kCleanupSignals = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RemoveTemporaryFiles(int signal) {
    for (CleanupSlot& slot : gCleanup) {
        if (slot.state.load() == 2)
            ::unlinkat(slot.dirFd, slot.name.data(), 0);
    }
    // SA_RESETHAND put the default action back; it takes effect once this handler returns.
    ::raise(signal);
}

void InstallCleanupHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const int signal : kCleanupSignals) {
            struct sigaction old {};
            if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL)
                continue; // ignored (nohup) or someone else's: leave it so
            struct sigaction action {};
            action.sa_handler = RemoveTemporaryFiles;
            action.sa_flags = static_cast<int>(SA_RESETHAND);
            sigemptyset(&action.sa_mask);
            for (const int other : kCleanupSignals)
                sigaddset(&action.sa_mask, other);
            ::sigaction(signal, &action, nullptr);
        }
    });
}

int RegisterCleanup(int dirFd, const std::string& name) {
    if (name.size() > NAME_MAX)
        return -1;
    InstallCleanupHandlers();
    for (int i = 0; i < CleanupRegistration::kCapacity; ++i) {
        CleanupSlot& slot = gCleanup[static_cast<std::size_t>(i)];
        int expected = 0;
        if (!slot.state.compare_exchange_strong(expected, 1))
            continue;
        slot.dirFd = dirFd;
        std::memcpy(slot.name.data(), name.c_str(), name.size() + 1);
        slot.state.store(2);
        return i;
    }
    return -1; // every slot busy: this file goes without the handler's cleanup
}

} // namespace

CleanupRegistration::CleanupRegistration(int dirFd, const std::string& name)
    : slot_(RegisterCleanup(dirFd, name)) {}

CleanupRegistration::CleanupRegistration(CleanupRegistration&& other) noexcept
    : slot_(std::exchange(other.slot_, -1)) {}

CleanupRegistration& CleanupRegistration::operator=(CleanupRegistration&& other) noexcept {
    if (this != &other) {
        Reset();
        slot_ = std::exchange(other.slot_, -1);
    }
    return *this;
}

void CleanupRegistration::Reset() {
    if (slot_ >= 0)
        gCleanup[static_cast<std::size_t>(slot_)].state.store(0);
    slot_ = -1;
}

} // namespace io
