// SPDX-License-Identifier: MIT
// Minimal 16-bit Windows programs (NE) written by the tests: a DOS stub, the NE header and a
// resource table holding the icon groups given, each entry an RT_ICON numbered from 1. Hostile ones
// are a good one with one field broken.
#pragma once

#include "formats/ByteSource.h"
#include "testing/HostileIconFiles.h"
#include "testing/IconFixtures.h"

#include <cstring>
#include <string>
#include <vector>

namespace icon_fixtures {

// Where the generator put the fields the hostile cases patch (file offsets).
struct Win16Layout {
    std::size_t neAt = 0;
    std::size_t tableAt = 0;          // the alignment shift, then the TYPEINFO records
    std::size_t iconTypeAt = 0;       // RT_ICON's TYPEINFO
    std::size_t groupTypeAt = 0;      // RT_GROUP_ICON's TYPEINFO
    std::size_t terminatorAt = 0;     // the type id 0 that ends the records
    std::size_t firstGroupDataAt = 0; // the first group's GRPICONDIR
};

struct Win16Options {
    unsigned shift = 4;
    bool groupsFirst = false; // RT_GROUP_ICON's record before RT_ICON's
    std::size_t padding = 0;  // bytes of nothing between the tables and the resources
};

// Groups named by a string (Group::name, ASCII only) or numbered by Group::id, in the order given.
inline Bytes Win16Program(const std::vector<Group>& groups, Win16Layout* layout = nullptr,
                          Win16Options options = {}) {
    Win16Layout l;
    l.neAt = 0x80;
    const std::size_t ne = l.neAt;
    Bytes b(ne + 0x40, 0);
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, static_cast<std::uint32_t>(ne));
    b[ne] = 'N';
    b[ne + 1] = 'E';
    b[ne + 2] = 5;               // linker version
    Put16(b, ne + 0x0C, 0x0302); // flags: multiple data, protected mode only
    Put16(b, ne + 0x32, 9);      // the segments' alignment, unused here
    b[ne + 0x36] = 2;            // Windows
    Put16(b, ne + 0x3E, 0x030A); // expected Windows version 3.10

    std::vector<const Entry*> icons;
    for (const Group& g : groups)
        for (const Entry& e : g.entries)
            icons.push_back(&e);

    // The resource table: shift, the two TYPEINFO records with their NAMEINFO records, the
    // terminator, then the names of named groups and the empty name that ends them.
    l.tableAt = b.size();
    Put16(b, ne + 0x22, static_cast<std::uint32_t>(l.tableAt - ne)); // no segments
    Put16(b, ne + 0x24, static_cast<std::uint32_t>(l.tableAt - ne));
    b.resize(b.size() + 2, 0);
    Put16(b, l.tableAt, options.shift);
    std::vector<std::size_t> iconInfoAt, groupInfoAt;
    auto typeRecord = [&](std::uint16_t type, std::size_t count, std::vector<std::size_t>& infoAt) {
        const std::size_t at = b.size();
        b.resize(at + 8 + 12 * count, 0);
        Put16(b, at, type);
        Put16(b, at + 2, static_cast<std::uint32_t>(count));
        for (std::size_t i = 0; i < count; ++i) {
            infoAt.push_back(at + 8 + 12 * i);
            Put16(b, at + 8 + 12 * i + 4, 0x1030); // moveable, pure, discardable
        }
        return at;
    };
    if (options.groupsFirst) {
        l.groupTypeAt = typeRecord(0x800E, groups.size(), groupInfoAt);
        l.iconTypeAt = typeRecord(0x8003, icons.size(), iconInfoAt);
    } else {
        l.iconTypeAt = typeRecord(0x8003, icons.size(), iconInfoAt);
        l.groupTypeAt = typeRecord(0x800E, groups.size(), groupInfoAt);
    }
    l.terminatorAt = b.size();
    b.resize(b.size() + 2, 0);
    for (std::size_t i = 0; i < icons.size(); ++i)
        Put16(b, iconInfoAt[i] + 6, 0x8000u | static_cast<std::uint32_t>(i + 1));
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (groups[g].name.empty()) {
            Put16(b, groupInfoAt[g] + 6, 0x8000u | groups[g].id);
            continue;
        }
        Put16(b, groupInfoAt[g] + 6, static_cast<std::uint32_t>(b.size() - l.tableAt));
        b.push_back(static_cast<std::uint8_t>(groups[g].name.size()));
        for (const char16_t c : groups[g].name)
            b.push_back(static_cast<std::uint8_t>(c));
    }
    b.push_back(0);

    // Resident names: the module's name with ordinal 0, then the empty name that ends them; no
    // module references, imported names or entries.
    Put16(b, ne + 0x26, static_cast<std::uint32_t>(b.size() - ne));
    for (const char c : std::string("\x06SAMPLE"))
        b.push_back(static_cast<std::uint8_t>(c));
    b.insert(b.end(), {0, 0, 0});
    const auto tablesEnd = static_cast<std::uint32_t>(b.size() - ne);
    for (const std::size_t field : {std::size_t{0x04}, std::size_t{0x28}, std::size_t{0x2A}})
        Put16(b, ne + field, tablesEnd);
    b.insert(b.end(), {0, 0});
    Put32(b, ne + 0x2C, static_cast<std::uint32_t>(b.size())); // non-resident names, empty
    b.push_back(0);
    b.resize(b.size() + options.padding, 0);

    // The data, each resource at a multiple of the alignment and its length rounded up to one.
    const std::size_t unit = std::size_t{1} << options.shift;
    auto place = [&](const Bytes& data, std::size_t infoAt) {
        b.resize((b.size() + unit - 1) / unit * unit, 0);
        const std::size_t at = b.size();
        const std::size_t units = (data.size() + unit - 1) / unit;
        Put16(b, infoAt, static_cast<std::uint32_t>(at / unit));
        Put16(b, infoAt + 2, static_cast<std::uint32_t>(units));
        b.insert(b.end(), data.begin(), data.end());
        b.resize(at + units * unit, 0);
        return at;
    };
    for (std::size_t i = 0; i < icons.size(); ++i)
        place(icons[i]->data, iconInfoAt[i]);
    std::uint16_t nextId = 1;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const Group& group = groups[g];
        Bytes grp(6 + 14 * group.entries.size(), 0);
        Put16(grp, 2, 1);
        Put16(grp, 4, static_cast<std::uint32_t>(group.entries.size()));
        for (std::size_t i = 0; i < group.entries.size(); ++i) {
            const Entry& e = group.entries[i];
            const std::size_t at = 6 + 14 * i;
            grp[at] = static_cast<std::uint8_t>(e.width & 0xFF);
            grp[at + 1] = static_cast<std::uint8_t>(e.height & 0xFF);
            Put16(grp, at + 4, 1);
            Put16(grp, at + 6, static_cast<std::uint32_t>(e.bits));
            Put32(grp, at + 8, static_cast<std::uint32_t>(e.data.size()));
            Put16(grp, at + 12, nextId++);
        }
        const std::size_t at = place(grp, groupInfoAt[g]);
        if (g == 0)
            l.firstGroupDataAt = at;
    }
    if (layout != nullptr)
        *layout = l;
    return b;
}

