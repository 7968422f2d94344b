// SPDX-License-Identifier: MIT
// Qt's pictures to and from the raster layer's straight-alpha images, the one smooth fit every
// caller scales with, and PNG: one place for each, whoever draws.
#pragma once

#include "raster/ArgbImage.h"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace raster {

// The image as straight-alpha 0xAARRGGBB words, whatever its format; empty for a null image.
ArgbImage ToArgbImage(QImage image);

// The pixels as a Qt image without a copy: it must not outlive them, nor be written to.
QImage View(const ArgbImage& image);

// The size that fits within box x box with the aspect kept, as Qt rounds it, never below 1.
QSize WithinBox(QSize size, int box);

// The image smoothly scaled to size, premultiplied first so that transparent pixels lend no colour
// to the edges they are averaged into; the image itself when it has that size already. Null when
// Qt runs out of memory.
QImage FitPremultiplied(QImage image, QSize size);

// A PNG that must be of the size its header declared: nullopt when it does not decode or is not.
std::optional<QImage> DecodePng(std::span<const std::uint8_t> png, QSize declared);

// The PNG bytes of an image, alpha and colour exactly as given; empty when Qt cannot encode it.
std::vector<std::uint8_t> EncodePng(const ArgbImage& image);

} // namespace raster
