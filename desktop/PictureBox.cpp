// SPDX-License-Identifier: MIT
#include "desktop/PictureBox.h"

#include <stdexcept>
#include <utility>

namespace desktop {

bool DrawThroughAlpha(raster::HDC dc, int x, int y, const ArgbImage& image) {
    raster::BitmapSize size;
    if (!raster::GetBitmapSize(raster::GetCurrentBitmap(dc), size))
        return false;
    for (int j = 0; j < image.height; ++j) {
        const int dy = y + j;
        if (dy < 0 || dy >= size.height)
            continue;
        for (int i = 0; i < image.width; ++i) {
            const int dx = x + i;
            if (dx < 0 || dx >= size.width)
                continue;
            const std::uint32_t argb = image.at(i, j);
            const std::uint32_t alpha = argb >> 24;
            if (alpha == 0)
                continue;
            const std::uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
            if (alpha == 255) {
                raster::SetPixelV(dc, dx, dy,
                                  raster::RGB(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                              static_cast<std::uint8_t>(b)));
                continue;
            }
            const raster::COLORREF under = raster::GetPixel(dc, dx, dy);
            auto mix = [alpha](std::uint32_t top, std::uint32_t bottom) {
                return static_cast<std::uint8_t>((top * alpha + bottom * (255 - alpha) + 127) / 255);
            };
            raster::SetPixelV(dc, dx, dy,
                              raster::RGB(mix(r, raster::GetRValue(under)), mix(g, raster::GetGValue(under)),
                                          mix(b, raster::GetBValue(under))));
        }
    }
    return true;
}

PictureBox::PictureBox(int width, int height, raster::COLORREF backColor)
    : width_(width), height_(height), backColor_(backColor) {
    surface_ = raster::MakeDibSurface({}, raster::DibHeader(width, height, 32));
    if (!surface_)
        throw std::runtime_error("cannot make the preview surface");
    Redraw();
}

void PictureBox::SetBackColor(raster::COLORREF color) {
    backColor_ = color;
    Redraw();
}

void PictureBox::SetPicture(ArgbImage picture) {
    picture_ = std::move(picture);
    Redraw();
}

void PictureBox::ClearPicture() {
    picture_.reset();
    Redraw();
}

void PictureBox::Redraw() {
    raster::RECT all;
    raster::SetRect(all, 0, 0, width_, height_);
    raster::UniqueBrush brush(raster::CreateSolidBrush(backColor_));
    raster::FillRect(surface_.get(), all, brush.get());
    if (picture_)
        DrawThroughAlpha(surface_.get(), 0, 0, *picture_);
    if (onChanged)
        onChanged();
}

} // namespace desktop
