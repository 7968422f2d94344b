// SPDX-License-Identifier: MIT
// The kinds of file that carry an icon of their own, in one table: how each is recognised and what
// reads it. A new kind is a reader in a file of its own and one row here; the desktop's lookup
// dispatches through the table and knows no reader by name.
#pragma once

#include "formats/ByteSource.h"
#include "formats/IconDirectory.h"
#include "formats/IconGroups.h"
#include "formats/ShellLink.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace formats {

enum class OwnIconKind {
    Launcher,
    Program,
    IconFile,
    MacIcon,
    AnimatedCursor,
    Win16Program,
    Shortcut,
    AppImage
};

// What a launcher names for its icon: an absolute path to a picture, or a name for the icon theme.
struct IconReference {
    std::string value;
};

// A whole picture file the file holds, of any format the picture worker reads (PNG, SVG, XPM...).
struct CodedPicture {
    std::vector<std::uint8_t> bytes;
};

// A picture the file holds, the icon it names, the file whose icon it shows (a shortcut's), or a
// whole picture file it holds.
using OwnIcon = std::variant<IconPicture, IconReference, FileReference, CodedPicture>;

struct OwnIconReader {
    OwnIconKind kind;
    // Recognised by content whatever the file is called and whatever type its name suggests: a test
    // of the file's first bytes.
    bool (*recognises)(std::span<const std::uint8_t> head);
    // Else by the content type the desktop's MIME database gives the file, or one it inherits from,
    // asked only when no kind recognises the content.
    std::span<const std::string_view> types;
    // The chosen group's icon nearest size x size, reading only what that needs. A kind that holds
    // one group has only the first; NoSuchIcon for any other choice.
    ErrorOr<OwnIcon> (*read)(ByteSource& file, int size, IconChoice choice);
    // Every group the file holds and the entries of each, reading only headers, tables and each
    // image's first bytes; a launcher holds none and gives what it names instead.
    ErrorOr<IconListing> (*list)(ByteSource& file);
    // A container too intricate to parse in the program's own process (a file system image): read
    // is run only by the bounded picture worker.
    bool workerOnly = false;
};

// How much of a file's start the recognises tests are given, as the desktop's lookup reads it.
inline constexpr std::size_t RecognitionHeadBytes = 16 * 1024;

// In the order they are asked: a file is of the first kind that recognises its content, else of the
// first whose types its type is.
std::span<const OwnIconReader> OwnIconReaders();

const OwnIconReader& OwnIconReaderFor(OwnIconKind kind);

} // namespace formats
