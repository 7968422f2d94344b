// SPDX-License-Identifier: MIT
// The picture decoder that runs inside BoundedDecoder's worker process: Qt's readers behind checks
// of our own, so that no picture makes Qt open another file or decode more than it must.
//
// - An SVG may refer only to its own fragments (#id) and to data: addresses that hold no SVG;
//   anything else (href, xlink:href, url(...), @import) is refused unrendered, after its DOCTYPE
//   is dropped and its plain-text entities expanded within a cap (sandbox/qt/SvgCheck.h).
// - A gzip-compressed SVG is inflated only up to 32 MiB.
// - An .ico or .cur file: the entry is chosen from the directory's own sizes by the shared icon
//   reader (formats/IconDirectory.h) and only that entry is decoded.
// - The file is read whole, up to 64 MiB.
#pragma once

#include "raster/ArgbImage.h"

#include <string_view>

namespace sandbox {

// argv[1] of the program started as the worker; main() hands over to RunPictureWorker on seeing it.
inline constexpr std::string_view kPictureWorkerFlag = "--picture-worker";

// The worker process's whole life: serves requests on fd 0 until the caller closes it.
int RunPictureWorker();

// The picture in the open file, fitted into box x box with its aspect ratio kept. Throws
// DecodeRefused with the reason, or DecodeOutOfMemory.
raster::ArgbImage DecodeFittedPicture(int fd, int box);

} // namespace sandbox
