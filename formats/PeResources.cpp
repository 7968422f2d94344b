// SPDX-License-Identifier: MIT
#include "formats/PeResources.h"

#include "formats/DosHeader.h"
#include "formats/Utf16.h"
#include "formats/WindowsLanguage.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace formats {

namespace {

constexpr std::size_t CoffSize = 4 + 20; // signature and file header
constexpr std::uint16_t Pe32Magic = 0x10B;
constexpr std::uint16_t Pe32PlusMagic = 0x20B;
constexpr std::size_t SectionHeaderSize = 40;
constexpr std::uint32_t ResourceDirectoryIndex = 2;
constexpr std::size_t ResDirSize = 16;
constexpr std::size_t ResEntrySize = 8;
constexpr std::size_t ResDataEntrySize = 16;
constexpr std::uint32_t HighBit = 0x80000000u;
constexpr std::uint32_t RT_ICON = 3;
constexpr std::uint32_t RT_GROUP_ICON = 14;

struct Section {
    std::uint32_t virtualAddress = 0;
    std::uint32_t virtualSize = 0;
    std::uint32_t rawSize = 0;
    std::uint32_t rawPointer = 0;
};

struct ResEntry {
    std::uint32_t name = 0;   // high bit: offset of a name string, else an id
    std::uint32_t target = 0; // high bit: a subdirectory, else a data entry
};

// How well a resource's language suits the one wanted: that language, else another form of it, else
// the neutral one, else any.
int LanguageFit(const ResEntry& entry, std::optional<std::uint16_t> wanted) {
    if ((entry.name & HighBit) != 0 || entry.name > 0xFFFF)
        return 0; // languages are ids
    const auto language = static_cast<std::uint16_t>(entry.name);
    if (wanted && language == *wanted)
        return 4;
    if (wanted && PrimaryLanguage(*wanted) != 0 && PrimaryLanguage(language) == PrimaryLanguage(*wanted))
        return 3;
    if (PrimaryLanguage(language) == 0)
        return 2;
    return 1;
}

// The language a resource is read in: the best fit, the first of equals, as Browse takes it.
std::vector<ResEntry>::const_iterator BestLanguage(const std::vector<ResEntry>& entries,
                                                   std::optional<std::uint16_t> wanted) {
    return std::max_element(entries.begin(), entries.end(), [wanted](const ResEntry& a, const ResEntry& b) {
        return LanguageFit(a, wanted) < LanguageFit(b, wanted);
    });
}

std::optional<std::uint16_t> LanguageOf(const ResEntry& entry) {
    if ((entry.name & HighBit) != 0 || entry.name > 0xFFFF)
        return std::nullopt;
    return static_cast<std::uint16_t>(entry.name);
}

class ProgramReader {
public:
    ProgramReader(ByteSource& file, std::optional<std::uint16_t> language)
        : file_(file), language_(language) {}

    ErrorOr<IconPicture> Read(int size, IconChoice choice) {
        if (const auto headers = ReadHeaders(); headers != std::nullopt)
            return *headers;
        auto group = Resource(RT_GROUP_ICON, choice, MaxGroupBytes);
        if (!group)
            return group.error();
        const auto entries = ParseIconDirectory(*group, DirectoryForm::ResourceGroup);
        if (!entries)
            return entries.error();
        const IconDirEntry& entry = (*entries)[ChooseIconEntry(*entries, size)];
        // The group's images in the group's own language where they come in several.
        language_ = chosenLanguage_;
        auto image = Resource(RT_ICON, IconChoice::Id(entry.offsetOrId), MaxIconEntryBytes);
        if (!image)
            return image.error();
        return DecodeIconEntry(*image);
    }

