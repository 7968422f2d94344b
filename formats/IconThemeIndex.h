// SPDX-License-Identifier: MIT
// An icon theme's index.theme, by the Icon Theme rules: the themes it inherits from and the folders
// it keeps its icons in, each with the size and scale they are drawn for.
#pragma once

#include "formats/ByteSource.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace formats {

// An index of a theme is a few kilobytes; the largest themes stay far inside this.
inline constexpr std::size_t MaxIconThemeIndexBytes = 4u << 20;

struct IconThemeFolder {
    enum class Type { Fixed, Scalable, Threshold };

    std::string name; // relative to the theme's folder: "32x32/apps"
    int size = 0;
    int scale = 1;
    Type type = Type::Threshold;
};

struct IconThemeIndex {
    std::vector<std::string> inherits;
    std::vector<IconThemeFolder> folders; // in the order Directories lists them
};

// Malformed when it does not parse or has no [Icon Theme] group; TooLarge past the cap.
ErrorOr<IconThemeIndex> ReadIconThemeIndex(std::span<const std::uint8_t> bytes);

} // namespace formats
