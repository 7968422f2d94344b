// SPDX-License-Identifier: MIT
// The animated cursor reader on cursors the tests write: the frame shown first against the picture
// it was written from, each size's entry of it, what is read, hostile files, and gdk-pixbuf's own
// .ani loader (through its thumbnailer) showing the same frame.
#include "formats/AnimatedCursor.h"
#include "formats/OwnIconReaders.h"
#include "testing/AnimatedCursorFixtures.h"
#include "testing/HostileIconFiles.h"
#include "testing/PixelAsserts.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

using namespace formats;
using namespace icon_fixtures;
using namespace ani_fixtures;

namespace {

// ARGB, with 0xFF in the top byte for full opacity.
constexpr std::uint32_t Red = 0xFFCC2020, Blue = 0xFF2040E0, Green = 0xFF20A040, White = 0xFFF0F0F0;

// The budget bounds how many bytes the reader may take from the file.
ErrorOr<IconPicture> ReadAni(const Bytes& file, int size = 32,
                             std::uint64_t budget = ByteSource::DefaultBudget) {
    MemoryBytes source(file, budget);
    return ReadAnimatedCursor(source, size);
}

using glyphgrab::test::ExpectSamePixels;

// Three frames told apart by their colours, each a one-entry icon file.
const raster::ArgbImage Frames[] = {Pattern(32, 32, Red, Blue), Pattern(32, 32, Green, White),
                                    Pattern(32, 32, Blue, Green, true)};

// Type 1 makes an .ico-style frame, type 2 a .cur-style one.
Bytes FrameFile(int index, int bits = 32, std::uint16_t type = 1) {
    return IconFile({BitmapOf(Frames[index], bits)}, type);
}

// With an empty sequence the "no sequence" case below expects the first frame shown.
Bytes ThreeFrames(const std::vector<std::uint32_t>& sequence = {}) {
    return AnimatedCursor({FrameFile(0), FrameFile(1), FrameFile(2)}, sequence);
}

} // namespace