    // Every group in resource order with its languages, and the entries of each as the group
    // Browse would read lists them. The tree is walked as Resource walks it, each directory once.
    ErrorOr<IconListing> List() {
        if (const auto headers = ReadHeaders(); headers != std::nullopt)
            return *headers;
        const auto root = Directory(0);
        if (!root)
            return root.error();
        const auto groupType = TypeDirectory(*root, RT_GROUP_ICON);
        if (!groupType)
            return groupType.error();
        if (!*groupType)
            return ReadError::NoIcon;
        const auto groups = Directory(**groupType);
        if (!groups)
            return groups.error();
        if (groups->empty())
            return ReadError::NoIcon;
        if (const auto failed = IndexIcons(*root))
            return *failed;

        IconListing listing;
        std::size_t listed = 0;
        for (const ResEntry& group : *groups) {
            IconGroupInfo info;
            if ((group.name & HighBit) != 0) {
                const auto name = NameString(group.name & ~HighBit);
                if (!name)
                    return name.error();
                info.name = *name;
            } else {
                info.id = group.name;
            }
            const auto languages = Subdirectory(group, {0, **groupType});
            if (!languages)
                return languages.error();
            const auto versions = Directory(*languages);
            if (!versions)
                return versions.error();
            for (const ResEntry& version : *versions)
                if (const auto language = LanguageOf(version))
                    info.languages.push_back(*language);
            if (!versions->empty()) {
                const ResEntry& chosen = *BestLanguage(*versions, language_);
                const auto bytes = DataOf(chosen, MaxGroupBytes);
                if (!bytes)
                    return bytes.error();
                const auto entries = ParseIconDirectory(*bytes, DirectoryForm::ResourceGroup);
                if (!entries)
                    return entries.error();
                listed += entries->size();
                if (listed > MaxListedEntries)
                    return ReadError::TooLarge;
                // Its images in the group's own language where they come in several, as Read takes them.
                const std::optional<std::uint16_t> language = LanguageOf(chosen);
                for (const IconDirEntry& entry : *entries) {
                    IconEntryInfo shown = ListedEntry(entry, IconHead(entry.offsetOrId, language));
                    shown.name = std::to_string(entry.offsetOrId);
                    info.entries.push_back(std::move(shown));
                }
            }
            listing.groups.push_back(std::move(info));
        }
        return listing;
    }

private:
    // The subdirectory of a type in the root; nullopt when the program has none of that type.
    ErrorOr<std::optional<std::uint32_t>> TypeDirectory(const std::vector<ResEntry>& root,
                                                        std::uint32_t type) {
        const auto match = std::find_if(root.begin(), root.end(), [type](const ResEntry& e) {
            return (e.name & HighBit) == 0 && e.name == type;
        });
        if (match == root.end())
            return std::optional<std::uint32_t>();
        const auto offset = Subdirectory(*match, {0});
        if (!offset)
            return offset.error();
        return std::optional<std::uint32_t>(*offset);
    }

    // Where an entry's subdirectory starts, refused as a loop when it is one already on the way down.
    static ErrorOr<std::uint32_t> Subdirectory(const ResEntry& entry,
                                               std::initializer_list<std::uint32_t> onTheWay) {
        if ((entry.target & HighBit) == 0)
            return ReadError::Malformed;
        const std::uint32_t offset = entry.target & ~HighBit;
        if (std::find(onTheWay.begin(), onTheWay.end(), offset) != onTheWay.end())
            return ReadError::Loop;
        return offset;
    }

    // The bytes of the data entry a language directory's entry points at.
    ErrorOr<std::vector<std::uint8_t>> DataOf(const ResEntry& entry, std::uint32_t maxBytes) {
        if ((entry.target & HighBit) != 0)
            return ReadError::Malformed;
        const auto data = TreeBytes(entry.target, ResDataEntrySize);
        if (!data)
            return data.error();
        const std::uint32_t dataSize = Le32(*data, 4);
        if (dataSize > maxBytes)
            return ReadError::TooLarge;
        const auto at = Map(Le32(*data, 0), dataSize);
        if (!at)
            return at.error();
        return file_.Read(*at, dataSize);
    }

    // A string of the tree: a 16-bit count, then that many UTF-16 code units.
    ErrorOr<std::string> NameString(std::uint32_t offset) {
        const auto count = TreeBytes(offset, 2);
        if (!count)
            return count.error();
        const auto units = TreeBytes(std::uint64_t{offset} + 2, std::uint64_t{Le16(*count, 0)} * 2);
        if (!units)
            return units.error();
        return Utf8FromUtf16(*units); // a resource name: its length says where it ends
    }

    // The RT_ICON ids and their language directories, the first of each id as Resource finds it.
    std::optional<ReadError> IndexIcons(const std::vector<ResEntry>& root) {
        const auto iconType = TypeDirectory(root, RT_ICON);
        if (!iconType)
            return iconType.error();
        if (!*iconType)
            return std::nullopt;
        iconTypeAt_ = **iconType;
        const auto icons = Directory(iconTypeAt_);
        if (!icons)
            return icons.error();
        for (const ResEntry& icon : *icons)
            if ((icon.name & HighBit) == 0)
                iconIndex_.push_back(icon);
        std::stable_sort(iconIndex_.begin(), iconIndex_.end(),
                         [](const ResEntry& a, const ResEntry& b) { return a.name < b.name; });
        return std::nullopt;
    }

