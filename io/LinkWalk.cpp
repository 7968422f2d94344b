// SPDX-License-Identifier: MIT
#include "io/LinkWalk.h"

#include "io/FileError.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <utility>

namespace io {

namespace {

constexpr int kMaxLinkHops = 40; // as the kernel's own limit, so a loop of links ends in ELOOP

// Empty pieces are dropped, so "a//b/" gives {"a","b"} and "/" gives none. The test `at <= size`
// takes the last piece, which has no slash after it. For "a/b": at=0 gives "a", at=2 gives "b"
// (end clamped to 3), and at=4 ends the loop.
std::deque<std::string> Components(const std::string& path) {
    std::deque<std::string> components;
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        if (end > at)
            components.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return components;
}

// The protected-links rule: in a sticky world-writable folder only a link of this user's or of
// the folder's owner is followed.
void CheckLinkMayBeFollowed(int dirFd, const struct stat& link, const std::string& shown) {
    struct stat folder {};
    if (::fstat(dirFd, &folder) != 0)
        ThrowErrno(errno, "Cannot examine the folder of", shown);
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    // For a root caller geteuid() is 0, so only root's links or links of the folder's owner are
    // followed. Outside a shared folder every link is followed.
    if (shared && link.st_uid != ::geteuid() && link.st_uid != folder.st_uid)
        Throw(FileError::UnsafeLink, "Refused to follow", shown);
}

} // namespace

Resolved Resolve(const std::string& path, bool followLast) {
    if (path.empty())
        ThrowErrno(ENOENT, "No file name", path);
    if (path.back() == '/')
        ThrowErrno(EISDIR, "Not a file name", path);
    Resolved out;
    // An absolute path starts from "/". Components drops the leading slash, so it is not seen
    // again.
    out.dir.Reset(::open(path.front() == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!out.dir)
        ThrowErrno(errno, "Cannot open the folder of", path);
    std::deque<std::string> ahead = Components(path);
    int hops = 0;
    while (!ahead.empty()) {
        const std::string component = std::move(ahead.front());
        ahead.pop_front();
        // "last" is judged before any link is expanded: a link's components, once put in front of
        // ahead, make the component that was last no longer last.
        const bool last = ahead.empty();
        if (component == ".")
            continue;
        if (component == "..") {
            // ".." is taken from the folder actually reached, so after a link it leads to the
            // parent of the link's target, not to the parent named in the text.
            out.dir.Reset(::openat(out.dir.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!out.dir)
                ThrowErrno(errno, "Cannot open a folder of", path);
            continue;
        }
        struct stat st {};
        if (::fstatat(out.dir.Get(), component.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Only a missing last component is an answer, with exists false, for the caller to
            // create. A missing folder on the way throws.
            if (errno == ENOENT && last) {
                out.name = component;
                out.exists = false;
                return out;
            }
            ThrowErrno(errno, "Cannot examine", path);
        }
        // A link on the way is always followed. A last link is followed only with followLast;
        // otherwise it falls through and is returned as the entry itself.
        if (S_ISLNK(st.st_mode) && (followLast || !last)) {
            if (++hops > kMaxLinkHops)
                ThrowErrno(ELOOP, "Too many links at", path);
            CheckLinkMayBeFollowed(out.dir.Get(), st, path);
            // readlinkat writes no terminating NUL; the length it returns trims the buffer.
            std::string target(PATH_MAX, '\0');
            const ssize_t length =
                ::readlinkat(out.dir.Get(), component.c_str(), target.data(), target.size());
            if (length < 0)
                ThrowErrno(errno, "Cannot read the link", path);
            target.resize(static_cast<std::size_t>(length));
            if (target.empty())
                ThrowErrno(ENOENT, "An empty link at", path);
            std::deque<std::string> next = Components(target);
            // A link to a folder ("dir/") cannot name a file.
            if (last && target.back() == '/')
                ThrowErrno(EISDIR, "A link to a folder at", path);
            // The target's components go in front of the rest. For "a/l/c" with l -> "x/y", ahead
            // becomes {"x","y","c"}, read from the folder holding l.
            ahead.insert(ahead.begin(), next.begin(), next.end());
            if (target.front() == '/') {
                out.dir.Reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (!out.dir)
                    ThrowErrno(errno, "Cannot open the folder of", path);
            }
            // A target of "/" yields no components, so with nothing after it there is no name to
            // return.
            if (ahead.empty())
                ThrowErrno(EISDIR, "A link to a folder at", path);
            continue;
        }
        if (last) {
            out.name = component;
            out.exists = true;
            out.st = st;
            return out;
        }
        if (!S_ISDIR(st.st_mode))
            ThrowErrno(ENOTDIR, "Not a folder on the way to", path);
        out.dir.Reset(
            ::openat(out.dir.Get(), component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!out.dir)
            ThrowErrno(errno, "Cannot open a folder of", path);
    }
    // Reached when the last components were "." or "..", as in "a/..": the walk ends on a folder
    // with no name left.
    ThrowErrno(EISDIR, "Not a file name", path);
}

} // namespace io
