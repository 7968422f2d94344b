// SPDX-License-Identifier: MIT
// The claim of a temporary name when names are taken or a signal comes, and a new name claimed
// where renameat2 knows no RENAME_NOREPLACE: this program's renameat2 refuses the flag as older
// kernels and some file systems do.
#include "io/Publish.h"

#include "io/Fd.h"
#include "testing/TestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

std::atomic<int> refusedNoReplace{0};

} // namespace

// Takes the place of the C library's for the whole program.
extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to,
                         unsigned int flags) noexcept {
    if ((flags & RENAME_NOREPLACE) != 0) {
        ++refusedNoReplace;
        errno = EINVAL;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_renameat2, fromDir, from, toDir, to, flags));
}

namespace io {

namespace test = glyphgrab::test;
namespace {

namespace fs = std::filesystem;

int Create(int dirFd, const std::string& name) {
    const Fd fd(::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    return fd ? 0 : errno;
}

class Publish : public testing::Test {
protected:
    const test::TempDir top;
    const Fd dir{::open(top.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
};

// Someone else's files hold every name tried: the claim gives up with EEXIST after a hundred fresh
// names, each shaped for the folder, and lists none of those files for removal.
TEST_F(Publish, WhenEveryNameIsTakenTheClaimGivesUpAndLeavesTheirFiles) {
    const std::string name(NAME_MAX, 'n');
    std::vector<std::string> tried;
    try {
        TemporaryEntry::Claim(dir.Get(), name, "/shown/x.ico", [&](const std::string& candidate) {
            tried.push_back(candidate);
            EXPECT_EQ(Create(dir.Get(), candidate), 0);
            return EEXIST;
        });
        ADD_FAILURE() << "claimed a taken name";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::file_exists);
        EXPECT_STREQ(e.what(), "Cannot create a temporary file beside '/shown/x.ico': File exists");
    }
    ASSERT_EQ(tried.size(), 100u);
    EXPECT_EQ(std::set<std::string>(tried.begin(), tried.end()).size(), tried.size());
    const std::regex shape("\\." + name.substr(0, 200) + "\\.[A-Za-z0-9]{8}\\.tmp");
    for (const std::string& candidate : tried)
        EXPECT_TRUE(std::regex_match(candidate, shape)) << candidate;

    // A signal now would remove whatever is still listed.
    EXPECT_EQ(test::RunInChild([] {
                  ::raise(SIGTERM);
                  return 0;
              }),
              -1);
    EXPECT_EQ(test::Names(top.path()).size(), tried.size());
}

TEST_F(Publish, AnotherErrorEndsTheClaimAtOnce) {
    int calls = 0;
    try {
        TemporaryEntry::Claim(dir.Get(), "x.ico", "/shown/x.ico", [&](const std::string&) {
            ++calls;
            return EACCES;
        });
        ADD_FAILURE() << "claimed a name";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::permission_denied);
        EXPECT_STREQ(e.what(), "Cannot create a file beside '/shown/x.ico': Permission denied");
    }
    EXPECT_EQ(calls, 1);
}

// The claimed file is listed from before it appears until its holder lets it go.
TEST_F(Publish, ASignalRemovesTheClaimedFile) {
    for (const bool whileMaking : {true, false}) {
        SCOPED_TRACE(whileMaking ? "while it is made" : "once it is held");
        const int outcome = test::RunInChild([&] {
            // Handed on as the sink takes it, the claim's own value gone before the signal.
            TemporaryEntry held;
            held = TemporaryEntry::Claim(dir.Get(), "x.ico", "x.ico", [&](const std::string& candidate) {
                const int error = Create(dir.Get(), candidate);
                if (whileMaking)
                    ::raise(SIGTERM);
                return error;
            });
            ::raise(SIGTERM);
            return 0;
        });
        EXPECT_EQ(outcome, -1); // ended by the signal
        EXPECT_TRUE(test::Names(top.path()).empty());
    }
}

TEST_F(Publish, WithoutNoReplaceAHardLinkClaimsOnlyAFreeName) {
    test::WriteBytes(top / ".x.tmp", test::OldContent());
    test::WriteBytes(top / "taken.ico", {1, 2, 3});
    fs::create_symlink("nowhere", top / "dangling.ico");
    const int refusedBefore = refusedNoReplace;

    EXPECT_EQ(RenameNoReplace(dir.Get(), ".x.tmp", "taken.ico"), EEXIST);
    EXPECT_EQ(RenameNoReplace(dir.Get(), ".x.tmp", "dangling.ico"), EEXIST);
    EXPECT_EQ(test::ReadBytes(top / "taken.ico"), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(fs::read_symlink(top / "dangling.ico"), "nowhere");
    EXPECT_EQ(RenameNoReplace(dir.Get(), ".x.tmp", "x.ico"), 0);

    EXPECT_EQ(refusedNoReplace - refusedBefore, 3);
    EXPECT_EQ(test::ReadBytes(top / "x.ico"), test::OldContent());
    EXPECT_EQ(test::Names(top.path()), (std::vector<std::string>{"dangling.ico", "taken.ico", "x.ico"}));
}

} // namespace
} // namespace io
