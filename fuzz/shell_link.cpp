// SPDX-License-Identifier: MIT
// A Windows shortcut: the header, the parts on the way and the strings and blocks that name the
// file its icon comes from.
#include "fuzz/Fuzzer.h"

#include "formats/ByteSource.h"
#include "formats/ShellLink.h"

#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const bool looksLikeOne = formats::LooksLikeShellLink(bytes);
    formats::MemoryBytes file(bytes);
    const auto link = formats::ReadShellLink(file);
    fuzz::Require(!link || looksLikeOne, "a shortcut only from what looks like one");
    if (!link)
        return 0;
    for (const std::string* text : {&link->relativePath, &link->iconLocation, &link->localPath,
                                    &link->expandableTarget, &link->expandableIcon})
        // At most two strings of MaxShellLinkString UTF-16 units, 3 bytes each in UTF-8, and a separator.
        fuzz::Require(text->size() <= 6 * formats::MaxShellLinkString + 1 &&
                          text->find('\0') == std::string::npos,
                      "a path within its cap and without NUL");
    const auto icon = formats::ShellLinkIcon(*link);
    fuzz::Require(!icon || !icon->path.empty(), "a named file is not empty");
    return 0;
}
