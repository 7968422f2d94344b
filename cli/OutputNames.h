// SPDX-License-Identifier: MIT
// Names of the icons a batch writes into one folder. No result of this run is ever replaced by
// another; a file that was in the folder before is replaced only when the caller says so.
#pragma once

#include "cli/CommandLine.h"

#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace cli {

// The input's file name without its last extension: "a/b/photo.png" gives "photo". A folder's
// name has no extension: "a/photos.2024/" gives "photos.2024".
std::string IconStem(const std::string& input);

// stem + suffix, the stem shortened at a character boundary so that the name fits NAME_MAX.
std::string FittedName(const std::string& stem, const std::string& suffix);

class OutputNames {
public:
    OutputNames(std::filesystem::path folder, Existing existing)
        : folder_(std::move(folder)), existing_(existing) {}

    // stem.ico, or stem-2.ico, stem-3.ico, ... past the names this run holds and, unless
    // replacing, the names the folder shows; held for this run from now on. On the disk it is
    // claimed only by the write, which asks again when another process took it first. Each
    // stem's count goes on from where it was, so a folder full of numbered icons is looked
    // through once, not once an input.
    std::string Next(const std::string& stem);
    // The write failed: the name is free again, and so are stem's names from the start.
    void Release(const std::string& stem, const std::string& name) {
        claimed_.erase(name);
        next_.erase(stem);
    }

    const std::filesystem::path& Folder() const { return folder_; }

private:
    std::filesystem::path folder_;
    Existing existing_;
    std::set<std::string> claimed_;
    std::map<std::string, long> next_;
};

} // namespace cli
