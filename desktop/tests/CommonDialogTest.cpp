// SPDX-License-Identifier: MIT
#include "desktop/CommonDialog.h"
#include "testing/Fakes.h"

#include <gtest/gtest.h>

#include <deque>
#include <ostream>

using namespace desktop;

namespace {

using ScriptedBackend = testing_support::ScriptedDialog;

// One filter string and the pairs ParseFilter must return for it.
struct FilterCase {
    const char* filter;
    std::vector<FileFilter> expected;
};

class ParseFilterTest : public testing::TestWithParam<FilterCase> {};

} // namespace

namespace desktop {
// Equality and a gtest printer for FileFilter, placed in desktop so argument-dependent lookup
// finds them when EXPECT_EQ compares and prints vectors of filters.
static bool operator==(const FileFilter& a, const FileFilter& b) {
    return a.description == b.description && a.pattern == b.pattern;
}
static void PrintTo(const FileFilter& f, std::ostream* os) {
    *os << '{' << f.description << ", " << f.pattern << '}';
}
} // namespace desktop

TEST_P(ParseFilterTest, SplitsIntoPairs) {
    EXPECT_EQ(ParseFilter(GetParam().filter), GetParam().expected);
}

// The cases: an empty string gives no pairs, semicolons stay inside one pattern, a trailing
// description with no pattern gets "*", and a trailing '|' adds no pair.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseFilterTest,
    testing::Values(
        FilterCase{"", {}}, FilterCase{"All Files (*.*)|*.*", {{"All Files (*.*)", "*.*"}}},
        FilterCase{"Icons (*.ico)|*.ico|Bitmaps (*.bmp)|*.bmp|Cursors (*.cur)|*.cur",
                   {{"Icons (*.ico)", "*.ico"}, {"Bitmaps (*.bmp)", "*.bmp"}, {"Cursors (*.cur)", "*.cur"}}},
        FilterCase{"Pictures|*.png;*.jpg|Odd", {{"Pictures", "*.png;*.jpg"}, {"Odd", "*"}}},
        FilterCase{"Text|*.txt|", {{"Text", "*.txt"}}}));

struct IndexCase {
    int filterIndex;
    int selected;
};

class FilterIndexTest : public testing::TestWithParam<IndexCase> {};

// FilterIndex counts from one while selectedFilter counts from zero; 0, a value past the three
// filters (4) and a negative one all fall back to the first filter.
TEST_P(FilterIndexTest, PicksOneBasedOrFirst) {
    ScriptedBackend backend;
    // A single scripted answer is enough for the one ShowSave call.
    backend.answers = {std::string("/tmp/x")};
    CommonDialog cd1(backend);
    cd1.Filter = "A|*.a|B|*.b|C|*.c";
    cd1.FilterIndex = GetParam().filterIndex;
    cd1.ShowSave();
    EXPECT_EQ(backend.requests.at(0).selectedFilter, GetParam().selected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FilterIndexTest,
                         testing::Values(IndexCase{0, 0}, IndexCase{1, 0}, IndexCase{2, 1}, IndexCase{3, 2},
                                         IndexCase{4, 0}, IndexCase{-1, 0}));

TEST(CommonDialogTest, RequestCarriesThePropertiesAndOkSetsFileName) {
    ScriptedBackend backend;
    backend.answers = {std::string("/home/u/My Icon"), std::string("/etc/passwd")};
    CommonDialog cd1(backend);
    // CancelError starts out true.
    EXPECT_TRUE(cd1.CancelError);
    cd1.FileName = "Icon";
    cd1.InitDir = "/home/u";
    cd1.Flags = OFN_OVERWRITEPROMPT | OFN_NOREADONLYRETURN;
    cd1.Filter = "Icons (*.ico)|*.ico";
    cd1.ShowSave();
    EXPECT_EQ(cd1.FileName, "/home/u/My Icon");

    cd1.ShowOpen();
    ASSERT_EQ(backend.requests.size(), 2u);
    const FileDialogRequest& save = backend.requests[0];
    EXPECT_EQ(save.mode, FileDialogMode::Save);
    EXPECT_EQ(save.fileName, "Icon");
    EXPECT_EQ(save.initDir, "/home/u");
    // The request carries Flags as they were set, both bits combined.
    EXPECT_EQ(save.flags, 0x8002u);
    ASSERT_EQ(save.filters.size(), 1u);
    EXPECT_EQ(save.filters[0].pattern, "*.ico");
    // What the first use left carries over into the second.
    const FileDialogRequest& open = backend.requests[1];
    EXPECT_EQ(open.mode, FileDialogMode::Open);
    EXPECT_EQ(open.fileName, "/home/u/My Icon");
    EXPECT_EQ(open.flags, 0x8002u);
    EXPECT_EQ(cd1.FileName, "/etc/passwd");
}

// A nullopt answer stands for the user cancelling the dialog.
TEST(CommonDialogTest, CancelRaisesOnlyWithCancelErrorAndKeepsFileName) {
    ScriptedBackend backend;
    backend.answers = {std::nullopt, std::nullopt};
    CommonDialog cd1(backend);
    cd1.FileName = "kept";
    cd1.CancelError = true;
    // The cancel throws only when CancelError is set, and in neither case is FileName overwritten.
    EXPECT_THROW(cd1.ShowOpen(), DialogCancelled);
    EXPECT_EQ(cd1.FileName, "kept");
    cd1.CancelError = false;
    EXPECT_NO_THROW(cd1.ShowSave());
    EXPECT_EQ(cd1.FileName, "kept");
}
