// SPDX-License-Identifier: MIT
// Hostile targets: what is at the path, or what a link there leads to, is refused or handled so
// that the node and anything behind it stay byte-for-byte as they were.
#include "io/FileSink.h"
#include "io/tests/FileSinkChecks.h"
#include "testing/TestSupport.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace io {

namespace test = glyphgrab::test;
namespace {

namespace fs = std::filesystem;

using checks::kNewBytes;

// The error Commit or the constructor raised; none when the file was written.
std::optional<std::error_code> WriteThrough(const fs::path& path, Target kind) {
    try {
        // The constructor can throw as well as Commit. Either way the sink is destroyed
        // uncommitted and the error code is returned.
        FileSink sink(path, kind);
        sink.Write(kNewBytes);
        sink.Commit();
        return std::nullopt;
    } catch (const std::system_error& e) {
        return e.code();
    }
}

// What a node is, to show it unchanged: its type, device number, link text and bytes.
std::string Fingerprint(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return "missing";
    // The mode carries the permission bits besides the type, and the owner is included, so a chmod
    // or chown also changes the print.
    std::string print =
        std::to_string(st.st_mode) + "/" + std::to_string(st.st_rdev) + "/" + std::to_string(st.st_uid);
    if (S_ISLNK(st.st_mode))
        print += " -> " + fs::read_symlink(path).string();
    if (S_ISREG(st.st_mode)) {
        const auto bytes = test::ReadBytes(path);
        print += " " + std::string(bytes.begin(), bytes.end());
    }
    return print;
}

bool MakeSocket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a fixed array; snprintf keeps the copy inside it and NUL-terminated.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    // Binding is what leaves a socket node in the file system; the node stays after close.
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

struct TargetCase {
    const char* name;
    Target kind;
    // Makes the hostile node under dir and returns the path to write; the paths listed in watch
    // must come out of the write unchanged.
    std::function<fs::path(const fs::path& dir)> make;
    std::vector<std::string> watch;
    std::optional<std::error_code> expected;
    bool needsOtherUser = false;
};

// This is relative: the test writes it as top/outside, and links inside dir reach it as
// "../outside".
const fs::path kOutside = "outside";

std::vector<TargetCase> TargetCases() {
    // FileError values become std::error_code so they compare with what the sink throws.
    const std::error_code notRegular = FileError::NotRegularFile;
    const std::error_code unsafe = FileError::UnsafeLink;
    const auto errc = [](std::errc e) { return std::make_error_code(e); };
    return {
        {"Fifo",
         Target::FollowLinks,
         [](const fs::path& dir) {
             ::mkfifo((dir / "t").c_str(), 0644);
             // Even FollowLinks must not open a FIFO; the node is refused as not a regular file.
             return dir / "t";
         },
         {"t"},
         notRegular},
        {"Socket",
         Target::FollowLinks,
         [](const fs::path& dir) {
             MakeSocket(dir / "t");
             return dir / "t";
         },
         {"t"},
         notRegular},
        {"Folder",
         Target::FollowLinks,
         [](const fs::path& dir) {
             // A folder gives EISDIR, not NotRegularFile.
             fs::create_directory(dir / "t");
             return dir / "t";
         },
         {"t"},
         errc(std::errc::is_a_directory)},
        {"LinkToFifo",
         Target::FollowLinks,
         [](const fs::path& dir) {
             ::mkfifo((dir / "fifo").c_str(), 0644);
             // The relative text "fifo" resolves inside dir. The FIFO is watched too, since
             // following the link must not open it.
             fs::create_symlink("fifo", dir / "t");
             return dir / "t";
         },
         {"t", "fifo"},
         notRegular},
        {"FifoInDirWithForce",
         Target::ReplaceEntry,
         [](const fs::path& dir) {
             ::mkfifo((dir / "t").c_str(), 0644);
             // ReplaceEntry does not replace a FIFO either; it is refused like the others.
             return dir / "t";
         },
         {"t"},
         notRegular},
        {"ExistingNameNotClaimed",
         Target::ClaimNewName,
         [](const fs::path& dir) {
             // ClaimNewName on a name already taken fails with EEXIST and keeps the old bytes.
             test::WriteBytes(dir / "t", test::OldContent());
             return dir / "t";
         },
         {"t"},
         errc(std::errc::file_exists)},
        {"DanglingLinkIsATakenName",
         Target::ClaimNewName,
         [](const fs::path& dir) {
             // "../outside" from dir leads to the file the test writes at top/outside. The link
             // itself counts as a taken name, so the claim fails and neither the link nor that
             // file changes.
             fs::create_symlink("../" / kOutside, dir / "t");
             return dir / "t";
         },
         {"t", "../outside"},
         errc(std::errc::file_exists)},
        // Planted by the test user in a sticky world-writable folder, pointing at a file of ours.
        {"PlantedLinkInStickyFolder",
         Target::FollowLinks,
         [](const fs::path& dir) { return dir / "shared" / "planted"; },
         {"shared/planted", "../outside"},
         unsafe,
         true},
        // Our own link, fine by itself, leads through the planted one: the chain is refused.
        {"OwnLinkToPlantedLink",
         Target::FollowLinks,
         [](const fs::path& dir) {
             // The first link is ours, in dir, which is not sticky, so it is followed; it leads to
             // the planted link inside the sticky folder, which is refused.
             fs::create_symlink("shared/planted", dir / "t");
             return dir / "t";
         },
         {"t", "shared/planted", "../outside"},
         unsafe,
         true},
        // A planted link as a folder on the way.
        {"PlantedFolderLink",
         Target::FollowLinks,
         [](const fs::path& dir) { return dir / "shared" / "folder" / "x"; },
         {"shared/folder"},
         unsafe,
         true},
    };
}

// gtest prints a failing parameter with this, so only the case name shows, not the std::function.
void PrintTo(const TargetCase& c, std::ostream* os) {
    *os << c.name;
}

class HostileTarget : public testing::TestWithParam<TargetCase> {};

TEST_P(HostileTarget, IsRefusedAndLeftAsItWas) {
    const TargetCase& c = GetParam();
    const test::TempDir top;
    const fs::path dir = top / "dir";
    fs::create_directory(dir);
    test::WriteBytes(top / kOutside, test::OldContent());
    if (c.needsOtherUser) {
        const test::TestUser user = test::UnprivilegedUser();
        if (!user.dropsRoot)
            GTEST_SKIP() << "planting a link of another user needs root";
        // 0755 lets the unprivileged user pass through top and dir to reach dir/shared.
        fs::permissions(top.path(), fs::perms(0755));
        fs::permissions(dir, fs::perms(0755));
        fs::create_directory(dir / "shared");
        // 01777 is sticky plus world-writable, the one case in which a link's owner is checked.
        fs::permissions(dir / "shared", fs::perms(01777));
        fs::create_directory(top / "elsewhere");
        const int planted = test::RunInChild(
            [&] {
                // From dir/shared, "../../outside" leads to top/outside and "../../elsewhere" to
                // top/elsewhere, where PlantedFolderLink would write x.
                return ::symlink(("../../" / kOutside).c_str(), (dir / "shared" / "planted").c_str()) == 0 &&
                               ::symlink("../../elsewhere", (dir / "shared" / "folder").c_str()) == 0
                           ? 0
                           : 1;
            },
            &user);
        // Made as the other user, the links belong to neither the test's euid nor the owner of
        // shared, which the test made itself, so following them is refused.
        ASSERT_EQ(planted, 0);
    }
    const fs::path path = c.make(dir);
    // Fingerprints are taken after make has built the case and before the write.
    std::vector<std::string> before;
    for (const std::string& watched : c.watch)
        before.push_back(Fingerprint(dir / watched));

    const std::optional<std::error_code> result = WriteThrough(path, c.kind);

    // Every row expects a refusal; an empty optional means the write went through.
    ASSERT_TRUE(result.has_value()) << "wrote through " << c.name;
    EXPECT_EQ(*result, *c.expected) << result->message();
    for (std::size_t i = 0; i < c.watch.size(); ++i)
        EXPECT_EQ(Fingerprint(dir / c.watch[i]), before[i]) << c.watch[i];
    EXPECT_EQ(test::ReadBytes(top / kOutside), test::OldContent());
    EXPECT_FALSE(fs::exists(top / "elsewhere" / "x"));
    // The refused write must also leave no ".tmp" file behind in dir.
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Targets, HostileTarget, testing::ValuesIn(TargetCases()),
                         [](const testing::TestParamInfo<TargetCase>& row) {
                             // The row's name becomes the test name, so each name must be a valid,
                             // unique gtest identifier.
                             return std::string(row.param.name);
                         });

// A device node needs root; made on a tmpfs of a private mount namespace, gone with the child.
TEST(HostileTargetDevice, ADeviceIsRefusedAndLeftAsItWas) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mknod needs root";
    const test::TempDir top;
    const fs::path disk = top / "disk";
    fs::create_directory(disk);
    const int outcome = test::RunInChild([&] {
        // In a private mount namespace the tmpfs, and the node on it, go away with the child;
        // MS_PRIVATE keeps the mount from spreading outward.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
            return 7;
        const fs::path node = disk / "null";
        if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            return 8;
        const std::string before = Fingerprint(node);
        // Both the following and the replacing modes must refuse a device.
        for (const Target kind : {Target::FollowLinks, Target::ReplaceEntry}) {
            const auto result = WriteThrough(node, kind);
            // Exit codes tell the parent what happened: 7 no namespace (skipped), 8 mknod failed,
            // 1 a write was not refused, 2 the node changed or something was added.
            if (!result || *result != std::error_code(FileError::NotRegularFile))
                return 1;
        }
        if (Fingerprint(node) != before || test::Names(disk) != std::vector<std::string>{"null"})
            return 2;
        return 0;
    });
    if (outcome == 7)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(outcome, 0);
}

