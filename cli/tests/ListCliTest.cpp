// SPDX-License-Identifier: MIT
// glyphgrab-export --list run as a user runs it, held against independent readers: icoutils'
// wrestool and icotool for programs and icon files, icnsutils' png2icns for macOS icons; the tests'
// own 16-bit programs and animated cursors entry for entry; and the failures of a batch that goes on.
#include "cli/tests/RunProgram.h"
#include "testing/AnimatedCursorFixtures.h"
#include "testing/CommandOutput.h"
#include "testing/HostileIconFiles.h"
#include "testing/Win16Fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using cli_test::Environment;
using cli_test::Messages;
using Ran = cli_test::Run;
using namespace icon_fixtures;

namespace {

// These are the two colours of the pattern that every fixture bitmap is drawn from.
constexpr std::uint32_t Red = 0xFFCC2020, Blue = 0xFF2040E0;

// mkdtemp fills in the XXXXXX of the pattern buffer in place, and path_ copies the result. The
// destructor removes the whole tree, the fifo and extracted groups included.
class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/glyphgrab-list-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~TempFolder() { fs::remove_all(path_); }
    const std::string& path() const { return path_; }
    // Returns the full path, so callers can pass the file to the outside tools.
    std::string Write(const std::string& name, const Bytes& bytes) const {
        std::ofstream(path_ + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path_ + "/" + name;
    }

private:
    std::string path_;
};

// Builds a square fixture entry at the given bit depth. For example, Bitmap(16, 4) gives a 16x16
// entry at 4 bits.
Entry Bitmap(int side, int bits) {
    return BitmapOf(Pattern(side, side, Red, Blue), bits);
}

using command_output::Output;

// getline drops each newline. Text ending in a newline yields no empty last line, and a last line
// without a newline is still kept.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Splits on every tab and keeps empty fields. For example, "a\t\tb" gives {"a", "", "b"}, and a
// line with no tab gives one field. Group lines come out with 6 fields and entry lines with 7.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
        fields.push_back(line.substr(at, tab - at));
    fields.push_back(line.substr(at));
    return fields;
}

// No locale of the user's: a group in several languages is listed in its neutral one, else its first.
std::vector<std::string> NoLocale() {
    std::vector<std::string> env = Environment({"LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES"});
    env.push_back("LC_ALL=C");
    return env;
}

// Puts --list before the caller's arguments. The run takes place in the folder, so the first field
// of each output line is the name exactly as given.
Ran List(const std::vector<std::string>& args, const TempFolder& dir) {
    std::vector<std::string> all{"--list"};
    all.insert(all.end(), args.begin(), args.end());
    return cli_test::Export(all, dir.path(), NoLocale());
}

// "WxH BITS" of each entry line, as icotool -l says them: --width=W --height=H --bit-depth=B.
std::vector<std::string> IcotoolEntries(const std::string& ico) {
    // Lines that lack all three options are skipped. A match such as --width=32 --height=32
    // --bit-depth=8 becomes "32x32 8".
    static const std::regex entry(R"(--width=(\d+) --height=(\d+) --bit-depth=(\d+))");
    std::vector<std::string> out;
    for (const std::string& line : Lines(Output("icotool -l '" + ico + "' 2>/dev/null"))) {
        std::smatch m;
        if (std::regex_search(line, m, entry))
            out.push_back(m[1].str() + "x" + m[2].str() + " " + m[3].str());
    }
    return out;
}

// Formats the entry lines of one group index the same way IcotoolEntries does, so the two vectors
// compare directly.
std::vector<std::string> OurEntries(const std::vector<std::string>& lines, const std::string& group) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        const auto f = Fields(line);
        if (f.size() == 7 && f[1] == "entry" && f[2] == group)
            out.push_back(f[3] + " " + f[4]);
    }
    return out;
}

// The && chain makes the status 0 only if all three commands exist and Pillow imports.
bool HaveTools() {
    return std::system("command -v wrestool >/dev/null && command -v icotool >/dev/null && "
                       "command -v png2icns >/dev/null && /usr/bin/python3 -c 'import PIL' 2>/dev/null") == 0;
}

constexpr const char* NoTools = "icoutils, icnsutils and python3-pil must be installed: scripts/deps.sh test";

} // namespace

