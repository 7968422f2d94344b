// SPDX-License-Identifier: MIT
// The saved icon loaded back by our own icon reader: the file at a target path is as untrusted as
// any, and only our own readers run in the program's process.
#pragma once

#include "desktop/PictureLoader.h"

namespace desktop {

class QtPictureLoader final : public PictureLoader {
public:
    raster::ArgbImage LoadPicture(const std::filesystem::path& path, int width = 32,
                                  int height = 32) override;
};

} // namespace desktop
