// SPDX-License-Identifier: MIT
// The desktop's icon for a file, as a file manager shows it: its type from the shared MIME
// database, its icon from the icon theme, or the icon the file carries itself.
#pragma once

#include "desktop/Shell.h"
#include "desktop/qt/IconTheme.h"
#include "sandbox/BoundedDecoder.h"

#include <QMimeDatabase>
#include <QMimeType>

#include <optional>
#include <string>

namespace desktop {

class QtFileIconSource final : public FileIconSource {
public:
    // Coded pictures that files carry are decoded by decoder's worker, which must outlive this.
    explicit QtFileIconSource(sandbox::BoundedDecoder& decoder) : decoder_(decoder) {}

    IconOr<FileType> TypeOf(const std::string& path) override;
    std::string TypeIconName(const std::string& typeName) override;
    std::optional<raster::ArgbImage> Render(const std::string& iconName, int size) override;
    std::optional<raster::ArgbImage> RenderAsStored(const std::string& iconName, int size) override;
    // A launcher's Icon, a program's first icon group, an icon file's own picture.
    IconOr<raster::ArgbImage> RenderOwnIcon(const OwnIconFile& file, int size) override;
    IconOr<std::vector<raster::ArgbImage>> RenderOwnIcons(const OwnIconFile& file,
                                                          std::span<const int> sizes) override;

    // The file's type without touching anything that could block: special files are never opened
    // and at most 16 KiB of a regular file is read. Invalid when the path cannot be looked at.
    static QMimeType MimeTypeOf(const QMimeDatabase& db, const std::string& path);

private:
    sandbox::BoundedDecoder& decoder_;
    QMimeDatabase db_;
    IconTheme theme_;
};

} // namespace desktop
