// SPDX-License-Identifier: MIT
// Saving over a user's file: whatever fails, the old file stays as it was and nothing is left behind.
#include "desktop/KeyColor.h"
#include "export/IconWriterSteps.h"
#include "io/FileSink.h"
#include "testing/Fakes.h"
#include "testing/IconTestSupport.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

namespace glyphgrab {
namespace {

using namespace raster;
namespace fs = std::filesystem;

// How a write in a child process ended; the child's exit code.
enum Outcome : int {
    // These values are the exit codes of the child that test::RunInChild runs, and Describe also
    // switches on test::kChildSetupFailed and test::kChildThrew. A value equal to one of those
    // would be a duplicate case label there, so the two sets must stay apart.
    kRaisedExpected = 0,
    kWrote = 1,
    kOtherError = 2,
    kOtherException = 3,
    kLeaked = 4,
    kOldChanged = 5,
    kTempLeft = 6,
    kNoPrivateMount = 7,
};

// Turns a child's exit code into words for the failure message. Any code it does not know is
// printed as its number.
std::string Describe(int code) {
    switch (code) {
    case kRaisedExpected:
        return "raised the expected error";
    case kWrote:
        return "wrote the file";
    case kOtherError:
        return "raised a different error";
    case kOtherException:
        return "raised something other than std::system_error";
    case kLeaked:
        return "leaked raster objects";
    case kOldChanged:
        return "changed the old file";
    case kTempLeft:
        return "left a file behind";
    case kNoPrivateMount:
        return "could not mount";
    case test::kChildSetupFailed:
        return "could not drop to the test user";
    case test::kChildThrew:
        return "threw out of the child";
    default:
        return "ended with " + std::to_string(code);
    }
}

// expected empty: the write should succeed.
int TryWrite(const fs::path& path, HDC source, std::optional<std::errc> expected) {
    // The live raster objects are counted before the save, so a leak is reported on the success
    // path and on the failure path alike.
    const std::size_t live = LiveObjectCount();
    try {
        test::SaveIcon(path, source);
        // A write that succeeds but leaves objects alive reports kLeaked rather than kWrote.
        return LiveObjectCount() != live ? kLeaked : kWrote;
    } catch (const std::system_error& e) {
        if (LiveObjectCount() != live) {
            return kLeaked;
        }
        // When expected is empty the write was meant to succeed, so any system_error becomes
        // kOtherError. So does a code other than the one expected.
        return expected && e.code() == *expected ? kRaisedExpected : kOtherError;
    } catch (...) {
        return kOtherException;
    }
}

// Pixels left unpainted keep the capture's starting colour, which the writer masks as transparent.
// The icon therefore holds masked pixels, coloured pixels and drawn black together.
test::Surface BusyCapture() {
    test::Surface capture = test::Capture();
    test::Fill(capture.get(), 2, 2, 30, 20, RGB(40, 80, 120));
    test::Fill(capture.get(), 20, 10, 26, 16, RGB(0, 0, 0));
    return capture;
}

struct PermissionCase {
    const char* name;
    bool asTestUser;                  // else as this process's user, root in CI
    std::optional<unsigned> fileMode; // none: a directory at the path
    // The mode of box, the folder that holds the path, so FolderWithoutWrite can refuse the write
    // by the folder's bits alone.
    unsigned folderMode;
    std::optional<std::errc> expected; // none: the write succeeds
};

// Each row's name becomes its test name through the generator below, so the names must be unique
// and valid identifiers.
const PermissionCase kPermissionCases[] = {
    {"WritableFile", true, 0644, 0755, std::nullopt}, // shows the set-up lets the test user save
    {"ReadOnlyFile", true, 0444, 0755, std::errc::permission_denied},
    {"ReadOnlyFileAsSelf", false, 0444, 0755, std::errc::permission_denied},
    {"FolderWithoutWrite", true, 0644, 0555, std::errc::permission_denied},
    {"DirectoryAtPath", true, std::nullopt, 0755, std::errc::is_a_directory},
};

// Lets gtest print a failing row by its name instead of dumping its raw bytes.
void PrintTo(const PermissionCase& c, std::ostream* os) {
    *os << c.name;
}

class PermissionFault : public testing::TestWithParam<PermissionCase> {};

// Root passes every permission check, so the write runs in a child that has become nobody.
TEST_P(PermissionFault, RefusesWhatTheUserMayNotReplace) {
    const PermissionCase& c = GetParam();
    test::Surface capture = BusyCapture();
    const auto icon = test::IconBytes(capture.get());
    const test::TempDir dir;
    const fs::path box = dir / "box";
    const fs::path path = box / "icon.ico";
    // The path lives in a folder of its own, so the test can change that folder's mode and owner
    // without touching the temporary directory.
    fs::create_directory(box);
    // With a file mode, old content is written at the path. Without one, the path becomes a
    // directory holding keep, and keep's content must survive the save.
    if (c.fileMode) {
        test::WriteBytes(path, test::OldContent());
    } else {
        fs::create_directory(path);
        test::WriteBytes(path / "keep", test::OldContent());
    }
    // Rows run as the test user get an unprivileged account. The others keep this process's
    // effective ids, with dropsRoot false.
    const test::TestUser user =
        c.asTestUser ? test::UnprivilegedUser() : test::TestUser{::geteuid(), ::getegid(), false};
    // The folder and the file are handed to the test user, so only the mode bits decide. With
    // ReadOnlyFile, for example, the owner's 0444 bits refuse the write.
    if (user.dropsRoot) {
        for (const fs::path& p : {box, path}) {
            ASSERT_EQ(::chown(p.c_str(), user.uid, user.gid), 0);
        }
    }
    // The modes are set last, after the chown and after the old content is written, because a 0444
    // file or a 0555 folder could not be written first.
    if (c.fileMode) {
        fs::permissions(path, fs::perms(*c.fileMode));
    }
    fs::permissions(box, fs::perms(c.folderMode));

    const int outcome = test::RunInChild([&] { return TryWrite(path, capture.get(), c.expected); }, &user);
    // Write permission on box comes back at once, whatever folderMode was, so the checks below and
    // the removal of the temporary directory are not blocked by a 0555 folder.
    fs::permissions(box, fs::perms(0755));

    EXPECT_EQ(outcome, c.expected ? kRaisedExpected : kWrote) << Describe(outcome);
    // Box must hold icon.ico and nothing else on success and on refusal alike: no temporary or
    // partial file may be left beside it.
    EXPECT_EQ(test::Names(box), std::vector<std::string>{"icon.ico"});
    if (!c.fileMode) {
        EXPECT_TRUE(fs::is_directory(path));
        EXPECT_EQ(test::ReadBytes(path / "keep"), test::OldContent());
    } else if (c.expected) {
        EXPECT_EQ(test::ReadBytes(path), test::OldContent());
        // A refused write must leave the old mode untouched as well as the old bytes.
        EXPECT_EQ(fs::status(path).permissions(), fs::perms(*c.fileMode));
    } else {
        EXPECT_EQ(test::ReadBytes(path), icon);
        // Replacing the file must keep its 0644 mode rather than give the new file a default mode.
        EXPECT_EQ(fs::status(path).permissions(), fs::perms(*c.fileMode));
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, PermissionFault, testing::ValuesIn(kPermissionCases),
                         [](const testing::TestParamInfo<PermissionCase>& row) {
                             return std::string(row.param.name);
                         });

// chain.ico points to icon.ico, which points to ../real/target.ico. Saving through the chain must
// replace target.ico. The dangling link must create new.ico where it points.
TEST(IconFileLinks, ALinkIsFollowedItsTargetReplacedAndTheLinkKept) {
    test::Surface capture = BusyCapture();
    const auto icon = test::IconBytes(capture.get());
    const test::TempDir dir;
    fs::create_directory(dir / "real");
    fs::create_directory(dir / "links");
    test::WriteBytes(dir / "real" / "target.ico", test::OldContent());
    fs::create_symlink("../real/target.ico", dir / "links" / "icon.ico");
    fs::create_symlink("icon.ico", dir / "links" / "chain.ico");
    fs::create_symlink("../real/new.ico", dir / "links" / "dangling.ico");

    test::SaveIcon(dir / "links" / "chain.ico", capture.get());
    test::SaveIcon(dir / "links" / "dangling.ico", capture.get());

    // The links must still be links with the same target text; neither save may turn one into a
    // regular file.
    EXPECT_EQ(fs::read_symlink(dir / "links" / "icon.ico"), "../real/target.ico");
    EXPECT_EQ(fs::read_symlink(dir / "links" / "chain.ico"), "icon.ico");
    EXPECT_EQ(fs::read_symlink(dir / "links" / "dangling.ico"), "../real/new.ico");
    EXPECT_EQ(test::ReadBytes(dir / "real" / "target.ico"), icon);
    EXPECT_EQ(test::ReadBytes(dir / "real" / "new.ico"), icon);
    // The listing of real shows nothing else was created beside the targets.
    EXPECT_EQ(test::Names(dir / "real"), (std::vector<std::string>{"new.ico", "target.ico"}));
    EXPECT_EQ(test::Names(dir / "links"),
              (std::vector<std::string>{"chain.ico", "dangling.ico", "icon.ico"}));
}

TEST(IconFileLinks, ALoopOfLinksRaisesAndCreatesNothing) {
    test::Surface capture = BusyCapture();
    const test::TempDir dir;
    // a.ico and b.ico point at each other, so resolving the path can never reach a file.
    fs::create_symlink("b.ico", dir / "a.ico");
    fs::create_symlink("a.ico", dir / "b.ico");
    try {
        test::SaveIcon(dir / "a.ico", capture.get());
        // This line is reached only if SaveIcon returns instead of throwing.
        ADD_FAILURE() << "wrote through a loop of links";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::too_many_symbolic_link_levels);
    }
    // No file appears besides the two links.
    EXPECT_EQ(test::Names(dir.path()), (std::vector<std::string>{"a.ico", "b.ico"}));
}

// Passes budget bytes on, then fails as a full disk would.
class FailAfter : public formats::ByteSink {
public:
    // budget is the number of bytes still allowed through to next.
    FailAfter(formats::ByteSink& next, std::size_t budget) : next_(next), budget_(budget) {}
    // A write larger than what remains passes on only the first budget bytes, then throws ENOSPC,
    // leaving a partial icon as a full disk would. For example, budget 10 and a 22-byte chunk: 10
    // bytes go on, then the throw. A chunk exactly equal to the budget passes and leaves 0, so the
    // next non-empty chunk fails.
    void Write(std::span<const std::uint8_t> bytes) override {
        if (bytes.size() > budget_) {
            next_.Write(bytes.first(budget_));
            budget_ = 0;
            throw std::system_error(ENOSPC, std::generic_category(), "injected");
        }
        budget_ -= bytes.size();
        next_.Write(bytes);
    }

private:
    formats::ByteSink& next_;
    std::size_t budget_;
};

TEST(IconFileFaults, AWriteFailingAnywhereLeavesTheOldFile) {
    test::Surface capture = BusyCapture();
    const test::TempDir dir;
    const fs::path path = dir / "icon.ico";
    test::WriteBytes(path, test::OldContent());
    const std::size_t live = LiveObjectCount();

    // The budgets run from 0, a failure before the first byte, to 2237, one short of the 2238-byte
    // file, so only the very last byte is refused. In between, 62 is the header length asserted in
    // IconWriterTest.
    for (const std::size_t budget : {0u, 10u, 22u, 62u, 1086u, 2000u, 2237u}) {
        {
            io::FileSink file(path);
            formats::SinkFor fileBytes(file);
            FailAfter sink(fileBytes, budget);
            EXPECT_THROW(WriteIcon(sink, capture.get()), std::system_error) << "budget " << budget;
        }
        // After each injected failure the old bytes, the single name and the object count must all
        // be as before.
        EXPECT_EQ(test::ReadBytes(path), test::OldContent()) << "budget " << budget;
        EXPECT_EQ(test::Names(dir.path()), std::vector<std::string>{"icon.ico"}) << "budget " << budget;
        EXPECT_EQ(LiveObjectCount(), live) << "budget " << budget;
    }
    {
        io::FileSink file(path);
        formats::SinkFor sink(file);
        WriteIcon(sink, capture.get()); // written in full but never committed
    }
    EXPECT_EQ(test::ReadBytes(path), test::OldContent());
    EXPECT_EQ(test::Names(dir.path()), std::vector<std::string>{"icon.ico"});
}

// The kernel refuses the write part-way, as on a full disk, through the product's own file path.
TEST(IconFileFaults, AFileSizeLimitReachedMidWriteLeavesTheOldFile) {
    test::Surface capture = BusyCapture();
    const test::TempDir dir;
    const fs::path path = dir / "icon.ico";
    test::WriteBytes(path, test::OldContent());

    const int outcome = test::RunInChild([&] {
        // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG, which is
        // std::errc::file_too_large, instead of killing the child.
        std::signal(SIGXFSZ, SIG_IGN);
        // The 1000-byte limit is below the 2238-byte icon, so the kernel refuses the write
        // part-way through.
        const rlimit limit{1000, 1000};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return test::kChildSetupFailed;
        }
        // TryWrite's code becomes the child's exit code, which the parent checks below.
        return TryWrite(path, capture.get(), std::errc::file_too_large);
    });

