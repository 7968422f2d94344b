// SPDX-License-Identifier: MIT
#include "desktop/Shell.h"
#include "desktop/KeyColor.h"
#include "testing/Fakes.h"
#include "testing/Surfaces.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>

using namespace desktop;

namespace {

// The flag set used for every ordinary browse query; the tests add or drop bits from it to get
// queries that are refused.
constexpr std::uint32_t BrowseFlags = 0x6604;

// Multiplies in size_t so width times height is not computed in int.
raster::ArgbImage Solid(int width, int height, std::uint32_t argb) {
    raster::ArgbImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), argb);
    return image;
}

// Every render is asked at the large-icon size.
class TableSource : public testing_support::TableSource {
public:
    // Checks that every render is asked at 32, then delegates to the table.
    std::optional<raster::ArgbImage> Render(const std::string& iconName, int size) override {
        EXPECT_EQ(size, 32);
        return testing_support::TableSource::Render(iconName, size);
    }
};

// A 32 x 32, 32-bit surface prefilled with KeyColor, so any pixel a draw leaves alone still reads
// KeyColor.
struct Surface {
    raster::OwnedSurface surface = testing_support::MakeSurface({}, 32, 32, 32);
    raster::HDC dc = surface.get();

    Surface() { testing_support::Fill(dc, 0, 0, 32, 32, KeyColor); }
    raster::COLORREF at(int x, int y) const { return raster::GetPixel(dc, x, y); }
};

} // namespace

// Two files with the same icon name share one index and one render: three queries give two renders
// and two list entries, and every query returns the same list handle.
TEST(ShellTest, ImageListCachesByIconName) {
    TableSource source;
    source.iconOf = {{"/a.txt", "text-x-generic"}, {"/b.txt", "text-x-generic"}, {"/c", "folder"}};
    source.images = {{"text-x-generic", Solid(32, 32, 0xFF000000)}, {"folder", Solid(32, 32, 0xFFFFFFFF)}};
    Shell shell(source);

    SHFILEINFOA a, b, c;
    const HIMAGELIST list = shell.SHGetFileInfoA("/a.txt", 0, &a, sizeof(a), BrowseFlags);
    ASSERT_TRUE(list);
    EXPECT_EQ(shell.SHGetFileInfoA("/b.txt", 0, &b, sizeof(b), BrowseFlags), list);
    EXPECT_EQ(shell.SHGetFileInfoA("/c", 0, &c, sizeof(c), BrowseFlags), list);
    EXPECT_EQ(a.iIcon, b.iIcon);
    EXPECT_NE(a.iIcon, c.iIcon);
    EXPECT_EQ(source.renders, 2);
    EXPECT_EQ(shell.LargeIcons().Count(), 2);
    // The display name is the path's last component; the type name is "test/" followed by the icon
    // name the table gives.
    EXPECT_STREQ(a.szDisplayName, "a.txt");
    EXPECT_STREQ(a.szTypeName, "test/text-x-generic");
}

// The record's fixed fields cut a 400-character name to 259 and a 100-character type name to 79,
// leaving room for the terminator in the 260- and 80-byte fields.
TEST(ShellTest, LongNamesAreCutToTheRecord) {
    TableSource source;
    const std::string longName(400, 'n');
    source.iconOf = {{"/dir/" + longName, std::string(100, 't')}};
    source.images = {{std::string(100, 't'), Solid(32, 32, 0xFF000000)}};
    Shell shell(source);
    SHFILEINFOA info;
    ASSERT_TRUE(shell.SHGetFileInfoA("/dir/" + longName, 0, &info, sizeof(info), BrowseFlags));
    EXPECT_EQ(std::string(info.szDisplayName), std::string(259, 'n'));
    EXPECT_EQ(std::string(info.szTypeName).size(), 79u);
}

// Neither an unknown path nor an icon that cannot be rendered adds an entry to the list.
TEST(ShellTest, NoIconGivesNullList) {
    TableSource source;
    source.iconOf = {{"/unrenderable", "missing-icon"}, {"/ok", "ok"}};
    source.images = {{"ok", Solid(32, 32, 0xFF000000)}};
    Shell shell(source);
    SHFILEINFOA info;
    EXPECT_FALSE(shell.SHGetFileInfoA("/unknown", 0, &info, sizeof(info), BrowseFlags));
    EXPECT_FALSE(shell.SHGetFileInfoA("/unrenderable", 0, &info, sizeof(info), BrowseFlags));
    EXPECT_EQ(shell.LargeIcons().Count(), 0);
    // Queries this layer does not answer: a short record, the small list, no image list asked.
    EXPECT_FALSE(shell.SHGetFileInfoA("/ok", 0, &info, sizeof(info) - 1, BrowseFlags));
    EXPECT_FALSE(shell.SHGetFileInfoA("/ok", 0, nullptr, sizeof(info), BrowseFlags));
    EXPECT_FALSE(shell.SHGetFileInfoA("/ok", 0, &info, sizeof(info), BrowseFlags | SHGFI_SMALLICON));
    EXPECT_FALSE(shell.SHGetFileInfoA("/ok", 0, &info, sizeof(info), SHGFI_TYPENAME));
    // The same file succeeds with a full record and the browse flags, so the refusals above come
    // from the arguments alone.
    EXPECT_TRUE(shell.SHGetFileInfoA("/ok", 0, &info, sizeof(info), BrowseFlags));
}

