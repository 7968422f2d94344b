// SPDX-License-Identifier: MIT
#include "io/FolderPath.h"

#include "io/FileError.h"
#include "io/LinkWalk.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace io {

namespace {

// O_NOFOLLOW with O_DIRECTORY: a link at name is ENOTDIR (or ELOOP), never its target.
Fd OpenFolderAt(int dir, const std::string& name, const std::string& shown) {
    // O_PATH gives a handle good only for the *at calls that follow. ELOOP is reported as ENOTDIR,
    // so a caller sees one errno for every kind of non-folder.
    Fd fd(::openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        ThrowErrno(errno == ELOOP ? ENOTDIR : errno, "Not a folder:", shown);
    return fd;
}

void MakeFolderAt(int dir, const std::string& name, const std::string& shown) {
    // EEXIST passes on purpose: whatever already has the name is checked by the OpenFolderAt that
    // follows, which accepts only a real folder. The mode 0777 is narrowed by the umask.
    if (::mkdirat(dir, name.c_str(), 0777) != 0 && errno != EEXIST)
        ThrowErrno(errno, "Cannot make the folder", shown);
}

} // namespace

Fd OpenFolderPath(const std::string& base, std::span<const std::string> below, MissingBase missing) {
    // "out/" names the folder as well as "out" does.
    std::string trimmed = base;
    // The loop stops at one character, so "///" becomes "/" and takes the root branch rather than
    // an empty name. "out//" becomes "out". Resolve would throw EISDIR on a trailing slash.
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    Fd folder;
    if (trimmed == "/") {
        folder.Reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!folder)
            ThrowErrno(errno, "Cannot open", base);
    } else {
        Resolved where = Resolve(trimmed, true);
        if (!where.exists) {
            if (missing == MissingBase::Refuse)
                ThrowErrno(ENOENT, "No such folder:", base);
            // The folder is made in the folder Resolve stopped in. If something else appears there
            // first, OpenFolderAt below refuses it unless it is a folder.
            MakeFolderAt(where.dir.Get(), where.name, base);
        } else if (!S_ISDIR(where.st.st_mode)) {
            ThrowErrno(ENOTDIR, "Not a folder:", base);
        }
        folder = OpenFolderAt(where.dir.Get(), where.name, base);
    }
    std::string shown = trimmed;
    for (const std::string& name : below) {
        shown += "/" + name;
        // Each name must be exactly one component, so "", ".", ".." or a slash can never lead out
        // of the base.
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
            ThrowErrno(EINVAL, "Not a folder name:", shown);
        MakeFolderAt(folder.Get(), name, shown);
        // The argument is evaluated before the assignment, so the new folder is opened from the
        // old one while the old one is still held.
        folder = OpenFolderAt(folder.Get(), name, shown);
    }
    return folder;
}

} // namespace io
