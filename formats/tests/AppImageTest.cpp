// SPDX-License-Identifier: MIT
// The AppImage reader against images made by mksquashfs: which picture file it takes, that it never
// leaves the image, what it reads of a large one, and hostile images.
#include "formats/AppImage.h"
#include "formats/OwnIconReaders.h"
#include "testing/AppImageFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

using namespace formats;
using namespace appimage_fixtures;

namespace {

Bytes Text(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

const std::string kLauncher = "[Desktop Entry]\nType=Application\nName=App\nExec=app\nIcon=app\n";

// Counts what the reader takes of the file.
class CountingBytes final : public ByteSource {
public:
    explicit CountingBytes(const Bytes& bytes) : ByteSource(bytes.size(), DefaultBudget), bytes_(bytes) {}
    std::uint64_t read = 0;

private:
    bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
        std::memcpy(into.data(), bytes_.data() + offset, into.size());
        read += into.size();
        return true;
    }
    const Bytes& bytes_;
};

ErrorOr<Bytes> IconOf(const Bytes& file, int size = 32) {
    MemoryBytes source(file);
    return ReadAppImageIcon(source, size);
}

std::string Shown(const ErrorOr<Bytes>& icon) {
    if (!icon)
        return std::string("error: ") + Describe(icon.error());
    return std::string(icon->begin(), icon->end());
}

struct IconCase {
    const char* name;
    std::vector<Node> tree;
    std::string expected; // the picture file's bytes, or "error: " and the reason
};

} // namespace

TEST(AppImage, ImageOffsetInEachElfForm) {
    for (const bool wide : {false, true})
        for (const bool big : {false, true}) {
            const Bytes stub = ElfStub(wide, big);
            ASSERT_TRUE(LooksLikeAppImage(stub)) << wide << big;
            EXPECT_EQ(*AppImageImageOffset(stub), stub.size()) << wide << big;
        }
    const Bytes system = SystemElfStub();
    EXPECT_TRUE(LooksLikeAppImage(system));
    EXPECT_EQ(*AppImageImageOffset(system), system.size());

    // Without the signature, type 1, cut short, an unknown class, a sum past 64 bits.
    Bytes plain = ReadAll("/bin/true");
    EXPECT_FALSE(LooksLikeAppImage(plain));
    Bytes type1 = system;
    type1[10] = 1;
    EXPECT_FALSE(LooksLikeAppImage(type1));
    EXPECT_FALSE(LooksLikeAppImage(std::span(system).first(40)));
    Bytes odd = system;
    odd[4] = 3;
    EXPECT_FALSE(LooksLikeAppImage(odd));
    Bytes far = ElfStub(true, false);
    std::fill_n(far.begin() + 0x28, 8, 0xFF);
    EXPECT_EQ(AppImageImageOffset(far).error(), ReadError::Malformed);
}