// Column 0 has alpha 0 and must keep the surface's KeyColor, while column 16 has alpha 0x80 black,
// which leaves 127/255 of the background under it.
TEST(ShellTest, DrawCompositesThroughAlpha) {
    // Left column transparent, middle half-transparent black, rest opaque red.
    raster::ArgbImage icon = Solid(32, 32, 0xFFFF0000);
    for (int y = 0; y < 32; ++y) {
        // y * 32 is column 0 of row y, and y * 32 + 16 is column 16.
        icon.pixels[static_cast<std::size_t>(y) * 32] = 0x00123456;
        icon.pixels[static_cast<std::size_t>(y) * 32 + 16] = 0x80000000;
    }
    TableSource source;
    source.iconOf = {{"/f", "f"}};
    source.images = {{"f", icon}};
    Shell shell(source);
    SHFILEINFOA info;
    const HIMAGELIST list = shell.SHGetFileInfoA("/f", 0, &info, sizeof(info), BrowseFlags);
    Surface surface;
    ASSERT_TRUE(shell.ImageList_Draw(list, info.iIcon, surface.dc, 0, 0, ILD_TRANSPARENT));
    EXPECT_EQ(surface.at(0, 5), KeyColor);
    EXPECT_EQ(surface.at(1, 5), raster::RGB(255, 0, 0));
    // 197 * 127 / 255, rounded.
    EXPECT_EQ(surface.at(16, 5), raster::RGB(98, 98, 98));
}

// The 48 x 40 image is cut to the 32 x 32 cell, so its bottom-right cell pixel is still blue; the
// 16 x 16 image fills only the top-left quarter and leaves the rest KeyColor.
TEST(ShellTest, DrawCutsLargeAndLeavesRestOfSmall) {
    TableSource source;
    source.iconOf = {{"/big", "big"}, {"/small", "small"}};
    source.images = {{"big", Solid(48, 40, 0xFF0000FF)}, {"small", Solid(16, 16, 0xFF00FF00)}};
    Shell shell(source);
    SHFILEINFOA big, small;
    const HIMAGELIST list = shell.SHGetFileInfoA("/big", 0, &big, sizeof(big), BrowseFlags);
    ASSERT_TRUE(shell.SHGetFileInfoA("/small", 0, &small, sizeof(small), BrowseFlags));

    Surface a;
    ASSERT_TRUE(shell.ImageList_Draw(list, big.iIcon, a.dc, 0, 0, ILD_TRANSPARENT));
    EXPECT_EQ(a.at(31, 31), raster::RGB(0, 0, 255));
    Surface b;
    ASSERT_TRUE(shell.ImageList_Draw(list, small.iIcon, b.dc, 0, 0, ILD_TRANSPARENT));
    EXPECT_EQ(b.at(15, 15), raster::RGB(0, 255, 0));
    EXPECT_EQ(b.at(16, 0), KeyColor);
    EXPECT_EQ(b.at(0, 16), KeyColor);
    EXPECT_EQ(b.at(31, 31), KeyColor);
}

// A null handle, a handle id one past the real one, indexes 1 and -1 in a list of one icon, and a
// null surface are all refused; the final check shows none of them drew.
TEST(ShellTest, DrawRefusesBadArguments) {
    TableSource source;
    source.iconOf = {{"/f", "f"}};
    source.images = {{"f", Solid(32, 32, 0xFF000000)}};
    Shell shell(source);
    SHFILEINFOA info;
    const HIMAGELIST list = shell.SHGetFileInfoA("/f", 0, &info, sizeof(info), BrowseFlags);
    Surface surface;
    EXPECT_FALSE(shell.ImageList_Draw({}, info.iIcon, surface.dc, 0, 0, ILD_TRANSPARENT));
    EXPECT_FALSE(
        shell.ImageList_Draw(HIMAGELIST{list.id + 1}, info.iIcon, surface.dc, 0, 0, ILD_TRANSPARENT));
    EXPECT_FALSE(shell.ImageList_Draw(list, 1, surface.dc, 0, 0, ILD_TRANSPARENT));
    EXPECT_FALSE(shell.ImageList_Draw(list, -1, surface.dc, 0, 0, ILD_TRANSPARENT));
    EXPECT_FALSE(shell.ImageList_Draw(list, info.iIcon, raster::HDC{}, 0, 0, ILD_TRANSPARENT));
    EXPECT_EQ(surface.at(5, 5), KeyColor);
}

