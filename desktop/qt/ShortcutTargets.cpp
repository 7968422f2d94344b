// SPDX-License-Identifier: MIT
#include "desktop/qt/ShortcutTargets.h"

#include "desktop/qt/MimeTypes.h"
#include "desktop/qt/OwnIcons.h"
#include "io/RegularFile.h"

#include <QMimeDatabase>
#include <QString>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace desktop {

namespace {

using Parts = std::vector<std::string>;

constexpr std::size_t MaxPath = 4095;
constexpr std::size_t MaxName = 255;
// A folder scanned for a name in another case; system32 holds a few thousand.
constexpr int MaxFolderEntries = 100000;

struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using Folder = std::unique_ptr<DIR, CloseDir>;

std::optional<std::string> Real(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real)
        return std::nullopt;
    return std::string(real.get());
}

bool Within(const std::string& path, const std::string& root) {
    if (root == "/")
        return path.starts_with('/');
    return path == root || (path.starts_with(root) && path.size() > root.size() && path[root.size()] == '/');
}

std::string Parent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

bool Is(const std::string& path, mode_t type) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

bool SameName(const std::string& a, const std::string& b) {
    return QString::fromUtf8(a).compare(QString::fromUtf8(b), Qt::CaseInsensitive) == 0;
}

// The entry of folder called name, in any case where that exact name is not there: as Wine finds
// it, the first of several in byte order so the choice does not depend on the file system's.
std::optional<std::string> EntryIn(const std::string& folder, const std::string& name) {
    struct stat st {};
    if (::lstat(Join(folder, name).c_str(), &st) == 0)
        return name;
    if (errno != ENOENT)
        return std::nullopt;
    const Folder dir(::opendir(folder.c_str()));
    if (!dir)
        return std::nullopt;
    std::optional<std::string> found;
    int seen = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (++seen > MaxFolderEntries)
            return std::nullopt;
        const std::string candidate = entry->d_name;
        if (candidate != "." && candidate != ".." && SameName(candidate, name) &&
            (!found || candidate < *found))
            found = candidate;
    }
    return found;
}

// The folder of parts below root, each part looked up in any case and every step, links
// resolved, still inside root.
std::optional<std::string> Walk(const std::string& root, const Parts& parts) {
    std::string at = root;
    for (const std::string& part : parts) {
        const std::optional<std::string> name = EntryIn(at, part);
        if (!name)
            return std::nullopt;
        const std::optional<std::string> next = Real(Join(at, *name));
        if (!next || !Within(*next, root))
            return std::nullopt;
        at = *next;
    }
    return at;
}

// Windows resolves "." and ".." in the text before it looks at any folder; past the root is no path.
std::optional<Parts> Normalised(const Parts& parts) {
    Parts out;
    for (const std::string& part : parts) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (out.empty())
                return std::nullopt;
            out.pop_back();
        } else if (part.size() > MaxName) {
            return std::nullopt;
        } else {
            out.push_back(part);
        }
    }
    return out;
}

Parts Split(const std::string& text, char separator) {
    Parts parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == separator || (separator == '\\' && text[i] == '/')) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    return parts;
}

// The parts of a real path below root, which holds it.
Parts Below(const std::string& root, const std::string& path) {
    if (path.size() <= root.size())
        return {};
    return Split(path.substr(root == "/" ? 1 : root.size() + 1), '/');
}

// A Wine prefix holds dosdevices/ and its registry; the nearest one holding the folder is its own.
std::optional<std::string> PrefixOf(const std::string& folder) {
    for (std::string at = folder;; at = Parent(at)) {
        if (Is(Join(at, "dosdevices"), S_IFDIR) && Is(Join(at, "system.reg"), S_IFREG))
            return at;
        if (at == "/")
            return std::nullopt;
    }
}

// A drive of the prefix: only one whose folder is inside the prefix (drive_c), never z: -> / or a
// drive on some other disk of this machine.
std::optional<std::string> DriveRoot(const std::string& prefix, char letter) {
    const char name[] = {static_cast<char>(letter | 0x20), ':', '\0'};
    const std::optional<std::string> root = Real(Join(Join(prefix, "dosdevices"), name));
    if (!root || *root == prefix || !Within(*root, prefix) || !Is(*root, S_IFDIR))
        return std::nullopt;
    return root;
}

