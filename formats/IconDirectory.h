// SPDX-License-Identifier: MIT
// The icon directory that .ico and .cur files start with and that a program's icon groups hold, and
// the images its entries point at. One reader for both: a group differs only in naming each image
// by resource id instead of by file offset. Everything here is untrusted; every count, offset and
// size is checked before it is used, and a failed read gives its reason, never part of a picture.
#pragma once

#include "formats/ByteSource.h"
#include "formats/DibEntry.h"
#include "formats/IconGroups.h"
#include "raster/ArgbImage.h"

#include <cstdint>
#include <span>
#include <vector>

namespace formats {

inline constexpr std::uint32_t MaxIconEntryBytes = 4u << 20;
// PNG entries are held to a cap of ours; bitmaps cannot say more than MaxBitmapSide.
inline constexpr int MaxPngSide = 1024;

enum class DirectoryForm {
    File,          // ICONDIR in an .ico or .cur: ICONDIRENTRY records naming a file offset
    ResourceGroup, // ICONDIR in an RT_GROUP_ICON: GRPICONDIRENTRY records naming an RT_ICON id
};

struct IconDirEntry {
    int width = 0; // 1..256; the byte 0 stands for 256
    int height = 0;
    int colorCount = 0;
    int bitCount = 0;             // 0 when the directory does not say (cursors keep the hotspot there)
    std::uint32_t bytes = 0;      // the image's size as the directory claims it
    std::uint32_t offsetOrId = 0; // file offset (File) or RT_ICON id (ResourceGroup)
};

// The bytes a directory of this form takes, header included, given its first six bytes.
ErrorOr<std::size_t> IconDirectorySize(std::span<const std::uint8_t> header, DirectoryForm form);
ErrorOr<std::vector<IconDirEntry>> ParseIconDirectory(std::span<const std::uint8_t> bytes,
                                                      DirectoryForm form);

// The entry a size x size icon is drawn from: that size exactly, else the nearest larger one (to be
// scaled down), else the largest there is; among equals the most colours, then the first.
std::size_t ChooseIconEntry(std::span<const IconDirEntry> entries, int size);

// A decoded entry. A PNG entry is handed out as its bytes, already checked to start with a valid
// signature and an IHDR no larger than MaxPngSide, for a PNG decoder to finish.
struct IconPicture {
    raster::ArgbImage bitmap;
    std::vector<std::uint8_t> png;
    int width = 0;
    int height = 0;
    bool IsPng() const { return !png.empty(); }
};

// One entry's image: a BITMAPINFOHEADER bitmap of 1, 4, 8 (palette), 16, 24 or 32 bits with its AND
// mask, or a PNG.
ErrorOr<IconPicture> DecodeIconEntry(std::span<const std::uint8_t> data);

// What a listing reads of each image: enough for a BITMAPINFOHEADER, or a PNG's signature and IHDR.
inline constexpr std::size_t EntryHeadBytes = 40;

// The first bytes of an image of `bytes` bytes at offset, never more than EntryHeadBytes.
ErrorOr<std::vector<std::uint8_t>> ReadEntryHead(ByteSource& file, std::uint64_t offset, std::uint64_t bytes);

// An entry as its image's first bytes say it is (a PNG's IHDR, a bitmap's BITMAPINFOHEADER), else as
// the directory says, its coding Unknown: one image that does not read never fails a listing.
IconEntryInfo ListedEntry(const IconDirEntry& entry, const ErrorOr<std::vector<std::uint8_t>>& head);

// True when the bytes start as an .ico or .cur file's directory does.
bool LooksLikeIconFile(std::span<const std::uint8_t> head);

// An .ico or .cur file: its entry nearest size x size, and only that one read.
ErrorOr<IconPicture> ReadIconFile(ByteSource& file, int size);

// Its one group: every entry of the directory, reading only each image's first bytes.
ErrorOr<IconListing> ListIconFile(ByteSource& file);

} // namespace formats