namespace {

// Some files carry an icon of their own, or a reason why it cannot be had; the rest are the table's.
class OwnIconSource final : public testing_support::TableSource {
public:
    // The own-icon outcome for each path, either an image or the failure to return.
    std::map<std::string, IconOr<raster::ArgbImage>> own;

    // Gives a file an own icon only when the table types it and the path is in own; the identity
    // carries the path that RenderOwnIcon looks up.
    IconOr<FileType> TypeOf(const std::string& path) override {
        IconOr<FileType> type = TableSource::TypeOf(path);
        if (type && own.count(path) != 0)
            type->own = OwnIconFile{formats::OwnIconKind::Program, {path, 1, 2, 3, 4, 5}};
        return type;
    }
    // at() throws for a path missing from own, so only paths TypeOf marked may reach here.
    IconOr<raster::ArgbImage> RenderOwnIcon(const OwnIconFile& file, int) override {
        ++ownRenders;
        return own.at(file.identity.path);
    }
    int ownRenders = 0;
};

} // namespace

// Why there is no icon is told by whoever found out, the file's own reader first, and reaches the
// caller unchanged, through both the large-icon query and the sized lookup.
TEST(ShellTest, ReasonsReachTheCaller) {
    const raster::ArgbImage typeIcon = Solid(32, 32, 0xFF0000FF), ownIcon = Solid(32, 32, 0xFF00FF00);
    OwnIconSource source;
    source.images = {{"exe", typeIcon}};
    source.iconOf = {{"/cut.exe", "exe"}, {"/cut-untyped", ""}, {"/fifo", ""}, {"/good.exe", "exe"}};
    source.own = {{"/cut.exe", IconFailure::Unreadable(formats::ReadError::Truncated)},
                  {"/cut-untyped", IconFailure::Unreadable(formats::ReadError::Truncated)},
                  {"/fifo", IconFailure::NotRegular()},
                  {"/good.exe", ownIcon}};
    struct Case {
        const char* path;
        std::optional<std::uint32_t> pixel; // the icon's, or none and why
        const char* reason;
    };
    // /missing is unknown to the table, so the reason is the system's text for ENOENT; /cut.exe's
    // own failure is covered by the type's blue icon; /cut-untyped has no type icon, so its own
    // reader's failure is reported; /good.exe's green own icon wins over the type's blue one.
    const Case cases[] = {
        {"/missing", std::nullopt, std::strerror(ENOENT)},
        {"/cut.exe", 0xFF0000FF, nullptr}, // the type's icon serves
        {"/cut-untyped", std::nullopt, "truncated"},
        {"/fifo", std::nullopt, "not a regular file"},
        {"/good.exe", 0xFF00FF00, nullptr},
    };
    Shell shell(source);
    for (const Case& c : cases) {
        SHFILEINFOA info;
        const HIMAGELIST list = shell.SHGetFileInfoA(c.path, 0, &info, sizeof(info), BrowseFlags);
        const IconOr<raster::ArgbImage> sized = shell.FileIconAt(c.path, 32);
        // The handle query and the sized lookup must agree on whether there is an icon.
        EXPECT_EQ(static_cast<bool>(list), c.pixel.has_value()) << c.path;
        EXPECT_EQ(sized.ok(), c.pixel.has_value()) << c.path;
        if (c.pixel) {
            EXPECT_EQ(shell.LargeIcons().Image(info.iIcon)->at(0, 0), *c.pixel) << c.path;
            EXPECT_EQ(sized->at(0, 0), *c.pixel) << c.path;
        } else {
            // LastFailure holds the reason for the most recent failed handle query.
            EXPECT_EQ(shell.LastFailure().Text(), c.reason) << c.path;
            EXPECT_EQ(sized.error().Text(), c.reason) << c.path;
        }
    }
    // A found own icon is kept under the file's identity; a failed one is asked again.
    const int renders = source.ownRenders;
    SHFILEINFOA info;
    ASSERT_TRUE(shell.SHGetFileInfoA("/good.exe", 0, &info, sizeof(info), BrowseFlags));
    ASSERT_TRUE(shell.SHGetFileInfoA("/cut.exe", 0, &info, sizeof(info), BrowseFlags));
    EXPECT_EQ(source.ownRenders, renders + 1);
}
