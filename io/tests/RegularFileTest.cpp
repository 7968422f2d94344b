// SPDX-License-Identifier: MIT
#include "io/RegularFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using io::RegularFile;

// Each test gets a fresh folder under the system temp folder holding one entry of each kind to
// open: a five-byte regular file, a FIFO, a folder, and links to the FIFO and to the file;
// TearDown removes it all.
class RegularFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable buffer, and what
        // it holds afterwards is the folder's real name.
        std::string pattern = (fs::temp_directory_path() / "glyphgrab-regular-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        std::ofstream(dir / "file") << "bytes";
        ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
        fs::create_directory(dir / "folder");
        fs::create_symlink(dir / "fifo", dir / "link-to-fifo");
        fs::create_symlink(dir / "file", dir / "link-to-file");
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
};

// A FIFO with no writer would block an open without O_NONBLOCK for ever; this test would hang then.
TEST_F(RegularFileTest, OpensOnlyRegularFilesAndSaysWhyNot) {
    // The expected refusal and errno for one name; the errno is 0 unless the refusal is System.
    struct Case {
        const char* name;
        RegularFile::Refusal refusal;
        int error;
    };
    const Case cases[] = {
        {"file", RegularFile::Refusal::None, 0},
        {"link-to-file", RegularFile::Refusal::None, 0},
        {"fifo", RegularFile::Refusal::NotRegular, 0},
        {"link-to-fifo", RegularFile::Refusal::NotRegular, 0},
        {"folder", RegularFile::Refusal::System, EISDIR},
        {"missing", RegularFile::Refusal::System, ENOENT},
    };
    for (const Case& c : cases) {
        const RegularFile file = RegularFile::Open((dir / c.name).string());
        EXPECT_EQ(file.refusal(), c.refusal) << c.name;
        EXPECT_EQ(file.error(), c.error) << c.name;
        // The object tests true exactly when nothing was refused.
        EXPECT_EQ(static_cast<bool>(file), c.refusal == RegularFile::Refusal::None) << c.name;
    }
    EXPECT_EQ(RegularFile::Open((dir / "fifo").string()).Reason(), "not a regular file");
    // An empty path is refused with ENOENT.
    EXPECT_EQ(RegularFile::Open("").error(), ENOENT);
}

TEST_F(RegularFileTest, TheDescriptorReadsTheFileAndIsClosedWithTheObject) {
    int fd = -1;
    {
        const RegularFile file = RegularFile::Open((dir / "file").string());
        ASSERT_TRUE(file);
        // The file holds the five bytes of "bytes", so the size is 5 and a read into the
        // eight-byte buffer returns 5.
        EXPECT_EQ(file.Status().st_size, 5);
        char bytes[8] = {};
        EXPECT_EQ(::read(file.fd(), bytes, sizeof bytes), 5);
        fd = file.fd();
    }
    // Once the object is gone, F_GETFD on its saved number fails, so the destructor closed the
    // descriptor.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

} // namespace
