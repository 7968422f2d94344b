// SPDX-License-Identifier: MIT
#include "desktop/PictureBox.h"

#include <stdexcept>
#include <utility>

namespace desktop {

PictureBox::PictureBox(int width, int height, raster::COLORREF backColor)
    : width_(width), height_(height), backColor_(backColor) {
    // The constructor fills the surface at once, so hDC() never hands out undrawn pixels.
    surface_ = raster::MakeDibSurface({}, raster::DibHeader(width, height, 32));
    if (!surface_)
        throw std::runtime_error("cannot make the preview surface");
    Redraw();
}

void PictureBox::SetBackColor(raster::COLORREF color) {
    backColor_ = color;
    Redraw();
}

void PictureBox::SetPicture(raster::ArgbImage picture) {
    picture_ = std::move(picture);
    Redraw();
}

void PictureBox::ClearPicture() {
    picture_.reset();
    Redraw();
}

// Repaints the whole surface: the background colour first, then the picture composited at the
// top-left. Anything drawn straight into hDC() is lost here. onChanged runs last, so it sees the
// finished surface.
void PictureBox::Redraw() {
    raster::RECT all;
    raster::SetRect(all, 0, 0, width_, height_);
    raster::UniqueBrush brush(raster::CreateSolidBrush(backColor_));
    raster::FillRect(surface_.get(), all, brush.get());
    if (picture_)
        raster::DrawThroughAlpha(surface_.get(), 0, 0, *picture_);
    if (onChanged)
        onChanged();
}

} // namespace desktop