TEST(FileSinkLinks, WithForceALinkInTheFolderIsReplacedAndWhatItPointedAtKept) {
    const test::TempDir top;
    fs::create_directory(top / "dir");
    test::WriteBytes(top / kOutside, test::OldContent());
    fs::create_symlink("../outside", top / "dir" / "x.ico");

    // ReplaceEntry replaces the link entry itself; nullopt means the write succeeded.
    EXPECT_EQ(WriteThrough(top / "dir" / "x.ico", Target::ReplaceEntry), std::nullopt);

    // A regular file now stands where the link was, and the link's target is untouched.
    EXPECT_FALSE(fs::is_symlink(top / "dir" / "x.ico"));
    EXPECT_EQ(test::ReadBytes(top / "dir" / "x.ico"), kNewBytes);
    EXPECT_EQ(test::ReadBytes(top / kOutside), test::OldContent());
}

TEST(FileSinkLinks, OwnLinkInAStickyFolderIsFollowed) {
    const test::TempDir top;
    fs::create_directory(top / "shared");
    fs::permissions(top / "shared", fs::perms(01777));
    test::WriteBytes(top / "mine.ico", test::OldContent());
    fs::create_symlink("../mine.ico", top / "shared" / "link.ico");

    // shared is sticky and world-writable, but the link belongs to the running user, so the rule
    // lets it be followed: the target is rewritten and the link kept.
    EXPECT_EQ(WriteThrough(top / "shared" / "link.ico", Target::FollowLinks), std::nullopt);

    EXPECT_TRUE(fs::is_symlink(top / "shared" / "link.ico"));
    EXPECT_EQ(test::ReadBytes(top / "mine.ico"), kNewBytes);
}

