// SPDX-License-Identifier: MIT
// The real picture worker as the programs run it: every size of a request drawn on the one thread
// it serves from, and a picture fitted or only shrunk as asked.
#include "sandbox/BoundedDecoder.h"
#include "testing/TestSupport.h"

#include <QImage>

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace sandbox {
namespace {

namespace fs = std::filesystem;
using glyphgrab::test::TempDir;

// The threads of this process's children, by child.
std::vector<int> ChildThreadCounts() {
    std::vector<int> counts;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream children(task.path() / "children");
        for (pid_t child; children >> child;) {
            int threads = 0;
            for ([[maybe_unused]] const auto& t :
                 fs::directory_iterator("/proc/" + std::to_string(child) + "/task"))
                ++threads;
            counts.push_back(threads);
        }
    }
    return counts;
}

// Work that Qt spreads over its thread pool where it may: a large gradient drawn, a large picture
// scaled down smoothly.
std::string LargeSvg() {
    std::ostringstream svg;
    svg << "<svg xmlns='http://www.w3.org/2000/svg' width='2048' height='2048'>"
           "<defs><radialGradient id='g'><stop offset='0' stop-color='#fff'/>"
           "<stop offset='1' stop-color='#036' stop-opacity='0.5'/></radialGradient></defs>";
    for (int i = 0; i < 64; ++i)
        svg << "<circle cx='" << 32 * i << "' cy='" << 2048 - 32 * i << "' r='900' fill='url(#g)'/>";
    svg << "</svg>";
    return svg.str();
}

TEST(PictureWorker, DrawsEverySizeOfARequestOnItsOneThread) {
    const TempDir dir;
    const fs::path svg = dir / "large.svg";
    std::ofstream(svg) << LargeSvg();
    const fs::path png = dir / "large.png";
    QImage picture(2048, 2048, QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgba(x / 8, y / 8, (x ^ y) & 0xff, 0xff));
    ASSERT_TRUE(picture.save(QString::fromStdString(png.string())));

    BoundedDecoder decoder({GLYPHGRAB_TEST_PICTURE_WORKER});
    const int boxes[] = {16, 256, 1024};
    for (const fs::path& path : {svg, png}) {
        const std::vector<raster::ArgbImage> images = decoder.DecodeFitted(path.string(), boxes);
        ASSERT_EQ(images.size(), 3u) << path;
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(images[i].width, boxes[i]) << path;
            EXPECT_EQ(images[i].height, boxes[i]) << path;
        }
    }
    // The worker's main thread waits for the pool's one thread, which serves: no helper threads
    // that a drawing could wait on, nor arenas of theirs eating into the memory cap.
    EXPECT_EQ(ChildThreadCounts(), std::vector<int>{2});
}

TEST(PictureWorker, FillsTheBoxOrOnlyShrinks) {
    const TempDir dir;
    const fs::path small = dir / "small.png";
    QImage picture(20, 10, QImage::Format_ARGB32);
    picture.fill(0xff2040e0u);
    ASSERT_TRUE(picture.save(QString::fromStdString(small.string())));
    BoundedDecoder decoder({GLYPHGRAB_TEST_PICTURE_WORKER});
    const int boxes[] = {32, 8};
    const std::vector<raster::ArgbImage> filled = decoder.DecodeFitted(small.string(), boxes);
    EXPECT_EQ(std::pair(filled[0].width, filled[0].height), std::pair(32, 16));
    EXPECT_EQ(std::pair(filled[1].width, filled[1].height), std::pair(8, 4));
    const std::vector<raster::ArgbImage> shrunk =
        decoder.DecodeFitted(small.string(), boxes, BoundedDecoder::Fit::ShrinkOnly);
    EXPECT_EQ(std::pair(shrunk[0].width, shrunk[0].height), std::pair(20, 10));
    EXPECT_EQ(shrunk[0].pixels, std::vector<std::uint32_t>(200, 0xff2040e0u));
    EXPECT_EQ(std::pair(shrunk[1].width, shrunk[1].height), std::pair(8, 4));
}

} // namespace
} // namespace sandbox
