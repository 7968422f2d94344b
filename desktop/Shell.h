// SPDX-License-Identifier: MIT
// The desktop shell's file icons: the file-information query and the system image list it answers
// with, on our own terms. Which icon a file gets is the FileIconSource's business (the desktop's
// MIME database and icon theme in the program, a table in tests); this layer keeps the images and
// draws them.
#pragma once

#include "raster/ArgbImage.h"
#include "raster/raster.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace desktop {

// The shell's record layout, 352 bytes with no padding; strings are NUL-terminated and cut to fit.
struct SHFILEINFOA {
    std::uint32_t hIcon = 0;
    std::int32_t iIcon = 0;
    std::uint32_t dwAttributes = 0;
    char szDisplayName[260] = {};
    char szTypeName[80] = {};
};
static_assert(sizeof(SHFILEINFOA) == 352);

inline constexpr std::uint32_t SHGFI_LARGEICON = 0x0;
inline constexpr std::uint32_t SHGFI_SMALLICON = 0x1;
inline constexpr std::uint32_t SHGFI_SHELLICONSIZE = 0x4;
inline constexpr std::uint32_t SHGFI_DISPLAYNAME = 0x200;
inline constexpr std::uint32_t SHGFI_TYPENAME = 0x400;
inline constexpr std::uint32_t SHGFI_EXETYPE = 0x2000;
inline constexpr std::uint32_t SHGFI_SYSICONINDEX = 0x4000;

inline constexpr std::uint32_t ILD_NORMAL = 0x0;
inline constexpr std::uint32_t ILD_TRANSPARENT = 0x1;

struct HIMAGELIST {
    std::uint32_t id = 0;
    explicit operator bool() const { return id != 0; }
    friend bool operator==(HIMAGELIST, HIMAGELIST) = default;
};

// What an image of the list is filed under: a theme icon's name, shared by every file of its type,
// or one file's identity for the icon that file carries itself. Kept apart, so no file can put its
// own picture in the place of a type's icon.
enum class ImageKey { IconName, FileIdentity };

// The large-icon list: one image per key, added on first use and kept for the program's life, so a
// later query for the same kind of file (or the same unchanged file) costs no rendering.
class SystemImageList {
public:
    static constexpr int IconSize = 32;

    std::optional<int> Find(const std::string& key, ImageKey kind = ImageKey::IconName) const;
    int Add(const std::string& key, raster::ArgbImage image, ImageKey kind = ImageKey::IconName);
    const raster::ArgbImage* Image(int index) const;
    int Count() const { return static_cast<int>(images_.size()); }

private:
    std::vector<raster::ArgbImage> images_;
    std::unordered_map<std::string, int> byName_;
    std::unordered_map<std::string, int> byFile_;
};

struct FileType {
    FileType(std::string type, std::string icon, std::string ownKey = {})
        : typeName(std::move(type)), iconName(std::move(icon)), ownIconKey(std::move(ownKey)) {}

    std::string typeName; // the MIME type, "text/plain"
    std::string iconName; // the first name of the icon chain that the theme has; may be empty
                          // when the file carries its own icon
    // Set when the file may carry an icon of its own: what identifies this file in this state
    // (path, inode, size, modification time), so a changed file is read again.
    std::string ownIconKey;
};

// What the desktop shows for a file. Paths are the bytes the file system takes.
class FileIconSource {
public:
    virtual ~FileIconSource() = default;
    // nullopt when the file cannot be looked at (gone, unreachable) or the theme has no icon for it.
    virtual std::optional<FileType> TypeOf(const std::string& path) = 0;
    // The icon at size x size, straight alpha; nullopt when it cannot be rendered.
    virtual std::optional<raster::ArgbImage> Render(const std::string& iconName, int size) = 0;
    // The same, with the theme's own bitmap of that size exactly as stored where Render rounds it.
    virtual std::optional<raster::ArgbImage> RenderAsStored(const std::string& iconName, int size) {
        return Render(iconName, size);
    }
    // The icon the file carries itself, fitted within size x size; asked only for a file whose
    // type came with an ownIconKey. nullopt when it cannot be had, and the type's icon serves.
    virtual std::optional<raster::ArgbImage> RenderOwnIcon(const std::string& /*path*/,
                                                           const std::string& /*key*/, int /*size*/) {
        return std::nullopt;
    }
};

class Shell {
public:
    explicit Shell(FileIconSource& source) : source_(source) {}

    // Only the system-image-list query of the large icons is served (SHGFI_SYSICONINDEX without
    // SHGFI_SMALLICON); it fills info->iIcon and returns the list, or 0 when no icon could be had.
    // attributes are ignored: the file itself is always looked at.
    HIMAGELIST SHGetFileInfoA(const std::string& path, std::uint32_t attributes, SHFILEINFOA* info,
                              std::uint32_t infoSize, std::uint32_t flags);

    // Composites the image with its top-left at (x, y) through its alpha, cut at the surface's edges.
    // ILD_NORMAL draws the same, as the list has no background colour. False for a bad list, index,
    // surface or style.
    bool ImageList_Draw(HIMAGELIST list, int index, raster::HDC dc, int x, int y, std::uint32_t style);

    const SystemImageList& LargeIcons() const { return largeIcons_; }

    // The file's icon at size, found as SHGetFileInfoA finds it, for the exporter's multi-size icons:
    // the icon the file carries (its entry of that size, else the nearest larger one scaled down;
    // a smaller one is not enlarged), else its type's at size x size. The large-icon list is
    // neither used nor filled. nullopt when there is none.
    std::optional<raster::ArgbImage> FileIconAt(const std::string& path, int size);

private:
    static constexpr HIMAGELIST LargeListHandle{1};

    std::optional<int> OwnIconIndex(const std::string& path, const FileType& type);
    std::optional<int> TypeIconIndex(const FileType& type);

    FileIconSource& source_;
    SystemImageList largeIcons_;
};

} // namespace desktop
