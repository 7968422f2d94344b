// SPDX-License-Identifier: MIT
// A short, seeded mutation pass over the icon readers: good programs, icon files and launchers with
// bytes flipped, fields set to edge values, chunks cut or repeated. Every answer must be a whole
// picture within the caps or a reason; the sanitizer build catches what goes wrong on the way.
// An input that kills the pass is written to fuzz-crash.bin, to be kept as a fixture.
// GLYPHGRAB_FUZZ_SECONDS and GLYPHGRAB_FUZZ_SEED change the budget (20 s) and the seed.
#include "formats/DesktopEntry.h"
#include "formats/IconDirectory.h"
#include "formats/PeResources.h"
#include "testing/IconFixtures.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <random>
#include <string>

using namespace formats;
using namespace icon_fixtures;

namespace {

// The input under test lives at namespace scope so the signal handler can reach it; each run
// overwrites it with a fresh copy of a seed before mutating.
Bytes current;

// Runs from a signal: writes the current input to fuzz-crash.bin, truncating any earlier one, and
// ignores a short write since the process is about to end anyway.
extern "C" void WriteCrashingInput(int signal) {
    const int fd = ::open("fuzz-crash.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(fd, current.data(), current.size());
        ::close(fd);
    }
    // The default action goes back first, so the re-raised signal ends the process with its own
    // cause instead of entering this handler again.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Two programs, two icon files (the second a cursor, type 2) and a launcher with an escaped space
// and a localized Icon key, so every reader starts from an input it accepts.
std::vector<Bytes> Seeds() {
    const raster::ArgbImage a = Pattern(32, 32, 0xFFCC2020, 0xFF2040E0, true);
    const raster::ArgbImage small = Pattern(16, 16, 0xFF000000, 0xFFFFFFFF);
    auto entry = [](const raster::ArgbImage& image, int bits) {
        return Entry{image.width, image.height, bits, BitmapEntry(image, bits)};
    };
    const std::string launcher =
        "[Desktop Entry]\nType=Application\nName=A\nIcon=/tmp/a\\sb.png\nIcon[de]=x\n";
    return {
        Program({{u"MAIN", 0, {entry(small, 4), entry(a, 32)}}, {u"", 2, {entry(a, 8), entry(small, 1)}}}),
        Program({{u"", 1, {entry(a, 24), {32, 32, 32, PngHead(32, 32)}}}}),
        IconFile({entry(small, 8), entry(a, 32), entry(a, 1)}),
        IconFile({entry(a, 4)}, 2),
        Bytes(launcher.begin(), launcher.end()),
    };
}

// Applies one of six changes picked by rng() % 6; an empty input just gains a zero byte, because
// at() would otherwise take its range from size() - 1 wrapping below zero.
void Mutate(Bytes& b, std::mt19937& rng) {
    if (b.empty()) {
        b.push_back(0);
        return;
    }
    auto at = [&] { return std::uniform_int_distribution<std::size_t>(0, b.size() - 1)(rng); };
    // Values at the edges of 8, 16 and 32-bit fields, signed and unsigned, including ones with the
    // top bit set as directory offsets carry it.
    static constexpr std::uint32_t Edges[] = {0,          1,           2,           0x7F,       0x80,
                                              0xFF,       0x100,       0x7FFF,      0xFFFF,     0x10000,
                                              0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFF0u};
    switch (rng() % 6) {
    case 0:
        b[at()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        break;
    case 1:
        b[at()] = static_cast<std::uint8_t>(rng());
        break;
    // Writes the value little-endian over up to four bytes, stopping at the end: 0x10000 becomes
    // 00 00 01 00.
    case 2: {
        const std::size_t i = at();
        const std::uint32_t v = Edges[rng() % std::size(Edges)];
        for (std::size_t k = 0; k < 4 && i + k < b.size(); ++k)
            b[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
        break;
    }
    // at() is below size(), so at least one byte is always cut.
    case 3:
        b.resize(at());
        break;
    // Copies up to 63 bytes, clamped to the input's end, and inserts them elsewhere; the chunk is
    // copied first because inserting into b would invalidate iterators into it.
    case 4: {
        const std::size_t from = at(), length = std::min<std::size_t>(rng() % 64, b.size() - from);
        const Bytes chunk(b.begin() + static_cast<std::ptrdiff_t>(from),
                          b.begin() + static_cast<std::ptrdiff_t>(from + length));
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(at()), chunk.begin(), chunk.end());
        break;
    }
    // The position is rounded down to a multiple of four: rng() % 256 giving 0x18 writes
    // 0x80000018.
    default: // a directory offset pointed back at an earlier one
        if (b.size() >= 8) {
            const std::size_t i = at() & ~std::size_t{3};
            if (i + 4 <= b.size())
                Put32(b, i, 0x80000000u | static_cast<std::uint32_t>(rng() % 256));
        }
        break;
    }
}

// A refusal passes; a PNG is checked only by its stated size, and a bitmap must hold exactly width
// times height pixels.
void CheckWhole(const ErrorOr<IconPicture>& got) {
    if (!got)
        return;
    if (got->IsPng()) {
        ASSERT_TRUE(got->width > 0 && got->width <= MaxPngSide && got->height > 0 &&
                    got->height <= MaxPngSide);
        return;
    }
    const raster::ArgbImage& bitmap = got->bitmap;
    ASSERT_TRUE(bitmap.width > 0 && bitmap.width <= MaxBitmapSide && bitmap.height > 0 &&
                bitmap.height <= MaxBitmapSide);
    ASSERT_EQ(bitmap.pixels.size(),
              static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height));
}

// strtol gives 0 for text that is not a number.
long EnvNumber(const char* name, long otherwise) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::strtol(value, nullptr, 10) : otherwise;
}

} // namespace

