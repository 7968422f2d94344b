// SPDX-License-Identifier: MIT
// Writes the seed corpus: small real inputs of each kind, from the tests' own fixtures, Adwaita's
// icons, a launcher and an index.theme of this machine, and pictures Qt's writers make from them.
//   fuzz_make_corpus fuzz/corpus
// The harnesses that take a leading byte or two (own_icons, picture) get theirs here.
#include "formats/OwnIconReaders.h"
#include "testing/AnimatedCursorFixtures.h"
#include "testing/AppImageFixtures.h"
#include "testing/HostileIconFiles.h"
#include "testing/IconFixtures.h"
#include "testing/ShellLinkFixtures.h"
#include "testing/Win16Fixtures.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

using namespace icon_fixtures;
namespace fs = std::filesystem;

namespace {

// Root of the corpus, set once in main before any Write; each harness's seeds go to a subfolder of
// it named after the harness.
fs::path gOut;

// Creates the harness folder on demand and truncates any file already there, so a second run
// replaces seeds rather than appending to them; a failed write throws, which leaves main uncaught
// and ends the run.
void Write(const std::string& harness, const std::string& name, const Bytes& bytes) {
    const fs::path folder = gOut / harness;
    fs::create_directories(folder);
    std::ofstream file(folder / name, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file)
        throw std::runtime_error("cannot write " + (folder / name).string());
}

// Puts the harness's leading control bytes before the payload, e.g. head {31} and a 300-byte PNG
// give 301 bytes starting with 31, which a harness reading 1 + data[0] takes as a 32-pixel
// request.
Bytes Prefixed(std::initializer_list<std::uint8_t> head, const Bytes& bytes) {
    Bytes b(head);
    b.insert(b.end(), bytes.begin(), bytes.end());
    return b;
}

// Copies the characters byte for byte, with no terminating zero, as a file on disk would hold
// them.
Bytes FromText(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Empty where this machine lacks the file: that seed is left out.
Bytes SystemFile(const char* path) {
    // Qt's file class is used so the same path string works for the system files and for the macOS
    // seeds read back from the corpus folder itself.
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "left out: %s\n", path);
        return {};
    }
    const QByteArray data = file.readAll();
    return Bytes(data.begin(), data.end());
}

// A quality of -1 leaves Qt's writer at its default. The result is empty when the image is null
// (as it is when its source file was missing) or when Qt has no writer for the format or the save
// fails.
Bytes Encoded(const QImage& image, const char* format, int quality = -1) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, format, quality))
        return {};
    return Bytes(data.begin(), data.end());
}

// windowBits of 16 + MAX_WBITS makes deflate write a gzip header and trailer instead of a zlib
// wrapper, as .svgz files hold. The output is sized from deflateBound plus a margin so that one
// Z_FINISH call can finish the stream; anything short of Z_STREAM_END throws.
Bytes Gzipped(const Bytes& bytes) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    Bytes out(deflateBound(&z, static_cast<uLong>(bytes.size())) + 32);
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        throw std::runtime_error("deflate");
    // Trims the buffer to the bytes deflate actually wrote.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Finds a hostile fixture by its name; a name not in the table throws, so a renamed case stops the
// run instead of silently dropping a seed.
template <std::size_t N> Bytes Hostile(const HostileCase (&cases)[N], std::string_view name) {
    for (const HostileCase& c : cases)
        if (name == c.name)
            return c.make();
    throw std::runtime_error("no hostile case " + std::string(name));
}

// The own_icons harness picks a reader by its index in this table, so the seed's first byte is
// computed from the table rather than written as a constant and follows any reordering of it.
std::uint8_t RowOf(formats::OwnIconKind kind) {
    const auto readers = formats::OwnIconReaders();
    const auto row = std::find_if(readers.begin(), readers.end(),
                                  [kind](const formats::OwnIconReader& r) { return r.kind == kind; });
    return static_cast<std::uint8_t>(row - readers.begin());
}

