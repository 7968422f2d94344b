// SPDX-License-Identifier: MIT
// Windows shortcuts written from the Shell Link format's description, for the tests: the header,
// an optional target ID list, link information with a local path, the strings, and the
// environment blocks, each present when given.
#pragma once

#include "testing/IconFixtures.h"

#include <cstdint>
#include <optional>
#include <string>

namespace lnk_fixtures {

using icon_fixtures::Bytes;
using icon_fixtures::Put16;
using icon_fixtures::Put32;

// Each optional field that is present sets its own flag bit in ShellLinkFile and is written there;
// an absent one leaves both out. With unicode false, the strings keep only each character's low
// byte. unicodeLocalBasePath is only written when localBasePath is also set.
struct Link {
    bool unicode = true;
    std::optional<std::u16string> name, relativePath, workingDir, arguments, iconLocation;
    std::int32_t iconIndex = 0;
    std::optional<std::string> localBasePath;           // in the link information, ANSI
    std::optional<std::u16string> unicodeLocalBasePath; // the link information's UTF-16 form too
    std::optional<std::u16string> environmentTarget, environmentIcon;
    bool idList = false;
    int padBlocks = 0; // unknown extra blocks before the known ones
};

// Where the builder put the fields hostile cases patch.
struct LinkLayout {
    // File offsets of those parts, or 0 when the part was not written.
    std::size_t linkInfoAt = 0;
    std::size_t relativePathAt = 0; // its count
    std::size_t iconLocationAt = 0;
    std::size_t blocksAt = 0;
};

inline void Append(Bytes& b, const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
}

// Reserves two bytes, then fills them with the count of characters, not bytes. For u"ab" the count
// 2 is followed by 61 00 62 00 when unicode is set, and by 61 62 when it is not.
inline void AppendString(Bytes& b, const std::u16string& text, bool unicode) {
    const std::size_t at = b.size();
    b.resize(at + 2);
    Put16(b, at, static_cast<std::uint32_t>(text.size()));
    for (const char16_t c : text) {
        b.push_back(static_cast<std::uint8_t>(c & 0xFF));
        if (unicode)
            b.push_back(static_cast<std::uint8_t>(c >> 8));
    }
}

// Builds a 0x314-byte block: the size, then the signature, then a 260-byte ANSI field at 8, then a
// 520-byte UTF-16 field at 268 (8 + 260 + 520 = 0x314). Copying at most 259 characters leaves a
// zero from the fill after each copy. Non-ASCII characters become '?' in the ANSI copy.
inline Bytes EnvironmentBlock(std::uint32_t signature, const std::u16string& target) {
    Bytes b(0x314, 0);
    Put32(b, 0, 0x314);
    Put32(b, 4, signature);
    for (std::size_t i = 0; i < target.size() && i < 259; ++i) {
        b[8 + i] = static_cast<std::uint8_t>(target[i] < 0x80 ? target[i] : '?');
        Put16(b, 8 + 260 + 2 * i, target[i]);
    }
    return b;
}

// The 0x4C-byte header carries its own size, the class id at 4, the flags at 0x14, the icon index
// at 0x38 and the show command at 0x3C. The parts then follow in the order their flags name them.
// The layout is copied out only when the caller asks for it.
inline Bytes ShellLinkFile(const Link& link, LinkLayout* layout = nullptr) {
    LinkLayout l;
    Bytes b(0x4C, 0);
    Put32(b, 0, 0x4C);
    const std::uint8_t clsid[16] = {0x01, 0x14, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    std::copy(std::begin(clsid), std::end(clsid), b.begin() + 4);
    std::uint32_t flags = 0;
    if (link.idList)
        flags |= 0x1;
    if (link.localBasePath)
        flags |= 0x2;
    if (link.name)
        flags |= 0x4;
    if (link.relativePath)
        flags |= 0x8;
    if (link.workingDir)
        flags |= 0x10;
    if (link.arguments)
        flags |= 0x20;
    if (link.iconLocation)
        flags |= 0x40;
    if (link.unicode)
        flags |= 0x80;
    if (link.environmentTarget)
        flags |= 0x200;
    if (link.environmentIcon)
        flags |= 0x4000;
    Put32(b, 0x14, flags);
    Put32(b, 0x38, static_cast<std::uint32_t>(link.iconIndex));
    Put32(b, 0x3C, 1); // SW_SHOWNORMAL

    // The list is preceded by its 16-bit size (22 here), which counts the list's own closing zero
    // item.
    if (link.idList) {
        // My Computer, then nothing we read: the list is passed over by its size.
        Bytes list = {0x14, 0x00, 0x1F, 0x50, 0xE0, 0x4F, 0xD0, 0x20, 0xEA, 0x3A, 0x69,
                      0x10, 0xA2, 0xD8, 0x08, 0x00, 0x2B, 0x30, 0x30, 0x9D, 0x00, 0x00};
        const std::size_t at = b.size();
        b.resize(at + 2);
        Put16(b, at, static_cast<std::uint32_t>(list.size()));
        Append(b, list);
    }
    if (link.localBasePath) {
        l.linkInfoAt = b.size();
        const bool wide = link.unicodeLocalBasePath.has_value();
        // The two extra header fields at 28 and 32 hold the UTF-16 offsets, so the header grows
        // from 0x1C to 0x24 only when that form is given.
        const std::size_t headerSize = wide ? 0x24 : 0x1C;
        Bytes info(headerSize, 0);
        Bytes volume(0x11, 0); // VolumeID: size, DRIVE_FIXED, serial, label offset, empty label
        Put32(volume, 0, 0x11);
        Put32(volume, 4, 3);
        Put32(volume, 12, 0x10);
        // Offsets are taken from the start of info, the base these header fields are read against.
        const std::size_t volumeAt = info.size();
        Append(info, volume);
        const std::size_t baseAt = info.size();
        Append(info, Bytes(link.localBasePath->begin(), link.localBasePath->end()));
        info.push_back(0);
        // The suffix is an empty string, so it is a single zero byte after the path's own
        // terminator. The wide suffix below is likewise two zero bytes.
        const std::size_t suffixAt = info.size();
        info.push_back(0);
        std::size_t wideBaseAt = 0, wideSuffixAt = 0;
        if (wide) {
            wideBaseAt = info.size();
            for (const char16_t c : *link.unicodeLocalBasePath) {
                info.push_back(static_cast<std::uint8_t>(c & 0xFF));
                info.push_back(static_cast<std::uint8_t>(c >> 8));
            }
            info.push_back(0);
            info.push_back(0);
            wideSuffixAt = info.size();
            info.push_back(0);
            info.push_back(0);
        }
        // The total size and the offsets are filled in only after the body is built, since they
        // are not known before. The field at 20 stays 0, as there is no network part.
        Put32(info, 0, static_cast<std::uint32_t>(info.size()));
        Put32(info, 4, static_cast<std::uint32_t>(headerSize));
        Put32(info, 8, 1); // VolumeIDAndLocalBasePath
        Put32(info, 12, static_cast<std::uint32_t>(volumeAt));
        Put32(info, 16, static_cast<std::uint32_t>(baseAt));
        Put32(info, 24, static_cast<std::uint32_t>(suffixAt));
        if (wide) {
            Put32(info, 28, static_cast<std::uint32_t>(wideBaseAt));
            Put32(info, 32, static_cast<std::uint32_t>(wideSuffixAt));
        }
        Append(b, info);
    }
    // Only the relative path and the icon location have their count offsets recorded. Those are
    // the ones the layout offers for patching.
    for (const auto& [text, at] : {std::pair{&link.name, static_cast<std::size_t*>(nullptr)},
                                   {&link.relativePath, &l.relativePathAt},
                                   {&link.workingDir, nullptr},
                                   {&link.arguments, nullptr},
                                   {&link.iconLocation, &l.iconLocationAt}}) {
        if (!*text)
            continue;
        if (at != nullptr)
            *at = b.size();
        AppendString(b, **text, link.unicode);
    }
    // Recorded even when no block follows; it then points at the terminal block.
    l.blocksAt = b.size();
    // The padding blocks come before both environment blocks, so a reader must pass over them by
    // their sizes to find the known ones.
    for (int i = 0; i < link.padBlocks; ++i) {
        // A TrackerDataBlock of a machine called "pc" and zero ids: a block we pass over.
        Bytes tracker(0x60, 0);
        Put32(tracker, 0, 0x60);
        Put32(tracker, 4, 0xA0000003);
        Put32(tracker, 8, 0x58);
        tracker[16] = 'p';
        tracker[17] = 'c';
        Append(b, tracker);
    }
    if (link.environmentTarget)
        Append(b, EnvironmentBlock(0xA0000001, *link.environmentTarget));
    if (link.environmentIcon)
        Append(b, EnvironmentBlock(0xA0000007, *link.environmentIcon));
    // A block size below 4 ends the extra data.
    Append(b, Bytes(4, 0)); // the terminal block
    if (layout != nullptr)
        *layout = l;
    return b;
}

} // namespace lnk_fixtures
