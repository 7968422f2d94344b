// SPDX-License-Identifier: MIT
// The Qt half of the icons files carry themselves: PNG entries and pictures decoded with Qt's image
// readers once their declared size has been checked, and anything larger than the icon scaled down
// smoothly.
#pragma once

#include "formats/IconDirectory.h"
#include "raster/ArgbImage.h"

#include <QImage>

#include <optional>
#include <string>

namespace desktop {

// A picture named by a launcher is a picture, not a photo album: past this it is not read.
inline constexpr std::uint64_t MaxPictureBytes = 8u << 20;

// The image, scaled down to fit size x size (aspect kept) when larger; nullopt for a null image.
std::optional<raster::ArgbImage> FitIcon(const QImage& image, int size);

// A decoded directory entry; a PNG entry is decoded here and must have the size its IHDR declared.
std::optional<raster::ArgbImage> FitIconPicture(const formats::IconPicture& picture, int size);

// The picture file at an absolute path: .ico/.cur through our own reader, PNG after its IHDR is
// checked, XPM, BMP, GIF and JPEG after the size they declare is checked. SVG is not rendered from
// an arbitrary path (it may refer to other files); nullopt then, and for anything unreadable.
std::optional<raster::ArgbImage> LoadPictureFile(const std::string& path, int size);

} // namespace desktop
