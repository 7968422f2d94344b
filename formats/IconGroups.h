// SPDX-License-Identifier: MIT
// Which of a file's icons is wanted, and what a file says of the icons it holds. A program holds
// groups of icons, each a set of entries of several sizes; every other kind holds one group.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace formats {

// The Windows icon-location rule: an index N >= 0 is the N-th group in resource order (0 being the
// one Browse shows), a negative -ID the group whose resource id is ID.
struct IconChoice {
    enum class By : std::uint8_t { Index, Id };
    By by = By::Index;
    std::uint32_t value = 0;

    static IconChoice Index(std::uint32_t n) { return {By::Index, n}; }
    static IconChoice Id(std::uint32_t id) { return {By::Id, id}; }
    bool IsFirst() const { return by == By::Index && value == 0; }
    friend bool operator==(const IconChoice&, const IconChoice&) = default;
};

// Resource ids are 16 bits in both program formats.
inline constexpr std::uint32_t MaxIconChoice = 0xFFFF;

// Unknown: the image could not be read, so only its directory's word on it is known.
enum class EntryCoding : std::uint8_t { Bitmap, Png, Jpeg2000, Unknown };

struct IconEntryInfo {
    int width = 0;
    int height = 0;
    int bits = 0; // bits per pixel of the picture as stored, 0 when it does not say
    EntryCoding coding = EntryCoding::Bitmap;
    // The entry's own name where its format gives one: a program's RT_ICON id ("3"), a macOS
    // icon file's entry type ("ic07"); empty for icon files.
    std::string name;
};

struct IconGroupInfo {
    // A program's group: its resource id, or the name it has in place of one. Neither for the one
    // group of the other kinds.
    std::optional<std::uint32_t> id;
    std::string name;
    std::vector<std::uint16_t> languages; // in resource order; empty where the format has none
    std::vector<IconEntryInfo> entries;
};

// More entries than any real file holds: a listing past this is refused as TooLarge.
inline constexpr std::size_t MaxListedEntries = 1u << 16;

struct IconListing {
    std::vector<IconGroupInfo> groups;
    // What a launcher names for its icon, which it does not hold.
    std::optional<std::string> reference;
};

} // namespace formats
