// SPDX-License-Identifier: MIT
#include "cli/PictureFit.h"

#include "cli/CommandLine.h"
#include "cli/Streams.h"

#include <unistd.h>

namespace cli {

// The single box becomes a one-element list, and the first result is moved out instead of copied.
raster::ArgbImage PictureFit::LoadFitted(const std::string& path, int box) {
    const int boxes[] = {box};
    return std::move(LoadFitted(path, boxes).front());
}

std::vector<raster::ArgbImage> PictureFit::LoadFitted(const std::string& path, std::span<const int> boxes) {
    try {
        // Standard input through the same worker, limits and checks as a file: a sealed copy.
        if (IsStandardInput(path)) {
            // The sealed copy stays open until decoding returns, so the path stays valid while the
            // worker reads it.
            const io::Fd copy = SealedCopyOf(STDIN_FILENO);
            return decoder_.DecodeFitted(PathOf(copy), boxes);
        }
        return decoder_.DecodeFitted(path, boxes);
    } catch (const StreamError& error) {
        throw PictureError(error.what());
    } catch (const sandbox::PictureDecodeError& error) {
        throw PictureError(error.what());
    }
}

} // namespace cli

namespace cli {

sandbox::FittedPictures PictureFit::LoadWithSvg(const std::string& path, std::span<const int> boxes) {
    try {
        // Here the path goes to the worker as given, with no standard-input copy, and only decode
        // errors are rewrapped.
        return decoder_.DecodeFittedWithSvg(path, boxes);
    } catch (const sandbox::PictureDecodeError& error) {
        throw PictureError(error.what());
    }
}

} // namespace cli
