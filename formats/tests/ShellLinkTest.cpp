// SPDX-License-Identifier: MIT
// The Shell Link reader: which file a shortcut names for its icon, and with which choice, from
// shortcuts written by the format's description; hostile ones refused with a reason; and lnkinfo
// (liblnk) as an independent reader of the same files.
#include "formats/ShellLink.h"
#include "formats/OwnIconReaders.h"
#include "testing/CommandOutput.h"
#include "testing/ShellLinkFixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

using namespace formats;
using lnk_fixtures::Bytes;
using lnk_fixtures::Link;
using lnk_fixtures::LinkLayout;
using lnk_fixtures::ShellLinkFile;

namespace {

// Reads the bytes with the shortcut reader at size 32 and no choice. A shortcut's icon comes back
// as a FileReference naming another file, and std::get throws if the result holds anything else.
ErrorOr<FileReference> IconOf(const Bytes& file) {
    MemoryBytes source(file);
    const ErrorOr<OwnIcon> icon = OwnIconReaderFor(OwnIconKind::Shortcut).read(source, 32, {});
    if (!icon)
        return icon.error();
    return std::get<FileReference>(*icon);
}

// The kind of the first reader in OwnIconReaders() whose recognises accepts head, or nullopt when
// none does.
std::optional<OwnIconKind> KindOf(const Bytes& head) {
    for (const OwnIconReader& reader : OwnIconReaders())
        if (reader.recognises(head))
            return reader.kind;
    return std::nullopt;
}

// A shortcut with every string, an ID list, an expandable target and one padding block; its icon
// location, with index 2, wins over every target.
Link Full() {
    Link link;
    link.idList = true;
    link.name = u"An app";
    link.localBasePath = "C:\\Program Files\\App\\app.exe";
    link.relativePath = u"..\\App\\app.exe";
    link.workingDir = u"C:\\Program Files\\App";
    link.arguments = u"--flag \"x y\"";
    link.iconLocation = u"C:\\Program Files\\App\\app.exe";
    link.iconIndex = 2;
    link.environmentTarget = u"%ProgramFiles%\\App\\app.exe";
    link.padBlocks = 1;
    return link;
}

} // namespace

// The cases pin down which source wins: an expandable icon over the icon location, the icon
// location over the targets, and an expandable target over the local path. With no icon location
// the choice stays the default.
TEST(ShellLink, NamesTheIconLocationElseTheTarget) {
    const auto with = [](auto change) {
        Link link;
        change(link);
        return link;
    };
    const struct {
        const char* what;
        Link link;
        std::string path;
        IconChoice choice;
    } cases[] = {
        {"relative path", with([](Link& l) { l.relativePath = u".\\app.exe"; }), ".\\app.exe", {}},
        {"icon location by index", with([](Link& l) {
             // An icon location with a positive index picks by position: Index(4).
             l.relativePath = u"app.exe";
             l.iconLocation = u"C:\\windows\\system32\\shell32.dll";
             l.iconIndex = 4;
         }),
         "C:\\windows\\system32\\shell32.dll", IconChoice::Index(4)},
        {"icon location by id", with([](Link& l) {
             // The quotes around the location are dropped, and the negative index -101 becomes a
             // resource id, Id(101).
             l.iconLocation = u"\"icons.dll\"";
             l.iconIndex = -101;
         }),
         "icons.dll", IconChoice::Id(101)},
        {"the expandable icon first", with([](Link& l) {
             l.iconLocation = u"C:\\windows\\system32\\shell32.dll";
             // The expandable icon is returned as written, %SystemRoot% unexpanded, with the same
             // index.
             l.environmentIcon = u"%SystemRoot%\\system32\\shell32.dll";
             l.iconIndex = 1;
         }),
         "%SystemRoot%\\system32\\shell32.dll", IconChoice::Index(1)},
        {"expandable target before the local path",
         with([](Link& l) {
             l.localBasePath = "C:\\Program Files\\App\\app.exe";
             // The expandable target comes back with %ProgramFiles% left as written, ahead of the
             // local path.
             l.environmentTarget = u"%ProgramFiles%\\App\\app.exe";
         }),
         "%ProgramFiles%\\App\\app.exe",
         {}},
        {"local path, ANSI in Windows-1252",
         with([](Link& l) { l.localBasePath = "C:\\Caf\xe9\\\x80.exe"; }),
         "C:\\Caf\u00e9\\\u20ac.exe",
         {}},
        {"local path, its UTF-16 form",
         with([](Link& l) {
             // The ANSI path holds only a placeholder and the UTF-16 form wins; U+1F600 checks
             // that a surrogate pair decodes into one UTF-8 character, as the case before checks
             // that 0xE9 and 0x80 read as é and €.
             l.localBasePath = "C:\\?.exe";
             l.unicodeLocalBasePath = u"C:\\\u0416\U0001F600.exe";
         }),
         "C:\\\u0416\U0001F600.exe",
         {}},
        {"ANSI strings",
         with([](Link& l) {
             // With unicode false every string is written in ANSI, so 0xE9 in the relative path
             // must read back as é.
             l.unicode = false;
             l.name = u"name";
             l.relativePath = u"..\\b\xe9.exe";
         }),
         "..\\b\u00e9.exe",
         {}},
        {"every part present", Full(), "C:\\Program Files\\App\\app.exe", IconChoice::Index(2)},
    };
    for (const auto& c : cases) {
        const ErrorOr<FileReference> got = IconOf(ShellLinkFile(c.link));
        ASSERT_TRUE(got.ok()) << c.what << ": " << Describe(got.error());
        EXPECT_EQ(got->path, c.path) << c.what;
        EXPECT_EQ(got->choice, c.choice) << c.what;
    }
    // A shortcut naming nothing but a display name gives no file to take an icon from, so the
    // result is NoIcon.
    EXPECT_EQ(IconOf(ShellLinkFile(with([](Link& l) { l.name = u"nothing named"; }))).error(),
              ReadError::NoIcon);
}

