// SPDX-License-Identifier: MIT
// The icon writer's steps under their own names, for the writer and its tests; callers use
// WriteIcon.
#pragma once

#include "export/IconWriter.h"
#include "formats/IcoHeader.h"

#include <cstdint>
#include <span>

namespace glyphgrab::detail {

using formats::ICONDIR;
using formats::ICONDIRENTRY;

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
void WriteIconFile(formats::ByteSink& sink, raster::HDC source, std::int32_t depth,
                   desktop::MessageBoxService* messages);

// colorDC holds the picture with the key colour already black; the mask comes from source.
void Write8BitIcon(formats::ByteSink& sink, raster::HDC source, raster::HDC colorDC,
                   raster::HBITMAP colorBitmap);

IconHeader BuildIconHeader(raster::HDC source);

// One index per pixel, bottom row first, and the table the 8-bit conversion chose.
void ReadImageBits(std::span<std::uint8_t, 1024> bits, raster::HDC dc, raster::HBITMAP bitmap,
                   std::span<raster::RGBQUAD, 256> colorTable);

} // namespace glyphgrab::detail
