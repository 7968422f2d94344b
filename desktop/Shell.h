// SPDX-License-Identifier: MIT
// The desktop shell's file icons: the file-information query and the system image list it answers
// with, on our own terms. Which icon a file gets is the FileIconSource's business (the desktop's
// MIME database and icon theme in the program, a table in tests); this layer keeps the images and
// draws them.
#pragma once

#include "formats/ErrorOr.h"
#include "formats/OwnIconReaders.h"
#include "raster/ArgbImage.h"
#include "raster/raster.h"

#include <cstdint>
#include <optional>
#include <span>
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

// A file in one state: its path and what the file system says of it then. A changed file is another
// file, so its icon is read again.
struct FileIdentity {
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct FileIdentityHash {
    std::size_t operator()(const FileIdentity& file) const;
};

// A file that may carry an icon of its own: which kind, and the file as its type was judged.
struct OwnIconFile {
    formats::OwnIconKind kind;
    FileIdentity identity;
    formats::IconChoice choice{}; // which of its groups; the first is the one Browse shows
    // A folder's custom icon, named outside the folder (its metadata, its .directory) and looked up
    // as a launcher's Icon= is: no reader of the table reads a folder.
    std::optional<std::string> folderIcon{};
};

// Why a file has no icon, or no icon of its own: told by whoever found out, so that nobody guesses
// it later from the file system.
class IconFailure {
public:
    enum class Cause {
        System,         // the file could not be looked at: error() holds errno
        NotRegularFile, // a FIFO, device or socket, never opened
        Changed,        // the file changed between judging its type and reading it
        Unreadable,     // its reader gave up: readError() says why
        Refused,        // the picture decoder refused or failed its picture: Text() says why
        NoIcon,         // nothing the desktop shows for it
    };

    static IconFailure FromErrno(int error) { return {Cause::System, error, {}}; }
    static IconFailure NotRegular() { return {Cause::NotRegularFile, 0, {}}; }
    static IconFailure ChangedMeanwhile() { return {Cause::Changed, 0, {}}; }
    static IconFailure Unreadable(formats::ReadError error) { return {Cause::Unreadable, 0, error}; }
    static IconFailure NoIconFound() { return {Cause::NoIcon, 0, {}}; }
    static IconFailure PictureRefused(std::string reason) {
        IconFailure failure{Cause::Refused, 0, {}};
        failure.reason_ = std::move(reason);
        return failure;
    }

    Cause cause() const { return cause_; }
    int error() const { return error_; }
    formats::ReadError readError() const { return readError_; }
    // "No such file or directory", "not a regular file", "truncated", "no icon found", ...
    std::string Text() const;

private:
    IconFailure(Cause cause, int error, formats::ReadError readError)
        : cause_(cause), error_(error), readError_(readError) {}

    Cause cause_;
    int error_;
    formats::ReadError readError_;
    std::string reason_;
};

template <typename T> using IconOr = formats::ErrorOr<T, IconFailure>;

// The large-icon list: one image per theme icon name, shared by every file of its type, and one per
// file identity for the icon a file carries itself, kept apart so that no file can put its own
// picture in the place of a type's icon. Added on first use and kept for the program's life, so a
// later query for the same kind of file (or the same unchanged file) costs no rendering.
class SystemImageList {
public:
    static constexpr int IconSize = 32;

    std::optional<int> Find(const std::string& iconName) const;
    std::optional<int> Find(const FileIdentity& file) const;
    int Add(const std::string& iconName, raster::ArgbImage image);
    int Add(const FileIdentity& file, raster::ArgbImage image);
    const raster::ArgbImage* Image(int index) const;
    int Count() const { return static_cast<int>(images_.size()); }

private:
    int Append(raster::ArgbImage image);

    std::vector<raster::ArgbImage> images_;
    std::unordered_map<std::string, int> byName_;
    std::unordered_map<FileIdentity, int, FileIdentityHash> byFile_;
};

struct FileType {
    FileType(std::string type, std::string icon, std::optional<OwnIconFile> ownIcon = std::nullopt)
        : typeName(std::move(type)), iconName(std::move(icon)), own(std::move(ownIcon)) {}

