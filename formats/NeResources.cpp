// SPDX-License-Identifier: MIT
#include "formats/NeResources.h"

#include "formats/DosHeader.h"
#include "formats/PeResources.h" // MaxGroupBytes: a group is the same directory in either

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace formats {

namespace {

constexpr std::size_t NeHeaderSize = 64;
constexpr std::size_t ResourceTableAt = 0x24; // both relative to the NE header
constexpr std::size_t ResidentNamesAt = 0x26;
constexpr std::size_t TypeInfoSize = 8;
constexpr std::size_t NameInfoSize = 12;
constexpr std::uint16_t Numbered = 0x8000;
constexpr std::uint16_t RT_ICON = Numbered | 3;
constexpr std::uint16_t RT_GROUP_ICON = Numbered | 14;

struct NameInfo {
    std::uint16_t offset = 0; // in alignment units
    std::uint16_t length = 0; // in alignment units
    std::uint16_t id = 0;     // 0x8000 set: a number, else the offset of a name
};

struct TypeInfo {
    std::uint16_t type = 0;
    std::vector<NameInfo> names;
};

class Win16Reader {
public:
    explicit Win16Reader(ByteSource& file) : file_(file) {}

    ErrorOr<IconPicture> Read(int size, IconChoice choice) {
        if (const auto failed = ReadTable())
            return *failed;
        const NameInfo* groupInfo = Group(choice);
        if (groupInfo == nullptr)
            return FirstOf(RT_GROUP_ICON, std::nullopt) == nullptr ? ReadError::NoIcon
                                                                   : ReadError::NoSuchIcon;
        auto group = Resource(*groupInfo, MaxGroupBytes);
        if (!group)
            return group.error();
        // The length is rounded up to the alignment: the directory says how much of it is its own.
        const auto entries = ParseIconDirectory(*group, DirectoryForm::ResourceGroup);
        if (!entries)
            return entries.error();
        const IconDirEntry& entry = (*entries)[ChooseIconEntry(*entries, size)];
        if (entry.offsetOrId >= Numbered)
            return ReadError::NoIcon; // a 16-bit table cannot number a resource that high
        const NameInfo* iconInfo = FirstOf(RT_ICON, static_cast<std::uint16_t>(Numbered | entry.offsetOrId));
        if (iconInfo == nullptr)
            return ReadError::NoIcon;
        auto image = Resource(*iconInfo, MaxIconEntryBytes);
        if (!image)
            return image.error();
        return DecodeIconEntry(*image);
    }

    // Every group in table order, its entries as its directory lists them.
    ErrorOr<IconListing> List() {
        if (const auto failed = ReadTable())
            return *failed;
        // The first icon of each id, as FirstOf finds it, without a walk of the table per entry.
        std::vector<std::pair<std::uint16_t, const NameInfo*>> icons;
        for (const TypeInfo& info : types_)
            if (info.type == RT_ICON)
                for (const NameInfo& name : info.names)
                    icons.emplace_back(name.id, &name);
        std::stable_sort(icons.begin(), icons.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });

        IconListing listing;
        std::size_t listed = 0;
        for (const TypeInfo& info : types_) {
            if (info.type != RT_GROUP_ICON)
                continue;
            for (const NameInfo& name : info.names) {
                IconGroupInfo group;
                if ((name.id & Numbered) != 0)
                    group.id = name.id & ~Numbered;
                else
                    group.name = NameAt(name.id);
                const auto bytes = Resource(name, MaxGroupBytes);
                if (!bytes)
                    return bytes.error();
                const auto entries = ParseIconDirectory(*bytes, DirectoryForm::ResourceGroup);
                if (!entries)
                    return entries.error();
                listed += entries->size();
                if (listed > MaxListedEntries)
                    return ReadError::TooLarge;
                for (const IconDirEntry& entry : *entries) {
                    ErrorOr<std::vector<std::uint8_t>> head = ReadError::NoIcon;
                    const auto id = static_cast<std::uint16_t>(Numbered | entry.offsetOrId);
                    const auto icon =
                        std::lower_bound(icons.begin(), icons.end(), id,
                                         [](const auto& e, std::uint16_t v) { return e.first < v; });
                    if (entry.offsetOrId < Numbered && icon != icons.end() && icon->first == id)
                        head = ReadEntryHead(file_, std::uint64_t{icon->second->offset} << shift_,
                                             std::uint64_t{icon->second->length} << shift_);
                    IconEntryInfo shown = ListedEntry(entry, head);
                    shown.name = std::to_string(entry.offsetOrId);
                    group.entries.push_back(std::move(shown));
                }
                listing.groups.push_back(std::move(group));
            }
        }
        if (listing.groups.empty())
            return ReadError::NoIcon;
        return listing;
    }

private:
    // A name of the resource table: a length byte, then that many bytes (ANSI, taken as Latin-1);
    // empty where the table does not hold it.
    std::string NameAt(std::uint16_t offset) const {
        if (offset >= table_.size() || table_[offset] > table_.size() - offset - 1)
            return {};
        std::string name;
        for (std::size_t i = 0; i < table_[offset]; ++i) {
            const std::uint8_t c = table_[offset + 1 + i];
            if (c < 0x80) {
                name += static_cast<char>(c);
            } else {
                name += static_cast<char>(0xC0 | (c >> 6));
                name += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return name;
    }

    // The headers and the whole resource table; nullopt when all is well.
    std::optional<ReadError> ReadTable() {
        const ErrorOr<std::uint64_t> header = ProgramHeaderAt(file_);
        if (!header)
            return header.error();
        const std::uint64_t neAt = *header;
        const auto ne = file_.Read(neAt, NeHeaderSize);
        if (!ne)
            return ne.error() == ReadError::Truncated ? ReadError::NotThisKind : ne.error();
        if ((*ne)[0] != 'N' || (*ne)[1] != 'E')
            return ReadError::NotThisKind;
        const std::uint16_t tableOffset = Le16(*ne, ResourceTableAt);
        // A linker that writes no resources leaves the table empty, where the names begin.
        if (tableOffset == Le16(*ne, ResidentNamesAt))
            return ReadError::NoIcon;
        const std::uint64_t tableAt = neAt + tableOffset;
        if (tableAt + 2 > file_.Size())
            return ReadError::Truncated;
        const std::uint64_t window = std::min<std::uint64_t>(MaxNeResourceTableBytes, file_.Size() - tableAt);
        const bool cutByTheEnd = window < MaxNeResourceTableBytes;
        auto table = file_.Read(tableAt, window);
        if (!table)
            return table.error();
        table_ = std::move(*table);
        const std::span<const std::uint8_t> t = table_;
        const auto pastTable = cutByTheEnd ? ReadError::Truncated : ReadError::Malformed;

        shift_ = Le16(t, 0);
        if (shift_ > MaxNeAlignmentShift)
            return ReadError::Malformed;
        // Every record is read inside the window, so the walk ends within its 64 KiB.
        std::size_t at = 2;
        for (;;) {
            if (at + 2 > t.size())
                return pastTable;
            const std::uint16_t type = Le16(t, at);
            if (type == 0)
                break;
            if (types_.size() == MaxNeResourceTypes)
                return ReadError::TooLarge;
            if (at + TypeInfoSize > t.size())
                return pastTable;
            const std::size_t count = Le16(t, at + 2);
            at += TypeInfoSize;
            if (count > (t.size() - at) / NameInfoSize)
                return pastTable;
            TypeInfo info{type, {}};
            info.names.reserve(count);
            for (std::size_t i = 0; i < count; ++i, at += NameInfoSize)
                info.names.push_back({Le16(t, at), Le16(t, at + 2), Le16(t, at + 6)});
            types_.push_back(std::move(info));
        }
        return std::nullopt;
    }

    // The first resource of the type, in table order: the one with this id, or the first of all.
    const NameInfo* FirstOf(std::uint16_t type, std::optional<std::uint16_t> id) const {
        for (const TypeInfo& info : types_) {
            if (info.type != type)
                continue;
            for (const NameInfo& name : info.names)
                if (!id || name.id == *id)
                    return &name;
        }
        return nullptr;
    }

    // The n-th group in table order, or the one with that id.
    const NameInfo* Group(IconChoice choice) const {
        if (choice.by == IconChoice::By::Id)
            return choice.value < Numbered
                       ? FirstOf(RT_GROUP_ICON, static_cast<std::uint16_t>(Numbered | choice.value))
                       : nullptr;
        std::uint32_t n = choice.value;
        for (const TypeInfo& info : types_) {
            if (info.type != RT_GROUP_ICON)
                continue;
            if (n < info.names.size())
                return &info.names[n];
            n -= static_cast<std::uint32_t>(info.names.size());
        }
        return nullptr;
    }

    ErrorOr<std::vector<std::uint8_t>> Resource(const NameInfo& name, std::uint32_t maxBytes) {
        // At most 0xFFFF << 16 each: no overflow in 64 bits, checked against the file by Read.
        const std::uint64_t offset = std::uint64_t{name.offset} << shift_;
        const std::uint64_t length = std::uint64_t{name.length} << shift_;
        if (length > maxBytes)
            return ReadError::TooLarge;
        return file_.Read(offset, length);
    }

    ByteSource& file_;
    unsigned shift_ = 0;
    std::vector<std::uint8_t> table_;
    std::vector<TypeInfo> types_;
};

} // namespace

bool LooksLikeWin16Program(std::span<const std::uint8_t> head) {
    if (head.size() < DosHeaderSize || head[0] != 'M' || head[1] != 'Z')
        return false;
    const std::uint64_t neAt = Le32(head, DosNewHeaderAt);
    return neAt >= DosHeaderSize && neAt + 2 <= head.size() && head[neAt] == 'N' && head[neAt + 1] == 'E';
}

ErrorOr<IconPicture> ReadWin16ProgramIcon(ByteSource& file, int size, IconChoice choice) {
    return Win16Reader(file).Read(size, choice);
}

ErrorOr<IconListing> ListWin16ProgramIcons(ByteSource& file) {
    return Win16Reader(file).List();
}

} // namespace formats
