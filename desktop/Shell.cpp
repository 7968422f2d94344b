// SPDX-License-Identifier: MIT
#include "desktop/Shell.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace desktop {

namespace {

template <std::size_t N> void CopyCut(char (&dest)[N], const std::string& text) {
    const std::size_t n = std::min(text.size(), N - 1);
    std::memcpy(dest, text.data(), n);
    dest[n] = '\0';
}

std::string BaseName(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const std::size_t slash = trimmed.rfind('/');
    return slash == std::string::npos || trimmed.size() == 1 ? trimmed : trimmed.substr(slash + 1);
}

bool Usable(const raster::ArgbImage& image) {
    return image.width > 0 && image.height > 0 &&
           image.pixels.size() ==
               static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
}

} // namespace

std::optional<int> SystemImageList::Find(const std::string& key, ImageKey kind) const {
    const auto& keys = kind == ImageKey::IconName ? byName_ : byFile_;
    const auto it = keys.find(key);
    if (it == keys.end())
        return std::nullopt;
    return it->second;
}

int SystemImageList::Add(const std::string& key, raster::ArgbImage image, ImageKey kind) {
    if (const auto existing = Find(key, kind))
        return *existing;
    const int index = Count();
    images_.push_back(std::move(image));
    (kind == ImageKey::IconName ? byName_ : byFile_).emplace(key, index);
    return index;
}

const raster::ArgbImage* SystemImageList::Image(int index) const {
    if (index < 0 || index >= Count())
        return nullptr;
    return &images_[static_cast<std::size_t>(index)];
}

HIMAGELIST Shell::SHGetFileInfoA(const std::string& path, std::uint32_t /*attributes*/, SHFILEINFOA* info,
                                 std::uint32_t infoSize, std::uint32_t flags) {
    if (info == nullptr || infoSize < sizeof(SHFILEINFOA))
        return {};
    *info = SHFILEINFOA{};
    if ((flags & SHGFI_SYSICONINDEX) == 0 || (flags & SHGFI_SMALLICON) != 0)
        return {};

    const std::optional<FileType> type = source_.TypeOf(path);
    if (!type)
        return {};
    std::optional<int> index = OwnIconIndex(path, *type);
    if (!index)
        index = TypeIconIndex(*type);
    if (!index)
        return {};
    info->iIcon = *index;
    if ((flags & SHGFI_DISPLAYNAME) != 0)
        CopyCut(info->szDisplayName, BaseName(path));
    if ((flags & SHGFI_TYPENAME) != 0)
        CopyCut(info->szTypeName, type->typeName);
    return LargeListHandle;
}

std::optional<int> Shell::OwnIconIndex(const std::string& path, const FileType& type) {
    if (type.ownIconKey.empty())
        return std::nullopt;
    if (const auto index = largeIcons_.Find(type.ownIconKey, ImageKey::FileIdentity))
        return index;
    std::optional<raster::ArgbImage> image =
        source_.RenderOwnIcon(path, type.ownIconKey, SystemImageList::IconSize);
    if (!image || !Usable(*image))
        return std::nullopt;
    return largeIcons_.Add(type.ownIconKey, std::move(*image), ImageKey::FileIdentity);
}

std::optional<int> Shell::TypeIconIndex(const FileType& type) {
    if (type.iconName.empty())
        return std::nullopt;
    if (const auto index = largeIcons_.Find(type.iconName))
        return index;
    std::optional<raster::ArgbImage> image = source_.Render(type.iconName, SystemImageList::IconSize);
    if (!image || !Usable(*image))
        return std::nullopt;
    return largeIcons_.Add(type.iconName, std::move(*image));
}

std::optional<raster::ArgbImage> Shell::FileIconAt(const std::string& path, int size) {
    const std::optional<FileType> type = size > 0 ? source_.TypeOf(path) : std::nullopt;
    if (!type)
        return std::nullopt;
    // As SHGetFileInfoA: the icon the file carries, else its type's.
    std::optional<raster::ArgbImage> image;
    if (!type->ownIconKey.empty())
        image = source_.RenderOwnIcon(path, type->ownIconKey, size);
    if ((!image || !Usable(*image)) && !type->iconName.empty())
        image = source_.RenderAsStored(type->iconName, size);
    if (!image || !Usable(*image))
        return std::nullopt;
    return image;
}

bool Shell::ImageList_Draw(HIMAGELIST list, int index, raster::HDC dc, int x, int y, std::uint32_t style) {
    if (list != LargeListHandle || (style != ILD_NORMAL && style != ILD_TRANSPARENT))
        return false;
    const raster::ArgbImage* image = largeIcons_.Image(index);
    return image != nullptr && DrawThroughAlpha(dc, x, y, *image);
}

} // namespace desktop
