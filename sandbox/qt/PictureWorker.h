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
// - A file that carries an icon of its own (a program, an icon file) is read by its kind's reader
//   from the readers' table, reading only what the icon needs.
// - A picture file is read whole, up to 64 MiB.
// - An SVG's checked bytes are handed back when asked, for a scalable copy the caller never parses.
#pragma once

#include "raster/ArgbImage.h"
#include "sandbox/WorkerLoop.h"

#include <string>
#include <string_view>
#include <vector>

namespace sandbox {

// argv[1] of the program started as the worker; main() hands over to RunPictureWorker on seeing it.
inline constexpr std::string_view kPictureWorkerFlag = "--picture-worker";

// The worker process's whole life: serves requests on fd 0 until the caller closes it.
int RunPictureWorker();

// The command that starts this very program as its picture worker, wherever it was installed or
// built; its main() must hand over to RunPictureWorker on seeing kPictureWorkerFlag.
std::vector<std::string> SelfAsWorker();

// What the request asks of the open file: one picture for each box, its aspect ratio kept, and
// when asked and the file is an SVG (a .svgz inflated), the bytes drawn: its DOCTYPE expanded,
// checked. Throws DecodeRefused with the reason, or DecodeOutOfMemory.
DecodedPictures DecodeFittedPictures(int fd, const DecodeAsk& ask);

// The picture in the open file, fitted into box x box (filling it).
raster::ArgbImage DecodeFittedPicture(int fd, int box);

} // namespace sandbox
