// SPDX-License-Identifier: MIT
// The icon writer: a 32 x 32 surface becomes a one-image, 256-colour icon file of 2238 bytes in
// which every KeyColor pixel is transparent. The layout is the same whatever the file name's
// extension.
//
// Errors are exceptions: std::system_error (errno) for the file, RasterError when the raster layer
// fails, std::invalid_argument for a depth other than 8. When one leaves WriteIconFile, a file at
// the path is as it was, no temporary file remains and every raster object made here is released.
// The writer sets the source's background colour to KeyColor and changes nothing else of it.
#pragma once

#include "desktop/KeyColor.h"
#include "desktop/MessageBox.h"
#include "export/ByteSink.h"
#include "raster/raster.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>

namespace glyphgrab {

using desktop::KeyColor;

class RasterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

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

struct IconDirectory {
    ICONDIR header;
    ICONDIRENTRY entry;
};

inline constexpr std::size_t kIconDirectoryBytes = sizeof(ICONDIR) + sizeof(ICONDIRENTRY);
inline constexpr std::size_t kIconFileBytes = 2238;
static_assert(kIconDirectoryBytes == 22);
static_assert(kIconFileBytes ==
              kIconDirectoryBytes + sizeof(raster::BITMAPINFOHEADER) + 256 * 4 + 1024 + 128);

// The last mask written; shared by all writes and read by nothing else.
extern std::array<std::uint8_t, 128> MaskBits;

// depth must be 8. messages receives ChangePixels' one message box.
void WriteIconFile(const std::filesystem::path& fileName, raster::HDC source, std::int32_t depth,
                   desktop::MessageBoxService* messages = nullptr);
// The same bytes to a sink; a raster failure raises before anything is written to it.
void WriteIconFile(ByteSink& sink, raster::HDC source, std::int32_t depth,
                   desktop::MessageBoxService* messages = nullptr);

// colorDC holds the picture with the key colour already black; the mask comes from source.
void Write8BitIcon(const std::filesystem::path& fileName, raster::HDC source, raster::HDC colorDC,
                   raster::HBITMAP colorBitmap);
void Write8BitIcon(ByteSink& sink, raster::HDC source, raster::HDC colorDC, raster::HBITMAP colorBitmap);

// Fills the directory and mask header and makes the mask of source's KeyColor pixels.
void BuildIconHeader(std::int32_t depth, raster::HDC source, raster::BITMAPINFO& maskHeader,
                     IconDirectory& iconDirectory, raster::UniqueDC& maskDC,
                     raster::UniqueBitmap& maskBitmap);

// One index per pixel, bottom row first, and the table the 8-bit conversion chose.
void ReadImageBits(std::span<std::uint8_t, 1024> bits, std::int32_t depth, raster::HDC dc,
                   raster::HBITMAP bitmap, std::span<raster::RGBQUAD, 256> colorTable);

} // namespace glyphgrab
