// SPDX-License-Identifier: MIT
// A picture file made ready for the preview: decoded by Qt's readers (SVG too, when Qt's SVG
// module is installed) and scaled smoothly to fit the box with its aspect ratio kept.
#pragma once

#include "desktop/ArgbImage.h"

#include <stdexcept>
#include <string>

namespace cli {

class PictureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The picture at path (the bytes the file system takes), at most box x box, straight alpha.
// Only a regular file is opened, so a FIFO or a device cannot stall or be set off. Throws
// PictureError with the reason.
desktop::ArgbImage LoadFittedPicture(const std::string& path, int box);

} // namespace cli
