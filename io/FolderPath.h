// SPDX-License-Identifier: MIT
// The folders a set of files goes into, made where missing without following a link below the
// base: an icon theme's "32x32/apps" under a folder the user named. The base itself is reached as
// FileSink reaches a target (io/LinkWalk.h: links on the way held to the protected-links rule);
// below it, a link, file or anything else in place of a folder is refused with ENOTDIR, so no
// file of the set can land outside the base. Every error is a std::system_error naming the path.
#pragma once

#include "io/Fd.h"

#include <span>
#include <string>

namespace io {

enum class MissingBase { Refuse, Create };

// The folder at base, then each of below inside the one before, made with 0777 less the umask
// where missing; the last one opened O_PATH, for FileSink's folder constructor.
Fd OpenFolderPath(const std::string& base, std::span<const std::string> below, MissingBase missing);

} // namespace io
