// SPDX-License-Identifier: MIT
// The Save command end to end: a scripted dialog, the real preview box, Browse drawing into it
// through a table of icons, the real writer and Qt's reader loading the file back.
#include "export/Save.h"
#include "acquire/Browse.h"
#include "desktop/KeyColor.h"
#include "desktop/PictureBox.h"
#include "desktop/Shell.h"
#include "desktop/qt/QtPictureLoader.h"
#include "testing/FakeHost.h"
#include "testing/Fakes.h"
#include "testing/IconTestSupport.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>

namespace glyphgrab {
namespace {

using namespace raster;
namespace fs = std::filesystem;

// These are the host logs one Save command records, in order. A successful save lets events run
// twice, before and after the write, as the rounds of SaveEndingTest show.
const std::vector<std::string> kSaved{
    "Status: Saving Icon...", "dialog",  "pointer: hourglass", "DoEvents", "DoEvents", "SloP",
    "pointer: default",       "Repaint", "Status: Icon Saved!"};
const std::vector<std::string> kCancelled{"Status: Saving Icon...", "dialog", "pointer: default",
                                          "Status: Idle"};
// Only one DoEvents appears: the write fails after the first round of events, and the second never
// runs.
const std::vector<std::string> kFailedWrite{
    "Status: Saving Icon...", "dialog", "pointer: hourglass", "DoEvents", "pointer: default", "Status: Idle"};
// No DoEvents appears: a failed capture ends the command before any events run.
const std::vector<std::string> kFailedCapture{"Status: Saving Icon...", "dialog", "pointer: hourglass",
                                              "pointer: default", "Status: Idle"};

class FailingLoader : public desktop::PictureLoader {
public:
    raster::ArgbImage LoadPicture(const fs::path&, int, int) override {
        throw desktop::PictureLoadError("unreadable");
    }
};

// Transparent top rows and bottom-left corner, two opaque colours between.
raster::ArgbImage TwoColourIcon() {
    // Rows 0 to 5 and a 12-pixel-wide bottom-left block have alpha 0. The rest is one opaque
    // colour for x below 20 and another to the right.
    raster::ArgbImage image{32, 32, {}};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            image.pixels.push_back(y < 6 || (y >= 26 && x < 12) ? 0x00000000u
                                   : x < 20                     ? 0xFFC83228u
                                                                : 0xFF1E5ADCu);
    return image;
}

// Reads the preview row by row, so pixel (x, y) is at index y × 32 + x.
std::vector<COLORREF> Pixels(const desktop::PictureBox& box) {
    std::vector<COLORREF> pixels;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            pixels.push_back(GetPixel(box.hDC(), x, y));
    return pixels;
}

// What the preview shows once a capture of these pixels was saved and loaded back.
std::vector<COLORREF> AsSaved(std::vector<COLORREF> pixels) {
    for (COLORREF& c : pixels)
        c = test::Through555(c) == test::Through555(KeyColor) ? KeyColor : test::Through555(c);
    return pixels;
}

// Checks the exact icon size and the fixed 22-byte start of the file.
bool IsIcon(const std::vector<std::uint8_t>& bytes) {
    static const std::uint8_t kHead[] = {0, 0, 1, 0,    1, 0, 32, 32, 0, 0, 0,
                                         0, 0, 0, 0xa8, 8, 0, 0,  22, 0, 0, 0};
    return bytes.size() == kIconFileBytes && std::equal(std::begin(kHead), std::end(kHead), bytes.begin());
}

class SaveTest : public testing::Test {
protected:
    test::TempDir dir;
    testing_support::FakeHost host;
    testing_support::ScriptedDialog dialog;
    // Members are built in declaration order, and cd1 and shell are handed dialog and icons. Those
    // two must therefore stay declared before them.
    desktop::CommonDialog cd1{dialog};
    testing_support::TableSource icons;
    desktop::Shell shell{icons};
    desktop::QtPictureLoader loader;
    // The count is taken after the members are built, so the objects they hold form the baseline.
    std::size_t liveAtStart = LiveObjectCount();

    void SetUp() override {
        // The dialog writes into the host's log, so "dialog" appears in sequence among the host's
        // own entries.
        dialog.log = &host.log;
        icons.Add("/data/two-colour", TwoColourIcon());
        icons.Add("/data/green", testing_support::SolidImage(0xFF20A040u));
    }

