// SPDX-License-Identifier: MIT
// Where the file system has no O_TMPFILE the sink writes a named temporary file beside the target:
// the same files come out, and nothing of the temporary one is left. This program's openat refuses
// O_TMPFILE as such a file system does.
#include "io/FileSink.h"
#include "io/tests/FileSinkChecks.h"
#include "testing/TestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>

namespace {

std::atomic<int> refusedTmpFiles{0};

} // namespace

// Takes the place of the C library's for the whole program; everything else goes to the kernel.
extern "C" int openat(int dirfd, const char* path, int flags, ...) {
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        ++refusedTmpFiles;
        errno = EOPNOTSUPP;
        return -1;
    }
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    return static_cast<int>(::syscall(SYS_openat, dirfd, path, flags, mode));
}

namespace io {

namespace test = glyphgrab::test;
namespace {

using checks::kNewBytes;

bool IsTemporaryName(const std::string& name) {
    return name.size() > 5 && name.front() == '.' && name.ends_with(".tmp");
}

TEST(FileSinkNamedTemporary, ANewFileAppearsOnlyAtCommit) {
    const test::TempDir top;
    const int refusedBefore = refusedTmpFiles;
    {
        FileSink sink(top / "new.ico");
        sink.Write(kNewBytes);
        EXPECT_GT(refusedTmpFiles, refusedBefore); // the named path, not the unnamed one
        const std::vector<std::string> during = test::Names(top.path());
        ASSERT_EQ(during.size(), 1u);
        EXPECT_TRUE(IsTemporaryName(during[0])) << during[0];
        sink.Commit();
    }
    EXPECT_EQ(test::ReadBytes(top / "new.ico"), kNewBytes);
    EXPECT_EQ(test::Names(top.path()), (std::vector<std::string>{"new.ico"}));
}

TEST(FileSinkNamedTemporary, AReplacedFileKeepsItsModeAndNothingElseIsLeft) {
    const test::TempDir top;
    const std::filesystem::path path = top / "old.ico";
    test::WriteBytes(path, test::OldContent());
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    {
        FileSink sink(path);
        sink.Write(kNewBytes);
        EXPECT_EQ(test::ReadBytes(path), test::OldContent()); // untouched until the commit
        sink.Commit();
    }
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(test::ReadBytes(path), kNewBytes);
    EXPECT_EQ(test::Names(top.path()), (std::vector<std::string>{"old.ico"}));
}

TEST(FileSinkNamedTemporary, AClaimLeavesATakenNameAndTakesTheNext) {
    checks::ClaimLeavesATakenNameAndTakesTheNext();
}

TEST(FileSinkNamedTemporary, AnAbandonedSinkRemovesItsFile) {
    const test::TempDir top;
    test::WriteBytes(top / "kept.ico", test::OldContent());
    {
        FileSink sink(top / "kept.ico");
        sink.Write(kNewBytes);
        EXPECT_EQ(test::Names(top.path()).size(), 2u);
    }
    EXPECT_EQ(test::ReadBytes(top / "kept.ico"), test::OldContent());
    EXPECT_EQ(test::Names(top.path()), (std::vector<std::string>{"kept.ico"}));
}

} // namespace
} // namespace io
