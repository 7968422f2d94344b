// SPDX-License-Identifier: MIT
// Resolving a path one component at a time from an open folder, reading every link itself, so each
// link is held to the kernel's protected-links rule whatever the machine's fs.protected_symlinks
// says, and no component can be swapped for a link between the checks:
// - a link in a sticky world-writable folder is followed only when its owner is this user or the
//   folder's owner (FileError::UnsafeLink otherwise);
// - ".." is taken from the folder reached so far, as the kernel takes it, not cut from the text;
// - more than 40 links end in ELOOP, as in the kernel;
// - a path ending in "/", or a last link whose text does ("dir/", "/"), is EISDIR; a folder found
//   at the end otherwise is returned, for the caller to refuse.
// Every error is a std::system_error naming the path as given.
#pragma once

#include "io/Fd.h"

#include <sys/stat.h>

#include <string>

namespace io {

struct Resolved {
    Fd dir;           // the folder the last component is in, opened O_PATH
    std::string name; // the last component, to use at dir
    bool exists = false;
    struct stat st {}; // the entry itself, not followed, when it exists
};

// followLast: a link as the last component is followed too; otherwise it is the entry resolved to.
Resolved Resolve(const std::string& path, bool followLast);

} // namespace io
