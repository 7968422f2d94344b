// SPDX-License-Identifier: MIT
#include "formats/IconDirectory.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace formats {

namespace {

constexpr std::size_t DirHeaderSize = 6;
constexpr std::size_t FileEntrySize = 16;
constexpr std::size_t GroupEntrySize = 14;
constexpr std::uint16_t IconType = 1;
constexpr std::uint16_t CursorType = 2;
constexpr std::uint32_t InfoHeaderSize = 40;
constexpr std::uint32_t BI_RGB = 0;
constexpr std::array<std::uint8_t, 8> PngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::size_t EntrySize(DirectoryForm form) {
    switch (form) {
    case DirectoryForm::File:
        return FileEntrySize;
    case DirectoryForm::ResourceGroup:
        return GroupEntrySize;
    }
    return FileEntrySize;
}

std::size_t Stride(int width, int bits) {
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(bits) + 31) / 32 * 4;
}

std::uint32_t Opaque(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return 0xFF000000u | (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
}

ErrorOr<IconPicture> CheckPng(std::span<const std::uint8_t> data) {
    // Signature, then IHDR first: length 13, type, width, height.
    if (data.size() < 8 + 8 + 13)
        return ReadError::Truncated;
    if (Be32(data, 8) != 13 || std::memcmp(data.data() + 12, "IHDR", 4) != 0)
        return ReadError::Malformed;
    const std::uint32_t width = Be32(data, 16);
    const std::uint32_t height = Be32(data, 20);
    if (width == 0 || height == 0)
        return ReadError::Malformed;
    if (width > MaxPngSide || height > MaxPngSide)
        return ReadError::TooLarge;
    IconPicture picture;
    picture.png.assign(data.begin(), data.end());
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    return picture;
}

// One XOR row of a palette bitmap: entry indices of `bits` bits, highest bits first.
std::uint32_t PaletteIndex(std::span<const std::uint8_t> row, int x, int bits) {
    const std::size_t bit = static_cast<std::size_t>(x) * static_cast<std::size_t>(bits);
    const std::uint8_t byte = row[bit / 8];
    const unsigned shift = static_cast<unsigned>(8 - bits) - static_cast<unsigned>(bit % 8);
    return (byte >> shift) & ((1u << static_cast<unsigned>(bits)) - 1u);
}

ErrorOr<IconPicture> DecodeBitmap(std::span<const std::uint8_t> data) {
    if (data.size() < InfoHeaderSize)
        return ReadError::Truncated;
    const std::uint32_t headerSize = Le32(data, 0);
    if (headerSize < InfoHeaderSize || headerSize > data.size())
        return ReadError::Malformed;
    const auto width = static_cast<std::int32_t>(Le32(data, 4));
    // The height counts the XOR picture and the AND mask below it.
    const auto doubleHeight = static_cast<std::int32_t>(Le32(data, 8));
    const int bits = Le16(data, 14);
    const std::uint32_t compression = Le32(data, 16);
    const std::uint32_t colorsUsed = Le32(data, 32);
    if (width <= 0 || doubleHeight <= 1 || doubleHeight % 2 != 0)
        return ReadError::Malformed;
    if (width > MaxBitmapSide || doubleHeight / 2 > MaxBitmapSide)
        return ReadError::TooLarge;
    if (compression != BI_RGB)
        return ReadError::Unsupported;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return ReadError::Unsupported;
    const int height = doubleHeight / 2;

    std::size_t paletteSize = 0;
    if (bits <= 8) {
        const std::uint32_t full = 1u << static_cast<unsigned>(bits);
        if (colorsUsed > full)
            return ReadError::Malformed;
        paletteSize = colorsUsed == 0 ? full : colorsUsed;
    }
    const std::size_t paletteAt = headerSize;
    const std::size_t pixelsAt = paletteAt + paletteSize * 4;
    const std::size_t xorStride = Stride(width, bits);
    const std::size_t andStride = Stride(width, 1);
    const std::size_t rows = static_cast<std::size_t>(height);
    const std::size_t maskAt = pixelsAt + xorStride * rows;
    if (maskAt > data.size())
        return ReadError::Truncated;
    const bool hasMask = maskAt + andStride * rows <= data.size();

    IconPicture picture;
    picture.width = width;
    picture.height = height;
    raster::ArgbImage& out = picture.bitmap;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<std::size_t>(width) * rows);
    bool anyAlpha = false;
    for (std::size_t r = 0; r < rows; ++r) {
        // Bottom-up, as a DIB is.
        const std::size_t y = rows - 1 - r;
        const auto row = data.subspan(pixelsAt + r * xorStride, xorStride);
        std::uint32_t* line = &out.pixels[y * static_cast<std::size_t>(width)];
        for (int x = 0; x < width; ++x) {
            const auto sx = static_cast<std::size_t>(x);
            switch (bits) {
            case 1:
            case 4:
            case 8: {
                const std::uint32_t index = PaletteIndex(row, x, bits);
                // An index past a short palette draws black, as the platform's own drawing does.
                if (index >= paletteSize) {
                    line[x] = 0xFF000000u;
                } else {
                    const std::size_t p = paletteAt + index * 4;
                    line[x] = Opaque(data[p + 2], data[p + 1], data[p]);
                }
                break;
            }
            case 16: {
                const std::uint16_t v = Le16(row, sx * 2);
                auto five = [](unsigned c) { return static_cast<std::uint8_t>((c & 31u) * 255u / 31u); };
                line[x] = Opaque(five(v >> 10u), five(v >> 5u), five(v));
                break;
            }
            case 24:
                line[x] = Opaque(row[sx * 3 + 2], row[sx * 3 + 1], row[sx * 3]);
                break;
            case 32: {
                const std::uint8_t a = row[sx * 4 + 3];
                anyAlpha = anyAlpha || a != 0;
                line[x] = (std::uint32_t{a} << 24) | (std::uint32_t{row[sx * 4 + 2]} << 16) |
                          (std::uint32_t{row[sx * 4 + 1]} << 8) | row[sx * 4];
                break;
            }
            default:
                return ReadError::Unsupported;
            }
        }
    }

    // A 32-bit entry with alpha needs no mask; every other takes its transparency from the mask.
    if (bits == 32 && anyAlpha)
        return picture;
    if (!hasMask)
        return ReadError::Truncated;
    for (std::size_t r = 0; r < rows; ++r) {
        const std::size_t y = rows - 1 - r;
        const auto row = data.subspan(maskAt + r * andStride, andStride);
        std::uint32_t* line = &out.pixels[y * static_cast<std::size_t>(width)];
        for (int x = 0; x < width; ++x) {
            const bool transparent = PaletteIndex(row, x, 1) != 0;
            line[x] = transparent ? (line[x] & 0x00FFFFFFu) : (line[x] | 0xFF000000u);
        }
    }
    return picture;
}

