// SPDX-License-Identifier: MIT
// The walk on a tree of links: where it ends must be where the kernel's own walk ends, but for the
// protected-links rule, which it keeps whatever fs.protected_symlinks says.
#include "io/LinkWalk.h"

#include "io/FileError.h"
#include "testing/TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace io {

namespace test = glyphgrab::test;
namespace {

namespace fs = std::filesystem;

struct Row {
    std::string path; // under the tree, or "" for the empty path
    bool followLast;
    // Where it ends: the folder (under the tree) and the name in it, or the error.
    std::string folder;
    std::string name;
    bool exists = false;
    std::error_code error{};
};

Row Found(std::string path, bool followLast, std::string folder, std::string name) {
    return {std::move(path), followLast, std::move(folder), std::move(name), true};
}
Row Missing(std::string path, std::string folder, std::string name) {
    return {std::move(path), true, std::move(folder), std::move(name), false};
}
Row Fails(std::string path, std::error_code error) {
    return {std::move(path), true, {}, {}, false, error};
}

std::pair<dev_t, ino_t> Identity(const struct stat& st) {
    return {st.st_dev, st.st_ino};
}

// The kernel's own walk, following links or not at the end: the node's identity, or the errno.
std::pair<int, std::pair<dev_t, ino_t>> KernelWalk(const std::string& path, bool followLast) {
    struct stat st {};
    if ((followLast ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0)
        return {errno, {}};
    return {0, Identity(st)};
}

class LinkWalk : public testing::Test {
protected:
    void SetUp() override {
        test::WriteBytes(top / "f", test::OldContent());
        fs::create_directories(top / "sub");
        test::WriteBytes(top / "sub" / "g", test::OldContent());
        fs::create_directories(top / "deep" / "folder");
        test::WriteBytes(top / "deep" / "f", test::OldContent());
        Link("chain", "chain2");
        Link("chain2", "sub/g");
        Link("abs", (top / "sub" / "g").string());
        Link("sub/up", "../f");
        Link("toDeep", "deep/folder");
        Link("toSub", "sub");
        Link("toSubSlash", "sub/");
        Link("toRoot", "/");
        Link("loopA", "loopB");
        Link("loopB", "loopA");
        Link("dangling", "missing");
        Chain("hops40_", 40);
        Chain("hops41_", 41);
    }

    void Link(const std::string& at, const std::string& target) const {
        fs::create_symlink(target, top / at);
    }
    // first link "<prefix>1", each to the next, the last to "f".
    void Chain(const std::string& prefix, int links) const {
        for (int i = 1; i <= links; ++i)
            Link(prefix + std::to_string(i), i == links ? "f" : prefix + std::to_string(i + 1));
    }

    std::string Under(const std::string& path) const {
        return path.empty() ? path : top.path().string() + "/" + path;
    }

    void Expect(const Row& row) const {
        SCOPED_TRACE(row.path + (row.followLast ? "" : " (last not followed)"));
        const std::string path = Under(row.path);
        const auto kernel = KernelWalk(path, row.followLast);
        try {
            const Resolved found = Resolve(path, row.followLast);
            ASSERT_FALSE(row.error) << "resolved, expected " << row.error.message();
            struct stat folder {};
            ASSERT_EQ(::fstat(found.dir.Get(), &folder), 0);
            struct stat expectedFolder {};
            ASSERT_EQ(::stat(Under(row.folder).c_str(), &expectedFolder), 0);
            EXPECT_EQ(Identity(folder), Identity(expectedFolder));
            EXPECT_EQ(found.name, row.name);
            ASSERT_EQ(found.exists, row.exists);
            if (row.exists) {
                EXPECT_EQ(kernel, std::make_pair(0, Identity(found.st)));
            } else {
                EXPECT_EQ(kernel.first, ENOENT);
            }
        } catch (const std::system_error& e) {
            ASSERT_TRUE(row.error) << e.what();
            EXPECT_EQ(e.code(), row.error) << e.what();
            // A folder at a file's name is the walk's own refusal; the kernel would open it.
            if (e.code().category() == std::generic_category() && e.code().value() != EISDIR) {
                EXPECT_EQ(kernel.first, e.code().value());
            }
        }
    }

    const test::TempDir top;
};

TEST_F(LinkWalk, EndsWhereTheKernelsWalkEnds) {
    const auto errc = [](std::errc e) { return std::make_error_code(e); };
    const Row rows[] = {
        Found("f", true, ".", "f"),
        Found("./sub/./g", true, "sub", "g"),
        Found("sub/../f", true, ".", "f"),
        Found("chain", true, "sub", "g"),
        Found("chain", false, ".", "chain"),
        Found("abs", true, "sub", "g"),
        Found("sub/up", true, ".", "f"),
        // ".." of a folder reached through a link is that folder's parent, not the link's.
        Found("toDeep/../f", true, "deep", "f"),
        Found("toSub/g", true, "sub", "g"),
        // A folder: the caller refuses it, knowing what it is.
        Found("toSub", true, ".", "sub"),
        Found("hops40_1", true, ".", "f"),
        Missing("new", ".", "new"),
        Missing("dangling", ".", "missing"),
        Found("dangling", false, ".", "dangling"),
        Fails("", errc(std::errc::no_such_file_or_directory)),
        Fails("gone/new", errc(std::errc::no_such_file_or_directory)),
        Fails("f/x", errc(std::errc::not_a_directory)),
        Fails("sub/", errc(std::errc::is_a_directory)),
        Fails("toSubSlash", errc(std::errc::is_a_directory)),
        Fails("toRoot", errc(std::errc::is_a_directory)),
        Fails("loopA", errc(std::errc::too_many_symbolic_link_levels)),
        Fails("hops41_1", errc(std::errc::too_many_symbolic_link_levels)),
    };
    for (const Row& row : rows)
        Expect(row);
}

TEST_F(LinkWalk, ARelativePathStartsAtTheWorkingFolder) {
    const int outcome = test::RunInChild([&] {
        if (::chdir(top.path().c_str()) != 0)
            return 2;
        const Resolved found = Resolve("sub/up", true);
        struct stat folder {};
        struct stat expected {};
        return ::fstat(found.dir.Get(), &folder) == 0 && ::stat(".", &expected) == 0 &&
                       Identity(folder) == Identity(expected) && found.name == "f" && found.exists
                   ? 0
                   : 1;
    });
    EXPECT_EQ(outcome, 0);
}

// Links given to another user with lchown: each condition of the rule on its own.
TEST_F(LinkWalk, FollowsALinkInASharedStickyFolderOnlyWhenTheRuleAllows) {
    const test::TestUser other = test::UnprivilegedUser();
    if (!other.dropsRoot)
        GTEST_SKIP() << "giving a link to another user needs root";
    const auto folder = [&](const std::string& name, fs::perms mode, bool theirs) {
        fs::create_directory(top / name);
        if (theirs) {
            ASSERT_EQ(::chown((top / name).c_str(), other.uid, other.gid), 0);
        }
        fs::permissions(top / name, mode);
    };
    const auto link = [&](const std::string& at, bool theirs) {
        Link(at, "../f");
        if (theirs) {
            ASSERT_EQ(::lchown((top / at).c_str(), other.uid, other.gid), 0);
        }
    };
    folder("shared", fs::perms(01777), false);
    link("shared/theirs", true);
    link("shared/mine", false);
    folder("theirShared", fs::perms(01777), true);
    link("theirShared/theirs", true);
    link("theirShared/mine", false);
    folder("stickyOnly", fs::perms(01755), false);
    link("stickyOnly/theirs", true);
    folder("writableOnly", fs::perms(0777), false);
    link("writableOnly/theirs", true);

    const Row rows[] = {
        Fails("shared/theirs", FileError::UnsafeLink),
        // Not followed, the link is only the entry to replace.
        Found("shared/theirs", false, "shared", "theirs"),
        Found("shared/mine", true, ".", "f"),
        Found("theirShared/theirs", true, ".", "f"), // the folder's owner's
        Found("theirShared/mine", true, ".", "f"),
        Found("stickyOnly/theirs", true, ".", "f"),
        Found("writableOnly/theirs", true, ".", "f"),
    };
    for (const Row& row : rows)
        Expect(row);
}

} // namespace
} // namespace io
