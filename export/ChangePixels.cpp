// SPDX-License-Identifier: MIT
#include "export/ChangePixels.h"

#include <string_view>

namespace glyphgrab {

using namespace raster;

namespace {

// The text and caption shown when the working surface cannot be selected.
constexpr std::string_view kSelectFailedText = "In ChangePixels - SelectObject(CopyDC, CopyBitmap) = 0";
constexpr std::string_view kAppTitle = "Glyphgrab";

// Sets a surface's background colour for one conversion and gives the old one back on every path.
class BackColorScope {
public:
    // SetBkColor returns the previous colour, or CLR_INVALID when it fails; the destructor
    // restores only a valid previous colour, so a failed set is not followed by a bogus restore.
    BackColorScope(HDC dc, COLORREF color) : dc_(dc), previous_(SetBkColor(dc, color)) {}
    BackColorScope(const BackColorScope&) = delete;
    BackColorScope& operator=(const BackColorScope&) = delete;
    ~BackColorScope() {
        if (previous_ != CLR_INVALID) {
            SetBkColor(dc_, previous_);
        }
    }

private:
    HDC dc_;
    COLORREF previous_;
};

VbBool ToVb(bool value) {
    return value ? VbTrue : VbFalse;
}

} // namespace

VbBool ChangePixels(HDC source, int x, int y, int width, int height, COLORREF keyColor, COLORREF newColor,
                    HDC dest, desktop::MessageBoxService* messages) {
    // The rectangle starts at the copy's origin, because the fill is read from its top-left
    // corner.
    RECT rect;
    SetRect(rect, 0, 0, width, height);
    UniqueBrush brush(CreateSolidBrush(newColor));
    // A 24-bit working surface compatible with source; filling it with newColor makes it the fill
    // surface that ReplaceByMask reads from.
    raster::OwnedSurface copy = raster::MakeDibSurface(source, raster::DibHeader(width, height, 24));
    if (!copy.selected) {
        if (messages != nullptr) {
            messages->Show(kSelectFailedText, kAppTitle, desktop::MsgBoxButtons::Ok,
                           desktop::MsgBoxIcon::None);
        }
        return VbFalse;
    }
    if (!FillRect(copy.dc.get(), rect, brush.get())) {
        return VbFalse;
    }
    return ReplaceByMask(source, x, y, width, height, keyColor, copy.dc.get(), dest);
}

// Composes in steps: the mask is 1 on key pixels; fill AND mask keeps newColor on keys and black
// elsewhere; after the mask is inverted, the source copy AND mask keeps source pixels off the keys
// and black on them; OR joins the two. The inversion must come after the first AND and before the
// second.
VbBool ReplaceByMask(HDC source, int x, int y, int width, int height, COLORREF keyColor, HDC fill, HDC dest) {
    raster::OwnedSurface mask = raster::MakeMonoSurface(source, width, height);
    if (!mask.selected) {
        return VbFalse;
    }
    if (!MakeColorMask(source, x, y, width, height, mask.dc.get(), keyColor)) {
        return VbFalse;
    }
    raster::OwnedSurface compose = raster::MakeDibSurface(source, raster::DibHeader(width, height, 24));
    if (!compose.selected) {
        return VbFalse;
    }
    raster::OwnedSurface sourceCopy = raster::MakeDibSurface(source, raster::DibHeader(width, height, 24));
    if (!sourceCopy.selected) {
        return VbFalse;
    }
    const HDC m = mask.dc.get();
    const HDC c = compose.dc.get();
    const HDC d = sourceCopy.dc.get();
    // The source is copied before any mask is applied, so the last transfer to dest is the only
    // one that reads source afterwards.
    BitBlt(d, 0, 0, width, height, source, x, y, SRCCOPY);
    BitBlt(c, 0, 0, width, height, fill, 0, 0, SRCCOPY);
    // The mask expands with C's default colours: white where the key was, black elsewhere.
    BitBlt(c, 0, 0, width, height, m, 0, 0, SRCAND);
    RECT all;
    SetRect(all, 0, 0, width, height);
    InvertRect(m, all);
    BitBlt(d, 0, 0, width, height, m, 0, 0, SRCAND);
    BitBlt(c, 0, 0, width, height, d, 0, 0, SRCPAINT);
    // Only this transfer writes to dest, so every earlier return leaves dest unchanged.
    return ToVb(BitBlt(dest, x, y, width, height, c, 0, 0, SRCCOPY));
}

// A block transfer from a colour surface to a monochrome one writes 1 where a pixel matches the
// source's background colour and 0 elsewhere, so setting that colour to the key yields the mask.
VbBool MakeColorMask(HDC source, int x, int y, int width, int height, HDC mask, COLORREF color) {
    raster::OwnedSurface temp = raster::MakeMonoSurface(source, width, height);
    if (!temp.selected) {
        return VbFalse;
    }
    // The scope gives source its old background colour back when the function returns, after both
    // transfers.
    const BackColorScope key(source, color);
    BitBlt(temp.dc.get(), 0, 0, width, height, source, x, y, SRCCOPY);
    return ToVb(BitBlt(mask, 0, 0, width, height, temp.dc.get(), 0, 0, SRCCOPY));
}

} // namespace glyphgrab
