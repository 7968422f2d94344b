// SPDX-License-Identifier: MIT
// A set's folders made under a base, and its files written in them: nothing in place of a folder
// below the base is followed, so whatever a link points at stays as it was.
#include "io/FolderPath.h"
#include "io/FileSink.h"
#include "testing/TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace io {
namespace {

namespace fs = std::filesystem;
namespace test = glyphgrab::test;

const std::vector<std::uint8_t> kBytes{'n', 'e', 'w'};

const std::string kBelow[] = {"32x32", "apps"};

void WriteIn(const Fd& folder, const std::string& name, Target kind) {
    FileSink sink(folder, name, name, kind);
    sink.Write(kBytes);
    sink.Commit();
}

TEST(FolderPath, MakesWhatIsMissingAndWritesThere) {
    test::TempDir dir;
    // The base missing: made only when asked.
    EXPECT_THROW(OpenFolderPath((dir / "theme").string(), kBelow, MissingBase::Refuse), std::system_error);
    EXPECT_FALSE(fs::exists(dir / "theme"));
    const Fd apps = OpenFolderPath((dir / "theme/").string(), kBelow, MissingBase::Create);
    WriteIn(apps, "a.png", Target::ClaimNewName);
    EXPECT_EQ(test::ReadBytes(dir / "theme/32x32/apps/a.png"), kBytes);
    // Again, everything there: opened as it is, and a claimed name stays the other file's.
    const Fd again = OpenFolderPath((dir / "theme").string(), kBelow, MissingBase::Refuse);
    test::WriteBytes(dir / "theme/32x32/apps/b.png", {'o', 'l', 'd'});
    EXPECT_THROW(WriteIn(again, "b.png", Target::ClaimNewName), std::system_error);
    EXPECT_EQ(test::ReadBytes(dir / "theme/32x32/apps/b.png"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    WriteIn(again, "b.png", Target::ReplaceEntry);
    EXPECT_EQ(test::ReadBytes(dir / "theme/32x32/apps/b.png"), kBytes);
}

TEST(FolderPath, TheBaseMayBeALinkButNothingBelowIt) {
    test::TempDir dir;
    fs::create_directories(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "base");
    EXPECT_NO_THROW(OpenFolderPath((dir / "base").string(), kBelow, MissingBase::Refuse));
    EXPECT_TRUE(fs::is_directory(dir / "real/32x32/apps"));

    fs::create_directories(dir / "outside");
    fs::create_directories(dir / "t1/32x32");
    fs::create_directory_symlink(dir / "outside", dir / "t1/32x32/apps");
    fs::create_directories(dir / "t2");
    fs::create_directory_symlink(dir / "outside", dir / "t2/32x32");
    fs::create_directories(dir / "t3/32x32");
    test::WriteBytes(dir / "t3/32x32/apps", {'x'});
    for (const char* base : {"t1", "t2", "t3"}) {
        SCOPED_TRACE(base);
        try {
            OpenFolderPath((dir / base).string(), kBelow, MissingBase::Refuse);
            ADD_FAILURE() << "opened";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code(), std::errc::not_a_directory);
        }
    }
    EXPECT_TRUE(fs::is_empty(dir / "outside"));
    // A file as the base is no folder either.
    test::WriteBytes(dir / "file", {'x'});
    EXPECT_THROW(OpenFolderPath((dir / "file").string(), kBelow, MissingBase::Create), std::system_error);
}

TEST(FolderPath, ALinkAtAFileIsReplacedNotFollowed) {
    test::TempDir dir;
    test::WriteBytes(dir / "precious", {'p'});
    const Fd apps = OpenFolderPath(dir.path().string(), kBelow, MissingBase::Refuse);
    fs::create_symlink(dir / "precious", dir / "32x32/apps/a.png");
    WriteIn(apps, "a.png", Target::ReplaceEntry);
    EXPECT_FALSE(fs::is_symlink(dir / "32x32/apps/a.png"));
    EXPECT_EQ(test::ReadBytes(dir / "32x32/apps/a.png"), kBytes);
    EXPECT_EQ(test::ReadBytes(dir / "precious"), (std::vector<std::uint8_t>{'p'}));
}

} // namespace
} // namespace io