// The file system holding the folder, from its mount point down: the drive of a shortcut on a
// Windows partition.
std::string MountRoot(const std::string& folder) {
    struct stat here {};
    if (::stat(folder.c_str(), &here) != 0)
        return folder;
    std::string at = folder;
    while (at != "/") {
        struct stat up {};
        const std::string parent = Parent(at);
        if (::stat(parent.c_str(), &up) != 0 || up.st_dev != here.st_dev)
            break;
        at = parent;
    }
    return at;
}

struct Place {
    std::string folder; // real path of the shortcut's folder
    std::optional<std::string> prefix;
    std::string drive; // the root of the drive holding the folder; empty when none does
};

// The user whose profile the prefix has: the one holding the shortcut, else the only one.
std::optional<std::string> UserOf(const Place& place) {
    const std::optional<std::string> c = DriveRoot(*place.prefix, 'c');
    if (!c)
        return std::nullopt;
    const std::optional<std::string> users = Walk(*c, {"users"});
    if (!users)
        return std::nullopt;
    if (Within(place.folder, *users) && place.folder != *users)
        return Below(*users, place.folder).front();
    const Folder dir(::opendir(users->c_str()));
    if (!dir)
        return std::nullopt;
    std::optional<std::string> only;
    int seen = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (++seen > MaxFolderEntries)
            return std::nullopt;
        if (name == "." || name == ".." || !Is(Join(*users, name), S_IFDIR))
            continue;
        if (SameName(name, "Public") || SameName(name, "Default") || SameName(name, "Default User") ||
            SameName(name, "All Users"))
            continue;
        if (only)
            return std::nullopt;
        only = name;
    }
    return only;
}

// The variables as a Wine prefix sets them (no program's own), by name in any case.
std::optional<std::string> Variable(const std::string& name, const Place& place) {
    static constexpr std::array<std::pair<const char*, const char*>, 13> Fixed{{
        {"SystemRoot", "C:\\windows"},
        {"windir", "C:\\windows"},
        {"SystemDrive", "C:"},
        {"HOMEDRIVE", "C:"},
        {"ProgramFiles", "C:\\Program Files"},
        {"ProgramW6432", "C:\\Program Files"},
        {"ProgramFiles(x86)", "C:\\Program Files (x86)"},
        {"CommonProgramFiles", "C:\\Program Files\\Common Files"},
        {"CommonProgramW6432", "C:\\Program Files\\Common Files"},
        {"CommonProgramFiles(x86)", "C:\\Program Files (x86)\\Common Files"},
        {"ProgramData", "C:\\ProgramData"},
        {"ALLUSERSPROFILE", "C:\\ProgramData"},
        {"PUBLIC", "C:\\users\\Public"},
    }};
    for (const auto& [key, value] : Fixed)
        if (SameName(name, key))
            return std::string(value);
    static constexpr std::array<std::pair<const char*, const char*>, 7> OfUser{{
        {"USERPROFILE", ""},
        {"HOMEPATH", ""},
        {"APPDATA", "\\AppData\\Roaming"},
        {"LOCALAPPDATA", "\\AppData\\Local"},
        {"TEMP", "\\AppData\\Local\\Temp"},
        {"TMP", "\\AppData\\Local\\Temp"},
        {"USERNAME", nullptr},
    }};
    for (const auto& [key, below] : OfUser) {
        if (!SameName(name, key))
            continue;
        const std::optional<std::string> user = UserOf(place);
        if (!user)
            return std::nullopt;
        if (below == nullptr)
            return *user;
        return std::string(SameName(name, "HOMEPATH") ? "" : "C:") + "\\users\\" + *user + below;
    }
    return std::nullopt;
}

std::optional<std::string> Expanded(const std::string& text, const Place& place) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        const std::size_t end = text.find('%', i + 1);
        if (end == std::string::npos || !place.prefix)
            return std::nullopt;
        const std::optional<std::string> value = Variable(text.substr(i + 1, end - i - 1), place);
        if (!value)
            return std::nullopt;
        out += *value;
        i = end;
    }
    return out;
}

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

} // namespace

