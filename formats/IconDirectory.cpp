// SPDX-License-Identifier: MIT
#include "formats/IconDirectory.h"

#include "formats/DibEntry.h"
#include "formats/IcoHeader.h"
#include "formats/Png.h"

#include <algorithm>
#include <limits>

namespace formats {

namespace {

// A file entry takes 16 bytes and a group entry 14. The final return covers a value outside the
// enum.
std::size_t EntrySize(DirectoryForm form) {
    switch (form) {
    case DirectoryForm::File:
        return sizeof(ICONDIRENTRY);
    case DirectoryForm::ResourceGroup:
        return sizeof(GRPICONDIRENTRY);
    }
    return sizeof(ICONDIRENTRY);
}

// The byte-wide sides hold 0 for 256.
int Side(std::uint8_t stored) {
    return stored == 0 ? 256 : stored;
}

// A cursor stores its hotspot in the planes and depth words, so bitCount is zeroed and Better
// falls back to colorCount. offsetOrId takes the file offset.
IconDirEntry FromFile(const ICONDIRENTRY& e, bool cursor) {
    return {Side(e.bWidth),           Side(e.bHeight), e.bColorCount,
            cursor ? 0 : e.wBitCount, e.dwBytesInRes,  e.dwImageOffset};
}

// Here offsetOrId takes the RT_ICON id, and the depth is kept as stored.
IconDirEntry FromGroup(const GRPICONDIRENTRY& e) {
    return {Side(e.bWidth), Side(e.bHeight), e.bColorCount, e.wBitCount, e.dwBytesInRes, e.nId};
}

// Only the signature and IHDR are checked here, and all the bytes are copied. Because sides are
// capped at MaxPngSide, the casts to int cannot overflow.
ErrorOr<IconPicture> CheckPng(std::span<const std::uint8_t> data) {
    const ErrorOr<PngHeader> header = ReadPngHeader(data);
    if (!header)
        return header.error();
    if (header->width > MaxPngSide || header->height > MaxPngSide)
        return ReadError::TooLarge;
    IconPicture picture;
    picture.png.assign(data.begin(), data.end());
    picture.width = static_cast<int>(header->width);
    picture.height = static_cast<int>(header->height);
    return picture;
}

// Larger first for sizes at or above the wanted one, nearest first below it.
bool Better(const IconDirEntry& a, const IconDirEntry& b, int size) {
    // For a wanted size of 32, a square 32x32 entry ranks 0 and a 48x48 entry ranks 17. A 16x16
    // entry ranks 1016, and a 32x16 entry ranks 1 because it is not square.
    auto side = [](const IconDirEntry& e) { return std::max(e.width, e.height); };
    auto rank = [&](const IconDirEntry& e) {
        const int s = side(e);
        if (s == size && e.width == e.height)
            return 0;
        return s >= size ? 1 + (s - size) : 1000 + (size - s);
    };
    // Depth is the bit count, or the colour count when the bit count is 0, as it is for cursors.
    auto depth = [](const IconDirEntry& e) { return e.bitCount != 0 ? e.bitCount : e.colorCount; };
    if (rank(a) != rank(b))
        return rank(a) < rank(b);
    // A strict comparison, so two entries that tie fully are not Better than each other.
    return depth(a) > depth(b);
}

} // namespace

// Rejects fewer than six bytes, a nonzero reserved word, a type other than icon or cursor, and a
// group that holds cursors. A count of 0 gives NoIcon. The count is 16 bits, so the size is at
// most 6 + 65535 * 16 and cannot overflow.
ErrorOr<std::size_t> IconDirectorySize(std::span<const std::uint8_t> header, DirectoryForm form) {
    if (header.size() < sizeof(ICONDIR))
        return ReadError::Truncated;
    const ICONDIR dir = ReadIconDir(header);
    if (dir.idReserved != 0 || (dir.idType != kIconType && dir.idType != kCursorType))
        return ReadError::NotThisKind;
    if (form == DirectoryForm::ResourceGroup && dir.idType != kIconType)
        return ReadError::Malformed;
    if (dir.idCount == 0)
        return ReadError::NoIcon;
    return sizeof(ICONDIR) + dir.idCount * EntrySize(form);
}

// The size is checked against the bytes first, so every subspan taken below lies inside them.
ErrorOr<std::vector<IconDirEntry>> ParseIconDirectory(std::span<const std::uint8_t> bytes,
                                                      DirectoryForm form) {
    const ErrorOr<std::size_t> size = IconDirectorySize(bytes, form);
    if (!size)
        return size.error();
    if (bytes.size() < *size)
        return ReadError::Truncated;
    const ICONDIR dir = ReadIconDir(bytes);
    const bool cursor = dir.idType == kCursorType;
    std::vector<IconDirEntry> entries;
    entries.reserve(dir.idCount);
    for (std::size_t i = 0; i < dir.idCount; ++i) {
        const auto e = bytes.subspan(sizeof(ICONDIR) + i * EntrySize(form), EntrySize(form));
        entries.push_back(form == DirectoryForm::File ? FromFile(ReadIconDirEntry(e), cursor)
                                                      : FromGroup(ReadGroupIconDirEntry(e)));
    }
    return entries;
}

// Replaces the best entry only when another is strictly Better, so the first wins a tie. An empty
// span gives 0.
std::size_t ChooseIconEntry(std::span<const IconDirEntry> entries, int size) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < entries.size(); ++i)
        if (Better(entries[i], entries[best], size))
            best = i;
    return best;
}