// Larger first for sizes at or above the wanted one, nearest first below it.
bool Better(const IconDirEntry& a, const IconDirEntry& b, int size) {
    auto side = [](const IconDirEntry& e) { return std::max(e.width, e.height); };
    auto rank = [&](const IconDirEntry& e) {
        const int s = side(e);
        if (s == size && e.width == e.height)
            return 0;
        return s >= size ? 1 + (s - size) : 1000 + (size - s);
    };
    auto depth = [](const IconDirEntry& e) { return e.bitCount != 0 ? e.bitCount : e.colorCount; };
    if (rank(a) != rank(b))
        return rank(a) < rank(b);
    return depth(a) > depth(b);
}

} // namespace

ErrorOr<std::size_t> IconDirectorySize(std::span<const std::uint8_t> header, DirectoryForm form) {
    if (header.size() < DirHeaderSize)
        return ReadError::Truncated;
    const std::uint16_t type = Le16(header, 2);
    if (Le16(header, 0) != 0 || (type != IconType && type != CursorType))
        return ReadError::NotThisKind;
    if (form == DirectoryForm::ResourceGroup && type != IconType)
        return ReadError::Malformed;
    const std::uint16_t count = Le16(header, 4);
    if (count == 0)
        return ReadError::NoIcon;
    return DirHeaderSize + count * EntrySize(form);
}

ErrorOr<std::vector<IconDirEntry>> ParseIconDirectory(std::span<const std::uint8_t> bytes,
                                                      DirectoryForm form) {
    const ErrorOr<std::size_t> size = IconDirectorySize(bytes, form);
    if (!size)
        return size.error();
    if (bytes.size() < *size)
        return ReadError::Truncated;
    const bool cursor = Le16(bytes, 2) == CursorType;
    const std::size_t count = Le16(bytes, 4);
    std::vector<IconDirEntry> entries;
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto e = bytes.subspan(DirHeaderSize + i * EntrySize(form), EntrySize(form));
        IconDirEntry entry;
        entry.width = e[0] == 0 ? 256 : e[0];
        entry.height = e[1] == 0 ? 256 : e[1];
        entry.colorCount = e[2];
        entry.bitCount = cursor ? 0 : Le16(e, 6);
        entry.bytes = Le32(e, 8);
        entry.offsetOrId = form == DirectoryForm::File ? Le32(e, 12) : Le16(e, 12);
        entries.push_back(entry);
    }
    return entries;
}

std::size_t ChooseIconEntry(std::span<const IconDirEntry> entries, int size) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < entries.size(); ++i)
        if (Better(entries[i], entries[best], size))
            best = i;
    return best;
}

ErrorOr<IconPicture> DecodeIconEntry(std::span<const std::uint8_t> data) {
    if (data.size() >= PngSignature.size() &&
        std::equal(PngSignature.begin(), PngSignature.end(), data.begin()))
        return CheckPng(data);
    return DecodeBitmap(data);
}

ErrorOr<IconPicture> ReadIconFile(ByteSource& file, int size) {
    const auto header = file.Read(0, DirHeaderSize);
    if (!header)
        return header.error();
    const ErrorOr<std::size_t> dirSize = IconDirectorySize(*header, DirectoryForm::File);
    if (!dirSize)
        return dirSize.error();
    const auto dirBytes = file.Read(0, *dirSize);
    if (!dirBytes)
        return dirBytes.error();
    const auto entries = ParseIconDirectory(*dirBytes, DirectoryForm::File);
    if (!entries)
        return entries.error();
    const IconDirEntry& entry = (*entries)[ChooseIconEntry(*entries, size)];
    if (entry.bytes > MaxIconEntryBytes)
        return ReadError::TooLarge;
    const auto data = file.Read(entry.offsetOrId, entry.bytes);
    if (!data)
        return data.error();
    return DecodeIconEntry(*data);
}

} // namespace formats
