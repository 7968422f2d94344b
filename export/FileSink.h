// SPDX-License-Identifier: MIT
// Replaces a file as a whole: the bytes go to a fresh temporary file in the target's folder, which
// Commit syncs and renames over the target. Until then the target is untouched, and a FileSink
// destroyed without Commit removes its temporary file.
//
// - A link at the path is followed: the file it leads to is replaced and the link stays.
// - An existing target keeps its permission bits; a new file gets 0666 less the umask.
// - Refused with std::system_error: a directory at the path (EISDIR), an existing file the caller
//   may not write or that has no write bit for anyone (EACCES), a folder the caller may not write.
// Every error is a std::system_error carrying errno.
#pragma once

#include "export/ByteSink.h"

#include <filesystem>

namespace glyphgrab {

class FileSink final : public ByteSink {
public:
    explicit FileSink(const std::filesystem::path& target);
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;
    ~FileSink() override;

    void Write(std::span<const std::uint8_t> bytes) override;
    void Commit();

private:
    std::filesystem::path target_;
    std::filesystem::path temp_;
    int fd_ = -1;
    bool committed_ = false;
};

} // namespace glyphgrab
