// SPDX-License-Identifier: MIT
// The preview box picReal without its widget: a persistent drawing surface under a background
// colour and an optional loaded picture. The surface always holds what the box shows.
#pragma once

#include "raster/ArgbImage.h"
#include "raster/raster.h"

#include <functional>
#include <optional>

namespace desktop {

class PictureBox {
public:
    // Throws std::runtime_error when the layer cannot make the surface.
    explicit PictureBox(int width = 32, int height = 32,
                        raster::COLORREF backColor = raster::RGB(255, 255, 255));

    int Width() const { return width_; }
    int Height() const { return height_; }

    // The persistent drawing surface (32 bits per pixel); draw into it, then Repaint the window.
    raster::HDC hDC() const { return surface_.get(); }

    // Erases everything drawn; a loaded picture stays and is drawn again over the new colour.
    void SetBackColor(raster::COLORREF color);
    raster::COLORREF BackColor() const { return backColor_; }

    // Replaces the picture: the box shows the background with the picture drawn through its alpha.
    void SetPicture(raster::ArgbImage picture);
    // Removes the picture; the box shows the background colour only.
    void ClearPicture();
    bool HasPicture() const { return picture_.has_value(); }

    // Called after each change made through this class (not after drawing into hDC()).
    std::function<void()> onChanged;

private:
    void Redraw();

    int width_;
    int height_;
    raster::COLORREF backColor_;
    std::optional<raster::ArgbImage> picture_;
    raster::OwnedSurface surface_;
};

} // namespace desktop
