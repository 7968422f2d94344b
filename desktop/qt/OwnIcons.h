// SPDX-License-Identifier: MIT
// The icons files carry themselves, the Qt half: which kind of file carries one (by the readers'
// table), the reader of that kind, and what it found made ready to draw: a bitmap entry scaled down
// to the icon, a coded picture (a PNG entry, a picture a launcher names) decoded by the bounded
// worker, or a launcher's icon looked up in the theme.
#pragma once

#include "desktop/Shell.h"
#include "desktop/qt/IconTheme.h"
#include "formats/IconDirectory.h"
#include "formats/OwnIconReaders.h"
#include "raster/ArgbImage.h"
#include "sandbox/BoundedDecoder.h"

#include <QImage>
#include <QMimeType>

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace desktop {

// The kind of own icon the file may carry: the first reader of the table that recognises its head
// or whose types its type is, or inherits from.
std::optional<formats::OwnIconKind> OwnIconKindOf(const QMimeType& type, std::span<const std::uint8_t> head);

// What identifies the file at path in the state stat found it in.
FileIdentity IdentityOf(const std::string& path, const struct stat& st);

// The file's own icon within each of sizes, read by the reader of its kind: all of them or the
// reason. A file that changed since its type was judged is left to the next query.
IconOr<std::vector<raster::ArgbImage>> ReadOwnIcons(const OwnIconFile& file, std::span<const int> sizes,
                                                    IconTheme& theme, sandbox::BoundedDecoder& decoder);
IconOr<raster::ArgbImage> ReadOwnIcon(const OwnIconFile& file, int size, IconTheme& theme,
                                      sandbox::BoundedDecoder& decoder);

// The picture file at a path, decoded by the worker within each of sizes and never enlarged. No
// icon when there is no regular file with content there; the worker's reason when it refused it.
IconOr<std::vector<raster::ArgbImage>> LoadPictureFiles(const std::string& path, std::span<const int> sizes,
                                                        sandbox::BoundedDecoder& decoder);

} // namespace desktop
