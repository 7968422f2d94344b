// SPDX-License-Identifier: MIT
// The signal cleanup, seen from outside: a child lists files and is sent a signal, and what is
// left in its folder and how it ended tell what the handler did. Nothing is listed in this process
// itself, so each child finds the signals as a fresh program does.
#include "io/CleanupRegistry.h"

#include "io/Fd.h"
#include "testing/TestSupport.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace io {

namespace test = glyphgrab::test;
namespace {

// How a child ended: the signal that ended it, or its exit code.
struct Ending {
    bool signaled;
    int value;
    bool operator==(const Ending&) const = default;
};

void PrintTo(const Ending& e, std::ostream* os) {
    *os << (e.signaled ? "killed by signal " : "exited with ") << e.value;
}

Ending RunChild(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFSIGNALED(status) ? Ending{true, WTERMSIG(status)} : Ending{false, WEXITSTATUS(status)};
}

bool Touch(int dirFd, const char* name) {
    return static_cast<bool>(Fd(::openat(dirFd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)));
}

class CleanupRegistry : public testing::Test {
protected:
    const test::TempDir top;
    const Fd dir{::open(top.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
};

TEST_F(CleanupRegistry, ASignalRemovesTheListedFilesAndStillEndsTheProgram) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const Ending ending = RunChild([&] {
            for (const char* name : {"listed", "moved", "unlisted"}) {
                if (!Touch(dir.Get(), name))
                    return 2;
            }
            const CleanupRegistration listed(dir.Get(), "listed");
            CleanupRegistration moved;
            {
                CleanupRegistration first(dir.Get(), "moved");
                moved = std::move(first);
            }
            { const CleanupRegistration gone(dir.Get(), "unlisted"); }
            ::raise(signal);
            return 3; // the signal did not end the program
        });
        EXPECT_EQ(ending, (Ending{true, signal}));
        EXPECT_EQ(test::Names(top.path()), std::vector<std::string>{"unlisted"});
        std::filesystem::remove(top / "unlisted");
    }
}

// Under nohup a hangup must not end the program, nor take the files.
TEST_F(CleanupRegistry, AnIgnoredSignalIsLeftIgnored) {
    const Ending ending = RunChild([&] {
        std::signal(SIGHUP, SIG_IGN);
        if (!Touch(dir.Get(), "listed"))
            return 2;
        const CleanupRegistration listed(dir.Get(), "listed");
        ::raise(SIGHUP);
        if (::faccessat(dir.Get(), "listed", F_OK, 0) != 0)
            return 4; // removed by a hangup that was to be ignored
        ::raise(SIGTERM);
        return 3;
    });
    EXPECT_EQ(ending, (Ending{true, SIGTERM}));
    EXPECT_TRUE(test::Names(top.path()).empty());
}

TEST_F(CleanupRegistry, ASlotIsFreeAgainOnceItsFileGoes) {
    const Ending ending = RunChild([&] {
        std::vector<CleanupRegistration> all;
        for (int i = 0; i < CleanupRegistration::kCapacity; ++i) {
            all.emplace_back(dir.Get(), "f" + std::to_string(i));
            if (!all.back())
                return 2;
        }
        if (CleanupRegistration(dir.Get(), "one too many"))
            return 3;
        all.pop_back();
        if (!CleanupRegistration(dir.Get(), "in a freed slot"))
            return 4;
        if (CleanupRegistration(dir.Get(), std::string(NAME_MAX + 1, 'n')))
            return 5;
        return 0;
    });
    EXPECT_EQ(ending, (Ending{false, 0}));
}

} // namespace
} // namespace io
