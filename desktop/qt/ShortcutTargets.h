// SPDX-License-Identifier: MIT
// The file a Windows shortcut names for its icon, found on this machine only where that needs no
// guess: a relative path from the shortcut's folder, or an absolute Windows path inside the Wine
// prefix that holds the shortcut, mapped through its dosdevices/ and looked up case-insensitively
// as Wine does. Nothing outside the drive the path names is ever opened, whatever links or ".."
// the path or the folders on the way hold.
#pragma once

#include "desktop/Shell.h"
#include "desktop/qt/IconTheme.h"
#include "formats/ShellLink.h"
#include "raster/ArgbImage.h"
#include "sandbox/BoundedDecoder.h"

#include <sys/types.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace desktop {

struct ShortcutTarget {
    std::string path; // real: no links, no "." or ".."
    dev_t device = 0;
    ino_t inode = 0;
};

// The regular file windowsPath names as seen from the shortcut at shortcutPath, or nothing.
// Environment variables take the values Wine gives them in that prefix, never this process's.
std::optional<ShortcutTarget> ResolveShortcutTarget(const std::string& shortcutPath,
                                                    const std::string& windowsPath);

// The icon of the file the shortcut names, chosen within it by the reference's choice and read by
// its own kind's reader. No icon when it cannot be found, or is a shortcut itself.
IconOr<std::vector<raster::ArgbImage>> ShortcutIcons(const std::string& shortcutPath,
                                                     const formats::FileReference& reference,
                                                     std::span<const int> sizes, IconTheme& theme,
                                                     sandbox::BoundedDecoder& decoder);

} // namespace desktop
