// SPDX-License-Identifier: MIT
#include "formats/DesktopEntry.h"

#include "formats/KeyFile.h"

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
    return std::move(*icon);
}

} // namespace formats
