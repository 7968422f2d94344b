// SPDX-License-Identifier: MIT
// The worker's failures end one picture each, with their reason, and the next picture is served.
#include "sandbox/BoundedDecoder.h"
#include "testing/TestSupport.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>

namespace sandbox {
namespace {

namespace fs = std::filesystem;
using glyphgrab::test::TempDir;

// Small limits, so each case ends quickly.
DecoderLimits TestLimits() {
    DecoderLimits limits;
    limits.memoryBytes = std::uint64_t{64} << 20;
    limits.cpu = std::chrono::seconds(1);
    limits.wallClock = std::chrono::milliseconds(1500);
    return limits;
}

fs::path Picture(const TempDir& dir, const std::string& name, const std::string& content) {
    const fs::path path = dir / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// The process id the good picture carries, or the reason.
struct Answer {
    std::optional<std::uint32_t> pid;
    std::string reason;
};

Answer Ask(BoundedDecoder& decoder, const fs::path& path) {
    try {
        const raster::ArgbImage image = decoder.DecodeFitted(path.string(), 4);
        EXPECT_EQ(image.width, 4);
        EXPECT_EQ(image.pixels.size(), 4u);
        return {image.pixels.at(0), {}};
    } catch (const PictureDecodeError& e) {
        return {std::nullopt, e.what()};
    }
}

TEST(BoundedDecoder, OneWorkerServesEveryGoodPicture) {
    const TempDir dir;
    BoundedDecoder decoder({FAKE_PICTURE_WORKER}, TestLimits());
    const Answer first = Ask(decoder, Picture(dir, "a", "G"));
    const Answer refused = Ask(decoder, Picture(dir, "b", "R"));
    const Answer second = Ask(decoder, Picture(dir, "c", "G"));
    ASSERT_TRUE(first.pid && second.pid);
    EXPECT_EQ(*first.pid, *second.pid);
    EXPECT_EQ(refused.reason, "refused on purpose");
}

struct FailureCase {
    const char* name;
    const char* content;
    const char* reason;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class WorkerFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(WorkerFailure, EndsThatPictureAndTheNextIsServedByANewWorker) {
#if defined(__SANITIZE_ADDRESS__)
    if (std::string(GetParam().content) == "M")
        GTEST_SKIP() << "no address-space limit under AddressSanitizer";
#endif
    const TempDir dir;
    BoundedDecoder decoder({FAKE_PICTURE_WORKER}, TestLimits());
    const Answer before = Ask(decoder, Picture(dir, "before", "G"));
    const auto start = std::chrono::steady_clock::now();
    const Answer failed = Ask(decoder, Picture(dir, "bad", GetParam().content));
    const auto took = std::chrono::steady_clock::now() - start;
    const Answer after = Ask(decoder, Picture(dir, "after", "G"));

    EXPECT_FALSE(failed.pid);
    EXPECT_EQ(failed.reason, GetParam().reason);
    EXPECT_LT(took, std::chrono::seconds(5)); // a hang guard, not a figure
    ASSERT_TRUE(before.pid && after.pid);
    EXPECT_NE(*before.pid, *after.pid);
}

const FailureCase kFailures[] = {
    {"Crash", "C", "picture decoder crashed"},
    {"Hang", "H", "took longer than 1500 ms"},
    {"Spin", "S", "took longer than 1500 ms"},
    {"Swell", "M", "needed more than 64 MiB"},
};

INSTANTIATE_TEST_SUITE_P(Workers, WorkerFailure, testing::ValuesIn(kFailures),
                         [](const testing::TestParamInfo<FailureCase>& row) {
                             return std::string(row.param.name);
                         });

// Refused before the worker sees them: nothing is opened that could block or be consumed.
TEST(BoundedDecoder, RefusesWhatIsNotARegularFileWithContent) {
    const TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    BoundedDecoder decoder({FAKE_PICTURE_WORKER}, TestLimits());
    EXPECT_EQ(Ask(decoder, dir / "fifo").reason, "not a regular file");
    EXPECT_EQ(Ask(decoder, Picture(dir, "empty", "")).reason, "the file is empty");
    EXPECT_EQ(Ask(decoder, "/proc/kmsg").reason, "the file is empty");
    EXPECT_EQ(Ask(decoder, dir.path()).reason, "Is a directory");
}

TEST(BoundedDecoder, AWorkerThatCannotStartIsAReasonNotACrash) {
    const TempDir dir;
    BoundedDecoder decoder({(dir / "no-such-worker").string()}, TestLimits());
    const Answer answer = Ask(decoder, Picture(dir, "a", "G"));
    EXPECT_FALSE(answer.pid);
    EXPECT_FALSE(answer.reason.empty());
}

} // namespace
} // namespace sandbox
