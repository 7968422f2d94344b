// SPDX-License-Identifier: MIT
// Loading a picture file for the preview box, as the form run time's picture loading does.
#pragma once

#include "raster/ArgbImage.h"

#include <filesystem>
#include <stdexcept>

namespace desktop {

class PictureLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PictureLoader {
public:
    virtual ~PictureLoader() = default;
    // The file's picture; of an icon with several images, the one of width x height when there is
    // one. The format comes from the content, not the name. Throws PictureLoadError.
    virtual raster::ArgbImage LoadPicture(const std::filesystem::path& path, int width = 32,
                                          int height = 32) = 0;
};

} // namespace desktop
