// SPDX-License-Identifier: MIT
// The icon directory as .ico and .cur files and a program's icon groups hold it, and the bitmap
// header of an entry's image: one set of on-disk records for the reader and both writers. Fields are
// little-endian with nothing between them; the structs give their order and widths, the records
// below their bytes.
#pragma once

#include "formats/ByteSource.h"
#include "formats/Record.h"
#include "raster/raster.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace formats {

inline constexpr std::uint16_t kIconType = 1;
inline constexpr std::uint16_t kCursorType = 2;

struct ICONDIR {
    std::uint16_t idReserved = 0;
    std::uint16_t idType = 0;
    std::uint16_t idCount = 0;
};
static_assert(sizeof(ICONDIR) == 6);

// An entry of an .ico or .cur file. A cursor keeps its hotspot where an icon keeps planes and depth.
struct ICONDIRENTRY {
    std::uint8_t bWidth = 0; // 0 stands for 256
    std::uint8_t bHeight = 0;
    std::uint8_t bColorCount = 0;
    std::uint8_t bReserved = 0;
    std::uint16_t wPlanes = 0;
    std::uint16_t wBitCount = 0;
    std::uint32_t dwBytesInRes = 0;
    std::uint32_t dwImageOffset = 0;
};
static_assert(sizeof(ICONDIRENTRY) == 16);

// An entry of an RT_GROUP_ICON resource: the image is the RT_ICON resource of that id.
#pragma pack(push, 2)
struct GRPICONDIRENTRY {
    std::uint8_t bWidth = 0;
    std::uint8_t bHeight = 0;
    std::uint8_t bColorCount = 0;
    std::uint8_t bReserved = 0;
    std::uint16_t wPlanes = 0;
    std::uint16_t wBitCount = 0;
    std::uint32_t dwBytesInRes = 0;
    std::uint16_t nId = 0;
};
#pragma pack(pop)
static_assert(sizeof(GRPICONDIRENTRY) == 14);

// Out of bytes the caller has checked to be long enough.
ICONDIR ReadIconDir(std::span<const std::uint8_t> bytes);
ICONDIRENTRY ReadIconDirEntry(std::span<const std::uint8_t> bytes);
GRPICONDIRENTRY ReadGroupIconDirEntry(std::span<const std::uint8_t> bytes);
raster::BITMAPINFOHEADER ReadInfoHeader(std::span<const std::uint8_t> bytes);

Record<sizeof(ICONDIR)> ToRecord(const ICONDIR& d);
Record<sizeof(ICONDIRENTRY)> ToRecord(const ICONDIRENTRY& e);
Record<sizeof(raster::BITMAPINFOHEADER)> ToRecord(const raster::BITMAPINFOHEADER& h);
// An 8-bit image's colour table: blue, green, red, reserved, for each entry.
Record<256 * sizeof(raster::RGBQUAD)> ToRecord(std::span<const raster::RGBQUAD, 256> table);

} // namespace formats