TEST(AnimatedCursor, ShowsTheFirstFrameOfItsSequence) {
    struct Case {
        const char* name;
        Bytes file;
        int frame;
    };
    // The chunks in another order than the usual one, and an odd-length INFO string before them.
    const Bytes reordered = Riff({List("INFO", {Chunk("INAM", Bytes{'a', 'b', 'c'})}),
                                  List("fram", {Chunk("icon", FrameFile(0)), Chunk("icon", FrameFile(1)),
                                                Chunk("icon", FrameFile(2))}),
                                  Chunk("seq ", Steps({1, 0, 2})), Chunk("anih", AniHeader(3, 3, 3))});
    // Something other than a frame inside the list is passed over, not counted.
    const Bytes otherChunk = Riff(
        {Chunk("anih", AniHeader(2, 2)),
         List("fram", {Chunk("junk", Bytes(5, 7)), Chunk("icon", FrameFile(0)), Chunk("icon", FrameFile(2))}),
         Chunk("seq ", Steps({1, 0}))});
    // With the junk chunk not counted, step 1 of {1, 0} is the second icon stored, FrameFile(2).
    const Case cases[] = {
        {"no sequence: frame 0", ThreeFrames(), 0},
        {"sequence starting at 2", ThreeFrames({2, 0, 1, 0}), 2},
        {"sequence starting at 1, chunks reordered", reordered, 1},
        {"sequence past a chunk that is no frame", otherChunk, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = ReadAni(c.file);
        ASSERT_TRUE(got) << Describe(got.error());
        ASSERT_FALSE(got->IsPng());
        ExpectSamePixels(got->bitmap, Frames[c.frame]);
    }
}

// The sequence {1} shows the second frame stored, so the first frame, drawn differently, cannot
// pass for it.
TEST(AnimatedCursor, ReadsEachEntryFormOfItsFrames) {
    for (const int bits : {1, 4, 8, 24, 32})
        for (const int type : {1, 2}) { // .ico and .cur frames
            SCOPED_TRACE(testing::Message() << bits << " bits, type " << type);
            const raster::ArgbImage& want = Frames[0];
            const auto got = ReadAni(AnimatedCursor(
                {FrameFile(1), IconFile({BitmapOf(want, bits)}, static_cast<std::uint16_t>(type))}, {1}));
            ASSERT_TRUE(got) << Describe(got.error());
            ExpectSamePixels(got->bitmap, want);
        }
}

// One frame holds 16, 32 and 48 pixel entries: 1 takes 16, 20 takes 32, 33 takes 48, and 256, past
// them all, takes the largest.
TEST(AnimatedCursor, EachSizeTakesTheFramesNearestEntry) {
    const raster::ArgbImage at16 = Pattern(16, 16, Green, Blue), at32 = Pattern(32, 32, Red, Blue),
                            at48 = Pattern(48, 48, White, Red);
    const Bytes frame = IconFile({BitmapOf(at16, 8), BitmapOf(at32, 32), BitmapOf(at48, 24)});
    const Bytes file = AnimatedCursor({FrameFile(1), frame}, {1, 0});
    const std::pair<int, const raster::ArgbImage*> cases[] = {
        {1, &at16}, {16, &at16}, {20, &at32}, {32, &at32}, {33, &at48}, {48, &at48}, {256, &at48}};
    for (const auto& [size, want] : cases) {
        SCOPED_TRACE(size);
        const auto got = ReadAni(file, size);
        ASSERT_TRUE(got) << Describe(got.error());
        ExpectSamePixels(got->bitmap, *want);
    }
}

// The PNG's bytes come back unchanged, and its size is read from them: 48 by 40.
TEST(AnimatedCursor, PngEntriesAreHandedOutUndecoded) {
    const Bytes png = PngHead(48, 40);
    const auto got = ReadAni(AnimatedCursor({IconFile({{48, 40, 32, png}})}));
    ASSERT_TRUE(got) << Describe(got.error());
    ASSERT_TRUE(got->IsPng());
    EXPECT_EQ(got->png, png);
    EXPECT_EQ(got->width, 48);
    EXPECT_EQ(got->height, 40);
}

// Only the chunk headers on the way and the frame's own icon are read, wherever the frame lies.
TEST(AnimatedCursor, ReadsOnlyTheShownFrame) {
    // 400 frames of over 1 MiB in all, while the read below may take only 32 KiB, so reading the
    // whole file would fail.
    std::vector<Bytes> frames;
    for (int i = 0; i < 400; ++i)
        frames.push_back(FrameFile(i % 3));
    for (const std::uint32_t shown : {0u, 200u, 399u}) {
        SCOPED_TRACE(shown);
        const Bytes file = AnimatedCursor(frames, {shown});
        ASSERT_GT(file.size(), 1u << 20);
        const auto got = ReadAni(file, 32, 32u << 10);
        ASSERT_TRUE(got) << Describe(got.error());
        ExpectSamePixels(got->bitmap, Frames[shown % 3]);
    }
}

namespace {

// Patches one field of the usual three-frame cursor; `at` is where the chunk of that id starts.
template <typename Patch>
Bytes Patched(std::string_view id, Patch patch, const std::vector<std::uint32_t>& seq = {1}) {
    Bytes b = ThreeFrames(seq);
    patch(b, FindId(b, id));
    return b;
}

// The header claims `frames` frames and the given flags, while the list always holds two.
Bytes WithHeader(std::uint32_t frames, std::uint32_t flags) {
    return Riff({Chunk("anih", AniHeader(frames, frames, flags)),
                 List("fram", {Chunk("icon", FrameFile(0)), Chunk("icon", FrameFile(1))})});
}

// An icon file whose one entry lies past its frame's end, though inside the cursor: the frame is
// a file of its own, so it must not reach into the next.
Bytes EntryPastItsFrame() {
    Bytes frame = FrameFile(0);
    // The directory's 6 bytes, then 12 bytes into the 16-byte entry, is its offset; set to the
    // frame's size, the entry starts exactly where the frame ends.
    Put32(frame, 6 + 12, static_cast<std::uint32_t>(frame.size())); // the entry's offset
    return AnimatedCursor({frame, FrameFile(1), FrameFile(2)});
}

// Each row builds a broken cursor and names the error it must give.
const HostileCase HostileCursors[] = {
    {"RiffLengthPastTheEnd",
     [] {
         // A RIFF length one file larger than the data after it claims bytes that are not there.
         return Patched("RIFF", [](Bytes& b, std::size_t at) {
             Put32(b, at + 4, static_cast<std::uint32_t>(b.size()));
         });
     },
     ReadError::Truncated},
    {"RiffLength4G",
     [] { return Patched("RIFF", [](Bytes& b, std::size_t at) { Put32(b, at + 4, 0xFFFFFFFFu); }); },
     ReadError::Truncated},
    {"RiffLengthBelowItsForm",
     [] { return Patched("RIFF", [](Bytes& b, std::size_t at) { Put32(b, at + 4, 2); }); },
     ReadError::Malformed},
    {"CutInAChunkHeader",
     [] {
         // Three bytes after the header are too few for an 8-byte chunk header.
         Bytes b = Riff({Chunk("anih", AniHeader(1, 1)), Bytes{'L', 'I', 'S'}});
         return b;
     },
     ReadError::Truncated},
    {"ChunkLengthPastTheRiff",
     [] {
         // The rate chunk's length runs past the end of the RIFF.
         return Patched("rate", [](Bytes& b, std::size_t at) {
             Put32(b, at + 4, static_cast<std::uint32_t>(b.size()));
         });
     },
     ReadError::Truncated},
    {"ChunkLength4G",
     [] { return Patched("anih", [](Bytes& b, std::size_t at) { Put32(b, at + 4, 0xFFFFFFFFu); }); },
     ReadError::Truncated},
    {"FrameListPastTheRiff",
     [] { return Patched("LIST", [](Bytes& b, std::size_t at) { Put32(b, at + 4, Get32(b, at + 4) + 2); }); },
     ReadError::Truncated},
    {"FramePastItsList",
     [] { return Patched("icon", [](Bytes& b, std::size_t at) { Put32(b, at + 4, 0xFFFFFFF0u); }); },
     ReadError::Truncated},
    {"ListTooShortForItsType",
     [] { return Patched("LIST", [](Bytes& b, std::size_t at) { Put32(b, at + 4, 2); }); },
     ReadError::Malformed},
    {"HeaderTooShort", [] { return Patched("anih", [](Bytes& b, std::size_t at) { Put32(b, at + 4, 20); }); },
     ReadError::Malformed},
    {"HeaderSizeField",
     [] { return Patched("anih", [](Bytes& b, std::size_t at) { Put32(b, at + 8, 0x7FFFFFFF); }); },
     ReadError::Malformed},
    {"NoHeader",
     [] { return Patched("anih", [](Bytes& b, std::size_t at) { std::memcpy(&b[at], "xxxx", 4); }); },
     ReadError::Malformed},
    {"TwoHeaders",
     [] {
         // A second header, sequence or frame list gives Malformed rather than one overriding
         // another.
         return Riff({Chunk("anih", AniHeader(1, 1)), Chunk("anih", AniHeader(1, 1)),
                      List("fram", {Chunk("icon", FrameFile(0))})});
     },
     ReadError::Malformed},
    {"TwoSequences",
     [] {
         return Riff({Chunk("anih", AniHeader(1, 1)), Chunk("seq ", Steps({0})), Chunk("seq ", Steps({0})),
                      List("fram", {Chunk("icon", FrameFile(0))})});
     },
     ReadError::Malformed},
    {"TwoFrameLists",
     [] {
         return Riff({Chunk("anih", AniHeader(1, 1)), List("fram", {Chunk("icon", FrameFile(0))}),
                      List("fram", {Chunk("icon", FrameFile(1))})});
     },
     ReadError::Malformed},
    {"NoFrames", [] { return WithHeader(0, 1); }, ReadError::NoIcon},
    {"NoFrameList", [] { return Riff({Chunk("anih", AniHeader(1, 1))}); }, ReadError::NoIcon},
    {"FrameCount4G", [] { return WithHeader(0xFFFFFFFFu, 1); }, ReadError::TooLarge},
    {"FramesAreRawBitmaps", [] { return WithHeader(2, 0); }, ReadError::Unsupported},
    {"SequenceIndexPastTheFrames",
     [] { return Patched("seq ", [](Bytes& b, std::size_t at) { Put32(b, at + 8, 3); }); },
     ReadError::Malformed},
    {"SequenceIndex4G",
     [] { return Patched("seq ", [](Bytes& b, std::size_t at) { Put32(b, at + 8, 0xFFFFFFFFu); }); },
     ReadError::Malformed},
    {"SequenceOfOddLength",
     [] {
         // A sequence is made of 4-byte steps, so 3 bytes cannot be one.
         return Riff({Chunk("anih", AniHeader(1, 1)), Chunk("seq ", Bytes{0, 0, 0}),
                      List("fram", {Chunk("icon", FrameFile(0))})});
     },
     ReadError::Malformed},
    {"FewerFramesThanCounted",
     [] {
         // The header counts 3 frames and the sequence asks for the third, but only 2 are stored.
         return Riff({Chunk("anih", AniHeader(3, 3)), Chunk("seq ", Steps({2})),
                      List("fram", {Chunk("icon", FrameFile(0)), Chunk("icon", FrameFile(1))})});
     },
     ReadError::Malformed},
    {"FrameNotAnIconFile",
     [] {
         // 64 bytes of the same letter are no icon directory.
         return Riff({Chunk("anih", AniHeader(1, 1)), List("fram", {Chunk("icon", Bytes(64, 0x41))})});
     },
     ReadError::Malformed},
    {"FrameEntryPastItsFrame", EntryPastItsFrame, ReadError::Truncated},
    {"FrameCutInItsDirectory",
     [] {
         // Cut to 4 bytes, the frame ends inside its directory.
         return Riff({Chunk("anih", AniHeader(1, 1)), List("fram", {Chunk("icon", Cut(FrameFile(0), 4))})});
     },
     ReadError::Truncated},
    {"ThousandsOfChunks",
     [] {
         // 5000 empty chunks at the top level, before the frame list, must make the walk TooLarge.
         std::vector<Bytes> chunks{Chunk("anih", AniHeader(1, 1))};
         for (int i = 0; i < 5000; ++i)
             chunks.push_back(Chunk("junk", {}));
         chunks.push_back(List("fram", {Chunk("icon", FrameFile(0))}));
         return Riff(chunks);
     },
     ReadError::TooLarge},
    {"ThousandsOfChunksInTheFrameList",
     [] {
         // 10000 empty chunks inside the frame list must do the same.
         std::vector<Bytes> inList;
         for (int i = 0; i < 10000; ++i)
             inList.push_back(Chunk("junk", {}));
         inList.push_back(Chunk("icon", FrameFile(0)));
         return Riff({Chunk("anih", AniHeader(1, 1)), List("fram", inList)});
     },
     ReadError::TooLarge},
};

// Parameterised by the rows above; each row is one test case.
class HostileCursor : public ::testing::TestWithParam<HostileCase> {};

} // namespace

// Each gives its own reason; the bound is far above what a read takes, there to catch a walk that
// never ends.
TEST_P(HostileCursor, GivesItsReasonQuickly) {
    const Bytes file = GetParam().make();
    const auto start = std::chrono::steady_clock::now();
    // Only the read is timed, not the building of the file.
    const auto got = ReadAni(file);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), GetParam().expected)
        << Describe(got.error()) << ", not " << Describe(GetParam().expected);
    EXPECT_LT(took, std::chrono::seconds(1));
}

