// SPDX-License-Identifier: MIT
#include "desktop/qt/QtPictureLoader.h"

#include "formats/ByteSource.h"
#include "formats/IconDirectory.h"
#include "io/RegularFile.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace desktop {

namespace {

[[noreturn]] void Fail(const std::filesystem::path& path, const std::string& why) {
    throw PictureLoadError("Cannot load the picture '" + path.string() + "': " + why);
}

} // namespace

raster::ArgbImage QtPictureLoader::LoadPicture(const std::filesystem::path& path, int width, int height) {
    const io::RegularFile file = io::RegularFile::Open(path.native());
    if (!file)
        Fail(path, file.refusal() == io::RegularFile::Refusal::NotRegular ? "not a regular file"
                                                                          : std::strerror(file.error()));
    // The save writes an icon under any name the user typed, .bmp and none included.
    formats::FileBytes bytes(file.fd(), static_cast<std::uint64_t>(file.Status().st_size));
    const formats::ErrorOr<formats::IconPicture> picture =
        formats::ReadIconFile(bytes, std::max(width, height));
    if (!picture)
        Fail(path, formats::Describe(picture.error()));
    // The saves write bitmaps only; a coded entry would be decoded out of process, and is not ours.
    if (picture->IsPng())
        Fail(path, "not an icon this program wrote");
    return picture->bitmap;
}

} // namespace desktop
