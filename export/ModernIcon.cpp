// SPDX-License-Identifier: MIT
#include "export/ModernIcon.h"

#include "export/IconWriterSteps.h"
#include "export/Record.h"
#include "raster/raster.h"

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>
#include <string>

namespace glyphgrab {

namespace {

using detail::ICONDIR;
using detail::ICONDIRENTRY;
using detail::Record;

// Every DIB entry is stored as 32-bit BGRA with its own alpha.
constexpr std::uint16_t kBitCount = 32;
constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

std::size_t Side(int size) {
    return static_cast<std::size_t>(size);
}

// Mask rows are padded to whole 32-bit words, as every DIB row is.
std::size_t MaskStride(int size) {
    // For size 48, (48 + 31) / 32 = 2 words, so 8 bytes a row. Size 16 gives 4 bytes.
    return (Side(size) + 31) / 32 * 4;
}

std::size_t DibBytes(int size) {
    // For size 16: 40 + 16·16·4 + 4·16 = 40 + 1024 + 64 = 1128 bytes.
    return sizeof(raster::BITMAPINFOHEADER) + Side(size) * Side(size) * 4 + MaskStride(size) * Side(size);
}

std::size_t ImageBytes(const ModernIconEntry& e) {
    // The largest size is stored as the PNG bytes exactly as given; every other size is stored as
    // a DIB.
    return e.size == kModernIconMaxSize ? e.png.size() : DibBytes(e.size);
}

std::uint32_t BigEndian32(std::span<const std::uint8_t> bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 |
           std::uint32_t{bytes[3]};
}

// The signature, then IHDR, which PNG requires first: its width and height must be 256.
bool IsPng256(std::span<const std::uint8_t> png) {
    // 24 = 8 signature bytes, 4 for the chunk length, 4 for its type, then width and height of 4
    // each.
    constexpr std::size_t kIhdrEnd = 8 + 4 + 4 + 8;
    if (png.size() < kIhdrEnd || !std::equal(kPngSignature.begin(), kPngSignature.end(), png.begin()))
        return false;
    const auto type = png.subspan(12, 4);
    // IHDR's data length is 13, and its width and height are big-endian at offsets 16 and 20.
    return BigEndian32(png.subspan(8, 4)) == 13 && std::equal(type.begin(), type.end(), "IHDR") &&
           BigEndian32(png.subspan(16, 4)) == 256 && BigEndian32(png.subspan(20, 4)) == 256;
}

void Check(const ModernIconEntry& e) {
    const std::string which = "icon entry of size " + std::to_string(e.size);
    if (e.size < kModernIconMinSize || e.size > kModernIconMaxSize)
        throw std::invalid_argument(which + ": sizes run from 1 to 256");
    // The largest entry must carry a 256 × 256 PNG, and its argb is not looked at. Any other entry
    // needs exactly side × side pixels, such as 1024 for size 32.
    if (e.size == kModernIconMaxSize) {
        if (!IsPng256(e.png))
            throw std::invalid_argument(which + ": not a 256 x 256 PNG");
    } else if (e.argb.size() != Side(e.size) * Side(e.size)) {
        throw std::invalid_argument(which + ": " + std::to_string(e.argb.size()) + " pixels");
    }
}

// Returns pointers into entries, so entries must outlive the result. Every entry is checked before
// sorting.
std::vector<const ModernIconEntry*> Ascending(std::span<const ModernIconEntry> entries) {
    if (entries.empty())
        throw std::invalid_argument("an icon needs at least one entry");
    std::vector<const ModernIconEntry*> sorted;
    for (const ModernIconEntry& e : entries) {
        Check(e);
        sorted.push_back(&e);
    }
    // After sorting, equal sizes sit side by side, so adjacent_find catches any duplicate.
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->size < b->size; });
    const auto twice =
        std::adjacent_find(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->size == b->size; });
    if (twice != sorted.end())
        throw std::invalid_argument("icon entry of size " + std::to_string((*twice)->size) + " given twice");
    return sorted;
}

Record<sizeof(ICONDIR)> Serialize(const ICONDIR& d) {
    Record<sizeof(ICONDIR)> r;
    r.Put(d.idReserved);
    r.Put(d.idType);
    r.Put(d.idCount);
    return r;
}

Record<sizeof(ICONDIRENTRY)> Serialize(const ICONDIRENTRY& e) {
    Record<sizeof(ICONDIRENTRY)> r;
    detail::PutEntry(r, e);
    return r;
}