// Each case is named by its row's name, so a failure names the broken field.
INSTANTIATE_TEST_SUITE_P(AnimatedCursor, HostileCursor, ::testing::ValuesIn(HostileCursors),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(AnimatedCursor, TheUnpatchedFixtureReadsAndTheBudgetHolds) {
    // So that every patch above fails for itself, not for a broken fixture.
    ASSERT_TRUE(ReadAni(ThreeFrames({1})));
    // 512 bytes are fewer than the fixture needs, so the budget must give TooLarge.
    EXPECT_EQ(ReadAni(ThreeFrames({1}), 32, 512).error(), ReadError::TooLarge); // not an I/O error
    // Ten bytes do not reach the form type, so the file is not recognised at all.
    EXPECT_EQ(ReadAni(Cut(ThreeFrames(), 10)).error(), ReadError::NotThisKind);
}

TEST(AnimatedCursor, RecognisedByContentAlone) {
    auto kindOf = [](const Bytes& head) -> std::optional<OwnIconKind> {
        for (const OwnIconReader& reader : OwnIconReaders())
            if (reader.recognises(head))
                return reader.kind;
        return std::nullopt;
    };
    const Bytes ani = ThreeFrames();
    EXPECT_EQ(kindOf(ani), OwnIconKind::AnimatedCursor);
    // 12 bytes hold RIFF, its length and the form type at 8, enough to be recognised.
    EXPECT_EQ(kindOf(Cut(ani, 12)), OwnIconKind::AnimatedCursor); // the rest is left to the reader
    Bytes wave = ani;
    // Another form type in the same RIFF container must not pass.
    std::memcpy(&wave[8], "WAVE", 4);
    EXPECT_EQ(kindOf(wave), std::nullopt);
    EXPECT_EQ(kindOf(Cut(ani, 11)), std::nullopt);
    EXPECT_NE(kindOf(FrameFile(0)), OwnIconKind::AnimatedCursor);

    // The fallback type is one the desktop's MIME database knows.
    std::ifstream mime("/usr/share/mime/packages/freedesktop.org.xml");
    ASSERT_TRUE(mime) << "shared-mime-info is not installed";
    std::stringstream text;
    text << mime.rdbuf();
    for (const std::string_view type : OwnIconReaderFor(OwnIconKind::AnimatedCursor).types)
        EXPECT_NE(text.str().find("<mime-type type=\"" + std::string(type) + "\">"), std::string::npos)
            << type;
}

namespace {

// The RGBA bytes of a PNG as Pillow reads them, or empty.
Bytes PillowRgba(const std::string& png, int& width, int& height) {
    // Pillow writes the width and height on the first line, then the raw RGBA bytes.
    const std::string command = "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                                "im = Image.open(sys.argv[1]).convert('RGBA'); "
                                "sys.stdout.write('%d %d\\n' % im.size); sys.stdout.flush(); "
                                "sys.stdout.buffer.write(im.tobytes())\" '" +
                                png + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    width = height = 0;
    char line[64] = {};
    // The sizes' line alone: scanf's "\n" would take pixels that look like white space.
    if (std::fgets(line, sizeof line, pipe) == nullptr || std::sscanf(line, "%d %d", &width, &height) != 2) {
        ::pclose(pipe);
        return {};
    }
    // Four bytes per pixel, as the sizes' line gives them.
    Bytes rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    const std::size_t got = std::fread(rgba.data(), 1, rgba.size(), pipe);
    ::pclose(pipe);
    // A short read, such as from a failed conversion, gives empty, and the caller fails on that.
    return got == rgba.size() ? rgba : Bytes{};
}

} // namespace

// gdk-pixbuf's .ani loader, as the desktop's thumbnailer runs it, shows the frame this reader
// shows, pixel for pixel. Its still picture is the first frame stored, whatever the sequence says
// (its animation does follow the sequence), so these cursors have none.
TEST(AnimatedCursor, TheThumbnailerShowsTheSameFrame) {
    // mkdtemp replaces the XXXXXX in this buffer with the folder's name.
    char folder[] = "/tmp/ani-thumb-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string dir = folder;
    // The destructor removes the folder on every way out, including an ASSERT's early return.
    struct Remove {
        std::string dir;
        ~Remove() { std::filesystem::remove_all(dir); }
    } remove{dir};
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"32-bit-icons", ThreeFrames()},
        {"8-bit-cursors", AnimatedCursor({FrameFile(1, 8, 2), FrameFile(0, 8, 2)})},
        // gdk-pixbuf wants the header before any other chunk, INFO included.
        {"4-bit-odd-info",
         Riff({Chunk("anih", AniHeader(2, 2)), List("INFO", {Chunk("INAM", Bytes{'o', 'd', 'd'})}),
               List("fram", {Chunk("icon", FrameFile(0, 4)), Chunk("icon", FrameFile(1))})})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir + "/" + c.name + ".ani", out = dir + "/" + c.name + ".png";
        {
            std::ofstream f(in, std::ios::binary);
            f.write(reinterpret_cast<const char*>(c.file.data()),
                    static_cast<std::streamsize>(c.file.size()));
        }
        // Run at 32 pixels, the size ReadAni asks for by default.
        const std::string command = "gdk-pixbuf-thumbnailer -s 32 '" + in + "' '" + out + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << "gdk-pixbuf-thumbnailer (libgdk-pixbuf2.0-bin) must be "
                                                      "installed: scripts/deps.sh test";
        int width = 0, height = 0;
        const Bytes rgba = PillowRgba(out, width, height);
        ASSERT_FALSE(rgba.empty()) << "Pillow (python3-pil) could not read " << out;
        const auto ours = ReadAni(c.file);
        ASSERT_TRUE(ours) << Describe(ours.error());
        ASSERT_EQ(width, ours->bitmap.width);
        ASSERT_EQ(height, ours->bitmap.height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                        static_cast<std::size_t>(x)) *
                                       4;
                // Pillow's R, G, B, A byte order is rebuilt as ARGB, the form bitmap.at gives.
                const std::uint32_t theirs = static_cast<std::uint32_t>(rgba[at + 3]) << 24 |
                                             static_cast<std::uint32_t>(rgba[at]) << 16 |
                                             static_cast<std::uint32_t>(rgba[at + 1]) << 8 | rgba[at + 2];
                const std::uint32_t mine = ours->bitmap.at(x, y);
                // A transparent pixel's colour is nobody's to agree on.
                if ((mine >> 24) == 0 && (theirs >> 24) == 0)
                    continue;
                ASSERT_EQ(theirs, mine) << "pixel " << x << "," << y;
            }
    }
}
