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

} // namespace

std::optional<int> SystemImageList::Find(const std::string& iconName) const {
    const auto it = byName_.find(iconName);
    if (it == byName_.end())
        return std::nullopt;
    return it->second;
}

int SystemImageList::Add(const std::string& iconName, ArgbImage image) {
    if (const auto existing = Find(iconName))
        return *existing;
    const int index = Count();
    images_.push_back(std::move(image));
    byName_.emplace(iconName, index);
    return index;
}

const ArgbImage* SystemImageList::Image(int index) const {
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
    std::optional<int> index = largeIcons_.Find(type->iconName);
    if (!index) {
        std::optional<ArgbImage> image = source_.Render(type->iconName, SystemImageList::IconSize);
        if (!image || image->width <= 0 || image->height <= 0 ||
            image->pixels.size() !=
                static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height))
            return {};
        index = largeIcons_.Add(type->iconName, std::move(*image));
    }
    info->iIcon = *index;
    if ((flags & SHGFI_DISPLAYNAME) != 0)
        CopyCut(info->szDisplayName, BaseName(path));
    if ((flags & SHGFI_TYPENAME) != 0)
        CopyCut(info->szTypeName, type->typeName);
    return LargeListHandle;
}

std::optional<ArgbImage> Shell::FileIconAt(const std::string& path, int size) {
    const std::optional<FileType> type = size > 0 ? source_.TypeOf(path) : std::nullopt;
    if (!type)
        return std::nullopt;
    std::optional<ArgbImage> image = source_.RenderAsStored(type->iconName, size);
    if (!image || image->width <= 0 || image->height <= 0 ||
        image->pixels.size() !=
            static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height))
        return std::nullopt;
    return image;
}

bool Shell::ImageList_Draw(HIMAGELIST list, int index, raster::HDC dc, int x, int y, std::uint32_t style) {
    if (list != LargeListHandle || (style != ILD_NORMAL && style != ILD_TRANSPARENT))
        return false;
    const ArgbImage* image = largeIcons_.Image(index);
    return image != nullptr && DrawThroughAlpha(dc, x, y, *image);
}

} // namespace desktop