// Group for group what wrestool lists: the same order, ids and names, the same languages; and each
// group's entries as icotool reads the group wrestool extracts in the language the listing takes.
TEST(ListCli, ProgramGroupsAsWrestoolListsThem) {
    ASSERT_TRUE(HaveTools()) << NoTools;
    TempFolder dir;
    // Copies the group and sets its language, so a fixture can name the same group in several
    // languages.
    auto in = [](Group g, std::uint16_t language) {
        g.language = language;
        return g;
    };
    // MAINICON appears in two languages, id 7 in the fixture's default one, and id 300 in three,
    // one of them the neutral 0.
    const std::string exe =
        dir.Write("app.exe", Program({
                                 in({u"MAINICON", 0, {Bitmap(32, 32), Bitmap(16, 4)}}, 0x407),
                                 in({u"MAINICON", 0, {Bitmap(48, 8)}}, 0x409),
                                 {u"", 7, {Bitmap(24, 24)}},
                                 in({u"", 300, {Bitmap(32, 8)}}, 0x409),
                                 in({u"", 300, {Bitmap(16, 1), Bitmap(32, 24), Bitmap(48, 32)}}, 0x000),
                                 in({u"", 300, {Bitmap(64, 4)}}, 0x407),
                             }));
    const Ran run = List({"app.exe"}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Messages(run.err), "");
    const std::vector<std::string> lines = Lines(run.out);

    // wrestool: --type=14 --name=ID or --name='NAME' --language=L, one line a group in a language.
    static const std::regex resource(R"(--name=('?)([^' ]+)\1 --language=(\d+))");
    // wrestool prints one line per language. Consecutive lines with the same name merge into one
    // pair, for example two MAINICON lines with 1031 and 1033 become ("MAINICON", "1031,1033"). In
    // the regex, \1 demands a closing quote only when an opening one was captured, so quoted names
    // and bare ids both parse.
    std::vector<std::pair<std::string, std::string>> theirs; // name, languages
    for (const std::string& line : Lines(Output("wrestool -l --type=14 '" + exe + "'"))) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(line, m, resource)) << line;
        if (!theirs.empty() && theirs.back().first == m[2].str())
            theirs.back().second += "," + m[3].str();
        else
            theirs.emplace_back(m[2].str(), m[3].str());
    }
    std::vector<std::pair<std::string, std::string>> ours;
    for (const std::string& line : lines) {
        const auto f = Fields(line);
        ASSERT_TRUE((f.size() == 6 && f[1] == "group") || (f.size() == 7 && f[1] == "entry")) << line;
        EXPECT_EQ(f[0], "app.exe");
        if (f[1] == "group") {
            // Group indices must run from 0 without gaps, matching their order in the output.
            EXPECT_EQ(f[2], std::to_string(ours.size()));
            // Exactly one of the id and name columns holds "-".
            EXPECT_TRUE((f[3] == "-") != (f[4] == "-")) << "an id or a name: " << line;
            ours.emplace_back(f[3] == "-" ? f[4] : f[3], f[5]);
        }
    }
    ASSERT_EQ(ours, theirs) << run.out;

    for (std::size_t g = 0; g < ours.size(); ++g) {
        // A comma is appended so that ",0," finds the neutral language anywhere in the list. The
        // neutral language is taken if present, else the first listed. For example, "1033,0,1031,"
        // gives "0" and "1031,1033," gives "1031".
        const std::string languages = ours[g].second + ",";
        const std::string language = languages.find(",0,") != std::string::npos || languages.starts_with("0,")
                                         ? "0"
                                         : languages.substr(0, languages.find(','));
        const std::string ico = dir.path() + "/group" + std::to_string(g) + ".ico";
        ASSERT_EQ(std::system(("wrestool -x --type=14 --name='" + ours[g].first + "' --language=" + language +
                               " -o '" + ico + "' '" + exe + "' 2>/dev/null")
                                  .c_str()),
                  0);
        const std::vector<std::string> want = IcotoolEntries(ico);
        // Guards against an extraction with no entries, which would make the comparison that
        // follows pass for nothing.
        EXPECT_FALSE(want.empty());
        EXPECT_EQ(OurEntries(lines, std::to_string(g)), want) << ours[g].first << " in " << language;
    }
    // The RT_ICON ids name the entries: the neutral 300's are the 6th to the 8th image written.
    EXPECT_NE(run.out.find("app.exe\tentry\t2\t48x48\t32\tbitmap\t8\n"), std::string::npos) << run.out;
}