// Width and height are copied before the bitmap is moved out.
ErrorOr<IconPicture> DecodeIconEntry(std::span<const std::uint8_t> data) {
    if (HasPngSignature(data))
        return CheckPng(data);
    ErrorOr<raster::ArgbImage> bitmap = DecodeDibEntry(data);
    if (!bitmap)
        return bitmap.error();
    IconPicture picture;
    picture.width = bitmap->width;
    picture.height = bitmap->height;
    picture.bitmap = std::move(*bitmap);
    return picture;
}

// NoIcon still counts as a match: the header is valid and only holds no entries, so the file is
// recognised and reading it then reports NoIcon.
bool LooksLikeIconFile(std::span<const std::uint8_t> head) {
    const ErrorOr<std::size_t> size = IconDirectorySize(head, DirectoryForm::File);
    return size || size.error() == ReadError::NoIcon;
}

// An entry that claims 22 bytes reads 22 bytes, and one that claims 5000 reads 40.
ErrorOr<std::vector<std::uint8_t>> ReadEntryHead(ByteSource& file, std::uint64_t offset,
                                                 std::uint64_t bytes) {
    return file.Read(offset, std::min<std::uint64_t>(bytes, EntryHeadBytes));
}

// The directory's values are kept unless the image's own header reads and stays in range. A PNG is
// marked Png even when its IHDR does not read.
IconEntryInfo ListedEntry(const IconDirEntry& entry, const ErrorOr<std::vector<std::uint8_t>>& head) {
    IconEntryInfo info{entry.width, entry.height, entry.bitCount, EntryCoding::Unknown, {}};
    if (!head)
        return info;
    const std::span<const std::uint8_t> bytes = *head;
    if (HasPngSignature(bytes)) {
        info.coding = EntryCoding::Png;
        const ErrorOr<PngHeader> png = ReadPngHeader(bytes);
        // PNG itself allows no side past 2^31 - 1.
        constexpr auto MaxSide = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
        if (png && png->width <= MaxSide && png->height <= MaxSide) {
            info.width = static_cast<int>(png->width);
            info.height = static_cast<int>(png->height);
            info.bits = PngBitsPerPixel(*png);
        }
        return info;
    }
    if (bytes.size() < sizeof(raster::BITMAPINFOHEADER))
        return info;
    // Held to what the bitmap reader takes, so a listing never shows sides a bitmap cannot have.
    const raster::BITMAPINFOHEADER header = ReadInfoHeader(bytes);
    if (header.biSize < sizeof(raster::BITMAPINFOHEADER) || header.biWidth <= 0 ||
        header.biWidth > MaxBitmapSide || header.biHeight <= 1 || header.biHeight % 2 != 0 ||
        header.biHeight / 2 > MaxBitmapSide)
        return info;
    // A bitmap's height covers the picture and its AND mask, so biHeight must be even and above 1.
    // For example, 64 gives a height of 32.
    info.width = header.biWidth;
    info.height = header.biHeight / 2;
    info.bits = header.biBitCount;
    info.coding = EntryCoding::Bitmap;
    return info;
}

namespace {

// Two reads: the six-byte header to learn the directory's size, then the whole directory.
ErrorOr<std::vector<IconDirEntry>> ReadFileDirectory(ByteSource& file) {
    const auto header = file.Read(0, sizeof(ICONDIR));
    if (!header)
        return header.error();
    const ErrorOr<std::size_t> dirSize = IconDirectorySize(*header, DirectoryForm::File);
    if (!dirSize)
        return dirSize.error();
    const auto dirBytes = file.Read(0, *dirSize);
    if (!dirBytes)
        return dirBytes.error();
    return ParseIconDirectory(*dirBytes, DirectoryForm::File);
}

} // namespace

// A failed head read gives an Unknown entry rather than failing the listing.
ErrorOr<IconListing> ListIconFile(ByteSource& file) {
    const auto entries = ReadFileDirectory(file);
    if (!entries)
        return entries.error();
    IconGroupInfo group;
    group.entries.reserve(entries->size());
    for (const IconDirEntry& entry : *entries)
        group.entries.push_back(ListedEntry(entry, ReadEntryHead(file, entry.offsetOrId, entry.bytes)));
    IconListing listing;
    listing.groups.push_back(std::move(group));
    return listing;
}

ErrorOr<IconPicture> ReadIconFile(ByteSource& file, int size) {
    const auto entries = ReadFileDirectory(file);
    if (!entries)
        return entries.error();
    // The entries are never empty here, because IconDirectorySize refuses a count of 0.
    const IconDirEntry& entry = (*entries)[ChooseIconEntry(*entries, size)];
    // The claimed size is capped before any image byte is read.
    if (entry.bytes > MaxIconEntryBytes)
        return ReadError::TooLarge;
    const auto data = file.Read(entry.offsetOrId, entry.bytes);
    if (!data)
        return data.error();
    return DecodeIconEntry(*data);
}

} // namespace formats
