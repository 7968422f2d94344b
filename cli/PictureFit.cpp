// SPDX-License-Identifier: MIT
#include "cli/PictureFit.h"

#include "sandbox/qt/PictureWorker.h"

namespace cli {

PictureFit::PictureFit()
    // /proc/self/exe: the worker is this very program, wherever it was installed or built.
    : decoder_(std::make_unique<sandbox::BoundedDecoder>(
          std::vector<std::string>{"/proc/self/exe", std::string(sandbox::kPictureWorkerFlag)})) {}

raster::ArgbImage PictureFit::LoadFitted(const std::string& path, int box) {
    try {
        return decoder_->DecodeFitted(path, box);
    } catch (const sandbox::PictureDecodeError& error) {
        throw PictureError(error.what());
    }
}

} // namespace cli