// A plain number picks a group by its index, and a negative one picks it by resource id. The
// program has groups 0 to 2 with ids 7 and 9, so 1 and -7 reach the same group, while 3 and -8
// reach none.
TEST(ListCli, IconChoosesOneGroupByIndexOrId) {
    TempFolder dir;
    dir.Write("app.exe",
              Program({{u"APP", 0, {Bitmap(32, 8)}}, {u"", 7, {Bitmap(16, 4)}}, {u"", 9, {Bitmap(48, 24)}}}));
    // The expected group line carries id 7, no name and language 1033. Its entry's last field is
    // 2.
    const std::string seven = "app.exe\tgroup\t1\t7\t-\t1033\napp.exe\tentry\t1\t16x16\t4\tbitmap\t2\n";
    for (const char* choice : {"1", "-7"}) {
        const Ran run = List({"--icon", choice, "app.exe"}, dir);
        EXPECT_EQ(run.status, 0) << choice << run.err;
        EXPECT_EQ(run.out, seven) << choice;
    }
    for (const char* choice : {"3", "-8"}) {
        const Ran none = List({"--icon", choice, "app.exe"}, dir);
        // A choice that names no group prints nothing on stdout and ends with status 1.
        EXPECT_EQ(none.status, 1);
        EXPECT_EQ(none.out, "");
        EXPECT_EQ(Messages(none.err), std::string("glyphgrab-export: app.exe: has no icon ") + choice + "\n");
    }
}