// Skips empty results, which is how a seed built from an absent system file or a failed encoding
// is left out.
void WriteIfAny(const std::string& harness, const std::string& name, const Bytes& bytes) {
    if (!bytes.empty())
        Write(harness, name, bytes);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
        return 2;
    }
    // Every Write below depends on this being set first.
    gOut = argv[1];
    // Set before QGuiApplication is built so Qt starts without a display; the application object
    // has to exist for QImage's format plugins to encode below.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const char* adwaita = "/usr/share/icons/Adwaita";
    const Bytes png16 = SystemFile((std::string(adwaita) + "/16x16/places/folder.png").c_str());
    const Bytes png32 = SystemFile((std::string(adwaita) + "/32x32/mimetypes/text-x-generic.png").c_str());
    const Bytes svg =
        SystemFile((std::string(adwaita) + "/scalable/mimetypes/text-x-generic-symbolic.svg").c_str());
    // With an empty byte array these give null images, and every Encoded call made from them then
    // returns empty.
    const QImage folder = QImage::fromData(png16.data(), static_cast<int>(png16.size()));
    const QImage text = QImage::fromData(png32.data(), static_cast<int>(png32.size()));

    // Square 32-pixel pictures for the larger depths, a 16-pixel black and white one for 1-bit,
    // and a 48x24 one so that width and height differ.
    const raster::ArgbImage big = Pattern(32, 32, HostileRed, HostileBlue, true);
    const raster::ArgbImage two = Pattern(32, 32, HostileRed, HostileBlue);
    const raster::ArgbImage small = Pattern(16, 16, 0xFF000000, 0xFFFFFFFF);
    const raster::ArgbImage wide = Pattern(48, 24, 0xFF20A020, 0xFFFFFF00);

    // Bitmap entries of every depth, and PNG entries.
    const std::pair<const char*, Bytes> entries[] = {
        {"dib1_16.bin", BitmapEntry(small, 1)},
        {"dib4_32.bin", BitmapEntry(two, 4)},
        {"dib8_32.bin", BitmapEntry(two, 8)},
        {"dib16_16.bin", BitmapEntry(small, 16)},
        {"dib24_48x24.bin", BitmapEntry(wide, 24)},
        {"dib32_32.bin", BitmapEntry(big, 32)},
        {"png_16.png", png16},
        {"png_head_only.bin", PngHead(32, 32)},
    };
    // Each file name records the entry's depth and size, or that it is a PNG.
    for (const auto& [name, bytes] : entries)
        WriteIfAny("icon_entry", name, bytes);

    // Five bitmap entries of depths 1, 4, 24, 32 and 16, reused below for the own_icons, animated
    // cursor and picture seeds.
    const Bytes mixedIco = IconFile(
        {BitmapOf(small, 1), BitmapOf(two, 4), BitmapOf(wide, 24), BitmapOf(big, 32), BitmapOf(small, 16)});
    // Empty when the 32-pixel system PNG is missing, and each later use checks for that.
    const Bytes pngIco = png32.empty() ? Bytes{} : IconFile({BitmapOf(small, 8), {32, 32, 32, png32}});
    WriteIfAny("icon_file", "one_8bit.ico", GoodIco());
    WriteIfAny("icon_file", "mixed.ico", mixedIco);
    WriteIfAny("icon_file", "png_entry.ico", pngIco);
    WriteIfAny("icon_file", "cursor.cur", IconFile({BitmapOf(two, 4)}, 2));
    // Only these three hostile cases become seeds here.
    for (const char* name : {"PaletteCountHuge", "BitmapHeightOdd", "Count0xFFFF"})
        WriteIfAny("icon_file", std::string("hostile_") + name + ".ico", Hostile(HostileIcons, name));
    // Qt's own icon writer, independent of ours.
    WriteIfAny("icon_file", "qt_written.ico", Encoded(text, "ico"));

    // One group named MAIN and one numbered 2, so the reader walks both a name and an ID.
    const Bytes program = Program({{u"MAIN", 0, {BitmapOf(small, 4), BitmapOf(big, 32)}},
                                   {u"", 2, {BitmapOf(two, 8), BitmapOf(small, 1)}}});
    WriteIfAny("program_icon", "named_then_numbered.exe", program);
    WriteIfAny("program_icon", "good.exe", GoodProgram(nullptr));
    if (!png32.empty())
        WriteIfAny("program_icon", "png_entry.exe",
                   Program({{u"", 1, {BitmapOf(two, 24), {32, 32, 32, png32}}}}));
    WriteIfAny("program_icon", "group_loop.exe", Hostile(HostilePrograms, "GroupDirectoryLoopsToRoot"));

    // The same named-then-numbered layout as program, in the 16-bit executable form.
    const Bytes win16 = Win16Program({{u"APPICON", 0, {BitmapOf(small, 4), BitmapOf(two, 8)}},
                                      {u"", 2, {BitmapOf(big, 32), BitmapOf(small, 1)}}},
                                     nullptr, {9, true, 0});
    WriteIfAny("win16_program", "named_then_numbered.exe", win16);
    WriteIfAny("win16_program", "good_byte_aligned.exe", GoodWin16Program(nullptr, {0}));
    if (!png32.empty())
        WriteIfAny("win16_program", "png_entry.dll",
                   Win16Program({{u"", 1, {BitmapOf(wide, 24), {32, 32, 32, png32}}}}));
    WriteIfAny("win16_program", "hostile_TypeCount0xFFFF.exe",
               Hostile(HostileWin16Programs, "TypeCount0xFFFF"));

    // The Icon value holds the key-file escapes \s and \t, a localized Icon[de], and a second
    // group with its own Icon key that the reader has to pass over.
    const std::string launcher =
        "[Desktop Entry]\nType=Application\nName=A\nName[de]=B\n"
        "Icon=/tmp/a\\sb\\t.png\nIcon[de]=x\nExec=a %f\n\n[Desktop Action New]\nIcon=y\n";
    WriteIfAny("desktop_entry", "escapes_and_locales.desktop", FromText(launcher));
    // Real launchers from this machine, left out where absent.
    WriteIfAny("desktop_entry", "python3.desktop", SystemFile("/usr/share/applications/python3.11.desktop"));
    WriteIfAny("desktop_entry", "display-im6.desktop",
               SystemFile("/usr/share/applications/display-im6.q16.desktop"));

    // One directory of each type (Fixed, Scalable, Threshold) plus a scaled directory with
    // Scale=2.
    const std::string theme =
        "[Icon Theme]\nName=T\nInherits=hicolor,Adwaita\nDirectories=16x16/apps,scalable/apps,"
        "32x32@2/apps\n\n[16x16/apps]\nSize=16\nType=Fixed\n\n[scalable/apps]\nSize=64\n"
        "MinSize=8\nMaxSize=512\nType=Scalable\n\n[32x32@2/apps]\nSize=32\nScale=2\n"
        "Type=Threshold\nThreshold=4\n";
    WriteIfAny("theme_index", "small.theme", FromText(theme));
    WriteIfAny("theme_index", "adwaita.theme", SystemFile((std::string(adwaita) + "/index.theme").c_str()));

    // Animated cursors: frames in order, a sequence, cursor and PNG frames, chunks out of order.
    using ani_fixtures::Chunk;
    using ani_fixtures::List;
    // Two frames of different depths and sizes, reused as the own_icons animated cursor seed.
    const Bytes ani =
        ani_fixtures::AnimatedCursor({IconFile({BitmapOf(two, 4)}), IconFile({BitmapOf(small, 1)})});
    WriteIfAny("animated_cursor", "two_frames.ani", ani);
    // Steps 1, 0, 1 show the second frame first; that frame is the five-entry mixedIco.
    WriteIfAny("animated_cursor", "sequence.ani",
               ani_fixtures::AnimatedCursor({IconFile({BitmapOf(small, 8)}), mixedIco}, {1, 0, 1}));
    WriteIfAny(
        "animated_cursor", "cursor_frames.ani",
        ani_fixtures::AnimatedCursor({IconFile({BitmapOf(two, 32)}, 2), IconFile({BitmapOf(big, 32)}, 2)}));
    if (!pngIco.empty())
        WriteIfAny("animated_cursor", "png_frame.ani", ani_fixtures::AnimatedCursor({pngIco}));
    // The INFO list and the frames come first, then seq, with anih last, so a reader that expects
    // the header first is tested on chunks out of that order.
    WriteIfAny(
        "animated_cursor", "reordered.ani",
        ani_fixtures::Riff({List("INFO", {Chunk("INAM", FromText("odd")), Chunk("IART", FromText("me"))}),
                            List("fram", {Chunk("icon", IconFile({BitmapOf(small, 4)})),
                                          Chunk("icon", IconFile({BitmapOf(wide, 24)}))}),
                            Chunk("seq ", ani_fixtures::Steps({1, 0})),
                            Chunk("anih", ani_fixtures::AniHeader(2, 2, 3))}));

    // Each row of the table, asked for 32 pixels.
    WriteIfAny("own_icons", "program", Prefixed({RowOf(formats::OwnIconKind::Program), 31}, program));
    WriteIfAny("own_icons", "launcher",
               Prefixed({RowOf(formats::OwnIconKind::Launcher), 31}, FromText(launcher)));
    // Byte 15 asks for 16 pixels, and byte 47 below asks for 48, so these seeds reach other
    // entries than the 32-pixel ones.
    WriteIfAny("own_icons", "icon_file", Prefixed({RowOf(formats::OwnIconKind::IconFile), 15}, mixedIco));
    WriteIfAny("own_icons", "animated_cursor",
               Prefixed({RowOf(formats::OwnIconKind::AnimatedCursor), 47}, ani));
    WriteIfAny("own_icons", "win16_program",
               Prefixed({RowOf(formats::OwnIconKind::Win16Program), 31}, win16));
    // For the listing's walks: a group in several languages, among named and numbered ones.
    Group german{u"", 7, {BitmapOf(small, 8)}}, neutral{u"", 7, {BitmapOf(two, 24), BitmapOf(big, 32)}};
    // Both groups carry ID 7 and differ only in language, so the listing meets one resource in two
    // languages.
    german.language = 0x407;
    neutral.language = 0;
    WriteIfAny(
        "own_icons", "program_languages",
        Prefixed(
            {RowOf(formats::OwnIconKind::Program), 31},
            Program({{u"MAIN", 0, {BitmapOf(small, 4)}}, {u"", 2, {BitmapOf(two, 1)}}, german, neutral})));
    // The macOS icon seeds are kept in the tree, not written here.
    WriteIfAny("own_icons", "mac_icon",
               Prefixed({RowOf(formats::OwnIconKind::MacIcon), 31},
                        SystemFile((gOut / "mac_icon" / "png_and_jpeg2000.icns").c_str())));

    // Shortcuts: every part the reader reads or passes over, ANSI and UTF-16, the environment blocks.
    lnk_fixtures::Link full;
    // Every optional part set, including a negative icon index and a padding block, so the reader
    // meets each part it reads or skips.
    full.idList = true;
    full.name = u"App";
    full.localBasePath = "C:\\Program Files\\App\\app.exe";
    full.unicodeLocalBasePath = u"C:\\Program Files\\App\\app.exe";
    full.relativePath = u"..\\App\\app.exe";
    full.workingDir = u"C:\\Program Files\\App";
    full.arguments = u"--go";
    full.iconLocation = u"%ProgramFiles%\\App\\app.exe";
    full.iconIndex = -101;
    full.environmentTarget = u"%ProgramFiles%\\App\\app.exe";
    full.environmentIcon = u"%SystemRoot%\\system32\\shell32.dll";
    full.padBlocks = 1;
    lnk_fixtures::Link ansi;
    // Strings stored as ANSI rather than UTF-16.
    ansi.unicode = false;
    ansi.relativePath = u"app.exe";
    ansi.iconLocation = u"C:\\windows\\explorer.exe";
    ansi.iconIndex = 3;
    // Only a local base path, so the target comes from the link info alone.
    lnk_fixtures::Link local;
    local.localBasePath = "C:\\App\\app.exe";
    WriteIfAny("shell_link", "full.lnk", lnk_fixtures::ShellLinkFile(full));
    WriteIfAny("shell_link", "ansi.lnk", lnk_fixtures::ShellLinkFile(ansi));
    WriteIfAny("shell_link", "local_path.lnk", lnk_fixtures::ShellLinkFile(local));
    WriteIfAny("own_icons", "shortcut",
               Prefixed({RowOf(formats::OwnIconKind::Shortcut), 31}, lnk_fixtures::ShellLinkFile(full)));

    // AppImages (mksquashfs makes their images): a .DirIcon through links, a launcher's icon among
    // sizes, each ELF form, and the compressors AppImages use.
    {
        namespace ai = appimage_fixtures;
        // Icon names a theme icon, not a path, so the reader has to search the hicolor folders
        // below for it.
        const std::string appLauncher = "[Desktop Entry]\nType=Application\nName=A\nIcon=app\n";
        // The first image reaches icon.png through two links; the mksquashfs options pick zstd
        // compression, or uncompressed inode, directory and fragment tables with no fragments.
        const std::pair<const char*, Bytes> appImages[] = {
            {"dir_icon_link",
             ai::AppImage({ai::Link(".DirIcon", "/usr/app.png"), ai::Link("usr/app.png", "../icon.png"),
                           ai::File("icon.png", png16)})},
            {"launcher_sizes.be32",
             ai::AppImage({ai::File("app.desktop", appLauncher),
                           ai::File("usr/share/icons/hicolor/16x16/apps/app.png", png16),
                           ai::File("usr/share/icons/hicolor/32x32/apps/app.png", png32),
                           ai::File("usr/share/icons/hicolor/scalable/apps/app.svg", svg)},
                          ai::ElfStub(false, true))},
            {"zstd_root_icon", ai::AppImage({ai::File("app.desktop", appLauncher), ai::File("app.svg", svg)},
                                            ai::ElfStub(true, false), {"-comp", "zstd"})},
            {"plain_tables", ai::AppImage({ai::File(".DirIcon", png16)}, ai::ElfStub(true, true),
                                          {"-noI", "-noD", "-noF", "-no-fragments"})},
        };
        // The prefix 31 asks the app_image harness for 1 + 31 = 32 pixels.
        for (const auto& [name, bytes] : appImages)
            WriteIfAny("app_image", name, Prefixed({31}, bytes));
        // A folder large enough to have an index, on the way to the icon.
        std::vector<ai::Node> large{ai::File("icon.png", png16), ai::Link(".DirIcon", "many/../icon.png")};
        // Adds 550 entries, named entry-1000 to entry-1549, to one folder so that it grows large
        // enough to carry a directory index.
        for (int i = 0; i < 550; ++i)
            large.push_back(ai::File("many/entry-" + std::to_string(1000 + i), "x"));
        WriteIfAny("app_image", "folder_index",
                   Prefixed({31}, ai::AppImage(large, ai::ElfStub(true, false),
                                               {"-noI", "-noD", "-noF", "-no-fragments"})));
        // Reuses the dir_icon_link image.
        WriteIfAny("own_icons", "app_image",
                   Prefixed({RowOf(formats::OwnIconKind::AppImage), 31}, appImages[0].second));
    }

    // Pictures as --image takes them, the first byte the box less one.
    const Bytes gif = {'G', 'I', 'F', '8', '9',  'a',  1, 0, 1, 0,    0x80, 0, 0,    0xFF, 0,
                       0,   0,   0,   0,   0x21, 0xF9, 4, 1, 0, 0,    0,    0, 0x2C, 0,    0,
                       0,   0,   1,   0,   1,    0,    0, 2, 2, 0x44, 1,    0, 0x3B};
    // An SVG whose image element points at a file outside the input.
    const std::string refusedSvg =
        "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
        "width='8' height='8'><image xlink:href='/etc/passwd' width='8' height='8'/></svg>";
    // The first byte is the box less one: 31 asks for 32, 255 for 256, 15 for 16 and 47 for 48.
    const std::pair<const char*, Bytes> pictures[] = {
        {"png_32", Prefixed({31}, png32)},
        {"png_16_in_256", Prefixed({255}, png16)},
        {"png_indexed", Prefixed({31}, Encoded(folder.convertToFormat(QImage::Format_Indexed8), "png"))},
        {"bmp", Prefixed({31}, Encoded(folder, "bmp"))},
        {"jpeg", Prefixed({15}, Encoded(text.convertToFormat(QImage::Format_RGB32), "jpg", 50))},
        {"xpm", Prefixed({31}, Encoded(folder, "xpm"))},
        {"gif", Prefixed({31}, gif)},
        {"ico", Prefixed({31}, mixedIco)},
        {"ico_png_entry", Prefixed({47}, pngIco)},
        {"svg", Prefixed({31}, svg)},
        {"svgz", Prefixed({31}, svg.empty() ? Bytes{} : Gzipped(svg))},
        {"svg_refused", Prefixed({31}, FromText(refusedSvg))},
    };
    // Every entry carries at least its one-byte prefix, so WriteIfAny could not tell an empty
    // encoding apart; a size of 1 means the payload was empty and the seed is left out.
    for (const auto& [name, bytes] : pictures)
        if (bytes.size() > 1)
            Write("picture", name, bytes);
    return 0;
}
