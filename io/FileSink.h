// SPDX-License-Identifier: MIT
// Writes a file as a whole: the bytes go to an unnamed file in the target's folder (O_TMPFILE; a
// named ".NAME.XXXXXXXX.tmp" where the file system lacks it), which Commit syncs and gives the
// target's name. Until then the target is untouched, and a FileSink destroyed without Commit
// leaves nothing behind. A named temporary file is removed on SIGINT, SIGTERM and SIGHUP too.
//
// - Only a regular file is ever replaced. A folder at the path is refused with EISDIR; a FIFO,
//   socket or device with FileError::NotRegularFile. Nothing is opened at the path.
// - Target::FollowLinks: a link on the way (folders included) is followed only where the kernel's
//   protected-links rule would let this user follow it, whatever the machine's setting: a link in
//   a sticky world-writable folder only when its owner is this user or the folder's owner
//   (FileError::UnsafeLink otherwise). The file the chain ends at is replaced and the links stay.
// - Target::ReplaceEntry: the name in its folder is replaced itself; a link there is replaced by
//   the new file and what it pointed at is left alone.
// - Target::ClaimNewName: the name is taken only if nothing is there at the instant the file
//   appears under it; otherwise Commit raises EEXIST and the sink may be Renamed and committed again.
// - A replaced file keeps its permission bits, and its owner and group where this user may set
//   them; a new file gets 0666 less the umask.
// - Refused with std::system_error: an existing file the caller may not write or that has no write
//   bit for anyone (EACCES), a folder the caller may not write.
// Every error is a std::system_error carrying errno or a FileError.
#pragma once

#include "io/Fd.h"
#include "io/FileError.h"
#include "io/LinkWalk.h"
#include "io/Publish.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>

namespace io {

enum class Target {
    FollowLinks,  // Save, and the exporter's FILE OUTPUT
    ReplaceEntry, // --into with --force
    ClaimNewName, // --into
};

enum class Durability {
    Synced,      // the file and its folder are on the disk when Commit returns
    CallerSyncs, // the caller has synced the file system (SyncFileSystem) and syncs the folder after
};

class FileSink final {
public:
    explicit FileSink(const std::filesystem::path& target, Target kind = Target::FollowLinks);
    // name in an open folder (io/FolderPath.h), so nothing on the way is looked up again; kind is
    // ReplaceEntry or ClaimNewName. shown is the path for messages.
    FileSink(const Fd& folder, const std::string& name, const std::string& shown, Target kind);
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;
    ~FileSink();

    // Takes the whole span or throws.
    void Write(std::span<const std::uint8_t> bytes);
    void Commit(Durability durability = Durability::Synced);

    // ClaimNewName: another name in the same folder, after Commit found this one taken.
    void Rename(const std::string& name);
    const std::string& Name() const { return name_; }
    // One syncfs for every file written so far on this sink's file system.
    void SyncFileSystem() const;
    // The folder's entries to the disk, after a Commit with Durability::CallerSyncs.
    void SyncFolder() const;

private:
    struct Keep { // what a replaced file passes on to the new one
        uid_t uid;
        gid_t gid;
        mode_t mode;
    };
    FileSink(Resolved where, std::string shown, Target kind);
    void OpenTemporary(const std::optional<Keep>& existing);
    void Publish();

    std::string shown_; // the path as given, for messages
    Target kind_;
    std::string name_;
    bool unnamed_ = false; // O_TMPFILE: no temporary name exists until Publish
    // Gone in this order: the file closed, its temporary name removed, then the folder closed.
    Fd dirFd_;
    TemporaryEntry temporary_;
    Fd fd_;
};

} // namespace io
