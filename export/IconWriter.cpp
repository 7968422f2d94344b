// SPDX-License-Identifier: MIT
#include "export/IconWriter.h"

#include "desktop/KeyColor.h"
#include "export/ChangePixels.h"
#include "export/FileSink.h"
#include "export/Record.h"
#include "export/WorkSurface.h"

#include <algorithm>
#include <string>
#include <utility>

namespace glyphgrab {

using namespace raster;

std::array<std::uint8_t, 128> MaskBits{};

namespace {

constexpr int kSize = 32;
constexpr std::int32_t kDepth = 8;
constexpr std::uint32_t kBytesInRes = 40 + 1024 + 1024 + 128;
constexpr std::uint32_t kImageOffset = kIconDirectoryBytes;

using detail::Record;

Record<kIconDirectoryBytes> Serialize(const IconDirectory& d) {
    Record<kIconDirectoryBytes> r;
    r.Put(d.header.idReserved);
    r.Put(d.header.idType);
    r.Put(d.header.idCount);
    r.Put(d.entry.bWidth);
    r.Put(d.entry.bHeight);
    r.Put(d.entry.bColorCount);
    r.Put(d.entry.bReserved);
    r.Put(d.entry.wPlanes);
    r.Put(d.entry.wBitCount);
    r.Put(d.entry.dwBytesInRes);
    r.Put(d.entry.dwImageOffset);
    return r;
}

Record<sizeof(BITMAPINFOHEADER)> Serialize(const BITMAPINFOHEADER& h) {
    Record<sizeof(BITMAPINFOHEADER)> r;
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

Record<256 * sizeof(RGBQUAD)> Serialize(std::span<const RGBQUAD, 256> table) {
    Record<256 * sizeof(RGBQUAD)> r;
    for (const RGBQUAD& q : table) {
        r.Put(q.rgbBlue);
        r.Put(q.rgbGreen);
        r.Put(q.rgbRed);
        r.Put(q.rgbReserved);
    }
    return r;
}

void CheckDepth(std::int32_t depth) {
    if (depth != kDepth) {
        throw std::invalid_argument("Icons are written at 8 bits per pixel only, not " +
                                    std::to_string(depth));
    }
}

// The colour image: the source's top-left 32 x 32 with the key colour turned black.
detail::WorkSurface MakeColourImage(HDC source, desktop::MessageBoxService* messages) {
    detail::WorkSurface colour = detail::MakeColourSurface(source, kSize, kSize);
    if (!colour.selected) {
        throw RasterError("Cannot make the icon's colour surface");
    }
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
    h.biSizeImage = 1024 + 128;
    h.biClrUsed = 256;
    return h;
}

} // namespace

void WriteIconFile(const std::filesystem::path& fileName, HDC source, std::int32_t depth,
                   desktop::MessageBoxService* messages) {
    CheckDepth(depth);
    const detail::WorkSurface colour = MakeColourImage(source, messages);
    Write8BitIcon(fileName, source, colour.dc.get(), colour.bitmap.get());
}

void WriteIconFile(ByteSink& sink, HDC source, std::int32_t depth, desktop::MessageBoxService* messages) {
    CheckDepth(depth);
    const detail::WorkSurface colour = MakeColourImage(source, messages);
    Write8BitIcon(sink, source, colour.dc.get(), colour.bitmap.get());
}

void Write8BitIcon(const std::filesystem::path& fileName, HDC source, HDC colorDC, HBITMAP colorBitmap) {
    FileSink file(fileName);
    Write8BitIcon(file, source, colorDC, colorBitmap);
    file.Commit();
}

void Write8BitIcon(ByteSink& sink, HDC source, HDC colorDC, HBITMAP colorBitmap) {
    IconDirectory directory{};
    BITMAPINFO maskHeader{};
    BITMAPINFO image{};
    std::array<std::uint8_t, 1024> imageBits{};
    UniqueBitmap maskBitmap;
    UniqueDC maskDC; // released before its bitmap

    // Every read comes before the first write, so a failed one leaves the sink empty.
    BuildIconHeader(kDepth, source, maskHeader, directory, maskDC, maskBitmap);
    directory.entry.dwBytesInRes = kBytesInRes;
    image.bmiHeader = IconImageHeader();
    ReadImageBits(imageBits, kDepth, colorDC, colorBitmap, image.bmiColors);
    if (GetDIBits(maskDC.get(), maskBitmap.get(), 0, kSize, MaskBits, maskHeader, DIB_RGB_COLORS) != kSize) {
        throw RasterError("Cannot read the icon's mask");
    }

    sink.Write(Serialize(directory).Bytes());
    sink.Write(Serialize(image.bmiHeader).Bytes());
    sink.Write(Serialize(image.bmiColors).Bytes());
    sink.Write(imageBits);
    sink.Write(MaskBits);
}

void BuildIconHeader(std::int32_t depth, HDC source, BITMAPINFO& maskHeader, IconDirectory& iconDirectory,
                     UniqueDC& maskDC, UniqueBitmap& maskBitmap) {
    CheckDepth(depth);
    iconDirectory.header.idType = 1;
    iconDirectory.header.idCount = 1;
    iconDirectory.entry.bWidth = kSize;
    iconDirectory.entry.bHeight = kSize;
    iconDirectory.entry.bColorCount = 0; // 256 colours
    // 0, not 1 and 8, as the layout has always had them; readers take both from the image header.
    iconDirectory.entry.wPlanes = 0;
    iconDirectory.entry.wBitCount = 0;
    iconDirectory.entry.dwImageOffset = kImageOffset;

    maskHeader.bmiHeader = BITMAPINFOHEADER{};
    maskHeader.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    maskHeader.bmiHeader.biWidth = kSize;
    maskHeader.bmiHeader.biHeight = kSize;
    maskHeader.bmiHeader.biPlanes = 1;
    maskHeader.bmiHeader.biBitCount = 1;
    maskHeader.bmiHeader.biClrUsed = 2;

    detail::WorkSurface mask = detail::MakeMonoSurface(HDC{}, kSize, kSize);
    const bool selected = mask.selected;
    maskBitmap = std::move(mask.bitmap);
    maskDC = std::move(mask.dc);
    if (!selected) {
        throw RasterError("Cannot make the icon's mask surface");
    }
    SetBkColor(source, KeyColor);
    // The mask comes from the source itself: 1 exactly where a pixel equals KeyColor in its own format.
    if (!BitBlt(maskDC.get(), 0, 0, kSize, kSize, source, 0, 0, SRCCOPY)) {
        throw RasterError("Cannot make the icon's mask");
    }
}

void ReadImageBits(std::span<std::uint8_t, 1024> bits, std::int32_t depth, HDC dc, HBITMAP bitmap,
                   std::span<RGBQUAD, 256> colorTable) {
    CheckDepth(depth);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kSize;
    info.bmiHeader.biHeight = kSize;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 8;
    info.bmiHeader.biCompression = BI_RGB; // biClrUsed 0 asks for the full 256-entry table
    if (GetDIBits(dc, bitmap, 0, kSize, bits, info, DIB_RGB_COLORS) != kSize) {
        throw RasterError("Cannot read the icon's colour image");
    }
    std::copy(std::begin(info.bmiColors), std::end(info.bmiColors), colorTable.begin());
}

} // namespace glyphgrab
