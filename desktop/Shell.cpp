// SPDX-License-Identifier: MIT
#include "desktop/Shell.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

namespace desktop {

namespace {

// Copies at most N-1 bytes and always ends with a NUL; a 100-character type name put into
// szTypeName[80] keeps 79 characters.
template <std::size_t N> void CopyCut(char (&dest)[N], const std::string& text) {
    const std::size_t n = std::min(text.size(), N - 1);
    std::memcpy(dest, text.data(), n);
    dest[n] = '\0';
}

// Trailing slashes are stripped but never the last character, so "/a/b/" gives "b", "/" and "///"
// give "/", and "name" with no slash comes back unchanged.
std::string BaseName(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const std::size_t slash = trimmed.rfind('/');
    return slash == std::string::npos || trimmed.size() == 1 ? trimmed : trimmed.substr(slash + 1);
}

} // namespace

std::string IconFailure::Text() const {
    switch (cause_) {
    case Cause::System:
        return std::strerror(error_);
    case Cause::NotRegularFile:
        return "not a regular file";
    case Cause::Changed:
        return "changed while it was read";
    case Cause::Unreadable:
        return formats::Describe(readError_);
    case Cause::Refused:
        return reason_;
    case Cause::NoIcon:
        return "no icon found";
    }
    return "no icon found";
}

// Renders one size at a time; the first failure returns its reason and discards the images already
// made, so the caller gets all the sizes or none.
IconOr<std::vector<raster::ArgbImage>> FileIconSource::RenderOwnIcons(const OwnIconFile& file,
                                                                      std::span<const int> sizes) {
    std::vector<raster::ArgbImage> images;
    for (const int size : sizes) {
        IconOr<raster::ArgbImage> image = RenderOwnIcon(file, size);
        if (!image)
            return image.error();
        images.push_back(std::move(*image));
    }
    return images;
}

// Each field is folded into the running value by a multiply and an xor, so field order matters,
// and a changed size or time gives a different key.
std::size_t FileIdentityHash::operator()(const FileIdentity& file) const {
    std::size_t h = std::hash<std::string>{}(file.path);
    for (const std::uint64_t part : {file.device, file.inode, static_cast<std::uint64_t>(file.size),
                                     static_cast<std::uint64_t>(file.modifiedSeconds),
                                     static_cast<std::uint64_t>(file.modifiedNanoseconds)})
        h = h * 1099511628211u ^ std::hash<std::uint64_t>{}(part);
    return h;
}

std::optional<int> SystemImageList::Find(const std::string& iconName) const {
    const auto it = byName_.find(iconName);
    return it == byName_.end() ? std::nullopt : std::optional<int>(it->second);
}

std::optional<int> SystemImageList::Find(const FileIdentity& file) const {
    const auto it = byFile_.find(file);
    return it == byFile_.end() ? std::nullopt : std::optional<int>(it->second);
}

// When the name is already present, the new image is dropped and the first one stays at its index.
int SystemImageList::Add(const std::string& iconName, raster::ArgbImage image) {
    if (const auto existing = Find(iconName))
        return *existing;
    const int index = Append(std::move(image));
    byName_.emplace(iconName, index);
    return index;
}

int SystemImageList::Add(const FileIdentity& file, raster::ArgbImage image) {
    if (const auto existing = Find(file))
        return *existing;
    const int index = Append(std::move(image));
    byFile_.emplace(file, index);
    return index;
}

// An image's index is its position; nothing is ever removed, so handed-out indices stay valid.
int SystemImageList::Append(raster::ArgbImage image) {
    images_.push_back(std::move(image));
    return Count() - 1;
}

// Out-of-range indices, including negative ones, give nullptr instead of reading past the vector.
const raster::ArgbImage* SystemImageList::Image(int index) const {
    if (index < 0 || index >= Count())
        return nullptr;
    return &images_[static_cast<std::size_t>(index)];
}

HIMAGELIST Shell::SHGetFileInfoA(const std::string& path, std::uint32_t /*attributes*/, SHFILEINFOA* info,
                                 std::uint32_t infoSize, std::uint32_t flags) {
    // Both reasons are reset first so that an early return never reports a stale one; the early
    // returns below leave NoIcon.
    lastFailure_ = IconFailure::NoIconFound();
    ownIconRefusal_.reset();
    if (info == nullptr || infoSize < sizeof(SHFILEINFOA))
        return {};
    *info = SHFILEINFOA{};
    // SHGFI_LARGEICON is 0, so a large-icon query is one without SHGFI_SMALLICON.
    if ((flags & SHGFI_SYSICONINDEX) == 0 || (flags & SHGFI_SMALLICON) != 0)
        return {};

    IconOr<FileType> type = source_.TypeOf(path);
    if (!type) {
        lastFailure_ = type.error();
        return {};
    }
    // The icon the file carries, else its type's; the own icon's reason where neither is there.
    IconOr<int> index = type->own ? OwnIconIndex(*type->own) : IconOr<int>(IconFailure::NoIconFound());
    // When the own icon fails and the type has an icon, the type's icon is used. The own reason is
    // kept only when the picture was refused. Without a type icon, index keeps the own icon's
    // reason.
    if (!index) {
        if (const std::optional<int> typeIndex = TypeIconIndex(*type)) {
            if (index.error().cause() == IconFailure::Cause::Refused)
                ownIconRefusal_ = index.error();
            index = *typeIndex;
        }
    }
    if (!index) {
        lastFailure_ = index.error();
        return {};
    }
    info->iIcon = *index;
    if ((flags & SHGFI_DISPLAYNAME) != 0)
        CopyCut(info->szDisplayName, BaseName(path));
    if ((flags & SHGFI_TYPENAME) != 0)
        CopyCut(info->szTypeName, type->typeName);
    return LargeListHandle;
}

IconOr<int> Shell::OwnIconIndex(const OwnIconFile& file) {
    // What a folder names is no part of the folder's identity, so it is part of its key; no path
    // holds a NUL, so no file's key can be this one.
    FileIdentity key = file.identity;
    // Example: "/home/x" with folder icon "folder-red" gives the key "/home/x\0folder-red", so
    // changing the named icon makes a new entry.
    if (file.folderIcon)
        key.path.append(1, '\0').append(*file.folderIcon);
    if (const auto index = largeIcons_.Find(key))
        return *index;
    IconOr<raster::ArgbImage> image = source_.RenderOwnIcon(file, SystemImageList::IconSize);
    if (!image)
        return image.error();
    // Failures and malformed images are not cached, so the next query for the same file renders
    // again.
    if (!image->WellFormed())
        return IconFailure::NoIconFound();
    return largeIcons_.Add(key, std::move(*image));
}

// The type's icon name is asked for only when the own icon needs a fallback; it is stored in type,
// but an empty answer means it is asked again next time.
const std::string& Shell::TypeIconName(FileType& type) {
    if (type.iconName.empty() && type.own)
        type.iconName = source_.TypeIconName(type.typeName);
    return type.iconName;
}

std::optional<int> Shell::TypeIconIndex(FileType& type) {
    if (TypeIconName(type).empty())
        return std::nullopt;
    if (const auto index = largeIcons_.Find(type.iconName))
        return index;
    // Type icons are cached by name at the list's fixed 32 px, so every file of that type shares
    // one entry.
    std::optional<raster::ArgbImage> image = source_.Render(type.iconName, SystemImageList::IconSize);
    if (!image || !image->WellFormed())
        return std::nullopt;
    return largeIcons_.Add(type.iconName, std::move(*image));
}

IconOr<raster::ArgbImage> Shell::FileIconAt(const std::string& path, int size,
                                            std::optional<formats::IconChoice> choice) {
    // A single-size request, so on success front() is the only image.
    const int sizes[] = {size};
    IconOr<std::vector<raster::ArgbImage>> images = FileIconsAt(path, sizes, choice);
    if (!images)
        return images.error();
    return std::move(images->front());
}

IconOr<std::vector<raster::ArgbImage>> Shell::FileIconsAt(const std::string& path, std::span<const int> sizes,
                                                          std::optional<formats::IconChoice> choice) {
    ownIconRefusal_.reset();
    // Any size of zero or less fails the whole request before the file is looked at.
    for (const int size : sizes)
        if (size <= 0)
            return IconFailure::NoIconFound();
    IconOr<FileType> type = source_.TypeOf(path);
    if (!type)
        return type.error();
    if (choice) {
        // A choice names one of the file's own icons, so a file without one fails instead of
        // falling back to its type.
        if (!type->own)
            return IconFailure::Unreadable(formats::ReadError::NoSuchIcon);
        type->own->choice = *choice;
    }
    // As SHGetFileInfoA: the icon the file carries, else its type's.
    IconOr<std::vector<raster::ArgbImage>> images =
        type->own ? source_.RenderOwnIcons(*type->own, sizes)
                  : IconOr<std::vector<raster::ArgbImage>>(IconFailure::NoIconFound());
    // A single malformed image discards the whole set, keeping the all-or-none rule.
    if (images && !std::all_of(images->begin(), images->end(),
                               [](const raster::ArgbImage& image) { return image.WellFormed(); }))
        images = IconFailure::NoIconFound();
    // Returns here when the own icons succeeded, when a choice ruled out the fallback, or when the
    // type has no icon name.
    if (images || choice || TypeIconName(*type).empty())
        return images;
    std::vector<raster::ArgbImage> typeIcons;
    for (const int size : sizes) {
        // Each size is taken as the theme stores it; if any size fails, the own icon's reason is
        // returned, not the type's.
        std::optional<raster::ArgbImage> typeIcon = source_.RenderAsStored(type->iconName, size);
        if (!typeIcon || !typeIcon->WellFormed())
            return images; // the own icon's reason, or none
        typeIcons.push_back(std::move(*typeIcon));
    }
    // images is known to hold an error here, because the success case returned above.
    if (images.error().cause() == IconFailure::Cause::Refused)
        ownIconRefusal_ = images.error();
    return typeIcons;
}

bool Shell::ImageList_Draw(HIMAGELIST list, int index, raster::HDC dc, int x, int y, std::uint32_t style) {
    // Only the one large list and these two styles are drawn; a bad index gets nullptr from Image
    // and so returns false.
    if (list != LargeListHandle || (style != ILD_NORMAL && style != ILD_TRANSPARENT))
        return false;
    const raster::ArgbImage* image = largeIcons_.Image(index);
    return image != nullptr && DrawThroughAlpha(dc, x, y, *image);
}

} // namespace desktop