TEST(AppImage, TakesTheImagesOwnPictureFile) {
    const std::string desktop = kLauncher;
    const IconCase cases[] = {
        {"DirIcon as a PNG", {File(".DirIcon", "png bytes"), File("app.desktop", desktop)}, "png bytes"},
        {"DirIcon as an SVG", {File(".DirIcon", "<svg/>")}, "<svg/>"},
        {"DirIcon a relative link",
         {Link(".DirIcon", "usr/share/icons/hicolor/256x256/apps/app.png"),
          File("usr/share/icons/hicolor/256x256/apps/app.png", "linked")},
         "linked"},
        {"DirIcon a link through links and ..",
         {Link(".DirIcon", "usr/icon"), Link("usr/icon", "../share/../share/./pic.png"),
          File("share/pic.png", "two")},
         "two"},
        {"DirIcon an absolute link, taken from the image's root",
         {Link(".DirIcon", "/usr/share/pixmaps/app.svg"), File("usr/share/pixmaps/app.svg", "inside")},
         "inside"},
        {"DirIcon a hard link", {File("app.png", "hard"), HardLink(".DirIcon", "app.png")}, "hard"},
        {"launcher's icon, 32 px",
         {File("app.desktop", desktop), File("usr/share/icons/hicolor/16x16/apps/app.png", "16"),
          File("usr/share/icons/hicolor/32x32/apps/app.png", "32"),
          File("usr/share/icons/hicolor/48x48/apps/app.png", "48"),
          File("usr/share/icons/hicolor/scalable/apps/app.svg", "svg"), File("app.png", "root")},
         "32"},
        {"launcher's icon, nearest larger",
         {File("app.desktop", desktop), File("usr/share/icons/hicolor/16x16/apps/app.png", "16"),
          File("usr/share/icons/hicolor/128x128/apps/app.png", "128"),
          File("usr/share/icons/hicolor/64x64/apps/app.png", "64")},
         "64"},
        {"launcher's icon, scalable before a smaller one",
         {File("app.desktop", desktop), File("usr/share/icons/hicolor/16x16/apps/app.png", "16"),
          File("usr/share/icons/hicolor/scalable/apps/app.svg", "svg")},
         "svg"},
        {"launcher's icon, only smaller ones",
         {File("app.desktop", desktop), File("usr/share/icons/hicolor/16x16/apps/app.png", "16"),
          File("usr/share/icons/hicolor/24x24/apps/app.png", "24")},
         "24"},
        {"launcher's icon at the root",
         {File("app.desktop", "[Desktop Entry]\nName=A\nIcon=app.png\n"), File("app.svg", "root svg")},
         "root svg"},
        {"a launcher that is a link",
         {Link("app.desktop", "usr/share/applications/app.desktop"),
          File("usr/share/applications/app.desktop", desktop), File("app.png", "via link")},
         "via link"},
        {"a DirIcon to nothing, then the launcher's",
         {Link(".DirIcon", "missing.png"), File("app.desktop", desktop), File("app.png", "fallback")},
         "fallback"},
        {"nothing at all", {File("AppRun", "#!/bin/sh\n")}, "error: no icon"},
        {"a launcher naming a path",
         {File("a.desktop", "[Desktop Entry]\nIcon=/usr/app.png\n"), File("usr/app.png", "x")},
         "error: no icon"},
        {"a launcher naming ..", {File("a.desktop", "[Desktop Entry]\nIcon=..\n")}, "error: no icon"},
        {"DirIcon a folder", {Folder(".DirIcon")}, "error: no icon"},
        {"DirIcon empty", {File(".DirIcon", "")}, "error: no icon"},
        {"a link loop",
         {Link(".DirIcon", "a"), Link("a", "b"), Link("b", "a")},
         "error: resource directory loops"},
        {"a link to itself", {Link(".DirIcon", ".DirIcon")}, "error: resource directory loops"},
        {"links nine deep",
         {Link(".DirIcon", "1"), Link("1", "2"), Link("2", "3"), Link("3", "4"), Link("4", "5"),
          Link("5", "6"), Link("6", "7"), Link("7", "8"), Link("8", "9"), File("9", "deep")},
         "error: resource directory loops"},
        {"links eight deep",
         {Link(".DirIcon", "1"), Link("1", "2"), Link("2", "3"), Link("3", "4"), Link("4", "5"),
          Link("5", "6"), Link("6", "7"), Link("7", "8"), File("8", "deep")},
         "deep"},
    };
    for (const IconCase& c : cases)
        EXPECT_EQ(Shown(IconOf(AppImage(c.tree))), c.expected) << c.name;
}

