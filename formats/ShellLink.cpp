// SPDX-License-Identifier: MIT
#include "formats/ShellLink.h"

#include "formats/Utf16.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace formats {

namespace {

// The header's size is also its first field, so LooksLikeShellLink checks it, and ReadShellLink
// starts the optional parts right after it.
constexpr std::uint32_t HeaderSize = 0x4C;
// Compared byte for byte with the 16 bytes at offset 4 of the header.
constexpr std::array<std::uint8_t, 16> LinkClsid{0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// Bits of the header's flags word at 0x14; HasName to HasIconLocation are listed in the order
// their strings follow one another in the file.
enum LinkFlag : std::uint32_t {
    HasLinkTargetIDList = 0x1,
    HasLinkInfo = 0x2,
    HasName = 0x4,
    HasRelativePath = 0x8,
    HasWorkingDir = 0x10,
    HasArguments = 0x20,
    HasIconLocation = 0x40,
    IsUnicode = 0x80,
    ForceNoLinkInfo = 0x100,
    HasExpString = 0x200,
    HasExpIcon = 0x4000,
};

// A bit of the link information's flags at offset 8; without it LocalPath gives an empty path, not
// an error.
constexpr std::uint32_t VolumeIDAndLocalBasePath = 0x1;
constexpr std::uint32_t EnvironmentBlock = 0xA0000001;
constexpr std::uint32_t IconEnvironmentBlock = 0xA0000007;
constexpr std::uint32_t EnvironmentBlockSize = 0x314; // 8 + 260 ANSI + 520 UTF-16 bytes

// The ANSI strings are in the writer's code page, which the file does not name: Windows-1252, the
// western default, where 0x80..0x9F differ from Latin-1.
std::string FromAnsi(std::span<const std::uint8_t> bytes) {
    // Indexed by b - 0x80 for bytes 0x80 to 0x9F; every other byte is taken as its own code point,
    // as in Latin-1.
    static constexpr std::array<std::uint16_t, 32> High{
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    std::string out;
    for (const std::uint8_t b : bytes) {
        // Fixed-size fields are padded with zeros, so the first NUL ends the string.
        if (b == 0)
            break;
        AppendUtf8(out, b >= 0x80 && b < 0xA0 ? High[b - 0x80] : b);
    }
    return out;
}

// A NUL-terminated string at `at` within the buffer; Malformed when it runs past it.
ErrorOr<std::string> TerminatedAnsi(std::span<const std::uint8_t> buffer, std::size_t at) {
    // An offset read from the file may point anywhere; one at or past the end is Malformed before
    // any byte is looked at.
    if (at >= buffer.size())
        return ReadError::Malformed;
    const auto rest = buffer.subspan(at);
    const auto end = std::find(rest.begin(), rest.end(), std::uint8_t{0});
    if (end == rest.end())
        return ReadError::Malformed;
    // The length counts the bytes before the NUL, so a string of exactly MaxShellLinkString bytes
    // passes and one byte more is TooLarge.
    if (static_cast<std::size_t>(end - rest.begin()) > MaxShellLinkString)
        return ReadError::TooLarge;
    return FromAnsi(rest.first(static_cast<std::size_t>(end - rest.begin())));
}

// Two-byte units are counted from `at`, not from the buffer's start; for example, with `at` 40 and
// a zero unit at 48 the string is 4 units long. Without a whole zero unit before the end it is
// Malformed.
ErrorOr<std::string> TerminatedUtf16(std::span<const std::uint8_t> buffer, std::size_t at) {
    if (at >= buffer.size())
        return ReadError::Malformed;
    for (std::size_t i = at; i + 1 < buffer.size(); i += 2)
        if (buffer[i] == 0 && buffer[i + 1] == 0) {
            if ((i - at) / 2 > MaxShellLinkString)
                return ReadError::TooLarge;
            return Utf8FromUtf16(buffer.subspan(at, i - at), AtNul::Stop);
        }
    return ReadError::Malformed;
}

// The local path the link information holds: LocalBasePath and CommonPathSuffix, in UTF-16 where
// the header is long enough to point at those forms.
ErrorOr<std::string> LocalPath(std::span<const std::uint8_t> info) {
    // 28 bytes hold the seven four-byte fields up to the common path suffix's offset at 24; the
    // base path's offset is at 16.
    if (info.size() < 28)
        return ReadError::Truncated;
    const std::uint32_t headerSize = Le32(info, 4);
    // The header size at 4 must cover those 28 bytes and stay inside the information, so the
    // offsets read below lie inside the buffer.
    if (headerSize < 28 || headerSize > info.size())
        return ReadError::Malformed;
    if ((Le32(info, 8) & VolumeIDAndLocalBasePath) == 0)
        return std::string();
    const std::uint32_t baseAt = Le32(info, 16), suffixAt = Le32(info, 24);
    ErrorOr<std::string> base = std::string(), suffix = std::string();
    // A header of 0x24 bytes or more carries the UTF-16 offsets at 28 and 32, and then the ANSI
    // forms are not read at all.
    if (headerSize >= 0x24) {
        base = TerminatedUtf16(info, Le32(info, 28));
        suffix = TerminatedUtf16(info, Le32(info, 32));
    } else {
        base = TerminatedAnsi(info, baseAt);
        suffix = TerminatedAnsi(info, suffixAt);
    }
    if (!base)
        return base.error();
    if (!suffix)
        return suffix.error();
    // An empty suffix gives the base alone, and an empty base gives an empty path, even when a
    // suffix is present.
    if (base->empty() || suffix->empty())
        return *base;
    // Exactly one backslash joins them: "C:\" and "a.exe" give "C:\a.exe", and "C:\dir" and
    // "a.exe" give "C:\dir\a.exe".
    return *base + (base->back() == '\\' ? "" : "\\") + *suffix;
}

// The environment data blocks: the UTF-16 form where it holds anything, else the ANSI one.
std::string BlockTarget(std::span<const std::uint8_t> body) {
    // The body starts after the block's size and signature: 260 ANSI bytes, then 520 bytes of
    // UTF-16; ReadShellLink hands over only bodies of 0x314 - 8 = 780 bytes, so both subspans fit.
    std::string target = Utf8FromUtf16(body.subspan(260, 520), AtNul::Stop);
    return target.empty() ? FromAnsi(body.first(260)) : target;
}

} // namespace

// 20 bytes cover the 4-byte size and the 16-byte class id, all this check reads.
bool LooksLikeShellLink(std::span<const std::uint8_t> head) {
    return head.size() >= 20 && Le32(head, 0) == HeaderSize &&
           std::equal(LinkClsid.begin(), LinkClsid.end(), head.begin() + 4);
}

ErrorOr<ShellLink> ReadShellLink(ByteSource& file) {
    const auto header = file.Read(0, HeaderSize);
    if (!header)
        return header.error();
    if (!LooksLikeShellLink(*header))
        return ReadError::NotThisKind;
    ShellLink link;
    // The header's flags are at 0x14 and its icon index at 0x38, signed, since a negative index
    // names an icon by id.
    link.flags = Le32(*header, 0x14);
    link.iconIndex = static_cast<std::int32_t>(Le32(*header, 0x38));
    std::uint64_t at = HeaderSize;

    // The ID list is a two-byte size, then that many bytes, passed over unread; checking `at`
    // against the size keeps later reads from starting past the end.
    if ((link.flags & HasLinkTargetIDList) != 0) {
        const auto size = file.Read(at, 2);
        if (!size)
            return size.error();
        at += 2u + std::uint64_t{Le16(*size, 0)};
        if (at > file.Size())
            return ReadError::Truncated;
    }
    // The information's size counts its own four bytes, so it is read whole from `at` and `at`
    // then moves past it by that size.
    if ((link.flags & HasLinkInfo) != 0) {
        const auto size = file.Read(at, 4);
        if (!size)
            return size.error();
        const std::uint32_t infoSize = Le32(*size, 0);
        if (infoSize < 28)
            return ReadError::Malformed;
        if (infoSize > MaxLinkInfoBytes)
            return ReadError::TooLarge;
        const auto info = file.Read(at, infoSize);
        if (!info)
            return info.error();
        // Windows ignores the link information then, and so do we, once it is passed.
        if ((link.flags & ForceNoLinkInfo) == 0) {
            ErrorOr<std::string> local = LocalPath(*info);
            if (!local)
                return local.error();
            link.localPath = std::move(*local);
        }
        at += infoSize;
    }

    const bool unicode = (link.flags & IsUnicode) != 0;
    // All five strings are stepped through in file order, because each starts where the last one
    // ends; a null destination marks one that is passed over.
    const std::pair<LinkFlag, std::string*> strings[] = {
        {HasName, nullptr},      {HasRelativePath, &link.relativePath}, {HasWorkingDir, nullptr},
        {HasArguments, nullptr}, {HasIconLocation, &link.iconLocation},
    };
    for (const auto& [flag, into] : strings) {
        if ((link.flags & flag) == 0)
            continue;
        const auto count = file.Read(at, 2);
        if (!count)
            return count.error();
        // The count is in characters: 10 characters take 20 bytes with IsUnicode and 10 without.
        const std::uint64_t bytes = std::uint64_t{Le16(*count, 0)} * (unicode ? 2 : 1);
        at += 2;
        // Compared with what is left rather than adding to `at`, so the sum cannot overflow.
        if (bytes > file.Size() - at)
            return ReadError::Truncated;
        if (into != nullptr) {
            // Only the strings we use are read; the others are passed over by their length.
            if (Le16(*count, 0) > MaxShellLinkString)
                return ReadError::TooLarge;
            const auto text = file.Read(at, bytes);
            if (!text)
                return text.error();
            *into = unicode ? Utf8FromUtf16(*text, AtNul::Stop) : FromAnsi(*text);
        }
        at += bytes;
    }

    // Extra data blocks, until the terminal block (a size below 4) or the end of the file.
    for (int blocks = 0; at + 4 <= file.Size(); ++blocks) {
        // The count is checked before each read, so at most MaxShellLinkBlocks blocks are looked
        // at, and the next one makes the read TooLarge.
        if (blocks == MaxShellLinkBlocks)
            return ReadError::TooLarge;
        const auto size = file.Read(at, 4);
        if (!size)
            return size.error();
        const std::uint32_t blockSize = Le32(*size, 0);
        if (blockSize < 4)
            break;
        // A size of 4 to 7 cannot hold the 4-byte signature that follows it.
        if (blockSize < 8)
            return ReadError::Malformed;
        if (blockSize > file.Size() - at)
            return ReadError::Truncated;
        const auto signature = file.Read(at + 4, 4);
        if (!signature)
            return signature.error();
        const std::uint32_t kind = Le32(*signature, 0);
        // Both blocks have one layout; any other signature is passed over by its size.
        if (kind == EnvironmentBlock || kind == IconEnvironmentBlock) {
            if (blockSize != EnvironmentBlockSize)
                return ReadError::Malformed;
            const auto body = file.Read(at + 8, blockSize - 8);
            if (!body)
                return body.error();
            (kind == EnvironmentBlock ? link.expandableTarget : link.expandableIcon) = BlockTarget(*body);
        }
        at += blockSize;
    }
    return link;
}

ErrorOr<FileReference> ShellLinkIcon(const ShellLink& link) {
    // The expandable icon is taken only when HasExpIcon is set, even if its block was read.
    std::string icon = (link.flags & HasExpIcon) != 0 ? link.expandableIcon : std::string();
    if (icon.empty() && (link.flags & HasIconLocation) != 0)
        icon = link.iconLocation;
    // Some writers quote the location as they would a command line.
    if (icon.size() >= 2 && icon.front() == '"' && icon.back() == '"')
        icon = icon.substr(1, icon.size() - 2);
    if (!icon.empty()) {
        // Widened to 64 bits so that negating the smallest int32 does not overflow; 2 gives
        // Index(2), and -3 gives Id(3).
        const std::int64_t index = link.iconIndex;
        return FileReference{std::move(icon), index >= 0
                                                  ? IconChoice::Index(static_cast<std::uint32_t>(index))
                                                  : IconChoice::Id(static_cast<std::uint32_t>(-index))};
    }
    // The relative path first, then the expandable target (only with HasExpString), then the local
    // path; the first one that is not empty wins, with its default icon choice.
    for (const std::string* target :
         {&link.relativePath,
          (link.flags & HasExpString) != 0 ? &link.expandableTarget
                                           : static_cast<const std::string*>(nullptr),
          &link.localPath})
        if (target != nullptr && !target->empty())
            return FileReference{*target, IconChoice{}};
    return ReadError::NoIcon;
}

} // namespace formats
