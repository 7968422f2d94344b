// SPDX-License-Identifier: MIT
#include "formats/ModernIcon.h"

#include "formats/IcoHeader.h"
#include "formats/Png.h"
#include "raster/raster.h"

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>
#include <string>

namespace formats {

namespace {

// The same depth goes in the directory entry and in the bitmap header.
constexpr std::uint16_t kBitCount = 32;

std::size_t Side(int size) {
    return static_cast<std::size_t>(size);
}

std::size_t MaskStride(int size) {
    return raster::DibStride(size, 1);
}

// This count goes both in dwBytesInRes and, less the header, in biSizeImage, so both agree with
// what DibPixels writes.
std::size_t DibBytes(int size) {
    return sizeof(raster::BITMAPINFOHEADER) + Side(size) * Side(size) * 4 + MaskStride(size) * Side(size);
}

// An entry is a PNG exactly when its png bytes are non-empty; Check refuses pixels alongside them.
bool IsPngEntry(const ModernIconEntry& e) {
    return !e.png.empty();
}

std::size_t ImageBytes(const ModernIconEntry& e) {
    return IsPngEntry(e) ? e.png.size() : DibBytes(e.size);
}

// Its IHDR must declare 256 x 256.
bool IsPng256(std::span<const std::uint8_t> png) {
    const ErrorOr<PngHeader> header = ReadPngHeader(png);
    return header && header->width == 256 && header->height == 256;
}

// Runs before any byte is written. A PNG entry must be 256, declare 256 x 256 and carry no pixels;
// any other entry needs exactly size x size pixels.
void Check(const ModernIconEntry& e) {
    const std::string which = "icon entry of size " + std::to_string(e.size);
    if (e.size < kModernIconMinSize || e.size > kModernIconMaxSize)
        throw std::invalid_argument(which + ": sizes run from 1 to 256");
    if (IsPngEntry(e)) {
        if (e.size != kModernIconMaxSize)
            throw std::invalid_argument(which + ": only the 256 entry may be a PNG");
        if (!IsPng256(e.png))
            throw std::invalid_argument(which + ": not a 256 x 256 PNG");
        if (!e.argb.empty())
            throw std::invalid_argument(which + ": both pixels and a PNG");
    } else if (e.argb.size() != Side(e.size) * Side(e.size)) {
        throw std::invalid_argument(which + ": " + std::to_string(e.argb.size()) + " pixels");
    }
}

// Every entry is checked, then the pointers are sorted by size. Duplicates then sit side by side,
// so a single adjacent_find catches them.
std::vector<const ModernIconEntry*> Ascending(std::span<const ModernIconEntry> entries) {
    if (entries.empty())
        throw std::invalid_argument("an icon needs at least one entry");
    std::vector<const ModernIconEntry*> sorted;
    for (const ModernIconEntry& e : entries) {
        Check(e);
        sorted.push_back(&e);
    }
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->size < b->size; });
    const auto twice =
        std::adjacent_find(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->size == b->size; });
    if (twice != sorted.end())
        throw std::invalid_argument("icon entry of size " + std::to_string((*twice)->size) + " given twice");
    return sorted;
}

ICONDIRENTRY DirectoryEntry(const ModernIconEntry& e, std::uint32_t offset) {
    ICONDIRENTRY d;
    // 0 stands for 256 in the byte-wide fields.
    d.bWidth = static_cast<std::uint8_t>(e.size % 256);
    d.bHeight = d.bWidth;
    // There is no palette, so the count is 0.
    d.bColorCount = 0;
    d.wPlanes = 1;
    d.wBitCount = kBitCount;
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
    h.biSizeImage = static_cast<std::uint32_t>(DibBytes(size) - sizeof(raster::BITMAPINFOHEADER));
    return h;
}

// BGRA rows bottom first, then the mask rows bottom first, leftmost pixel in the top bit.
std::vector<std::uint8_t> DibPixels(const ModernIconEntry& e) {
    const std::size_t side = Side(e.size);
    const std::size_t stride = MaskStride(e.size);
    // The buffer is zero-filled, so fully transparent pixels keep a black colour and every mask
    // bit starts at 0 (shown).
    std::vector<std::uint8_t> out(side * side * 4 + stride * side, 0);
    std::uint8_t* colour = out.data();
    std::uint8_t* mask = out.data() + side * side * 4;
    for (std::size_t row = 0; row < side; ++row) {
        // Output row 0 is the source's bottom row: for side 16, it reads source row 15.
        const std::uint32_t* source = &e.argb[(side - 1 - row) * side];
        for (std::size_t x = 0; x < side; ++x, colour += 4) {
            const std::uint32_t p = source[x];
            const auto alpha = static_cast<std::uint8_t>(p >> 24);
            if (alpha == 0) {
                // A reader that goes by the mask XORs this colour onto the screen: keep it black.
                mask[row * stride + x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
                continue;
            }
            // Stored as B, G, R, A: 0xFF102030 becomes 30 20 10 FF.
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
    // The first image starts right after the header and the directory.
    std::size_t offset = sizeof(ICONDIR) + sorted.size() * sizeof(ICONDIRENTRY);
    std::vector<ICONDIRENTRY> directory;
    for (const ModernIconEntry* e : sorted) {
        // The limit is compared before adding, so the 32-bit offset cannot wrap.
        if (offset > std::numeric_limits<std::uint32_t>::max() - ImageBytes(*e))
            throw std::invalid_argument("the icon would pass 4 GiB");
        directory.push_back(DirectoryEntry(*e, static_cast<std::uint32_t>(offset)));
        offset += ImageBytes(*e);
    }

    ICONDIR header;
    header.idType = kIconType;
    header.idCount = static_cast<std::uint16_t>(sorted.size()); // at most 256 distinct sizes
    // Header, directory, then the images, in the same order as their offsets were counted.
    sink.Write(ToRecord(header).Bytes());
    for (const ICONDIRENTRY& d : directory)
        sink.Write(ToRecord(d).Bytes());
    for (const ModernIconEntry* e : sorted) {
        if (IsPngEntry(*e)) {
            sink.Write(e->png);
        } else {
            sink.Write(ToRecord(DibHeader(e->size)).Bytes());
            sink.Write(DibPixels(*e));
        }
    }
}

} // namespace formats