TEST(FileSinkClaim, ATakenNameIsLeftAndTheNextOneClaimed) {
    checks::ClaimLeavesATakenNameAndTakesTheNext();
}

// Root replacing another user's private icon must leave it that user's, or they lose it.
TEST(FileSinkOwner, AReplacedFileKeepsItsOwnerGroupAndMode) {
    const test::TestUser user = test::UnprivilegedUser();
    if (!user.dropsRoot)
        GTEST_SKIP() << "giving a file to another user needs root";
    const test::TempDir top;
    const fs::path path = top / "theirs.ico";
    test::WriteBytes(path, test::OldContent());
    // Run as root (dropsRoot), the test gives the file to the other user before replacing it.
    ASSERT_EQ(::chown(path.c_str(), user.uid, user.gid), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);

    EXPECT_EQ(WriteThrough(path, Target::FollowLinks), std::nullopt);

    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Owner, group and mode come from the replaced file, not from the root process that wrote the
    // new one.
    EXPECT_EQ(st.st_uid, user.uid);
    EXPECT_EQ(st.st_gid, user.gid);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(test::ReadBytes(path), kNewBytes);
}

// Batches sync the file system once and the folder once, after every rename.
TEST(FileSinkBatch, CallerSyncedCommitsPublishEveryFile) {
    const test::TempDir top;
    std::vector<std::unique_ptr<FileSink>> pending;
    for (int i = 0; i < 5; ++i) {
        // ClaimNewName on fresh names b0 to b4, so each commit must claim a free name.
        pending.push_back(std::make_unique<FileSink>(top / ("b" + std::to_string(i)), Target::ClaimNewName));
        pending.back()->Write(kNewBytes);
    }
    // Writing alone names nothing; each name appears only at its Commit.
    EXPECT_TRUE(test::Names(top.path()).empty()); // nothing named before the commits
    // All five sinks share one folder, so any one sink's sync calls stand for the batch;
    // CallerSyncs commits leave syncing to these two calls.
    pending.front()->SyncFileSystem();
    for (auto& sink : pending)
        sink->Commit(Durability::CallerSyncs);
    pending.front()->SyncFolder();
    EXPECT_EQ(test::Names(top.path()).size(), 5u);
    EXPECT_EQ(test::ReadBytes(top / "b4"), kNewBytes);
}

} // namespace
} // namespace io
