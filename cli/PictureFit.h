// SPDX-License-Identifier: MIT
// A picture file made ready for the preview, decoded out of process with hard limits (see
// sandbox/BoundedDecoder.h) by the run's one picture worker.
#pragma once

#include "raster/ArgbImage.h"
#include "sandbox/BoundedDecoder.h"

#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

class PictureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PictureFit {
public:
    explicit PictureFit(sandbox::BoundedDecoder& decoder) : decoder_(decoder) {}
    // The picture at path (the bytes the file system takes; "-" or /dev/stdin is standard input),
    // at most box x box, straight alpha.
    // Throws PictureError with the reason.
    raster::ArgbImage LoadFitted(const std::string& path, int box);
    // The same within each of boxes, under one clock and one memory cap for them all.
    std::vector<raster::ArgbImage> LoadFitted(const std::string& path, std::span<const int> boxes);
    // The same, and the SVG the worker checked and drew them from when the picture is one.
    sandbox::FittedPictures LoadWithSvg(const std::string& path, std::span<const int> boxes);

private:
    sandbox::BoundedDecoder& decoder_;
};

} // namespace cli
