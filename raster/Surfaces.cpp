// SPDX-License-Identifier: MIT
#include "raster/Objects.h"

#include <cstring>
#include <new>
#include <optional>
#include <utility>

namespace raster {
namespace detail {

// Never destroyed, so a handle held in a static object can still be released during exit.
Table& Objects() {
    // Built on the first call, and the Table constructor builds the 1x1 stock bitmap along with
    // it.
    static Table* const table = new Table();
    return *table;
}

std::uint32_t NewId() {
    Table& t = Objects();
    // The quota is checked against live surfaces, bitmaps and brushes, so deleting any of them
    // frees room; after 0xFFFFFFFF is handed out nextId wraps to 0, and every later call fails.
    if (LiveObjectCount() >= t.quota || t.nextId == 0)
        return 0;
    return t.nextId++;
}

} // namespace detail

namespace {

using namespace detail;

// Only uncompressed 16, 24 and 32 bit DIBs map to a format, with 16 bits read as 5-5-5; every
// other depth yields nullopt.
std::optional<PixelFormat> DibFormat(std::uint16_t bitCount) {
    switch (bitCount) {
    case 16:
        return PixelFormat::Rgb555;
    case 24:
        return PixelFormat::Rgb24;
    case 32:
        return PixelFormat::Xrgb32;
    default:
        return std::nullopt;
    }
}

HBITMAP AddBitmap(int width, int height, PixelFormat format) {
    // Each side must run from 1 to kMaxDimension; anything else gives the null handle.
    if (width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension)
        return {};
    const std::size_t stride = DibStride(width, BitsPerPixel(format));
    // Checked by division so that stride * height cannot overflow. A 16384 x 16384 Xrgb32 bitmap
    // has a 65536-byte stride against a limit of 256 MiB / 16384 = 16384 bytes per row, so it is
    // refused.
    if (stride > kMaxBitmapBytes / static_cast<std::size_t>(height))
        return {};
    try {
        Bitmap bitmap;
        bitmap.width = width;
        bitmap.height = height;
        bitmap.format = format;
        bitmap.stride = stride;
        bitmap.pixels.assign(stride * static_cast<std::size_t>(height), 0);
        // The id is taken only after the pixel buffer exists, so a failed allocation uses up no
        // id. The zeroed buffer is black in every format.
        const std::uint32_t id = NewId();
        if (id == 0)
            return {};
        Objects().bitmaps.emplace(id, std::move(bitmap));
        return HBITMAP{id};
    } catch (const std::bad_alloc&) {
        return {};
    }
}

} // namespace

using namespace detail;

HDC CreateCompatibleDC(HDC reference) {
    Surface surface;
    if (reference) {
        Surface* ref = FindSurface(reference);
        if (!ref)
            return {};
        // The new surface takes the format of the reference's selected bitmap. When the reference
        // still holds the stock bitmap, it takes the format the reference inherited itself; a null
        // reference keeps Xrgb32.
        surface.format = ref->bitmap == kStockBitmap ? ref->format : FindBitmap(ref->bitmap)->format;
    }
    // Every new surface starts on the shared stock bitmap, which never gets a holder, so any
    // number of surfaces can hold it at once.
    surface.bitmap = kStockBitmap;
    try {
        const std::uint32_t id = NewId();
        if (id == 0)
            return {};
        Objects().surfaces.emplace(id, surface);
        return HDC{id};
    } catch (const std::bad_alloc&) {
        return {};
    }
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFOHEADER& header, DibUsage usage) {
    // A null dc is accepted, but a non-null one must be live.
    if ((dc && !FindSurface(dc)) || usage != DIB_RGB_COLORS || header.biPlanes != 1 ||
        header.biCompression != BI_RGB)
        return {};
    const std::optional<PixelFormat> format = DibFormat(header.biBitCount);
    if (!format)
        return {};
    // A negative biHeight marks a top-down DIB. It is widened to long long so that negating the
    // most negative int cannot overflow, and the pixels are stored top-down either way.
    const long long height = header.biHeight < 0 ? -static_cast<long long>(header.biHeight) : header.biHeight;
    if (height > kMaxDimension)
        return {};
    // A zero height or a non-positive biWidth is rejected inside AddBitmap.
    return AddBitmap(header.biWidth, static_cast<int>(height), *format);
}

HBITMAP CreateBitmap(int width, int height, unsigned planes, unsigned bitCount, const void* bits) {
    if (planes != 1 || bitCount != 1)
        return {};
    const HBITMAP handle = AddBitmap(width, height, PixelFormat::Mono1);
    if (!handle || !bits)
        return handle;
    Bitmap& b = *FindBitmap(handle);
    // Source rows are padded to 2 bytes. For width 20 that is 4 input bytes per row, of which
    // rowBytes = 3 hold pixels.
    const std::size_t inStride = (static_cast<std::size_t>(width) + 15) / 16 * 2;
    const std::size_t rowBytes = (static_cast<std::size_t>(width) + 7) / 8;
    const auto* in = static_cast<const std::uint8_t*>(bits);
    // Bits past the width stay zero, so whole mono rows can be copied out as they are.
    const auto lastByteMask = static_cast<std::uint8_t>(0xFF00u >> (width % 8 == 0 ? 8 : width % 8));
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = b.Row(y);
        std::memcpy(row, in + static_cast<std::size_t>(y) * inStride, rowBytes);
        // Pixel 0 is a byte's top bit, so the mask keeps the first width % 8 bits of the last
        // byte: 0xC0 for width 10, and 0xFF when width is a multiple of 8.
        row[rowBytes - 1] &= lastByteMask;
    }
    return handle;
}

