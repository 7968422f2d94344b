// SPDX-License-Identifier: MIT
// Windows shortcuts (.lnk, the Shell Link format): a 76-byte header, then the optional target ID
// list, link information, strings and extra data blocks, each in that order when its flag is set.
// A shortcut holds no picture: it names the file its icon comes from, its icon location or else its
// target, as a Windows path for the desktop to resolve. Every size, count and offset is checked
// against the file; only the parts on the way are read.
#pragma once

#include "formats/ByteSource.h"
#include "formats/IconGroups.h"

#include <cstdint>
#include <span>
#include <string>

namespace formats {

// Windows paths hold at most 32767 characters; the paths we can follow hold far fewer.
inline constexpr std::size_t MaxShellLinkString = 4096;
// Real shortcuts carry a handful of extra data blocks.
inline constexpr int MaxShellLinkBlocks = 64;
inline constexpr std::uint32_t MaxLinkInfoBytes = 64u << 10;

// A file a shortcut names for its icon, as written there (UTF-8), and which of that file's icons.
struct FileReference {
    std::string path;
    IconChoice choice{};
};

// What of a shortcut names files, in UTF-8; empty where the shortcut does not say.
struct ShellLink {
    std::uint32_t flags = 0;
    std::int32_t iconIndex = 0;
    std::string relativePath;
    std::string localPath; // the link information's local base path and common path suffix
    std::string iconLocation;
    std::string expandableTarget; // the environment-variable data block's target
    std::string expandableIcon;   // the icon-environment data block's location
};

// The header's size (0x4C) and the Shell Link class id.
bool LooksLikeShellLink(std::span<const std::uint8_t> head);

ErrorOr<ShellLink> ReadShellLink(ByteSource& file);

// Where the shortcut's icon comes from: its icon location (the expandable form first) with its
// index, else its target (relative path, then the expandable target, then the local path) and its
// first icon. NoIcon when it names neither.
ErrorOr<FileReference> ShellLinkIcon(const ShellLink& link);

} // namespace formats
