// SPDX-License-Identifier: MIT
#include "formats/IcoHeader.h"

namespace formats {

// Reads the three little-endian 16-bit words at offsets 0, 2 and 4. The caller must pass at least
// six bytes, which IconDirectorySize checks before it calls this.
ICONDIR ReadIconDir(std::span<const std::uint8_t> b) {
    return {Le16(b, 0), Le16(b, 2), Le16(b, 4)};
}

// Reads four single bytes, then words at offsets 4 and 6 and double words at 8 and 12: the 16
// bytes of a file entry.
ICONDIRENTRY ReadIconDirEntry(std::span<const std::uint8_t> b) {
    return {b[0], b[1], b[2], b[3], Le16(b, 4), Le16(b, 6), Le32(b, 8), Le32(b, 12)};
}

// The first 12 bytes match a file entry. The last field is a 16-bit resource id at offset 12
// rather than a 32-bit offset, so the record takes 14 bytes.
GRPICONDIRENTRY ReadGroupIconDirEntry(std::span<const std::uint8_t> b) {
    return {b[0], b[1], b[2], b[3], Le16(b, 4), Le16(b, 6), Le32(b, 8), Le16(b, 12)};
}

// Reads the 40-byte header. The signed fields reinterpret their unsigned word, so 0xFFFFFFE0
// becomes -32.
raster::BITMAPINFOHEADER ReadInfoHeader(std::span<const std::uint8_t> b) {
    raster::BITMAPINFOHEADER h;
    h.biSize = Le32(b, 0);
    h.biWidth = static_cast<std::int32_t>(Le32(b, 4));
    h.biHeight = static_cast<std::int32_t>(Le32(b, 8));
    h.biPlanes = Le16(b, 12);
    h.biBitCount = Le16(b, 14);
    h.biCompression = Le32(b, 16);
    h.biSizeImage = Le32(b, 20);
    h.biXPelsPerMeter = static_cast<std::int32_t>(Le32(b, 24));
    h.biYPelsPerMeter = static_cast<std::int32_t>(Le32(b, 28));
    h.biClrUsed = Le32(b, 32);
    h.biClrImportant = Le32(b, 36);
    return h;
}

// Fields go in the same order and at the same offsets that ReadIconDir reads them, so a written
// record reads back unchanged.
Record<sizeof(ICONDIR)> ToRecord(const ICONDIR& d) {
    Record<sizeof(ICONDIR)> r;
    r.Put(d.idReserved);
    r.Put(d.idType);
    r.Put(d.idCount);
    return r;
}

Record<sizeof(ICONDIRENTRY)> ToRecord(const ICONDIRENTRY& e) {
    Record<sizeof(ICONDIRENTRY)> r;
    r.Put(e.bWidth);
    r.Put(e.bHeight);
    r.Put(e.bColorCount);
    r.Put(e.bReserved);
    r.Put(e.wPlanes);
    r.Put(e.wBitCount);
    r.Put(e.dwBytesInRes);
    r.Put(e.dwImageOffset);
    return r;
}

Record<sizeof(raster::BITMAPINFOHEADER)> ToRecord(const raster::BITMAPINFOHEADER& h) {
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

// All 256 entries are written at four bytes each, 1024 bytes in all.
Record<256 * sizeof(raster::RGBQUAD)> ToRecord(std::span<const raster::RGBQUAD, 256> table) {
    Record<256 * sizeof(raster::RGBQUAD)> r;
    for (const raster::RGBQUAD& q : table) {
        r.Put(q.rgbBlue);
        r.Put(q.rgbGreen);
        r.Put(q.rgbRed);
        r.Put(q.rgbReserved);
    }
    return r;
}

} // namespace formats
