// SPDX-License-Identifier: MIT
#include "export/IconWriterSteps.h"

#include "desktop/KeyColor.h"
#include "export/ChangePixels.h"

#include <algorithm>
#include <string>
#include <utility>

namespace glyphgrab {

using namespace raster;
using namespace detail;
using desktop::KeyColor;

namespace {

constexpr int kSize = 32;
constexpr std::int32_t kDepth = 8;
// This is a 40-byte image header, 256 colours of 4 bytes, 32 × 32 one-byte indices and 32 mask
// rows of 4 bytes: 2216 bytes. With the 22-byte directory that makes the 2238 of kIconFileBytes.
constexpr std::uint32_t kBytesInRes = 40 + 1024 + 1024 + 128;
// The single image follows the directory directly, at byte 22.
constexpr std::uint32_t kImageOffset = kIconDirectoryBytes;

// The colour image: the source's top-left 32 x 32 with the key colour turned black.
raster::OwnedSurface MakeColourImage(HDC source, desktop::MessageBoxService* messages) {
    // The colour copy is taken at 24 bits, so ChangePixels can set black exactly before the 8-bit
    // conversion picks a palette.
    raster::OwnedSurface colour = raster::MakeDibSurface(source, raster::DibHeader(kSize, kSize, 24));
    if (!colour.selected) {
        throw RasterError("Cannot make the icon's colour surface");
    }
    // Black is needed because where the mask is 1, the colour is XORed onto the screen, and black
    // leaves the screen unchanged.
    if (ChangePixels(source, 0, 0, kSize, kSize, KeyColor, RGB(0, 0, 0), colour.dc.get(), messages) !=
        VbTrue) {
        throw RasterError("Cannot turn the key colour black");
    }
    return colour;
}

BITMAPINFOHEADER IconImageHeader() {
    BITMAPINFOHEADER h;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = kSize;
    h.biHeight = 2 * kSize; // colour image and mask together
    h.biPlanes = 1;
    h.biBitCount = 8;
    h.biCompression = BI_RGB;
    // This is 1024 index bytes plus 128 mask bytes; the palette is not counted.
    h.biSizeImage = 1024 + 128;
    h.biClrUsed = 256;
    return h;
}

} // namespace

void WriteIcon(formats::ByteSink& sink, HDC source, desktop::MessageBoxService* messages) {
    WriteIconFile(sink, source, kDepth, messages);
}

namespace detail {

void WriteIconFile(formats::ByteSink& sink, HDC source, std::int32_t depth,
                   desktop::MessageBoxService* messages) {
    // Only the 8-bit layout exists, so any other depth is refused before any raster object is
    // made.
    if (depth != kDepth) {
        throw std::invalid_argument("Icons are written at 8 bits per pixel only, not " +
                                    std::to_string(depth));
    }
    // colour lives until Write8BitIcon returns, since its context and bitmap are read there.
    const raster::OwnedSurface colour = MakeColourImage(source, messages);
    Write8BitIcon(sink, source, colour.dc.get(), colour.bitmap.get());
}

void Write8BitIcon(formats::ByteSink& sink, HDC source, HDC colorDC, HBITMAP colorBitmap) {
    BITMAPINFO image{};
    std::array<std::uint8_t, 1024> imageBits{};
    std::array<std::uint8_t, 128> maskBits{};

    // Every read comes before the first write, so a failed one leaves the sink empty.
    IconHeader header = BuildIconHeader(source);
    // The size is fixed here rather than in BuildIconHeader, since it depends on the image layout
    // written below.
    header.directory.entry.dwBytesInRes = kBytesInRes;
    image.bmiHeader = IconImageHeader();
    // Fills image.bmiColors with the palette the 8-bit conversion chose; it is written right after
    // the image header.
    ReadImageBits(imageBits, colorDC, colorBitmap, image.bmiColors);
    // The mask is 1 bit wide across 32 pixels, so each row is 4 bytes and 32 rows are 128 bytes.
    // GetDIBits must report all 32 scan lines copied.
    if (GetDIBits(header.mask.get(), header.mask.bitmap.get(), 0, kSize, maskBits, header.maskHeader,
                  DIB_RGB_COLORS) != kSize) {
        throw RasterError("Cannot read the icon's mask");
    }

    // The order is the icon layout: directory, image header, palette, colour indices, then the AND
    // mask.
    sink.Write(formats::ToRecord(header.directory.header).Bytes());
    sink.Write(formats::ToRecord(header.directory.entry).Bytes());
    sink.Write(formats::ToRecord(image.bmiHeader).Bytes());
    sink.Write(formats::ToRecord(std::span<const RGBQUAD, 256>(image.bmiColors)).Bytes());
    sink.Write(imageBits);
    sink.Write(maskBits);
}

IconHeader BuildIconHeader(HDC source) {
    IconHeader header;
    IconDirectory& iconDirectory = header.directory;
    iconDirectory.header.idType = formats::kIconType;
    iconDirectory.header.idCount = 1;
    iconDirectory.entry.bWidth = kSize;
    iconDirectory.entry.bHeight = kSize;
    iconDirectory.entry.bColorCount = 0; // 256 colours
    // 0, not 1 and 8, as the layout has always had them; readers take both from the image header.
    iconDirectory.entry.wPlanes = 0;
    iconDirectory.entry.wBitCount = 0;
    iconDirectory.entry.dwImageOffset = kImageOffset;

    BITMAPINFOHEADER& mask = header.maskHeader.bmiHeader;
    mask.biSize = sizeof(BITMAPINFOHEADER);
    mask.biWidth = kSize;
    mask.biHeight = kSize;
    mask.biPlanes = 1;
    mask.biBitCount = 1;
    mask.biClrUsed = 2;

    // A null reference makes the surface compatible with the screen.
    header.mask = raster::MakeMonoSurface(HDC{}, kSize, kSize);
    if (!header.mask) {
        throw RasterError("Cannot make the icon's mask surface");
    }
    // This is the source's only change. Copying colour to monochrome, GDI turns pixels of the
    // background colour into 1 and all others into 0.
    SetBkColor(source, KeyColor);
    // The mask comes from the source itself: 1 exactly where a pixel equals KeyColor in its own format.
    if (!BitBlt(header.mask.get(), 0, 0, kSize, kSize, source, 0, 0, SRCCOPY)) {
        throw RasterError("Cannot make the icon's mask");
    }
    return header;
}

void ReadImageBits(std::span<std::uint8_t, 1024> bits, HDC dc, HBITMAP bitmap,
                   std::span<RGBQUAD, 256> colorTable) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kSize;
    info.bmiHeader.biHeight = kSize;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 8;
    info.bmiHeader.biCompression = BI_RGB; // biClrUsed 0 asks for the full 256-entry table
    // GetDIBits returns the number of scan lines copied; anything but 32 counts as failure.
    if (GetDIBits(dc, bitmap, 0, kSize, bits, info, DIB_RGB_COLORS) != kSize) {
        throw RasterError("Cannot read the icon's colour image");
    }
    // The table is copied out because info is local to this call.
    std::copy(std::begin(info.bmiColors), std::end(info.bmiColors), colorTable.begin());
}

} // namespace detail
} // namespace glyphgrab
