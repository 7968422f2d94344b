// SPDX-License-Identifier: MIT
// The icon writer's steps under their own names, for the writer and its tests; callers use
// WriteIcon.
#pragma once

#include "export/IconWriter.h"
#include "export/Record.h"

#include <cstdint>
#include <span>

namespace glyphgrab::detail {

// On disk the directory is 22 bytes: ICONDIR then its one entry, written field by field.
struct ICONDIR {
    std::uint16_t idReserved = 0;
    std::uint16_t idType = 0;
    std::uint16_t idCount = 0;
};
static_assert(sizeof(ICONDIR) == 6);

struct ICONDIRENTRY {
    std::uint8_t bWidth = 0;
    std::uint8_t bHeight = 0;
    std::uint8_t bColorCount = 0;
    std::uint8_t bReserved = 0;
    std::uint16_t wPlanes = 0;
    std::uint16_t wBitCount = 0;
    std::uint32_t dwBytesInRes = 0;
    std::uint32_t dwImageOffset = 0;
};
static_assert(sizeof(ICONDIRENTRY) == 16);

// The on-disk forms of the records both icon writers share.
template <std::size_t N> void PutEntry(Record<N>& r, const ICONDIRENTRY& e) {
    r.Put(e.bWidth);
    r.Put(e.bHeight);
    r.Put(e.bColorCount);
    r.Put(e.bReserved);
    r.Put(e.wPlanes);
    r.Put(e.wBitCount);
    r.Put(e.dwBytesInRes);
    r.Put(e.dwImageOffset);
}

inline Record<sizeof(raster::BITMAPINFOHEADER)> HeaderRecord(const raster::BITMAPINFOHEADER& h) {
    Record<sizeof(raster::BITMAPINFOHEADER)> r;
    r.Put(h.biSize);
    r.Put(h.biWidth);
    r.Put(h.biHeight);
    r.Put(h.biPlanes);
    r.Put(h.biBitCount);
    r.Put(h.biCompression);
    r.Put(h.biSizeImage);
    r.Put(h.biXPelsPerMeter);
    r.Put(h.biYPelsPerMeter);
    r.Put(h.biClrUsed);
    r.Put(h.biClrImportant);
    return r;
}

struct IconDirectory {
    ICONDIR header;
    ICONDIRENTRY entry;
};

inline constexpr std::size_t kIconDirectoryBytes = sizeof(ICONDIR) + sizeof(ICONDIRENTRY);
static_assert(kIconDirectoryBytes == 22);
static_assert(kIconFileBytes ==
              kIconDirectoryBytes + sizeof(raster::BITMAPINFOHEADER) + 256 * 4 + 1024 + 128);

// The directory, the mask's header and the mask of source's KeyColor pixels.
struct IconHeader {
    IconDirectory directory;
    raster::BITMAPINFO maskHeader{};
    raster::OwnedSurface mask;
};

// depth must be 8 (std::invalid_argument otherwise).
void WriteIconFile(ByteSink& sink, raster::HDC source, std::int32_t depth,
                   desktop::MessageBoxService* messages);

// colorDC holds the picture with the key colour already black; the mask comes from source.
void Write8BitIcon(ByteSink& sink, raster::HDC source, raster::HDC colorDC, raster::HBITMAP colorBitmap);

IconHeader BuildIconHeader(raster::HDC source);

// One index per pixel, bottom row first, and the table the 8-bit conversion chose.
void ReadImageBits(std::span<std::uint8_t, 1024> bits, raster::HDC dc, raster::HBITMAP bitmap,
                   std::span<raster::RGBQUAD, 256> colorTable);

} // namespace glyphgrab::detail