// A link whose target exists only on this machine is not read from it: the image has no such file.
TEST(AppImage, NeverReadsThisMachinesFiles) {
    ScratchFolder host;
    WriteAll(host.path() / "host.png", Text("host"));
    for (const std::string& target :
         {(host.path() / "host.png").string(), std::string("/etc/hostname"),
          std::string("../../../../../..") + (host.path() / "host.png").string()}) {
        EXPECT_EQ(Shown(IconOf(AppImage({Link(".DirIcon", target)}))), "error: no icon") << target;
        EXPECT_EQ(Shown(IconOf(AppImage(
                      {Link(".DirIcon", target), File("app.desktop", kLauncher), File("app.png", "own")}))),
                  "own")
            << target;
    }
}

TEST(AppImage, EveryElfFormAndCompressor) {
    const std::vector<Node> tree{File(".DirIcon", "png bytes")};
    for (const bool wide : {false, true})
        for (const bool big : {false, true})
            EXPECT_EQ(Shown(IconOf(AppImage(tree, ElfStub(wide, big)))), "png bytes") << wide << big;
    EXPECT_EQ(Shown(IconOf(AppImage(tree, SystemElfStub()))), "png bytes");
    for (const char* compressor : {"gzip", "xz", "lz4", "zstd"})
        EXPECT_EQ(Shown(IconOf(AppImage(tree, ElfStub(true, false), {"-comp", compressor}))), "png bytes")
            << compressor;
    // Debian builds the library without LZO, which AppImage tools do not write.
    EXPECT_EQ(Shown(IconOf(AppImage(tree, ElfStub(true, false), {"-comp", "lzo"}))),
              "error: unsupported icon form");
}

// Only the superblock, the directories on the way and the one file: a large file beside the icon
// costs nothing.
TEST(AppImage, ALargeImageCostsWhatASmallOneDoes) {
    Bytes padding(64u << 20);
    std::uint32_t x = 1;
    for (std::uint8_t& b : padding)
        b = static_cast<std::uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
    const std::vector<Node> small{File("app.desktop", kLauncher),
                                  File("usr/share/icons/hicolor/32x32/apps/app.png", "icon")};
    std::vector<Node> large = small;
    large.push_back(File("usr/lib/libhuge.so", padding));
    const Bytes smallImage = AppImage(small, ElfStub(true, false), {"-noD"});
    const Bytes largeImage = AppImage(large, ElfStub(true, false), {"-noD"});
    ASSERT_GT(largeImage.size(), 64u << 20);
    CountingBytes smallSource(smallImage), largeSource(largeImage);
    ASSERT_EQ(Shown(ReadAppImageIcon(smallSource, 32)), "icon");
    ASSERT_EQ(Shown(ReadAppImageIcon(largeSource, 32)), "icon");
    EXPECT_LT(largeSource.read, smallSource.read + 512) << smallSource.read;
    EXPECT_LT(largeSource.read, 16u << 10);
}

namespace {

// Where the only occurrence of pattern is; fails the test when it is not exactly one.
std::size_t Only(const Bytes& bytes, const Bytes& pattern) {
    std::optional<std::size_t> found;
    for (auto at = bytes.begin();
         (at = std::search(at, bytes.end(), pattern.begin(), pattern.end())) != bytes.end(); ++at) {
        EXPECT_FALSE(found) << "the pattern is there twice";
        found = static_cast<std::size_t>(at - bytes.begin());
    }
    EXPECT_TRUE(found);
    return found.value_or(0);
}

// The directory tables and inodes as they are stored, so their fields can be found and changed.
const std::vector<std::string> kPlain{"-noI", "-noD", "-noF", "-no-fragments"};

} // namespace