// Handlers go in first so that a crash inside any reader leaves the input behind.
TEST(IconReadersFuzz, MutatedInputsGiveAPictureOrAReason) {
    std::signal(SIGSEGV, WriteCrashingInput);
    std::signal(SIGABRT, WriteCrashingInput);
    std::signal(SIGBUS, WriteCrashingInput);
    const auto seed = static_cast<std::uint32_t>(EnvNumber("GLYPHGRAB_FUZZ_SEED", 16));
    const auto budget = std::chrono::seconds(EnvNumber("GLYPHGRAB_FUZZ_SECONDS", 20));
    std::mt19937 rng(seed);
    const std::vector<Bytes> seeds = Seeds();
    const auto start = std::chrono::steady_clock::now();
    long runs = 0, pictures = 0;
    while (std::chrono::steady_clock::now() - start < budget) {
        // The clock is checked once per 64 runs, so the budget is overrun by at most one batch.
        for (int batch = 0; batch < 64; ++batch, ++runs) {
            current = seeds[rng() % seeds.size()];
            const unsigned mutations = 1 + rng() % 8;
            for (unsigned m = 0; m < mutations; ++m)
                Mutate(current, rng);
            MemoryBytes program(current), icon(current);
            const auto fromProgram = ReadProgramIcon(program, 32);
            const auto fromIcon = ReadIconFile(icon, 32);
            const auto entry = DecodeIconEntry(current);
            CheckWhole(fromProgram);
            CheckWhole(fromIcon);
            CheckWhole(entry);
            // Up to three pictures a run: 6400 runs need more than 320 in all to pass the final
            // check.
            pictures += fromProgram.ok() + fromIcon.ok() + entry.ok();
            (void)DesktopEntryIcon(current);
        }
    }
    // Restored so a crash in a later test does not overwrite fuzz-crash.bin with this pass's last
    // input.
    std::signal(SIGSEGV, SIG_DFL);
    std::signal(SIGABRT, SIG_DFL);
    std::signal(SIGBUS, SIG_DFL);
    // A pass that never got past the first checks would prove little.
    EXPECT_GT(pictures, runs / 20) << runs << " runs, seed " << seed;
    // The seed is printed so a failing pass can be repeated through GLYPHGRAB_FUZZ_SEED.
    std::printf("%ld mutated inputs, %ld gave a picture (seed %u)\n", runs, pictures, seed);
}