ICONDIRENTRY DirectoryEntry(const ModernIconEntry& e, std::uint32_t offset) {
    ICONDIRENTRY d;
    // 0 stands for 256 in the byte-wide fields.
    d.bWidth = static_cast<std::uint8_t>(e.size % 256);
    d.bHeight = d.bWidth;
    d.bColorCount = 0;
    d.wPlanes = 1;
    d.wBitCount = kBitCount;
    // This is the PNG's length for the largest size, or DibBytes otherwise.
    d.dwBytesInRes = static_cast<std::uint32_t>(ImageBytes(e));
    d.dwImageOffset = offset;
    return d;
}

raster::BITMAPINFOHEADER DibHeader(int size) {
    raster::BITMAPINFOHEADER h;
    h.biSize = sizeof(raster::BITMAPINFOHEADER);
    h.biWidth = size;
    h.biHeight = 2 * size; // colour image and mask together
    h.biPlanes = 1;
    h.biBitCount = kBitCount;
    h.biCompression = raster::BI_RGB;
    // For size 16: 1128 − 40 = 1088.
    h.biSizeImage = static_cast<std::uint32_t>(DibBytes(size) - sizeof(raster::BITMAPINFOHEADER));
    return h;
}

// BGRA rows bottom first, then the mask rows bottom first, leftmost pixel in the top bit.
std::vector<std::uint8_t> DibPixels(const ModernIconEntry& e) {
    const std::size_t side = Side(e.size);
    const std::size_t stride = MaskStride(e.size);
    // Zero-filled, so a transparent pixel keeps a black colour, and an opaque one a clear mask
    // bit.
    std::vector<std::uint8_t> out(side * side * 4 + stride * side, 0);
    std::uint8_t* colour = out.data();
    std::uint8_t* mask = out.data() + side * side * 4;
    for (std::size_t row = 0; row < side; ++row) {
        // argb runs top row first, while the output starts at the bottom, so output row 0 reads
        // argb row side − 1.
        const std::uint32_t* source = &e.argb[(side - 1 - row) * side];
        for (std::size_t x = 0; x < side; ++x, colour += 4) {
            const std::uint32_t p = source[x];
            const auto alpha = static_cast<std::uint8_t>(p >> 24);
            if (alpha == 0) {
                // A reader that goes by the mask XORs this colour onto the screen: keep it black.
                mask[row * stride + x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
                continue;
            }
            // The low byte of p is blue, then green and red, with alpha on top, giving B, G, R, A
            // in memory.
            colour[0] = static_cast<std::uint8_t>(p);
            colour[1] = static_cast<std::uint8_t>(p >> 8);
            colour[2] = static_cast<std::uint8_t>(p >> 16);
            colour[3] = alpha;
        }
    }
    return out;
}

} // namespace

void WriteModernIcon(ByteSink& sink, std::span<const ModernIconEntry> entries) {
    const std::vector<const ModernIconEntry*> sorted = Ascending(entries);
    // The first image starts after the header and every entry; with one entry, at byte 22.
    std::size_t offset = sizeof(ICONDIR) + sorted.size() * sizeof(ICONDIRENTRY);
    std::vector<ICONDIRENTRY> directory;
    for (const ModernIconEntry* e : sorted) {
        // This tests offset + ImageBytes against the 32-bit limit without forming a sum that could
        // wrap.
        if (offset > std::numeric_limits<std::uint32_t>::max() - ImageBytes(*e))
            throw std::invalid_argument("the icon would pass 4 GiB");
        directory.push_back(DirectoryEntry(*e, static_cast<std::uint32_t>(offset)));
        // With a single size-16 entry: offset 22, then 22 + 1128 = 1150.
        offset += ImageBytes(*e);
    }

    ICONDIR header;
    header.idType = 1;
    header.idCount = static_cast<std::uint16_t>(sorted.size()); // at most 256 distinct sizes
    sink.Write(Serialize(header).Bytes());
    for (const ICONDIRENTRY& d : directory)
        sink.Write(Serialize(d).Bytes());
    // Images go out in the directory's ascending order, so each lands at the offset its entry
    // declares.
    for (const ModernIconEntry* e : sorted) {
        if (e->size == kModernIconMaxSize) {
            sink.Write(e->png);
        } else {
            sink.Write(detail::HeaderRecord(DibHeader(e->size)).Bytes());
            sink.Write(DibPixels(*e));
        }
    }
}

} // namespace glyphgrab
