// SPDX-License-Identifier: MIT
#include "cli/OutputNames.h"

#include <sys/stat.h>

namespace cli {

namespace {

// For "/", "." and ".." there is no name to take.
const std::string FallbackStem = "icon";

} // namespace

std::string IconStem(const std::string& input) {
    std::string trimmed = input;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    // A leading dot starts a hidden name, not an extension: ".profile" stays ".profile".
    const std::string stem = std::filesystem::path(trimmed).filename().stem().string();
    if (stem.empty() || stem == "." || stem == "..")
        return FallbackStem;
    return stem;
}

std::filesystem::path OutputNames::Claim(const std::string& stem) {
    std::string name = stem + ".ico";
    for (int n = 2; Taken(name); ++n)
        name = stem + "-" + std::to_string(n) + ".ico";
    claimed_.insert(name);
    return folder_ / name;
}

void OutputNames::Release(const std::filesystem::path& path) {
    claimed_.erase(path.filename().string());
}

bool OutputNames::Taken(const std::string& name) const {
    if (claimed_.count(name))
        return true;
    if (existing_ == Existing::Replace)
        return false;
    // lstat: a dangling link is a name in use too. A folder that cannot be looked into fails at
    // the write, with its reason.
    struct stat st {};
    return ::lstat((folder_ / name).c_str(), &st) == 0;
}

} // namespace cli
