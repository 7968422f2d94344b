// SPDX-License-Identifier: MIT
#include "acquire/Browse.h"
#include "testing/FakeHost.h"
#include "testing/Fakes.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

using namespace desktop;
using raster::ArgbImage;
using testing_support::Extracted;
using testing_support::FakeHost;
using testing_support::ScriptedDialog;
using testing_support::SolidImage;
using testing_support::TableSource;

namespace {

// Opaque red in ARGB, which the preview shows as RGB(255, 0, 0).
constexpr std::uint32_t Red = 0xFFFF0000;

// An icon whose left half is transparent and right half the given colour.
ArgbImage HalfIcon(std::uint32_t right) {
    ArgbImage image;
    image.width = 32;
    image.height = 32;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            image.pixels.push_back(x < 16 ? 0x00FFFFFF : right);
    return image;
}

// The table source knows only the paths added to it; any other path has no icon.
struct BrowseFixture : testing::Test {
    FakeHost host;
    ScriptedDialog backend;
    CommonDialog cd1{backend};
    TableSource source;
    Shell shell{source};

    void Run() { acquire::Browse(host, cd1, shell); }
};

} // namespace

// Fills cd1 with a save's leftovers, then checks that the request ShowOpen sends carries Browse's
// fresh values instead.
TEST_F(BrowseFixture, DialogStartsFreshWhateverTheSaveLeft) {
    source.Add("/picked", SolidImage(Red));
    // What a save leaves behind.
    cd1.FileName = "Icon";
    cd1.Filter = "Icons (*.ico)|*.ico|Bitmaps (*.bmp)|*.bmp|Cursors (*.cur)|*.cur";
    cd1.FilterIndex = 2;
    cd1.InitDir = "/somewhere";
    cd1.CancelError = false;
    cd1.Flags = OFN_OVERWRITEPROMPT | OFN_NOREADONLYRETURN;
    backend.answers = {std::string("/picked")};
    Run();

    ASSERT_EQ(backend.requests.size(), 1u);
    const FileDialogRequest& request = backend.requests[0];
    EXPECT_EQ(request.mode, FileDialogMode::Open);
    EXPECT_EQ(request.fileName, "");
    EXPECT_EQ(request.initDir, "");
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters[0].description, "All Files (*.*)");
    EXPECT_EQ(request.filters[0].pattern, "*.*");
    EXPECT_EQ(request.selectedFilter, 0);
    EXPECT_EQ(request.flags, 0x8002u); // not Browse's to change
    // Browse leaves CancelError set and FileName holding the chosen path.
    EXPECT_TRUE(cd1.CancelError);
    EXPECT_EQ(cd1.FileName, "/picked");
    EXPECT_EQ(host.log, Extracted);
    EXPECT_EQ(host.Pixel(0, 0), raster::RGB(255, 0, 0));
}

// A nullopt answer acts as a cancel: the log ends Idle with nothing drawn, and a later cancel
// leaves the red icon in place.
TEST_F(BrowseFixture, CancelEndsIdleAndKeepsThePreview) {
    backend.answers = {std::nullopt};
    Run();
    EXPECT_EQ(host.log, (std::vector<std::string>{"Status: Browsing for File...", "Status: Idle"}));
    EXPECT_TRUE(host.AllKeyColor());

    source.Add("/red", SolidImage(Red));
    backend.answers = {std::string("/red"), std::nullopt};
    Run();
    Run();
    EXPECT_EQ(host.Pixel(31, 31), raster::RGB(255, 0, 0));
    EXPECT_EQ(host.log.back(), "Status: Idle");
}

TEST_F(BrowseFixture, SecondIconReplacesFirstAndLoadedPicture) {
    source.Add("/red", SolidImage(Red));
    source.Add("/half", HalfIcon(0xFF0000FF));
    backend.answers = {std::string("/red"), std::string("/half")};
    Run();
    // A picture set between runs must be cleared by the second run, not show through the icon's
    // transparent half.
    host.preview.SetPicture(SolidImage(0xFF00FF00)); // as a save loads its file back
    Run();
    EXPECT_FALSE(host.preview.HasPicture());
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(host.Pixel(x, y), x < 16 ? KeyColor : raster::RGB(0, 0, 255)) << x << ", " << y;
}

// After a red icon, an unknown path must report No Icon Found, still run the rest of the tail, and
// leave the preview cleared.
TEST_F(BrowseFixture, NoIconSaysSoAndLeavesPreviewCleared) {
    source.Add("/red", SolidImage(Red));
    backend.answers = {std::string("/red"), std::string("/unknown")};
    Run();
    host.log.clear();
    Run();
    EXPECT_EQ(host.log, (std::vector<std::string>{"Status: Browsing for File...", "Status: No Icon Found",
                                                  "SloP", "Repaint", "pointer: default"}));
    EXPECT_TRUE(host.AllKeyColor());
}

TEST_F(BrowseFixture, FailureAfterTheDialogEndsIdle) {
    source.Add("/red", SolidImage(Red));
    backend.answers = {std::string("/red"), std::string("/red")};
    Run();
    // From here the source throws: the run ends Idle, without the outcome text, SloP or Repaint.
    source.throws = true;
    host.log.clear();
    EXPECT_NO_THROW(Run());
    EXPECT_EQ(host.log, (std::vector<std::string>{"Status: Browsing for File...", "Status: Idle"}));
    EXPECT_TRUE(host.AllKeyColor()); // cleared before the failure
}
