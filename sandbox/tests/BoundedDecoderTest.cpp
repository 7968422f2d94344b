// SPDX-License-Identifier: MIT
// The worker's failures end one picture each, with their reason, and the next picture is served.
#include "sandbox/BoundedDecoder.h"
#include "testing/TestSupport.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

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
    std::optional<DecodeFailure> failure;
    std::string reason;
};

// withSvg: the checked SVG asked for as well, in the same request.
Answer Ask(BoundedDecoder& decoder, const fs::path& path, bool withSvg = false) {
    try {
        const int box[] = {4};
        const raster::ArgbImage image = withSvg ? decoder.DecodeFittedWithSvg(path.string(), box).images.at(0)
                                                : decoder.DecodeFitted(path.string(), 4);
        EXPECT_EQ(image.width, 4);
        EXPECT_EQ(image.pixels.size(), 4u);
        return {image.pixels.at(0), std::nullopt, {}};
    } catch (const PictureDecodeError& e) {
        return {std::nullopt, e.reason(), e.what()};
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
    EXPECT_EQ(refused.failure, DecodeFailure::Refused);
    EXPECT_EQ(refused.reason, "refused on purpose");
}

// Every size of one input in one request: the pictures in the order asked, one clock for them all.
TEST(BoundedDecoder, ServesEveryBoxOfARequestUnderOneClock) {
    const TempDir dir;
    BoundedDecoder decoder({FAKE_PICTURE_WORKER}, TestLimits());
    const int boxes[] = {16, 4, 256};
    const std::vector<raster::ArgbImage> images =
        decoder.DecodeFitted(Picture(dir, "a", "G").string(), boxes);
    ASSERT_EQ(images.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(images[i].width, boxes[i]);

    // Each box a fifth of a second: four fit one clock of 1500 ms, ten do not, however fast the
    // machine, though each alone would.
    const fs::path slow = Picture(dir, "slow", "D");
    EXPECT_EQ(decoder.DecodeFitted(slow.string(), std::vector<int>(4, 8)).size(), 4u);
    try {
        decoder.DecodeFitted(slow.string(), std::vector<int>(10, 8));
        ADD_FAILURE() << "ten slow boxes were served within one clock";
    } catch (const PictureDecodeError& e) {
        EXPECT_EQ(e.reason(), DecodeFailure::TimedOut);
    }

    // A picture larger than its box is refused by the worker's own check, which goes on serving.
    const Answer wide = Ask(decoder, Picture(dir, "wide", "W"));
    EXPECT_EQ(wide.failure, DecodeFailure::Refused);
    EXPECT_EQ(wide.reason, "the decoder gave a malformed picture");
    EXPECT_TRUE(Ask(decoder, Picture(dir, "after", "G")).pid);
}

struct FailureCase {
    const char* name;
    const char* content;
    DecodeFailure failure;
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
    const Answer failed = Ask(decoder, Picture(dir, "bad", GetParam().content), GetParam().content[0] == 'V');
    const auto took = std::chrono::steady_clock::now() - start;
    const Answer after = Ask(decoder, Picture(dir, "after", "G"));

    EXPECT_FALSE(failed.pid);
    EXPECT_EQ(failed.failure, GetParam().failure);
    EXPECT_EQ(failed.reason, GetParam().reason);
    EXPECT_LT(took, std::chrono::seconds(5)); // a hang guard, not a figure
    ASSERT_TRUE(before.pid && after.pid);
    EXPECT_NE(*before.pid, *after.pid);
}

std::string RowName(const testing::TestParamInfo<FailureCase>& row) {
    return row.param.name;
}

const FailureCase kFailures[] = {
    {"Crash", "C", DecodeFailure::Crashed, "picture decoder crashed"},
    {"Hang", "H", DecodeFailure::TimedOut, "took longer than 1500 ms"},
    {"Spin", "S", DecodeFailure::TimedOut, "took longer than 1500 ms"},
    {"Swell", "M", DecodeFailure::OutOfMemory, "needed more than 64 MiB"},
};

INSTANTIATE_TEST_SUITE_P(Workers, WorkerFailure, testing::ValuesIn(kFailures), RowName);

// A worker that answers with a frame out of bounds is treated as crashed, before its payload is
// read: the fake sends as many bytes as each frame claims, so only the check stands in the way.
const FailureCase kMalformedFrames[] = {
    {"WrongMagic", "Fm", DecodeFailure::Crashed, "picture decoder crashed"},
    {"LongerThanItsPixels", "Fl", DecodeFailure::Crashed, "picture decoder crashed"},
    {"ShorterThanItsPixels", "Fs", DecodeFailure::Crashed, "picture decoder crashed"},
    {"WiderThanTheBox", "Fw", DecodeFailure::Crashed, "picture decoder crashed"},
    {"TallerThanTheBox", "Ft", DecodeFailure::Crashed, "picture decoder crashed"},
    {"NoPixels", "F0", DecodeFailure::Crashed, "picture decoder crashed"},
    {"ReasonPastTheCap", "Fr", DecodeFailure::Crashed, "picture decoder crashed"},
    {"UnknownStatus", "Fu", DecodeFailure::Crashed, "picture decoder crashed"},
};

INSTANTIATE_TEST_SUITE_P(MalformedFrames, WorkerFailure, testing::ValuesIn(kMalformedFrames), RowName);

// The vector part after the pictures, bounded and framed as they are.
const FailureCase kMalformedVectors[] = {
    {"PastTheCap", "VL", DecodeFailure::Crashed, "picture decoder crashed"},
    {"Empty", "VZ", DecodeFailure::Crashed, "picture decoder crashed"},
    {"WithASize", "VW", DecodeFailure::Crashed, "picture decoder crashed"},
    {"APictureInItsPlace", "VP", DecodeFailure::Crashed, "picture decoder crashed"},
    {"ReasonPastTheCap", "VR", DecodeFailure::Crashed, "picture decoder crashed"},
    {"InThePlaceOfAPicture", "VS", DecodeFailure::Crashed, "picture decoder crashed"},
};

INSTANTIATE_TEST_SUITE_P(MalformedVectors, WorkerFailure, testing::ValuesIn(kMalformedVectors), RowName);

TEST(BoundedDecoder, HandsBackTheSvgOnlyWhenAskedAndWithinItsCap) {
    const TempDir dir;
    BoundedDecoder decoder({FAKE_PICTURE_WORKER}, TestLimits());
    const fs::path svg = Picture(dir, "a.svg", "Vg<svg/>");
    const int boxes[] = {16, 4};
    const FittedPictures asked = decoder.DecodeFittedWithSvg(svg.string(), boxes);
    ASSERT_EQ(asked.images.size(), 2u);
    EXPECT_EQ(asked.images[1].width, 4);
    EXPECT_EQ(asked.svg, (std::vector<std::uint8_t>{'<', 's', 'v', 'g', '/', '>'}));
    EXPECT_EQ(asked.noSvg, "");
    const std::uint32_t pid = asked.images[0].pixels.at(0);

    // Not asked: no frame of it follows to be mistaken for the next answer.
    EXPECT_EQ(decoder.DecodeFitted(svg.string(), boxes).size(), 2u);
    const FittedPictures picture = decoder.DecodeFittedWithSvg(Picture(dir, "b", "G").string(), boxes);
    EXPECT_FALSE(picture.svg);
    EXPECT_EQ(picture.noSvg, "");

    const FittedPictures large = decoder.DecodeFittedWithSvg(Picture(dir, "c", "Vb").string(), boxes);
    EXPECT_EQ(large.images.size(), 2u);
    EXPECT_FALSE(large.svg);
    EXPECT_EQ(large.noSvg, "the SVG is larger than 4 MiB");
    EXPECT_EQ(Ask(decoder, Picture(dir, "d", "G")).pid, pid);
}

// Refused before the worker sees them: nothing is opened that could block or be consumed.
TEST(BoundedDecoder, RefusesWhatIsNotARegularFileWithContent) {
    const TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    BoundedDecoder decoder({FAKE_PICTURE_WORKER}, TestLimits());
    const struct {
        fs::path path;
        DecodeFailure failure;
        std::string reason;
    } cases[] = {
        {dir / "fifo", DecodeFailure::NotRegularFile, "not a regular file"},
        {Picture(dir, "empty", ""), DecodeFailure::Empty, "the file is empty"},
        {"/proc/kmsg", DecodeFailure::Empty, "the file is empty"},
        {dir.path(), DecodeFailure::CannotOpen, "Is a directory"},
        {dir / "missing", DecodeFailure::CannotOpen, "No such file or directory"},
    };
    for (const auto& c : cases) {
        const Answer answer = Ask(decoder, c.path);
        EXPECT_EQ(answer.failure, c.failure) << c.path;
        EXPECT_EQ(answer.reason, c.reason) << c.path;
    }
}

TEST(BoundedDecoder, AWorkerThatCannotStartIsAReasonNotACrash) {
    const TempDir dir;
    BoundedDecoder decoder({(dir / "no-such-worker").string()}, TestLimits());
    const Answer answer = Ask(decoder, Picture(dir, "a", "G"));
    EXPECT_FALSE(answer.pid);
    EXPECT_EQ(answer.failure, DecodeFailure::CannotStart);
    EXPECT_EQ(answer.reason, std::string("cannot start the picture decoder: ") + std::strerror(ENOENT));
}

} // namespace
} // namespace sandbox
