// SPDX-License-Identifier: MIT
// The icon of a folder, chosen as the desktops' file managers choose it: the custom icon the user
// gave it (GNOME's metadata, else a KDE .directory file), else the icon of the special folder it is
// (home, Desktop, Documents, ...), else the theme's folder icon.
#pragma once

#include "desktop/Shell.h"
#include "desktop/qt/IconTheme.h"
#include "desktop/qt/MimeTypes.h"

#include <sys/stat.h>

#include <optional>
#include <string>

namespace desktop {

// The folder's type and icon; its custom icon, when it names one, as a file's own icon that is keyed
// by the folder and never stands in for the folder type's icon.
IconOr<FileType> FolderTypeOf(const std::string& path, const SniffedFile& folder, IconTheme& theme);

// The theme icon of the user's special folder that folder is (user-home, folder-documents, ...), by
// the XDG user directories; nullptr for any other folder.
const char* SpecialFolderIcon(const struct stat& folder);

// The icon the user gave the folder: a theme name or an absolute picture path, within the caps of a
// launcher's Icon=. GNOME's metadata is asked only where a session bus is named, and waited on for a
// bounded time.
std::optional<std::string> CustomFolderIcon(const std::string& path);

} // namespace desktop
