// SPDX-License-Identifier: MIT
// Picture files through QImageReader, so an icon is decoded by Qt's own ICO reader.
#pragma once

#include "desktop/PictureLoader.h"

namespace desktop {

class QtPictureLoader final : public PictureLoader {
public:
    raster::ArgbImage LoadPicture(const std::filesystem::path& path, int width = 32,
                                  int height = 32) override;
};

} // namespace desktop