std::optional<ShortcutTarget> ResolveShortcutTarget(const std::string& shortcutPath,
                                                    const std::string& windowsPath) {
    if (windowsPath.empty() || windowsPath.size() > MaxPath || shortcutPath.empty())
        return std::nullopt;
    Place place;
    const std::size_t slash = shortcutPath.rfind('/');
    const std::optional<std::string> folder =
        Real(slash == std::string::npos ? std::string(".") : shortcutPath.substr(0, slash == 0 ? 1 : slash));
    if (!folder)
        return std::nullopt;
    place.folder = *folder;
    place.prefix = PrefixOf(place.folder);
    if (place.prefix) {
        for (char letter = 'a'; letter <= 'z'; ++letter) {
            const std::optional<std::string> root = DriveRoot(*place.prefix, letter);
            if (root && Within(place.folder, *root) && root->size() > place.drive.size())
                place.drive = *root;
        }
    } else {
        place.drive = MountRoot(place.folder);
    }

    std::optional<std::string> path = Expanded(windowsPath, place);
    if (!path || path->size() > MaxPath)
        return std::nullopt;
    // The long-path form of a drive path; any other \\ is a network share, never followed.
    if (path->starts_with("\\\\?\\") && path->size() >= 6 && IsLetter((*path)[4]) && (*path)[5] == ':')
        path = path->substr(4);
    std::string root;
    Parts parts;
    if (path->size() >= 2 && IsLetter((*path)[0]) && (*path)[1] == ':') {
        // A drive's path: only a drive of the prefix that holds the shortcut, and from its root.
        if (!place.prefix || path->size() < 3 || !IsSeparator((*path)[2]))
            return std::nullopt;
        const std::optional<std::string> drive = DriveRoot(*place.prefix, (*path)[0]);
        if (!drive)
            return std::nullopt;
        root = *drive;
        parts = Split(path->substr(3), '\\');
    } else if (IsSeparator((*path)[0])) {
        if (path->size() >= 2 && IsSeparator((*path)[1]))
            return std::nullopt;
        if (place.drive.empty())
            return std::nullopt;
        root = place.drive; // the root of the shortcut's own drive
        parts = Split(path->substr(1), '\\');
    } else {
        if (place.drive.empty())
            return std::nullopt;
        root = place.drive;
        parts = Below(root, place.folder);
        const Parts relative = Split(*path, '\\');
        parts.insert(parts.end(), relative.begin(), relative.end());
    }
    const std::optional<Parts> clean = Normalised(parts);
    if (!clean || clean->empty())
        return std::nullopt;
    const std::optional<std::string> found = Walk(root, *clean);
    if (!found)
        return std::nullopt;

    // What was opened is what counts: its own path, as the kernel has it, must still be inside.
    const io::RegularFile file = io::RegularFile::Open(*found);
    if (!file)
        return std::nullopt;
    std::array<char, PATH_MAX> opened{};
    const std::string self = "/proc/self/fd/" + std::to_string(file.fd());
    const ssize_t length = ::readlink(self.c_str(), opened.data(), opened.size() - 1);
    if (length <= 0 || !Within(std::string(opened.data(), static_cast<std::size_t>(length)), root))
        return std::nullopt;
    return ShortcutTarget{std::string(opened.data(), static_cast<std::size_t>(length)), file.Status().st_dev,
                          file.Status().st_ino};
}

IconOr<std::vector<raster::ArgbImage>> ShortcutIcons(const std::string& shortcutPath,
                                                     const formats::FileReference& reference,
                                                     std::span<const int> sizes, IconTheme& theme,
                                                     sandbox::BoundedDecoder& decoder) {
    const std::optional<ShortcutTarget> target = ResolveShortcutTarget(shortcutPath, reference.path);
    if (!target)
        return IconFailure::NoIconFound();
    const QMimeDatabase db;
    const SniffedFile file = SniffFile(db, target->path);
    if (!file.regular)
        return IconFailure::NoIconFound();
    if (file.info.st_dev != target->device || file.info.st_ino != target->inode)
        return IconFailure::ChangedMeanwhile();
    const auto head = std::span(reinterpret_cast<const std::uint8_t*>(file.head.constData()),
                                static_cast<std::size_t>(file.head.size()));
    const std::optional<formats::OwnIconKind> kind = OwnIconKindOf(file.type, head);
    // A shortcut to a shortcut is not followed: one step, never a chain or a loop.
    if (!kind || *kind == formats::OwnIconKind::Shortcut)
        return IconFailure::NoIconFound();
    return ReadOwnIcons(OwnIconFile{*kind, IdentityOf(target->path, file.info), reference.choice}, sizes,
                        theme, decoder);
}

} // namespace desktop
