// SPDX-License-Identifier: MIT
// The icons files carry themselves, the Qt half: which kind of file carries one (by the readers'
// table), the reader of that kind, and what it found made ready to draw: a picture decoded and
// scaled down to the icon, or a launcher's icon looked up in the theme or loaded from its path.
#pragma once

#include "desktop/Shell.h"
#include "desktop/qt/IconTheme.h"
#include "formats/IconDirectory.h"
#include "formats/OwnIconReaders.h"
#include "raster/ArgbImage.h"

#include <QImage>
#include <QMimeType>

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace desktop {

// A picture named by a launcher is a picture, not a photo album: past this it is not read.
inline constexpr std::uint64_t MaxPictureBytes = 8u << 20;

// The kind of own icon the file may carry: the first reader of the table that recognises its head
// or whose types its type is, or inherits from.
std::optional<formats::OwnIconKind> OwnIconKindOf(const QMimeType& type, std::span<const std::uint8_t> head);

// What identifies the file at path in the state stat found it in.
FileIdentity IdentityOf(const std::string& path, const struct stat& st);

// The file's own icon within size x size, read by the reader of its kind. A file that changed since
// its type was judged is left to the next query.
IconOr<raster::ArgbImage> ReadOwnIcon(const OwnIconFile& file, int size, IconTheme& theme);

// The picture file at an absolute path: .ico/.cur through our own reader, PNG after its IHDR is
// checked, XPM, BMP, GIF and JPEG after the size they declare is checked. SVG is not rendered from
// an arbitrary path (it may refer to other files); nullopt then, and for anything unreadable.
std::optional<raster::ArgbImage> LoadPictureFile(const std::string& path, int size);

} // namespace desktop