// Recognition looks at the first 20 bytes only, the header size and the class id: a 20-byte prefix
// is still a shortcut, and flipping one bit at byte 0, 4 or 19 makes it something else.
TEST(ShellLink, RecognisedByHeaderSizeAndClassId) {
    const Bytes link = ShellLinkFile(Full());
    EXPECT_EQ(KindOf(link), OwnIconKind::Shortcut);
    EXPECT_EQ(KindOf(Bytes(link.begin(), link.begin() + 20)),
              OwnIconKind::Shortcut); // the rest: the reader's
    for (const std::size_t at : {std::size_t{0}, std::size_t{4}, std::size_t{19}}) {
        Bytes other = link;
        other[at] ^= 0x01;
        EXPECT_NE(KindOf(other), OwnIconKind::Shortcut) << "byte " << at;
    }
    // One icon: the shortcut's own; another choice is missing, not the target's other groups.
    MemoryBytes source(link);
    // Asking for Index(1) gives NoSuchIcon, because a shortcut has only the one icon it names.
    EXPECT_EQ(OwnIconReaderFor(OwnIconKind::Shortcut).read(source, 32, IconChoice::Index(1)).error(),
              ReadError::NoSuchIcon);
}

// Every cut of a whole shortcut before its icon location ends is refused as cut, never read past.
TEST(ShellLink, CutFilesAreRefused) {
    // The layout records where the fixture put each part, so the test knows the offset of the icon
    // location.
    LinkLayout layout;
    const Bytes link = ShellLinkFile(Full(), &layout);
    // The icon location ends after its 2-byte count and 2 bytes per UTF-16 unit; Full's 28-unit
    // string ends at iconLocationAt + 58.
    const std::size_t locationEnd =
        layout.iconLocationAt + 2 + 2 * std::u16string(*Full().iconLocation).size();
    for (std::size_t size = 0; size < link.size(); ++size) {
        const ErrorOr<FileReference> got =
            IconOf(Bytes(link.begin(), link.begin() + static_cast<long>(size)));
        // Any cut before that end must fail. Later cuts may still fail on a cut block, but when
        // they read they must give the icon location.
        if (size < locationEnd) {
            EXPECT_FALSE(got.ok()) << "cut at " << size;
        } else if (got.ok()) {
            EXPECT_EQ(got->path, "C:\\Program Files\\App\\app.exe") << "cut at " << size;
        }
    }
}