inline Bytes GoodWin16Program(Win16Layout* layout, Win16Options options = {}) {
    return Win16Program({{u"", 1, {BitmapOf(Pattern(32, 32, HostileRed, HostileBlue), 8)}}}, layout, options);
}

template <typename Patch> inline Bytes PatchedWin16Program(Patch patch, Win16Options options = {}) {
    Win16Layout l;
    Bytes b = GoodWin16Program(&l, options);
    patch(b, l);
    return b;
}

// NAMEINFO i of the TYPEINFO record at typeAt.
inline std::size_t NameInfoAt(std::size_t typeAt, std::size_t i) {
    return typeAt + 8 + 12 * i;
}

// A table with `records` more type records (0x8001, no names) before the real ones; `records` even,
// so the resources move by whole units of 16 bytes and their offsets are moved with them.
inline Bytes EndlessTypes(std::size_t records) {
    Win16Layout l;
    Bytes b = GoodWin16Program(&l);
    Bytes tail(b.begin() + static_cast<std::ptrdiff_t>(l.tableAt + 2), b.end());
    b.resize(l.tableAt + 2);
    for (std::size_t i = 0; i < records; ++i)
        b.insert(b.end(), {0x01, 0x80, 0, 0, 0, 0, 0, 0});
    b.insert(b.end(), tail.begin(), tail.end());
    const std::size_t moved = 8 * records;
    for (const std::size_t typeAt : {l.iconTypeAt + moved, l.groupTypeAt + moved}) {
        const std::size_t at = NameInfoAt(typeAt, 0);
        Put16(b, at,
              static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8)) + static_cast<std::uint32_t>(moved / 16));
    }
    return b;
}