    void Browse(const std::string& file) {
        dialog.answers.push_back(file);
        host.log.clear();
        acquire::Browse(host, cd1, shell);
        ASSERT_NE(std::find(host.log.begin(), host.log.end(), "Status: Icon Extracted!"), host.log.end())
            << "the Browse did not draw";
    }
    // Runs a Save answered with path (nullopt: Cancel); the log holds this command's entries only.
    void Save(std::optional<fs::path> path, desktop::PictureLoader* with = nullptr) {
        host.log.clear();
        // A nullopt answer plays the user pressing Cancel.
        dialog.answers.push_back(path ? std::optional<std::string>(path->string()) : std::nullopt);
        glyphgrab::Save(host, cd1, with ? *with : loader);
    }
};

TEST_F(SaveTest, WritesThePreviewAndShowsTheFileLoadedBack) {
    Browse("/data/two-colour");
    const auto drawn = Pixels(host.preview);
    Save(dir / "Icon.ico");

    EXPECT_EQ(host.log, kSaved);
    const desktop::FileDialogRequest& request = dialog.requests.back();
    EXPECT_EQ(request.mode, desktop::FileDialogMode::Save);
    EXPECT_EQ(request.fileName, "Icon");
    EXPECT_EQ(request.flags, 32770u);
    ASSERT_EQ(request.filters.size(), 3u);
    EXPECT_EQ(request.filters[0].description, "Icons (*.ico)");
    EXPECT_EQ(request.filters[0].pattern, "*.ico");
    EXPECT_EQ(request.filters[1].description, "Bitmaps (*.bmp)");
    EXPECT_EQ(request.filters[1].pattern, "*.bmp");
    EXPECT_EQ(request.filters[2].description, "Cursors (*.cur)");
    EXPECT_EQ(request.filters[2].pattern, "*.cur");
    EXPECT_EQ(request.selectedFilter, 0);
    EXPECT_EQ(request.initDir, "");
    // After a completed save, cd1's CancelError is true.
    EXPECT_TRUE(cd1.CancelError);

    const auto icon = test::ReadBytes(dir / "Icon.ico");
    ASSERT_TRUE(IsIcon(icon));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(test::MaskAt(icon, x, y), drawn[static_cast<std::size_t>(y * 32 + x)] == KeyColor)
                << "at " << x << "," << y;
    EXPECT_TRUE(host.preview.HasPicture());
    // The preview now shows the file loaded back, hence the 5-bit reduction AsSaved predicts.
    EXPECT_EQ(Pixels(host.preview), AsSaved(drawn));
    EXPECT_EQ(host.pointer, desktop::MousePointer::Default);
    EXPECT_EQ(LiveObjectCount(), liveAtStart);
}

TEST_F(SaveTest, WritesTheSameIconUnderExactlyTheNameChosen) {
    // The names include one with no extension and one with several dots; each must be used exactly
    // as chosen and get the same bytes.
    const std::vector<std::string> names{"Icon.ico", "Icon.bmp", "Icon.cur", "Icon", "two.dots.ico.txt"};
    for (const std::string& name : names) {
        Browse("/data/two-colour");
        Save(dir / name);
        EXPECT_EQ(host.log.back(), "Status: Icon Saved!") << name;
        EXPECT_TRUE(host.preview.HasPicture()) << name;
    }
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(test::Names(dir.path()), sorted);
    const auto first = test::ReadBytes(dir / names.front());
    ASSERT_TRUE(IsIcon(first));
    for (const std::string& name : names)
        EXPECT_EQ(test::ReadBytes(dir / name), first) << name;
}

TEST_F(SaveTest, ReplacesAnExistingFile) {
    test::WriteBytes(dir / "old.ico", test::OldContent());
    Browse("/data/two-colour");
    Save(dir / "old.ico");

    EXPECT_EQ(host.log, kSaved);
    EXPECT_TRUE(IsIcon(test::ReadBytes(dir / "old.ico")));
    EXPECT_EQ(test::Names(dir.path()), std::vector<std::string>{"old.ico"});
}

// Before any Browse the preview is all KeyColor, so every mask bit is set and the loaded-back
// preview is all key again.
TEST_F(SaveTest, BeforeAnyBrowseEveryPixelIsTransparent) {
    Save(dir / "blank.ico");

    EXPECT_EQ(host.log, kSaved);
    const auto icon = test::ReadBytes(dir / "blank.ico");
    ASSERT_TRUE(IsIcon(icon));
    const auto mask = test::Mask(icon);
    EXPECT_TRUE(std::all_of(mask.begin(), mask.end(), [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(host.preview.HasPicture());
    EXPECT_EQ(Pixels(host.preview), std::vector<COLORREF>(32 * 32, KeyColor));
}

// The second save copies the first one's icon as the preview shows it, so the bytes match.
TEST_F(SaveTest, ASecondSaveHoldsTheFirstAsDisplayed) {
    Browse("/data/two-colour");
    Save(dir / "first.ico");
    const auto shown = Pixels(host.preview);
    Save(dir / "second.ico");

    EXPECT_EQ(host.log, kSaved);
    // The first save's preview is already in its loaded-back form, so reducing it again changes
    // nothing and the bytes match.
    EXPECT_EQ(test::ReadBytes(dir / "second.ico"), test::ReadBytes(dir / "first.ico"));
    EXPECT_EQ(Pixels(host.preview), shown);
}

// Cancel needs no Browse first: cd1's CancelError starts true.
TEST_F(SaveTest, CancelWritesNothingAndLeavesThePreview) {
    // The loop runs twice on the same fixture: first with nothing browsed, then after a Browse.
    for (const bool browsedFirst : {false, true}) {
        if (browsedFirst)
            Browse("/data/two-colour");
        const auto before = Pixels(host.preview);
        Save(std::nullopt);

        EXPECT_EQ(host.log, kCancelled) << browsedFirst;
        EXPECT_EQ(Pixels(host.preview), before) << browsedFirst;
        // Even after a Browse, the preview has no picture until a save loads one back.
        EXPECT_FALSE(host.preview.HasPicture()) << browsedFirst;
        EXPECT_TRUE(test::Names(dir.path()).empty()) << browsedFirst;
        EXPECT_EQ(LiveObjectCount(), liveAtStart) << browsedFirst;
    }
}

TEST_F(SaveTest, CancelKeepsAPictureLoadedBefore) {
    Browse("/data/two-colour");
    Save(dir / "a.ico");
    const auto shown = Pixels(host.preview);
    Save(std::nullopt);

    EXPECT_EQ(host.log, kCancelled);
    EXPECT_TRUE(host.preview.HasPicture());
    EXPECT_EQ(Pixels(host.preview), shown);
}

struct UnwritableCase {
    const char* name;
    // make builds the target inside the given directory and returns the path to pass to Save.
    std::function<fs::path(const fs::path& dir)> make;
};

void PrintTo(const UnwritableCase& c, std::ostream* os) {
    *os << c.name;
}

class SaveUnwritableTest : public SaveTest, public testing::WithParamInterface<UnwritableCase> {};

// Root writes through mode bits, so each target is refused by what it is, not by who runs the test.
TEST_P(SaveUnwritableTest, EndsIdleWithThePreviewAndNothingAlive) {
    const fs::path target = GetParam().make(dir.path());
    const auto namesBefore = test::Names(dir.path());
    std::vector<std::uint8_t> oldBytes;
    // Old bytes are recorded only for a regular file. For the other targets oldBytes stays empty
    // and the last check is skipped.
    if (fs::is_regular_file(target))
        oldBytes = test::ReadBytes(target);
    Browse("/data/two-colour");
    const auto before = Pixels(host.preview);
    Save(target);

    EXPECT_EQ(host.log, kFailedWrite);
    EXPECT_EQ(host.pointer, desktop::MousePointer::Default);
    EXPECT_EQ(Pixels(host.preview), before);
    // No file was loaded back, so the preview holds no picture.
    EXPECT_FALSE(host.preview.HasPicture());
    EXPECT_EQ(LiveObjectCount(), liveAtStart);
    EXPECT_EQ(test::Names(dir.path()), namesBefore);
    if (!oldBytes.empty()) {
        EXPECT_EQ(test::ReadBytes(target), oldBytes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, SaveUnwritableTest,
    testing::Values(UnwritableCase{"FolderAtThePath",
                                   [](const fs::path& d) {
                                       fs::create_directory(d / "taken.ico");
                                       return d / "taken.ico";
                                   }},
                    UnwritableCase{"ReadOnlyFile",
                                   [](const fs::path& d) {
                                       test::WriteBytes(d / "locked.ico", test::OldContent());
                                       fs::permissions(d / "locked.ico", fs::perms(0444));
                                       return d / "locked.ico";
                                   }},
                    UnwritableCase{"MissingFolder", [](const fs::path& d) { return d / "gone" / "x.ico"; }},
                    UnwritableCase{"EmptyName", [](const fs::path&) { return fs::path(); }}),
    [](const testing::TestParamInfo<UnwritableCase>& param) { return std::string(param.param.name); });

// The write itself succeeds, as IsIcon shows, but the load-back fails. The preview is then cleared
// to all KeyColor.
TEST_F(SaveTest, AFileThatCannotBeLoadedBackEndsIdleWithThePreviewCleared) {
    Browse("/data/two-colour");
    FailingLoader failing;
    Save(dir / "a.ico", &failing);

    EXPECT_EQ(host.log.back(), "Status: Idle");
    EXPECT_EQ(host.pointer, desktop::MousePointer::Default);
    EXPECT_TRUE(IsIcon(test::ReadBytes(dir / "a.ico")));
    EXPECT_EQ(Pixels(host.preview), std::vector<COLORREF>(32 * 32, KeyColor));
    EXPECT_EQ(LiveObjectCount(), liveAtStart);
}

TEST(SaveLoaderTest, QtLoaderRefusesAFileThatHoldsNoPicture) {
    test::TempDir dir;
    test::WriteBytes(dir / "junk.ico", test::OldContent());
    desktop::QtPictureLoader loader;
    EXPECT_THROW(loader.LoadPicture(dir / "junk.ico"), desktop::PictureLoadError);
    // Both a file that holds no picture and a path with no file must raise PictureLoadError.
    EXPECT_THROW(loader.LoadPicture(dir / "missing.ico"), desktop::PictureLoadError);
}

// Each allocation of the capture and of the writer fails in turn: the trap, and nothing written.
TEST_F(SaveTest, EveryAllocationFailureEndsIdleWithoutWritingOrLeaking) {
    test::QuotaScope quota;
    const std::size_t normal = ObjectQuota();
    Browse("/data/two-colour");
    const auto before = Pixels(host.preview);
    const std::size_t live = LiveObjectCount();
    int failures = 0;
    // Each round allows one more object than the last, so each allocation of the capture and of
    // the writer fails in turn.
    for (std::size_t extra = 0; extra < 50; ++extra) {
        SetObjectQuota(live + extra);
        Save(dir / "a.ico");
        // A saved icon means the quota finally covered every allocation.
        if (host.log.back() == "Status: Icon Saved!")
            break;
        ++failures;
        // The quota is restored before the checks, so reading the preview and listing the folder
        // cannot fail on it.
        SetObjectQuota(normal);
        ASSERT_EQ(host.log.back(), "Status: Idle") << extra;
        ASSERT_EQ(host.pointer, desktop::MousePointer::Default) << extra;
        ASSERT_TRUE(test::Names(dir.path()).empty()) << extra;
        ASSERT_EQ(LiveObjectCount(), live) << extra;
        ASSERT_EQ(Pixels(host.preview), before) << extra;
    }
    EXPECT_GE(failures, 2) << "the capture's context and bitmap each come from the quota";
    EXPECT_EQ(host.log.back(), "Status: Icon Saved!");
}

// The copy of the preview fails: the writer would get an empty capture.
TEST_F(SaveTest, ACaptureThatCannotBeFilledEndsIdle) {
    Browse("/data/two-colour");
    // Deleting the preview's DC makes copying the preview fail.
    ASSERT_TRUE(DeleteDC(host.preview.hDC()));
    // The count is taken after the deletion, so the DC just deleted does not count as a leak.
    const std::size_t live = LiveObjectCount();
    Save(dir / "a.ico");

    EXPECT_EQ(host.log, kFailedCapture);
    EXPECT_TRUE(test::Names(dir.path()).empty());
    EXPECT_EQ(LiveObjectCount(), live);
}

// A Browse and another Save clicked while this one runs: this file still goes to the path chosen
// first and holds the preview as it was copied.
TEST_F(SaveTest, ANestedBrowseAndSaveChangeNeitherThePathNorTheContent) {
    Browse("/data/two-colour");
    const auto drawn = Pixels(host.preview);
    // reference.ico records what an undisturbed save of this preview writes. It is then removed,
    // so only the nested and outer files remain at the end.
    Save(dir / "reference.ico");
    const auto reference = test::ReadBytes(dir / "reference.ico");
    fs::remove(dir / "reference.ico");
    // A fresh Browse of the same icon restores the preview the reference was saved from.
    Browse("/data/two-colour");

    // Draws the solid green icon into the preview through a second Browse.
    auto browseGreen = [this] {
        dialog.answers.push_back("/data/green");
        acquire::Browse(host, cd1, shell);
    };
    // The clicks are queued in the order the events consume them: the outer save's first, the
    // nested save's two, then the outer save's second.
    host.clicks.push_back([this, browseGreen] { // this save's first events
        browseGreen();
        dialog.answers.push_back((dir / "nested.ico").string());
        glyphgrab::Save(host, cd1, loader);
    });
    host.clicks.push_back([] {}); // the nested save's two
    host.clicks.push_back([] {});
    host.clicks.push_back(browseGreen); // this save's second events, after the write
    Save(dir / "outer.ico");

    EXPECT_EQ(host.log.front(), "Status: Saving Icon...");
    EXPECT_EQ(host.log.back(), "Status: Icon Saved!");
    EXPECT_TRUE(host.clicks.empty());
    EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "Status: Icon Saved!"), 2);
    EXPECT_EQ(test::Names(dir.path()), (std::vector<std::string>{"nested.ico", "outer.ico"}));
    // The outer file still matches the reference, though green was drawn before its write. Its
    // path and content were fixed before any events ran.
    EXPECT_EQ(test::ReadBytes(dir / "outer.ico"), reference);
    const auto nested = test::ReadBytes(dir / "nested.ico");
    ASSERT_TRUE(IsIcon(nested));
    const auto mask = test::Mask(nested);
    // The nested save captured the solid green preview, so no pixel is masked.
    EXPECT_TRUE(std::all_of(mask.begin(), mask.end(), [](std::uint8_t b) { return b == 0; }));
    // The final preview is the outer file loaded back, even though a green Browse ran after its
    // write.
    EXPECT_EQ(Pixels(host.preview), AsSaved(drawn));
    EXPECT_EQ(host.pointer, desktop::MousePointer::Default);
    EXPECT_EQ(LiveObjectCount(), liveAtStart);
}

// The program told to end in the events that a Save lets run (round 1: before the write, 2: after
// it, 3: inside a Save nested in the first): every running Save stops right there.
class SaveEndingTest : public SaveTest, public testing::WithParamInterface<int> {};

TEST_P(SaveEndingTest, StopsEverySaveWhereItIs) {
    const int round = GetParam();
    Browse("/data/two-colour");
    const std::vector<std::uint8_t> old{'o', 'l', 'd'};
    test::WriteBytes(dir / "kept.ico", old);
    // A click that throws ProgramEnding plays the program being told to end.
    const auto end = [] { throw desktop::ProgramEnding(); };
    // In round 2 an empty click uses up the first events, so the ending comes in the second, after
    // the write.
    if (round == 2)
        host.clicks.push_back([] {});
    // In round 3 the first click starts a nested save, whose own first events hit the ending.
    if (round == 3)
        host.clicks.push_back([this] {
            dialog.answers.push_back((dir / "nested.ico").string());
            glyphgrab::Save(host, cd1, loader);
        });
    host.clicks.push_back(end);

    EXPECT_THROW(Save(dir / "kept.ico"), desktop::ProgramEnding);

    // In round 3 the log is the outer save's three entries, a DoEvents, the nested save's three
    // entries, then one more DoEvents where the ending struck.
    const std::size_t events = round == 1 ? 1 : 2;
    std::vector<std::string> want{"Status: Saving Icon...", "dialog", "pointer: hourglass"};
    if (round == 3)
        want.insert(want.end(), {"DoEvents", "Status: Saving Icon...", "dialog", "pointer: hourglass"});
    want.insert(want.end(), round == 3 ? 1 : events, "DoEvents");
    EXPECT_EQ(host.log, want);
    // No nested.ico exists: the nested save stopped before writing.
    EXPECT_EQ(test::Names(dir.path()), std::vector<std::string>{"kept.ico"});
    // Only round 2 reached the write, so only there does kept.ico hold an icon; elsewhere it keeps
    // its three old bytes.
    if (round == 2)
        EXPECT_TRUE(IsIcon(test::ReadBytes(dir / "kept.ico")));
    else
        EXPECT_EQ(test::ReadBytes(dir / "kept.ico"), old);
    EXPECT_FALSE(host.preview.HasPicture());
    EXPECT_EQ(LiveObjectCount(), liveAtStart);
}

INSTANTIATE_TEST_SUITE_P(Rounds, SaveEndingTest, testing::Values(1, 2, 3), [](const auto& round) {
    return std::string(round.param == 1   ? "BeforeTheWrite"
                       : round.param == 2 ? "AfterTheWrite"
                                          : "InANestedSave");
});

} // namespace
} // namespace glyphgrab
