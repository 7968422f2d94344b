// SPDX-License-Identifier: MIT
// Names of the icons a batch writes into one folder. No result of this run is ever replaced by
// another; a file that was in the folder before is replaced only when the caller says so.
#pragma once

#include "cli/CommandLine.h"

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace cli {

// The input's file name without its last extension: "a/b/photo.png" gives "photo". A folder's
// name has no extension: "a/photos.2024/" gives "photos.2024". Standard input ("-") gives "stdin".
std::string IconStem(const std::string& input);

// stem + suffix, the stem shortened at a character boundary so that the name fits NAME_MAX.
// The suffix is a number and an extension, or a number alone with room left for the longest
// extension (reserve).
std::string FittedName(const std::string& stem, const std::string& suffix, std::size_t reserve = 0);

// Where one input's files go under the folder: a sub-folder ("32x32/apps", or "" for the folder
// itself) and the extension. An icon theme's set has one place per size, all under one name.
struct Place {
    std::string folder;
    std::string extension;
};

class OutputNames {
public:
    OutputNames(std::filesystem::path folder, Existing existing, std::vector<Place> places = {{"", ".ico"}})
        : folder_(std::move(folder)), existing_(existing), places_(std::move(places)) {}

    // The name, without extension, for every place: stem, or stem-2, stem-3, ... past the names
    // this run holds and, unless replacing, those any place shows; held for this run from now on.
    // On the disk it is claimed only by the write, which asks again when another process took it
    // first. Each stem's count goes on from where it was, so a folder full of numbered icons is
    // looked through once, not once an input.
    // taken, when given, says whether the name is numbered past names in the folder that are not
    // this run's: for this input or an earlier one of the same stem.
    std::string Next(const std::string& stem, bool* taken = nullptr);
    // stem's own name, unnumbered, is in the folder at some place and not as one of this run's.
    bool TakenBefore(const std::string& stem) const;
    // The write failed: the name is free again, and so are stem's names from the start.
    void Release(const std::string& stem, const std::string& name) {
        claimed_.erase(name);
        next_.erase(stem);
    }

    const std::filesystem::path& Folder() const { return folder_; }
    const std::vector<Place>& Places() const { return places_; }
    // The file of name at a place, below Folder().
    static std::filesystem::path At(const Place& place, const std::string& name) {
        return std::filesystem::path(place.folder) / (name + place.extension);
    }

private:
    std::size_t LongestExtension() const;
    bool InFolder(const std::string& name) const;

    std::filesystem::path folder_;
    Existing existing_;
    std::vector<Place> places_;
    std::set<std::string> claimed_;
    std::map<std::string, long> next_;
    std::set<std::string> takenStems_;
};

} // namespace cli
