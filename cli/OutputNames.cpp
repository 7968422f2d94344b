// SPDX-License-Identifier: MIT
#include "cli/OutputNames.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>

namespace cli {

namespace {

// For "/", "." and ".." there is no name to take.
const std::string FallbackStem = "icon";

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

std::string IconStem(const std::string& input) {
    if (input == StandardStream)
        return "stdin";
    std::string trimmed = input;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const std::filesystem::path name = std::filesystem::path(trimmed).filename();
    struct stat st {};
    const bool folder = ::stat(input.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    // A leading dot starts a hidden name, not an extension: ".profile" stays ".profile".
    const std::string stem = folder ? name.string() : name.stem().string();
    if (stem.empty() || stem == "." || stem == "..")
        return FallbackStem;
    return stem;
}

std::string FittedName(const std::string& stem, const std::string& suffix, std::size_t reserve) {
    if (stem.size() + suffix.size() + reserve <= NAME_MAX)
        return stem + suffix;
    std::size_t cut = NAME_MAX - suffix.size() - reserve;
    // Back to the start of a UTF-8 character, so none is cut in half.
    while (cut > 0 && IsContinuationByte(stem[cut]))
        --cut;
    return stem.substr(0, cut) + suffix;
}

std::size_t OutputNames::LongestExtension() const {
    std::size_t longest = 0;
    for (const Place& place : places_)
        longest = std::max(longest, place.extension.size());
    return longest;
}

bool OutputNames::InFolder(const std::string& name) const {
    // lstat: a dangling link is a name in use too.
    return std::any_of(places_.begin(), places_.end(), [&](const Place& place) {
        struct stat st {};
        return ::lstat((folder_ / At(place, name)).c_str(), &st) == 0;
    });
}

bool OutputNames::TakenBefore(const std::string& stem) const {
    const std::string name = FittedName(stem, "", LongestExtension());
    return !claimed_.count(name) && InFolder(name);
}

std::string OutputNames::Next(const std::string& stem, bool* taken) {
    const std::size_t longest = LongestExtension();
    long& n = next_.try_emplace(stem, 1).first->second;
    for (;; ++n) {
        // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on "-" + string.
        std::string suffix;
        if (n != 1) {
            suffix = '-';
            suffix += std::to_string(n);
        }
        const std::string name = FittedName(stem, suffix, longest);
        if (claimed_.count(name))
            continue;
        if (existing_ != Existing::Replace && InFolder(name)) {
            // Every later input of the stem is numbered past these names too.
            takenStems_.insert(stem);
            continue;
        }
        ++n;
        claimed_.insert(name);
        if (taken != nullptr)
            *taken = takenStems_.count(stem) > 0;
        return name;
    }
}

} // namespace cli