HBITMAP SelectObject(HDC dc, HBITMAP bitmap) {
    Surface* s = FindSurface(dc);
    Bitmap* b = FindBitmap(bitmap);
    if (!s || !b)
        return {};
    // Reselecting the current bitmap returns that bitmap rather than a previous one.
    if (s->bitmap == bitmap)
        return bitmap;
    // A bitmap can sit in one surface at a time; the stock bitmap is exempt because it never gets
    // a holder.
    if (bitmap != kStockBitmap && b->holder)
        return {};
    const HBITMAP previous = s->bitmap;
    // The outgoing bitmap loses its holder, so it can then be selected elsewhere or deleted.
    if (previous != kStockBitmap)
        FindBitmap(previous)->holder = {};
    if (bitmap != kStockBitmap)
        b->holder = dc;
    s->bitmap = bitmap;
    return previous;
}

HBITMAP GetCurrentBitmap(HDC dc) {
    const Surface* s = FindSurface(dc);
    return s ? s->bitmap : HBITMAP{};
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
    Surface* s = FindSurface(dc);
    if (!s)
        return CLR_INVALID;
    // The top byte is dropped, and the old colour is returned so that callers can restore it.
    return std::exchange(s->background, color & kColorBits);
}

COLORREF GetBkColor(HDC dc) {
    const Surface* s = FindSurface(dc);
    return s ? s->background : CLR_INVALID;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
    Surface* s = FindSurface(dc);
    if (!s)
        return CLR_INVALID;
    return std::exchange(s->text, color & kColorBits);
}

COLORREF GetTextColor(HDC dc) {
    const Surface* s = FindSurface(dc);
    return s ? s->text : CLR_INVALID;
}

HBRUSH CreateSolidBrush(COLORREF color) {
    try {
        const std::uint32_t id = NewId();
        if (id == 0)
            return {};
        Objects().brushes.emplace(id, Brush{color & kColorBits});
        return HBRUSH{id};
    } catch (const std::bad_alloc&) {
        return {};
    }
}

bool DeleteDC(HDC dc) {
    Surface* s = FindSurface(dc);
    if (!s)
        return false;
    // The bitmap outlives the surface; clearing its holder lets DeleteObject accept it afterwards.
    if (s->bitmap != kStockBitmap)
        FindBitmap(s->bitmap)->holder = {};
    Objects().surfaces.erase(dc.id);
    return true;
}

bool DeleteObject(HBITMAP bitmap) {
    if (bitmap == kStockBitmap)
        return false;
    const Bitmap* b = FindBitmap(bitmap);
    // A bitmap still selected into a surface is refused until it is deselected or its surface is
    // deleted.
    if (!b || b->holder)
        return false;
    Objects().bitmaps.erase(bitmap.id);
    return true;
}

bool DeleteObject(HBRUSH brush) {
    return Objects().brushes.erase(brush.id) == 1;
}

bool GetBitmapSize(HBITMAP bitmap, BitmapSize& size) {
    const Bitmap* b = FindBitmap(bitmap);
    if (!b)
        return false;
    size = {b->width, b->height, b->format};
    return true;
}

std::size_t LiveObjectCount() {
    const Table& t = Objects();
    // The stock bitmap lives outside these maps, so it never counts against the quota.
    return t.surfaces.size() + t.bitmaps.size() + t.brushes.size();
}

void SetObjectQuota(std::size_t quota) {
    Objects().quota = quota;
}

std::size_t ObjectQuota() {
    return Objects().quota;
}

BITMAPINFOHEADER DibHeader(int width, int height, std::uint16_t bitCount) {
    BITMAPINFOHEADER h;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = bitCount;
    h.biCompression = BI_RGB;
    return h;
}

namespace {

OwnedSurface Select(UniqueDC dc, UniqueBitmap bitmap) {
    OwnedSurface surface{std::move(bitmap), std::move(dc)};
    // selected is false when either handle is null or the selection fails; the returned object
    // owns both handles either way.
    surface.selected = surface.dc && surface.bitmap &&
                       static_cast<bool>(SelectObject(surface.dc.get(), surface.bitmap.get()));
    return surface;
}

} // namespace

OwnedSurface MakeDibSurface(HDC reference, const BITMAPINFOHEADER& header) {
    UniqueDC dc(CreateCompatibleDC(reference));
    // If CreateCompatibleDC failed, the null dc is still accepted here, so the bitmap is created
    // but Select leaves it unselected.
    UniqueBitmap bitmap(CreateDIBSection(dc.get(), header, DIB_RGB_COLORS));
    return Select(std::move(dc), std::move(bitmap));
}

OwnedSurface MakeMonoSurface(HDC reference, int width, int height) {
    UniqueDC dc(CreateCompatibleDC(reference));
    UniqueBitmap bitmap(CreateBitmap(width, height, 1, 1, nullptr));
    return Select(std::move(dc), std::move(bitmap));
}

void ReleaseBitmap::operator()(HBITMAP bitmap) const {
    // DeleteObject refuses a selected bitmap, so its holder is first switched back to the stock
    // bitmap.
    if (const Bitmap* b = FindBitmap(bitmap); b && b->holder)
        SelectObject(b->holder, kStockBitmap);
    DeleteObject(bitmap);
}

} // namespace raster
