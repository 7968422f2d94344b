// SPDX-License-Identifier: MIT
// A picture file made ready for the preview, decoded out of process with hard limits (see
// sandbox/BoundedDecoder.h) by this program itself, started again as its picture worker.
#pragma once

#include "raster/ArgbImage.h"
#include "sandbox/BoundedDecoder.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace cli {

class PictureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One worker for the whole run, started at the first picture.
class PictureFit {
public:
    PictureFit();
    // The picture at path (the bytes the file system takes), at most box x box, straight alpha.
    // Throws PictureError with the reason.
    raster::ArgbImage LoadFitted(const std::string& path, int box);

private:
    std::unique_ptr<sandbox::BoundedDecoder> decoder_;
};

} // namespace cli
