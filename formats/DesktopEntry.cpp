// SPDX-License-Identifier: MIT
#include "formats/DesktopEntry.h"

#include "formats/KeyFile.h"

#include <algorithm>
#include <string_view>

namespace formats {

ErrorOr<std::string> DesktopEntryIcon(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > MaxDesktopEntryBytes)
        return ReadError::TooLarge;
    const ErrorOr<KeyFile> file = KeyFile::Parse(bytes);
    if (!file)
        return file.error();
    std::optional<std::string> icon = file->LocaleString("Desktop Entry", "Icon");
    if (!icon || icon->empty())
        return ReadError::NoIcon;
    // The limit follows the first byte: a 300-byte value starting with '/' passes as a path, while
    // the same length without it is refused as a name.
    if (icon->size() > (icon->front() == '/' ? MaxIconPathBytes : MaxIconNameBytes))
        return ReadError::TooLarge;
    return std::move(*icon);
}

bool LooksLikeDesktopEntry(std::span<const std::uint8_t> head) {
    const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
    constexpr std::string_view kHeader = "[Desktop Entry]";
    // A UTF-8 byte order mark before the first line is skipped.
    std::size_t at = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (at < text.size()) {
        // A last line without a newline gets npos from find, clamped to the text's end; at then
        // passes the end and the loop stops.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        // Trailing blanks are trimmed but leading ones are not, so the first line that is neither
        // empty nor a comment decides alone, and an indented header fails.
        if (!line.empty() && line.front() != '#')
            return line == kHeader;
        at = end + 1;
    }
    return false;
}

} // namespace formats
