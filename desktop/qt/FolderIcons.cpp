// SPDX-License-Identifier: MIT
#include "desktop/qt/FolderIcons.h"

#include "desktop/qt/OwnIcons.h"
#include "formats/DesktopEntry.h"
#include "io/RegularFile.h"
#include "io/WholeFile.h"

// Qt's signals keyword would rename GIO's fields.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

namespace desktop {

namespace {

// Long enough for GIO to load its modules and reach the bus the first time; a metadata service that
// answers slower than this is passed over, and not waited on again while it is still busy.
constexpr std::chrono::milliseconds MetadataWait{250};

struct SpecialFolder {
    GUserDirectory directory;
    const char* icon;
};

constexpr SpecialFolder SpecialFolders[] = {
    {G_USER_DIRECTORY_DESKTOP, "user-desktop"},       {G_USER_DIRECTORY_DOCUMENTS, "folder-documents"},
    {G_USER_DIRECTORY_DOWNLOAD, "folder-download"},   {G_USER_DIRECTORY_MUSIC, "folder-music"},
    {G_USER_DIRECTORY_PICTURES, "folder-pictures"},   {G_USER_DIRECTORY_PUBLIC_SHARE, "folder-publicshare"},
    {G_USER_DIRECTORY_TEMPLATES, "folder-templates"}, {G_USER_DIRECTORY_VIDEOS, "folder-videos"},
};

// By device and inode, so a trailing slash or a link to the folder is the same folder.
bool SameFolder(const char* path, const struct stat& folder) {
    struct stat st {};
    return path != nullptr && ::stat(path, &st) == 0 && st.st_dev == folder.st_dev &&
           st.st_ino == folder.st_ino;
}

// What a launcher's Icon= may be: a theme name or an absolute path, neither longer than the system
// allows, so no value costs the theme's lookup more than a file name can.
std::optional<std::string> Checked(std::string_view value) {
    if (value.empty() ||
        value.size() > (value[0] == '/' ? formats::MaxIconPathBytes : formats::MaxIconNameBytes))
        return std::nullopt;
    return std::string(value);
}

// KDE's rule: Icon= of the [Desktop Entry] group of the folder's .directory; "./" is the folder.
std::optional<std::string> DirectoryFileIcon(const std::string& folder) {
    const io::RegularFile file = io::RegularFile::Open(folder + "/.directory");
    if (!file)
        return std::nullopt;
    const io::Contents text = io::ReadWhole(file.fd(), formats::MaxDesktopEntryBytes);
    if (!text)
        return std::nullopt;
    formats::ErrorOr<std::string> icon = formats::DesktopEntryIcon(text.bytes);
    if (!icon)
        return std::nullopt;
    if (icon->starts_with("./"))
        return Checked(std::filesystem::absolute(folder).native() + icon->substr(1));
    return Checked(*icon);
}

// Nautilus's rule: the picture metadata::custom-icon points at, else the theme name in
// metadata::custom-icon-name.
std::optional<std::string> QueryMetadata(const std::string& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GFileInfo* info = g_file_query_info(file, "metadata::custom-icon,metadata::custom-icon-name",
                                        G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    g_object_unref(file);
    if (info == nullptr)
        return std::nullopt;
    std::optional<std::string> icon;
    if (const char* uri = g_file_info_get_attribute_string(info, "metadata::custom-icon")) {
        // Only a local file is a picture we load; a remote address names nothing here.
        if (char* local = g_filename_from_uri(uri, nullptr, nullptr)) {
            icon = Checked(local);
            g_free(local);
        }
    }
    if (!icon)
        if (const char* name = g_file_info_get_attribute_string(info, "metadata::custom-icon-name"))
            icon = Checked(name);
    g_object_unref(info);
    return icon;
}

// GIO reads the metadata only where it reaches the session bus, and the bus, or the service behind
// it, may not answer: the query runs on a thread of its own and is given up after MetadataWait.
std::optional<std::string> MetadataIcon(const std::string& path) {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return std::nullopt;
    static std::atomic<bool> busy{false};
    if (busy.exchange(true))
        return std::nullopt; // the last query has not come back: not waited on twice
    struct Answer {
        std::mutex mutex;
        std::condition_variable ready;
        bool done = false;
        std::optional<std::string> icon;
    };
    const auto answer = std::make_shared<Answer>();
    try {
        std::thread([answer, path] {
            std::optional<std::string> icon = QueryMetadata(path);
            busy = false;
            const std::lock_guard lock(answer->mutex);
            answer->icon = std::move(icon);
            answer->done = true;
            answer->ready.notify_one();
        }).detach();
    } catch (const std::system_error&) {
        busy = false;
        return std::nullopt;
    }
    std::unique_lock lock(answer->mutex);
    if (!answer->ready.wait_for(lock, MetadataWait, [&answer] { return answer->done; }))
        return std::nullopt;
    return std::move(answer->icon);
}

} // namespace

const char* SpecialFolderIcon(const struct stat& folder) {
    // Home first: a special folder the user turned off is set to home itself.
    if (SameFolder(g_get_home_dir(), folder))
        return "user-home";
    for (const SpecialFolder& special : SpecialFolders)
        if (SameFolder(g_get_user_special_dir(special.directory), folder))
            return special.icon;
    return nullptr;
}

std::optional<std::string> CustomFolderIcon(const std::string& path) {
    if (std::optional<std::string> icon = MetadataIcon(path))
        return icon;
    return DirectoryFileIcon(path);
}

IconOr<FileType> FolderTypeOf(const std::string& path, const SniffedFile& folder, IconTheme& theme) {
    // The type's icon first: it settles the theme, and is what a special folder's icon falls back to.
    QString icon = theme.IconFor(folder.type);
    if (const char* special = SpecialFolderIcon(folder.info)) {
        const QString themed = theme.FirstOf({QString::fromLatin1(special)}, IconTheme::Choice::Keep);
        if (!themed.isEmpty())
            icon = themed;
    }
    std::optional<OwnIconFile> own;
    if (std::optional<std::string> custom = CustomFolderIcon(path))
        own =
            OwnIconFile{formats::OwnIconKind::Launcher, IdentityOf(path, folder.info), {}, std::move(custom)};
    if (icon.isEmpty() && !own)
        return IconFailure::NoIconFound();
    return FileType{folder.type.name().toStdString(), icon.toStdString(), std::move(own)};
}

} // namespace desktop