TEST(ShellLink, HostileFieldsAreRefused) {
    using lnk_fixtures::Put16;
    using lnk_fixtures::Put32;
    // Each patched case starts from the good file and changes one field at an offset the layout
    // recorded. Link information claiming exactly the file's size is Truncated, while 0xFFFFFFFF
    // is TooLarge.
    LinkLayout layout;
    const Bytes good = ShellLinkFile(Full(), &layout);
    const auto patched = [&good](auto change) {
        Bytes b = good;
        change(b);
        return b;
    };
    Link many = Full();
    // One block past MaxShellLinkBlocks is refused as TooLarge.
    many.padBlocks = MaxShellLinkBlocks + 1;
    Link longName;
    // A relative path one unit over MaxShellLinkString, and the only string the icon could come
    // from, is TooLarge.
    longName.relativePath = std::u16string(MaxShellLinkString + 1, u'a');
    Link longSkipped; // long strings we pass over are fine
    longSkipped.arguments = std::u16string(60000, u'a');
    longSkipped.relativePath = u"app.exe";
    // Cases whose error is nullopt must read: the long string that is passed over, and the file
    // without its last 4 bytes, its terminal block.
    const struct {
        const char* what;
        Bytes file;
        std::optional<ReadError> error; // none: read
    } cases[] = {
        {"string count past the end", patched([&](Bytes& b) { Put16(b, layout.relativePathAt, 0xFFFF); }),
         ReadError::Truncated},
        {"link information larger than the file",
         patched([&](Bytes& b) { Put32(b, layout.linkInfoAt, static_cast<std::uint32_t>(b.size())); }),
         ReadError::Truncated},
        {"link information of 4 GiB", patched([&](Bytes& b) { Put32(b, layout.linkInfoAt, 0xFFFFFFFF); }),
         ReadError::TooLarge},
        {"link information's header past its size",
         patched([&](Bytes& b) { Put32(b, layout.linkInfoAt + 4, 0x1000); }), ReadError::Malformed},
        {"local path offset past the link information",
         patched([&](Bytes& b) { Put32(b, layout.linkInfoAt + 16, 0x7FFFFFFF); }), ReadError::Malformed},
        {"ID list size past the end", patched([](Bytes& b) { Put16(b, 0x4C, 0xFFFF); }),
         ReadError::Truncated},
        {"a block past the end", patched([&](Bytes& b) { Put32(b, layout.blocksAt, 0x7FFFFFF0); }),
         ReadError::Truncated},
        {"a block of 5 bytes", patched([&](Bytes& b) { Put32(b, layout.blocksAt, 5); }),
         ReadError::Malformed},
        {"an environment block of the wrong size",
         patched([&](Bytes& b) { Put32(b, layout.blocksAt + 0x60, 0x300); }), ReadError::Malformed},
        {"more blocks than any shortcut has", ShellLinkFile(many), ReadError::TooLarge},
        {"a path longer than we follow", ShellLinkFile(longName), ReadError::TooLarge},
        {"a long string passed over", ShellLinkFile(longSkipped), std::nullopt},
        {"no terminal block", Bytes(good.begin(), good.end() - 4), std::nullopt},
    };
    for (const auto& c : cases) {
        const ErrorOr<FileReference> got = IconOf(c.file);
        // A success becomes an empty optional, so a file that reads when an error was expected
        // fails the comparison instead of calling error() on a success.
        if (c.error)
            EXPECT_EQ(got.ok() ? std::optional<ReadError>() : got.error(), c.error) << c.what;
        else
            EXPECT_TRUE(got.ok()) << c.what;
    }
}

namespace {

using command_output::Output;

} // namespace

// liblnk reads the shortcuts the tests write as we do: the same strings where we read them.
TEST(ShellLink, LnkinfoReadsTheSameFiles) {
    // The temporary name carries the process id, so runs at the same time don't write over each
    // other's file.
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("glyphgrab-shell-link-" + std::to_string(::getpid()) + ".lnk");
    Link ansi = Full();
    ansi.unicode = false;
    // Both the Unicode and the ANSI form of Full must read the same in lnkinfo.
    for (const Link& link : {Full(), ansi}) {
        const Bytes bytes = ShellLinkFile(link);
        {
            // The stream closes at the end of this block, so every byte is on disk before lnkinfo
            // opens the file.
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        }
        // 2>&1 folds lnkinfo's messages into the text searched below, so a complaint shows in the
        // failure output.
        const std::string info = Output("lnkinfo '" + file.string() + "' 2>&1");
        MemoryBytes source(bytes);
        const ErrorOr<ShellLink> ours = ReadShellLink(source);
        ASSERT_TRUE(ours.ok());
        // Each line must appear exactly as lnkinfo prints it, with label, tabs, colon and our
        // string, up to the newline, so a longer string on their side does not match.
        for (const std::string& line :
             {"Relative path\t\t\t: " + ours->relativePath, "Icon location\t\t\t: " + ours->iconLocation,
              "Local path\t\t\t: " + ours->localPath,
              "Environment variables location\t: " + ours->expandableTarget})
            EXPECT_NE(info.find(line + "\n"), std::string::npos) << line << "\n" << info;
    }
    std::filesystem::remove(file);
}