// icotool's bitmaps and raw PNG, Pillow's PNG entries, png2icns' RGB, masks and JPEG 2000: each as
// its maker wrote it.
TEST(ListCli, IconFilesAndMacIconsMadeByOthers) {
    ASSERT_TRUE(HaveTools()) << NoTools;
    TempFolder dir;
    // Pillow draws the same Mandelbrot picture at five sizes, which serve as the inputs for the
    // three icon makers.
    const std::string python = "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                               "[Image.effect_mandelbrot((s, s), (-2, -1.5, 1, 1.5), 20).convert('RGBA')"
                               ".save('p%d.png' % s) for s in (16, 32, 48, 128, 256)]\"";
    ASSERT_EQ(std::system(("cd '" + dir.path() + "' && " + python).c_str()), 0);
    // icotool's -r stores p48.png as raw PNG, Pillow keeps 16 and 256, and png2icns takes four
    // sizes.
    ASSERT_EQ(
        std::system(("cd '" + dir.path() +
                     "' && icotool -c -o made.ico p16.png p32.png -r p48.png && "
                     "/usr/bin/python3 -c \"from PIL import Image; Image.open('p256.png').save('pil.ico', "
                     "sizes=[(16, 16), (256, 256)])\" && png2icns made.icns p16.png p32.png p128.png "
                     "p256.png >/dev/null")
                        .c_str()),
        0);
    const Ran run = List({"made.ico", "pil.ico", "made.icns"}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    std::map<std::string, std::vector<std::string>> byFile;
    for (const std::string& line : lines) {
        const auto f = Fields(line);
        // An icon file or macOS icon is listed as one group with no id, name or language.
        if (f[1] == "group")
            EXPECT_EQ(line, f[0] + "\tgroup\t0\t-\t-\t-");
        else
            byFile[f[0]].push_back(f[3] + " " + f[4] + " " + f[5] + " " + f[6]);
    }
    const std::vector<std::string> icotool = IcotoolEntries(dir.path() + "/made.ico");
    ASSERT_EQ(icotool.size(), 3u);
    // Depths of the bitmap entries are taken from icotool itself. The raw PNG entry lists as 32
    // bits, and the last field is "-" because no resource id exists.
    EXPECT_EQ(byFile["made.ico"], (std::vector<std::string>{icotool[0] + " bitmap -",
                                                            icotool[1] + " bitmap -", "48x48 32 png -"}));
    EXPECT_EQ(byFile["pil.ico"], (std::vector<std::string>{"16x16 32 png -", "256x256 32 png -"}));
    // Each 24-bit image is followed by its 8-bit mask, each named by its icns type code. The 256
    // image is JPEG 2000 with no depth.
    EXPECT_EQ(byFile["made.icns"],
              (std::vector<std::string>{"16x16 24 bitmap is32", "16x16 8 bitmap s8mk", "32x32 24 bitmap il32",
                                        "32x32 8 bitmap l8mk", "128x128 24 bitmap it32",
                                        "128x128 8 bitmap t8mk", "256x256 - jpeg2000 ic08"}));
}

TEST(ListCli, Win16ProgramsAnimatedCursorsAndLaunchers) {
    TempFolder dir;
    dir.Write("old.exe",
              Win16Program({{u"APPICON", 0, {Bitmap(16, 4), Bitmap(32, 8)}}, {u"", 2, {Bitmap(32, 1)}}},
                           nullptr, {9, true, 0}));
    dir.Write("busy.ani", ani_fixtures::AnimatedCursor(
                              {IconFile({Bitmap(16, 8)}), IconFile({Bitmap(32, 32)}, 2)}, {1, 0}));
    // The file holds a backslash and a t. Desktop entry values decode this as a tab, which the
    // listing must then quote.
    const std::string launcher = "[Desktop Entry]\nType=Application\nName=A\nIcon=/opt/a\\tb.png\n";
    dir.Write("a.desktop", Bytes(launcher.begin(), launcher.end()));
    const Ran run = List({"old.exe", "busy.ani", "a.desktop"}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    // Entries of the 16-bit program are numbered 1 to 3 across both groups. Its groups carry "-"
    // for the language.
    EXPECT_EQ(run.out, "old.exe\tgroup\t0\t-\tAPPICON\t-\n"
                       "old.exe\tentry\t0\t16x16\t4\tbitmap\t1\n"
                       "old.exe\tentry\t0\t32x32\t8\tbitmap\t2\n"
                       "old.exe\tgroup\t1\t2\t-\t-\n"
                       "old.exe\tentry\t1\t32x32\t1\tbitmap\t3\n"
                       "busy.ani\tgroup\t0\t-\t-\t-\n"
                       "busy.ani\tentry\t0\t32x32\t32\tbitmap\t-\n"
                       // The tab the launcher's value holds cannot break the line.
                       "a.desktop\tnames\t'/opt/a'$'\\t''b.png'\n");
}

// Each failure said in the exporter's form, the batch going on, exit status 1 at the end.
TEST(ListCli, FailuresAreSaidAndTheBatchGoesOn) {
    TempFolder dir;
    dir.Write("text.txt", Bytes{'h', 'i', '\n'});
    dir.Write("bare.exe", Program({}));
    // The truncated program is cut to its first 0x160 bytes.
    dir.Write("cut.exe", Cut(GoodProgram(nullptr), 0x160));
    const std::string nameless = "[Desktop Entry]\nType=Application\n";
    dir.Write("bare.desktop", Bytes(nameless.begin(), nameless.end()));
    dir.Write("tab\there.ico", IconFile({Bitmap(32, 8)}));
    fs::create_directory(dir.path() + "/folder");
    // A fifo exercises the "not a regular file" refusal without blocking on a read.
    ASSERT_EQ(::mkfifo((dir.path() + "/fifo").c_str(), 0600), 0);
    // gone.exe is never created. The inputs run through every kind of failure in the order the
    // messages are expected.
    const Ran run = List(
        {"gone.exe", "folder", "fifo", "text.txt", "bare.exe", "cut.exe", "bare.desktop", "tab\there.ico"},
        dir);
    // The status is 1 because earlier inputs failed, even though the last file lists cleanly.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Messages(run.err), "glyphgrab-export: gone.exe: No such file or directory\n"
                                 "glyphgrab-export: folder: Is a directory\n"
                                 "glyphgrab-export: fifo: not a regular file\n"
                                 "glyphgrab-export: text.txt: carries no icon of its own\n"
                                 "glyphgrab-export: bare.exe: holds no icon\n"
                                 "glyphgrab-export: cut.exe: cannot read its icons: truncated\n"
                                 "glyphgrab-export: bare.desktop: holds no icon\n");
    // A name holding a tab is printed in shell $'' quoting, so the tab separators of the line stay
    // unambiguous.
    EXPECT_EQ(run.out, "'tab'$'\\t''here.ico'\tgroup\t0\t-\t-\t-\n"
                       "'tab'$'\\t''here.ico'\tentry\t0\t32x32\t8\tbitmap\t-\n");
}