TEST(AppImage, HostileImagesEndTheSearch) {
    // A folder that is its own child: hicolor's entry "32x32" made to point at hicolor itself.
    {
        Bytes image =
            AppImage({File("app.desktop", kLauncher), File("usr/share/icons/hicolor/32x32/apps/app.png", "x"),
                      Link(".DirIcon", "usr/share/icons/hicolor/32x32/32x32/32x32/32x32/apps/app.png")},
                     ElfStub(true, false), kPlain);
        // An entry: inode offset, inode number difference, type, name length - 1, the name.
        // (the link's target spells both names too, with no folder entry's type and length before them)
        const std::size_t hicolor = Only(image, Text(std::string("\1\0\6\0hicolor", 11))) - 4;
        const std::size_t size = Only(image, Text(std::string("\1\0\4\0"
                                                              "32x32",
                                                              9))) -
                                 4;
        std::copy_n(image.begin() + static_cast<long>(hicolor), 2, image.begin() + static_cast<long>(size));
        EXPECT_EQ(Shown(IconOf(image)), "error: no icon");
    }
    // A file that claims 4 GB is refused before its list of blocks is sized by it.
    {
        Bytes image = AppImage({File(".DirIcon", Bytes(54321, 'A'))}, ElfStub(true, false), kPlain);
        const std::size_t size = Only(image, {0x31, 0xD4, 0x00, 0x00});
        std::fill_n(image.begin() + static_cast<long>(size), 4, 0xFF);
        EXPECT_EQ(Shown(IconOf(image)), "error: too large");
    }
    // A large folder's index (an entry for each 8 KiB of its listing, each with a name) whose name
    // claims 4 GB: the library would grow the inode to that size before reading the name.
    {
        std::vector<Node> tree{File("icon.png", "icon"), Link(".DirIcon", "many/../icon.png")};
        for (int i = 0; i < 550; ++i)
            tree.push_back(File("many/entry-" + std::to_string(1000 + i), "x"));
        Bytes image = AppImage(tree, ElfStub(true, false), kPlain);
        ASSERT_EQ(Shown(IconOf(image)), "icon");
        // The name's length less one comes right before it there; in a listing, the entry's type.
        const std::size_t length = Only(image, Text(std::string("\11\0\0\0entry-", 10)));
        std::fill_n(image.begin() + static_cast<long>(length), 4, 0xF0);
        EXPECT_EQ(Shown(IconOf(image)), "error: malformed");
    }
    // Cut short anywhere: the end of the ELF, in the superblock, in the tables, in the icon.
    {
        const Bytes whole = AppImage({File("app.desktop", kLauncher), File("app.png", Bytes(200000, 'B'))});
        const std::size_t elf = ElfStub(true, false).size();
        // What the superblock says the file system takes; mksquashfs pads the rest to 4 KiB.
        std::size_t used = 0;
        for (int i = 7; i >= 0; --i)
            used = used << 8 | whole.at(elf + 40 + static_cast<std::size_t>(i));
        ASSERT_LT(used, whole.size() - elf);
        for (const std::size_t keep : {elf, elf + 50, elf + 96, elf + used / 2, elf + used - 1}) {
            const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(keep));
            const ErrorOr<Bytes> icon = IconOf(cut);
            EXPECT_FALSE(icon) << keep;
        }
    }
}

TEST(AppImage, OnlyTheFirstIconThroughTheTableAndOnlyInTheWorker) {
    const OwnIconReader& reader = OwnIconReaderFor(OwnIconKind::AppImage);
    EXPECT_TRUE(reader.workerOnly);
    const Bytes image = AppImage({File(".DirIcon", "png bytes")});
    for (const OwnIconReader& row : OwnIconReaders())
        if (row.recognises != nullptr && row.recognises(image)) {
            EXPECT_EQ(row.kind, OwnIconKind::AppImage);
            break;
        }
    MemoryBytes first(image);
    const ErrorOr<OwnIcon> icon = reader.read(first, 32, IconChoice::Index(0));
    ASSERT_TRUE(icon);
    EXPECT_EQ(Shown(std::get<CodedPicture>(*icon).bytes), "png bytes");
    for (const IconChoice other : {IconChoice::Index(1), IconChoice::Id(1)}) {
        MemoryBytes source(image);
        EXPECT_EQ(reader.read(source, 32, other).error(), ReadError::NoSuchIcon);
    }
}