    // The first bytes of the RT_ICON with this id in the language that fits best.
    ErrorOr<std::vector<std::uint8_t>> IconHead(std::uint32_t id, std::optional<std::uint16_t> language) {
        const auto match = std::lower_bound(iconIndex_.begin(), iconIndex_.end(), id,
                                            [](const ResEntry& e, std::uint32_t v) { return e.name < v; });
        if (match == iconIndex_.end() || match->name != id)
            return ReadError::NoIcon;
        const auto languages = Subdirectory(*match, {0, iconTypeAt_});
        if (!languages)
            return languages.error();
        const auto versions = Directory(*languages);
        if (!versions)
            return versions.error();
        if (versions->empty())
            return ReadError::NoIcon;
        const ResEntry& chosen = *BestLanguage(*versions, language);
        if ((chosen.target & HighBit) != 0)
            return ReadError::Malformed;
        const auto data = TreeBytes(chosen.target, ResDataEntrySize);
        if (!data)
            return data.error();
        const std::uint32_t dataSize = std::min<std::uint32_t>(Le32(*data, 4), EntryHeadBytes);
        const auto at = Map(Le32(*data, 0), dataSize);
        if (!at)
            return at.error();
        return file_.Read(*at, dataSize);
    }

    // The sections and where the resource tree starts; nullopt when all is well.
    std::optional<ReadError> ReadHeaders() {
        const ErrorOr<std::uint64_t> header = ProgramHeaderAt(file_);
        if (!header)
            return header.error();
        const std::uint64_t peAt = *header;
        const auto coff = file_.Read(peAt, CoffSize);
        if (!coff)
            return coff.error() == ReadError::Truncated ? ReadError::NotThisKind : coff.error();
        if (std::memcmp(coff->data(), "PE\0\0", 4) != 0)
            return ReadError::NotThisKind;
        const std::size_t sectionCount = Le16(*coff, 6);
        const std::size_t optionalSize = Le16(*coff, 20);
        if (sectionCount > MaxSections)
            return ReadError::TooLarge;

        const auto optional = file_.Read(peAt + CoffSize, optionalSize);
        if (!optional)
            return optional.error();
        if (optionalSize < 2)
            return ReadError::Malformed;
        std::size_t countAt = 0;
        switch (Le16(*optional, 0)) {
        case Pe32Magic:
            countAt = 92;
            break;
        case Pe32PlusMagic:
            countAt = 108;
            break;
        default:
            return ReadError::Malformed;
        }
        const std::size_t directoriesAt = countAt + 4;
        const std::size_t resourceAt = directoriesAt + ResourceDirectoryIndex * 8;
        if (optionalSize < countAt + 4 || Le32(*optional, countAt) <= ResourceDirectoryIndex ||
            optionalSize < resourceAt + 8)
            return ReadError::NoIcon;
        resourceRva_ = Le32(*optional, resourceAt);
        resourceSize_ = Le32(*optional, resourceAt + 4);
        if (resourceRva_ == 0 || resourceSize_ < ResDirSize)
            return ReadError::NoIcon;

        const auto table = file_.Read(peAt + CoffSize + optionalSize, sectionCount * SectionHeaderSize);
        if (!table)
            return table.error();
        for (std::size_t i = 0; i < sectionCount; ++i) {
            const std::size_t at = i * SectionHeaderSize;
            sections_.push_back(
                {Le32(*table, at + 12), Le32(*table, at + 8), Le32(*table, at + 16), Le32(*table, at + 20)});
        }
        return std::nullopt;
    }

    // The file offset of size bytes at rva, all inside one section's data in the file.
    ErrorOr<std::uint64_t> Map(std::uint64_t rva, std::uint64_t size) const {
        for (const Section& s : sections_) {
            const std::uint64_t mapped = std::max(s.virtualSize, s.rawSize);
            if (rva < s.virtualAddress || rva - s.virtualAddress >= mapped)
                continue;
            const std::uint64_t into = rva - s.virtualAddress;
            if (into + size > s.rawSize)
                return ReadError::Truncated;
            return std::uint64_t{s.rawPointer} + into;
        }
        return ReadError::Truncated;
    }

    // Bytes at an offset into the resource tree, which must stay inside the tree.
    ErrorOr<std::vector<std::uint8_t>> TreeBytes(std::uint64_t offset, std::uint64_t size) {
        if (offset > resourceSize_ || size > resourceSize_ - offset)
            return ReadError::Truncated;
        const auto at = Map(resourceRva_ + offset, size);
        if (!at)
            return at.error();
        return file_.Read(*at, size);
    }