inline const HostileCase HostileWin16Programs[] = {
    {"EmptyAfterMZ",
     [] {
         return Bytes{'M', 'Z'};
     },
     formats::ReadError::NotThisKind},
    {"CutInNeHeader", [] { return Cut(GoodWin16Program(nullptr), 0x90); }, formats::ReadError::NotThisKind},
    {"NeHeaderPastTheEnd",
     [] { return PatchedWin16Program([](Bytes& b, auto&) { Put32(b, 0x3C, 0xFFFFFFF0u); }); },
     formats::ReadError::NotThisKind},
    {"CutInResourceTable",
     [] {
         Win16Layout l;
         Bytes b = GoodWin16Program(&l);
         return Cut(std::move(b), l.groupTypeAt + 4);
     },
     formats::ReadError::Truncated},
    {"CutInResources",
     [] {
         Win16Layout l;
         Bytes b = GoodWin16Program(&l);
         return Cut(std::move(b), l.firstGroupDataAt - 100);
     },
     formats::ReadError::Truncated},
    {"ResourceTablePastTheEnd",
     [] {
         return PatchedWin16Program([](Bytes& b, const Win16Layout& l) { Put16(b, l.neAt + 0x24, 0xFFF0); });
     },
     formats::ReadError::Truncated},
    {"NoResourceTable",
     [] {
         return PatchedWin16Program([](Bytes& b, const Win16Layout& l) {
             Put16(b, l.neAt + 0x26, static_cast<std::uint32_t>(l.tableAt - l.neAt));
         });
     },
     formats::ReadError::NoIcon},
    {"AlignmentShift0xFFFF",
     [] { return PatchedWin16Program([](Bytes& b, const Win16Layout& l) { Put16(b, l.tableAt, 0xFFFF); }); },
     formats::ReadError::Malformed},
    {"AlignmentShift16PastTheEnd",
     [] { return PatchedWin16Program([](Bytes& b, const Win16Layout& l) { Put16(b, l.tableAt, 16); }); },
     formats::ReadError::Truncated},
    {"TypeCount0xFFFF",
     [] {
         return PatchedWin16Program(
             [](Bytes& b, const Win16Layout& l) { Put16(b, l.iconTypeAt + 2, 0xFFFF); });
     },
     formats::ReadError::Truncated},
    {"NoTerminator",
     [] {
         return PatchedWin16Program([](Bytes& b, const Win16Layout& l) {
             b.resize(l.terminatorAt);
             b.resize(l.terminatorAt + 0x10000, 0x80); // records of type 0x8080 and count 0x8080
         });
     },
     formats::ReadError::Malformed},
    {"EndlessTypeRecords", [] { return EndlessTypes(4000); }, formats::ReadError::TooLarge},
    {"GroupLengthClaims4GB",
     [] {
         return PatchedWin16Program([](Bytes& b, const Win16Layout& l) {
             Put16(b, l.tableAt, 16);
             Put16(b, NameInfoAt(l.groupTypeAt, 0) + 2, 0xFFFF);
         });
     },
     formats::ReadError::TooLarge},
    {"GroupOffsetPastTheEnd",
     [] {
         return PatchedWin16Program(
             [](Bytes& b, const Win16Layout& l) { Put16(b, NameInfoAt(l.groupTypeAt, 0), 0xFFFF); });
     },
     formats::ReadError::Truncated},
    {"IconLengthPastTheCap",
     [] {
         // 0xFFFF units of 512 bytes: 32 MiB.
         return PatchedWin16Program(
             [](Bytes& b, const Win16Layout& l) { Put16(b, NameInfoAt(l.iconTypeAt, 0) + 2, 0xFFFF); },
             Win16Options{9});
     },
     formats::ReadError::TooLarge},
    {"IconLengthPastTheEnd",
     [] {
         return PatchedWin16Program(
             [](Bytes& b, const Win16Layout& l) { Put16(b, NameInfoAt(l.iconTypeAt, 0) + 2, 0x4000); });
     },
     formats::ReadError::Truncated},
    {"IconOffsetPastTheEnd",
     [] {
         return PatchedWin16Program(
             [](Bytes& b, const Win16Layout& l) { Put16(b, NameInfoAt(l.iconTypeAt, 0), 0xFFF0); });
     },
     formats::ReadError::Truncated},
    {"GroupCount0xFFFF",
     [] {
         return PatchedWin16Program(
             [](Bytes& b, const Win16Layout& l) { Put16(b, l.firstGroupDataAt + 4, 0xFFFF); });
     },
     formats::ReadError::Truncated},
    {"GroupCount0",
     [] {
         return PatchedWin16Program(
             [](Bytes& b, const Win16Layout& l) { Put16(b, l.firstGroupDataAt + 4, 0); });
     },
     formats::ReadError::NoIcon},
    {"GroupNamesAMissingIcon",
     [] {
         return PatchedWin16Program(
             [](Bytes& b, const Win16Layout& l) { Put16(b, l.firstGroupDataAt + 6 + 12, 77); });
     },
     formats::ReadError::NoIcon},
    {"GroupNamesAnIdPastFifteenBits",
     [] {
         return PatchedWin16Program(
             [](Bytes& b, const Win16Layout& l) { Put16(b, l.firstGroupDataAt + 6 + 12, 0x8001); });
     },
     formats::ReadError::NoIcon},
    {"GroupIsACursorDirectory",
     [] {
         return PatchedWin16Program(
             [](Bytes& b, const Win16Layout& l) { Put16(b, l.firstGroupDataAt + 2, 2); });
     },
     formats::ReadError::Malformed},
    {"NoIconGroups", [] { return Win16Program({}); }, formats::ReadError::NoIcon},
};

} // namespace icon_fixtures