    std::string typeName;           // the MIME type, "text/plain"
    std::string iconName;           // the first name of the icon chain that the theme has; may be empty
                                    // when the file carries its own icon, and then asked of the
                                    // source's TypeIconName only when that icon cannot be had
    std::optional<OwnIconFile> own; // set when the file may carry an icon of its own
};

// What the desktop shows for a file. Paths are the bytes the file system takes.
class FileIconSource {
public:
    virtual ~FileIconSource() = default;
    // The file's type and icon name; the reason when the file cannot be looked at (gone,
    // unreachable) or the theme has no icon for it and it carries none.
    virtual IconOr<FileType> TypeOf(const std::string& path) = 0;
    // The icon name of a type that TypeOf left out, the theme not being needed for the file's own
    // icon; empty when the theme has none.
    virtual std::string TypeIconName(const std::string& /*typeName*/) { return {}; }
    // The icon at size x size, straight alpha; nullopt when it cannot be rendered.
    virtual std::optional<raster::ArgbImage> Render(const std::string& iconName, int size) = 0;
    // The same, with the theme's own bitmap of that size exactly as stored where Render rounds it.
    virtual std::optional<raster::ArgbImage> RenderAsStored(const std::string& iconName, int size) {
        return Render(iconName, size);
    }
    // The icon the file carries itself, fitted within size x size; asked only for a file whose type
    // came with an OwnIconFile. The reason when it cannot be had, and the type's icon serves.
    virtual IconOr<raster::ArgbImage> RenderOwnIcon(const OwnIconFile& /*file*/, int /*size*/) {
        return IconFailure::NoIconFound();
    }
    // The same at each of sizes, all or none; a source whose pictures are decoded out of process
    // asks for all of them at once.
    virtual IconOr<std::vector<raster::ArgbImage>> RenderOwnIcons(const OwnIconFile& file,
                                                                  std::span<const int> sizes);
};

class Shell {
public:
    explicit Shell(FileIconSource& source) : source_(source) {}

    // Only the system-image-list query of the large icons is served (SHGFI_SYSICONINDEX without
    // SHGFI_SMALLICON); it fills info->iIcon and returns the list, or 0 when no icon could be had,
    // LastFailure() then saying why. attributes are ignored: the file itself is always looked at.
    HIMAGELIST SHGetFileInfoA(const std::string& path, std::uint32_t attributes, SHFILEINFOA* info,
                              std::uint32_t infoSize, std::uint32_t flags);

    // Composites the image with its top-left at (x, y) through its alpha, cut at the surface's edges.
    // ILD_NORMAL draws the same, as the list has no background colour. False for a bad list, index,
    // surface or style.
    bool ImageList_Draw(HIMAGELIST list, int index, raster::HDC dc, int x, int y, std::uint32_t style);

    const SystemImageList& LargeIcons() const { return largeIcons_; }

    // Why the last SHGetFileInfoA answered 0, as the platform's GetLastError tells it.
    const IconFailure& LastFailure() const { return lastFailure_; }

    // The file's icon at size, found as SHGetFileInfoA finds it, for the exporter's multi-size icons:
    // the icon the file carries (its entry of that size, else the nearest larger one scaled down;
    // a smaller one is not enlarged), else its type's at size x size. The large-icon list is
    // neither used nor filled. The reason when there is none: the file's own icon's when it has
    // one, else the type's.
    // With a choice, only that icon of the file's own serves: no type icon in its place.
    IconOr<raster::ArgbImage> FileIconAt(const std::string& path, int size,
                                         std::optional<formats::IconChoice> choice = std::nullopt);
    // The same at each of sizes: the file's own icon at all of them, else its type's.
    IconOr<std::vector<raster::ArgbImage>>
    FileIconsAt(const std::string& path, std::span<const int> sizes,
                std::optional<formats::IconChoice> choice = std::nullopt);

    // Why the last query's file was given its type's icon in place of the picture it carries, when
    // the picture decoder refused that picture (not when the file merely has none); else nothing.
    const std::optional<IconFailure>& OwnIconRefusal() const { return ownIconRefusal_; }

private:
    static constexpr HIMAGELIST LargeListHandle{1};

    IconOr<int> OwnIconIndex(const OwnIconFile& file);
    std::optional<int> TypeIconIndex(FileType& type);
    const std::string& TypeIconName(FileType& type);

    FileIconSource& source_;
    SystemImageList largeIcons_;
    IconFailure lastFailure_ = IconFailure::NoIconFound();
    std::optional<IconFailure> ownIconRefusal_;
};

} // namespace desktop