    EXPECT_EQ(outcome, kRaisedExpected) << Describe(outcome);
    EXPECT_EQ(test::ReadBytes(path), test::OldContent());
    EXPECT_EQ(test::Names(dir.path()), std::vector<std::string>{"icon.ico"});
}

// A really full disk: a tiny tmpfs in a mount namespace of the child's own, gone when it ends.
TEST(IconFileFaults, AFullDiskLeavesTheOldFile) {
    test::Surface capture = BusyCapture();
    const test::TempDir dir;
    const fs::path disk = dir / "disk";
    fs::create_directory(disk);

    const int outcome = test::RunInChild([&] {
        // The child takes its own mount namespace, makes every mount in it private so nothing
        // spreads back to the parent, then mounts a 64k tmpfs on disk. Any of the three failing is
        // reported as kNoPrivateMount, and the parent then skips the test.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
            return static_cast<int>(kNoPrivateMount);
        }
        // The path lies on the child's tmpfs, which the parent never sees, so every check on the
        // file has to run here in the child.
        const fs::path path = disk / "icon.ico";
        test::WriteBytes(path, test::OldContent());
        // The filler is written in 4096-byte blocks until write no longer reports progress. By
        // then the tmpfs is full before the icon is attempted.
        const int filler = ::open((disk / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::vector<std::uint8_t> block(4096, 0xEE);
        while (::write(filler, block.data(), block.size()) > 0) {
        }
        ::close(filler);

        const int result = TryWrite(path, capture.get(), std::errc::no_space_on_device);
        if (result != kRaisedExpected) {
            return result;
        }
        if (test::ReadBytes(path) != test::OldContent()) {
            return static_cast<int>(kOldChanged);
        }
        // Only the filler and the old icon may remain on the disk, with no temporary file from the
        // failed write.
        if (test::Names(disk) != std::vector<std::string>{"filler", "icon.ico"}) {
            return static_cast<int>(kTempLeft);
        }
        return static_cast<int>(kRaisedExpected);
    });

    // The mounts can be refused where the child lacks the needed privilege. That case is skipped
    // rather than failed.
    if (outcome == kNoPrivateMount) {
        GTEST_SKIP() << "no private tmpfs here; the failing sink and the size limit cover a full disk";
    }
    EXPECT_EQ(outcome, kRaisedExpected) << Describe(outcome);
}

// Each allocation of the raster layer fails in turn; every failure must raise, keep the old file
// and release everything, until the quota is high enough for the write to go through.
TEST(IconFileFaults, EachFailedAllocationRaisesAndReplacesNothing) {
    test::Surface capture = BusyCapture();
    const auto icon = test::IconBytes(capture.get());
    const test::TempDir dir;
    const fs::path path = dir / "icon.ico";
    test::WriteBytes(path, test::OldContent());
    const test::QuotaScope quota;
    // The normal quota is saved so it can be restored after each attempt; otherwise the checks
    // themselves could run out of objects.
    const std::size_t normalQuota = ObjectQuota();

    int failures = 0;
    // k is how many new objects the save may create. Raising it by one each round makes each
    // allocation in turn the first to fail, until k covers every allocation and the save goes
    // through.
    for (std::size_t k = 0;; ++k) {
        // Stops the loop with a failure if no quota up to 100 lets the save succeed.
        ASSERT_LT(k, 100u) << "never succeeded";
        testing_support::ScriptedMessageBox messages;
        const std::size_t live = LiveObjectCount();
        SetObjectQuota(live + k);
        bool wrote = false;
        try {
            test::SaveIcon(path, capture.get(), &messages);
            wrote = true;
        } catch (const RasterError&) {
        }
        SetObjectQuota(normalQuota);

        EXPECT_EQ(LiveObjectCount(), live) << "k = " << k;
        // At most one message box may appear per attempt, and it may only be the SelectObject one
        // checked below.
        ASSERT_LE(messages.calls.size(), 1u);
        for (const auto& call : messages.calls) {
            EXPECT_EQ(call.text, "In ChangePixels - SelectObject(CopyDC, CopyBitmap) = 0");
            EXPECT_EQ(call.title, "Glyphgrab");
        }
        if (wrote) {
            // A save that succeeds must show no message at all.
            EXPECT_TRUE(messages.calls.empty());
            EXPECT_EQ(test::ReadBytes(path), icon);
            break;
        }
        ++failures;
        // ASSERT stops the loop at the first k that changes the file or leaves a file behind.
        ASSERT_EQ(test::ReadBytes(path), test::OldContent()) << "k = " << k;
        ASSERT_EQ(test::Names(dir.path()), std::vector<std::string>{"icon.ico"}) << "k = " << k;
    }
    // At least one k must fail, which proves the quota actually reached the save's allocations.
    EXPECT_GT(failures, 0);
}

// A bit read that fails (here from a released colour bitmap) raises before a byte reaches the sink.
TEST(IconFileFaults, AFailedBitReadRaisesBeforeWriting) {
    test::Surface capture = BusyCapture();
    test::Surface colour = test::MakeSurface(32, 32, 24);
    // The handles are taken before the surface releases them, so staleDC and stale name objects
    // that are already released.
    const HBITMAP stale = colour.bitmap.get();
    const HDC staleDC = colour.dc.get();
    colour.dc.reset();
    colour.bitmap.reset();
    // The baseline is taken after the release, so the check below looks only at the writer's own
    // objects.
    const std::size_t live = LiveObjectCount();

    formats::MemorySink sink;
    EXPECT_THROW(detail::Write8BitIcon(sink, capture.get(), staleDC, stale), RasterError);
    // An empty sink shows the failed read raised before any byte was written.
    EXPECT_TRUE(sink.Bytes().empty());
    EXPECT_EQ(LiveObjectCount(), live);
}

} // namespace
} // namespace glyphgrab
