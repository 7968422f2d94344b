// SPDX-License-Identifier: MIT
// Names of the icons a batch writes into one folder. No result of this run is ever replaced by
// another; a file that was in the folder before is replaced only when the caller says so.
#pragma once

#include "cli/CommandLine.h"

#include <filesystem>
#include <set>
#include <string>

namespace cli {

// The input's file name without its last extension: "a/b/photo.png" gives "photo".
std::string IconStem(const std::string& input);

class OutputNames {
public:
    OutputNames(std::filesystem::path folder, Existing existing)
        : folder_(std::move(folder)), existing_(existing) {}

    // stem.ico, or stem-2.ico, stem-3.ico, ... when that is taken. Reserved until Release.
    std::filesystem::path Claim(const std::string& stem);
    // Gives a name back whose write failed, so a later input may have it.
    void Release(const std::filesystem::path& path);

private:
    bool Taken(const std::string& name) const;

    std::filesystem::path folder_;
    Existing existing_;
    std::set<std::string> claimed_;
};

} // namespace cli
