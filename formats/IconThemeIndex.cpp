// SPDX-License-Identifier: MIT
#include "formats/IconThemeIndex.h"

#include "formats/KeyFile.h"

namespace formats {

namespace {

// A file without this group is refused as Malformed.
constexpr const char* kThemeGroup = "Icon Theme";

// A missing value, nullopt, equals neither string, so it also gives Threshold.
IconThemeFolder::Type TypeOf(const std::optional<std::string>& type) {
    if (type == "Fixed")
        return IconThemeFolder::Type::Fixed;
    if (type == "Scalable")
        return IconThemeFolder::Type::Scalable;
    return IconThemeFolder::Type::Threshold; // the default, and what an unknown type is read as
}

} // namespace

// The size cap is checked before parsing. Each name under Directories becomes a folder. When its
// group or keys are missing, it gets size 0, scale 1 and type Threshold.
ErrorOr<IconThemeIndex> ReadIconThemeIndex(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > MaxIconThemeIndexBytes)
        return ReadError::TooLarge;
    // Its lists are written with commas.
    const ErrorOr<KeyFile> file = KeyFile::Parse(bytes, ',');
    if (!file)
        return file.error();
    if (!file->HasGroup(kThemeGroup))
        return ReadError::Malformed;
    IconThemeIndex index;
    index.inherits = file->StringList(kThemeGroup, "Inherits");
    for (std::string& name : file->StringList(kThemeGroup, "Directories")) {
        IconThemeFolder folder;
        folder.size = file->Integer(name.c_str(), "Size").value_or(0);
        folder.scale = file->Integer(name.c_str(), "Scale").value_or(1);
        folder.type = TypeOf(file->String(name.c_str(), "Type"));
        // The name is moved last, because the lines above still use name.c_str().
        folder.name = std::move(name);
        index.folders.push_back(std::move(folder));
    }
    return index;
}

} // namespace formats