    ErrorOr<std::vector<ResEntry>> Directory(std::uint32_t offset) {
        const auto head = TreeBytes(offset, ResDirSize);
        if (!head)
            return head.error();
        const std::size_t count = std::size_t{Le16(*head, 12)} + Le16(*head, 14);
        if (count > MaxDirectoryEntries)
            return ReadError::TooLarge;
        const auto table = TreeBytes(std::uint64_t{offset} + ResDirSize, count * ResEntrySize);
        if (!table)
            return table.error();
        std::vector<ResEntry> entries(count);
        for (std::size_t i = 0; i < count; ++i)
            entries[i] = {Le32(*table, i * ResEntrySize), Le32(*table, i * ResEntrySize + 4)};
        return entries;
    }

    // Type, then name (the one with this id, or the n-th), then the language that fits best (the
    // first of those): the tree has exactly these three levels, so a subdirectory where data
    // belongs, or the reverse, is refused, and so is any directory met twice on the way down.
    ErrorOr<std::vector<std::uint8_t>> Resource(std::uint32_t type, IconChoice name, std::uint32_t maxBytes) {
        std::vector<std::uint32_t> visited;
        std::uint32_t offset = 0;
        for (int level = 0; level < 3; ++level) {
            if (std::find(visited.begin(), visited.end(), offset) != visited.end())
                return ReadError::Loop;
            visited.push_back(offset);
            const auto entries = Directory(offset);
            if (!entries)
                return entries.error();
            auto match = entries->begin();
            if (level == 1 && name.by == IconChoice::By::Index) {
                // Names come before ids in a directory, both sorted: resource order.
                if (name.value >= entries->size())
                    return type == RT_GROUP_ICON && !entries->empty() ? ReadError::NoSuchIcon
                                                                      : ReadError::NoIcon;
                match = entries->begin() + name.value;
            } else if (level == 2) {
                match = BestLanguage(*entries, language_);
                if (match != entries->end() && (match->name & HighBit) == 0)
                    chosenLanguage_ = static_cast<std::uint16_t>(match->name & 0xFFFF);
            } else {
                const std::uint32_t wanted = level == 0 ? type : name.value;
                match = std::find_if(entries->begin(), entries->end(), [&](const ResEntry& e) {
                    return (e.name & HighBit) == 0 && e.name == wanted;
                });
            }
            if (match == entries->end())
                return level == 1 && type == RT_GROUP_ICON && !entries->empty() ? ReadError::NoSuchIcon
                                                                                : ReadError::NoIcon;
            const bool subdirectory = (match->target & HighBit) != 0;
            if (subdirectory != (level < 2))
                return ReadError::Malformed;
            offset = match->target & ~HighBit;
        }
        const auto data = TreeBytes(offset, ResDataEntrySize);
        if (!data)
            return data.error();
        const std::uint32_t dataRva = Le32(*data, 0);
        const std::uint32_t dataSize = Le32(*data, 4);
        if (dataSize > maxBytes)
            return ReadError::TooLarge;
        const auto at = Map(dataRva, dataSize);
        if (!at)
            return at.error();
        return file_.Read(*at, dataSize);
    }

    ByteSource& file_;
    std::optional<std::uint16_t> language_;
    std::optional<std::uint16_t> chosenLanguage_;
    std::vector<Section> sections_;
    std::uint32_t resourceRva_ = 0;
    std::uint32_t resourceSize_ = 0;
    std::uint32_t iconTypeAt_ = 0;
    std::vector<ResEntry> iconIndex_; // by id
};

} // namespace

bool LooksLikeProgram(std::span<const std::uint8_t> head) {
    return head.size() >= DosHeaderSize && head[0] == 'M' && head[1] == 'Z';
}

ErrorOr<IconPicture> ReadProgramIcon(ByteSource& file, int size, IconChoice choice) {
    return ReadProgramIcon(file, size, UserLanguageId(), choice);
}

ErrorOr<IconPicture> ReadProgramIcon(ByteSource& file, int size, std::optional<std::uint16_t> language,
                                     IconChoice choice) {
    return ProgramReader(file, language).Read(size, choice);
}

ErrorOr<IconListing> ListProgramIcons(ByteSource& file) {
    return ListProgramIcons(file, UserLanguageId());
}

ErrorOr<IconListing> ListProgramIcons(ByteSource& file, std::optional<std::uint16_t> language) {
    return ProgramReader(file, language).List();
}

} // namespace formats
