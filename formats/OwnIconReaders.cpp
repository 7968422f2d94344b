// SPDX-License-Identifier: MIT
#include "formats/OwnIconReaders.h"

#include "formats/AnimatedCursor.h"
#include "formats/AppImage.h"
#include "formats/DesktopEntry.h"
#include "formats/MacIcon.h"
#include "formats/NeResources.h"
#include "formats/PeResources.h"
#include "formats/ShellLink.h"

#include <algorithm>
#include <array>

namespace formats {

namespace {

template <typename Read> ErrorOr<OwnIcon> Picture(Read read, ByteSource& file, int size) {
    ErrorOr<IconPicture> picture = read(file, size);
    if (!picture)
        return picture.error();
    return OwnIcon(std::move(*picture));
}

ErrorOr<OwnIcon> ReadProgram(ByteSource& file, int size, IconChoice choice) {
    return Picture([choice](ByteSource& f, int s) { return ReadProgramIcon(f, s, choice); }, file, size);
}

ErrorOr<OwnIcon> ReadWin16Program(ByteSource& file, int size, IconChoice choice) {
    return Picture([choice](ByteSource& f, int s) { return ReadWin16ProgramIcon(f, s, choice); }, file, size);
}

// The kinds that hold one group: any other choice names an icon they do not have.
template <ErrorOr<IconPicture> (*Read)(ByteSource&, int)>
ErrorOr<OwnIcon> OneGroup(ByteSource& file, int size, IconChoice choice) {
    if (!choice.IsFirst())
        return ReadError::NoSuchIcon;
    return Picture(Read, file, size);
}

ErrorOr<std::string> LauncherIcon(ByteSource& file) {
    if (file.Size() > MaxDesktopEntryBytes)
        return ReadError::TooLarge;
    const auto text = file.Read(0, file.Size());
    if (!text)
        return text.error();
    return DesktopEntryIcon(*text);
}

ErrorOr<OwnIcon> ReadLauncher(ByteSource& file, int, IconChoice choice) {
    if (!choice.IsFirst())
        return ReadError::NoSuchIcon;
    ErrorOr<std::string> icon = LauncherIcon(file);
    if (!icon)
        return icon.error();
    return OwnIcon(IconReference{std::move(*icon)});
}

ErrorOr<IconListing> ListLauncher(ByteSource& file) {
    ErrorOr<std::string> icon = LauncherIcon(file);
    if (!icon)
        return icon.error();
    IconListing listing;
    listing.reference = std::move(*icon);
    return listing;
}

ErrorOr<IconListing> ListProgram(ByteSource& file) {
    return ListProgramIcons(file);
}

// A shortcut holds one icon, the one its location or target has.
ErrorOr<OwnIcon> ReadShortcut(ByteSource& file, int, IconChoice choice) {
    if (!choice.IsFirst())
        return ReadError::NoSuchIcon;
    const ErrorOr<ShellLink> link = ReadShellLink(file);
    if (!link)
        return link.error();
    ErrorOr<FileReference> icon = ShellLinkIcon(*link);
    if (!icon)
        return icon.error();
    return OwnIcon(std::move(*icon));
}

// What a shortcut lists is the icon location it names, in the Windows form "path,N".
ErrorOr<IconListing> ListShortcut(ByteSource& file) {
    const ErrorOr<ShellLink> link = ReadShellLink(file);
    if (!link)
        return link.error();
    const ErrorOr<FileReference> icon = ShellLinkIcon(*link);
    if (!icon)
        return icon.error();
    IconListing listing;
    std::string location = icon->path;
    location += icon->choice.by == IconChoice::By::Id ? ",-" : ",";
    location += std::to_string(icon->choice.value);
    listing.reference = std::move(location);
    return listing;
}

ErrorOr<OwnIcon> ReadAppImage(ByteSource& file, int size, IconChoice choice) {
    if (!choice.IsFirst())
        return ReadError::NoSuchIcon;
    ErrorOr<std::vector<std::uint8_t>> picture = ReadAppImageIcon(file, size);
    if (!picture)
        return picture.error();
    return OwnIcon(CodedPicture{std::move(*picture)});
}

// The image is parsed only by the worker, so a listing says no more than that it holds one icon.
ErrorOr<IconListing> ListAppImage(ByteSource&) {
    IconListing listing;
    listing.groups.emplace_back();
    return listing;
}

// By content an icon file's whole directory must read, where the head holds it: six bytes alone
// are too common a start for other files.
bool LooksLikeIconFileWhole(std::span<const std::uint8_t> head) {
    const ErrorOr<std::size_t> size = IconDirectorySize(head, DirectoryForm::File);
    if (!size)
        return false;
    return *size > head.size() || ParseIconDirectory(head.first(*size), DirectoryForm::File).ok();
}

constexpr std::array<std::string_view, 1> kLauncherTypes{"application/x-desktop"};
constexpr std::array<std::string_view, 2> kIconTypes{"image/vnd.microsoft.icon", "image/x-win-bitmap"};
constexpr std::array<std::string_view, 1> kMacIconTypes{"image/x-icns"};
constexpr std::array<std::string_view, 1> kAnimatedCursorTypes{"application/x-navi-animation"};
// Newer shared-mime-info databases name NE files apart from other DOS programs; Debian 12's does not.
constexpr std::array<std::string_view, 1> kWin16Types{"application/x-ms-ne-executable"};
// Debian 12's MIME database has no type for shortcuts; newer ones do.
constexpr std::array<std::string_view, 1> kShortcutTypes{"application/x-ms-shortcut"};

// The 16-bit reader goes before the Program row, which takes any file starting with MZ; the
// AppImage row first, ahead of any row that would take an ELF program.
constexpr std::array<OwnIconReader, 8> kReaders{{
    {.kind = OwnIconKind::AppImage,
     .recognises = LooksLikeAppImage,
     .types = {},
     .read = ReadAppImage,
     .list = ListAppImage,
     .workerOnly = true},
    {OwnIconKind::Win16Program, LooksLikeWin16Program, kWin16Types, ReadWin16Program, ListWin16ProgramIcons},
    {OwnIconKind::Program, LooksLikeProgram, {}, ReadProgram, ListProgram},
    {OwnIconKind::Launcher, LooksLikeDesktopEntry, kLauncherTypes, ReadLauncher, ListLauncher},
    {OwnIconKind::IconFile, LooksLikeIconFileWhole, kIconTypes, OneGroup<ReadIconFile>, ListIconFile},
    {OwnIconKind::MacIcon, LooksLikeMacIcon, kMacIconTypes, OneGroup<ReadMacIcon>, ListMacIcon},
    {OwnIconKind::AnimatedCursor, LooksLikeAnimatedCursor, kAnimatedCursorTypes, OneGroup<ReadAnimatedCursor>,
     ListAnimatedCursor},
    {OwnIconKind::Shortcut, LooksLikeShellLink, kShortcutTypes, ReadShortcut, ListShortcut},
}};

constexpr bool HasRow(OwnIconKind kind) {
    return std::find_if(kReaders.begin(), kReaders.end(),
                        [kind](const OwnIconReader& r) { return r.kind == kind; }) != kReaders.end();
}
static_assert(HasRow(OwnIconKind::Launcher) && HasRow(OwnIconKind::Program) &&
              HasRow(OwnIconKind::IconFile) && HasRow(OwnIconKind::MacIcon));
static_assert(HasRow(OwnIconKind::AnimatedCursor));
static_assert(HasRow(OwnIconKind::Win16Program));
static_assert(HasRow(OwnIconKind::Shortcut));
static_assert(HasRow(OwnIconKind::AppImage));

} // namespace

std::span<const OwnIconReader> OwnIconReaders() {
    return kReaders;
}

const OwnIconReader& OwnIconReaderFor(OwnIconKind kind) {
    return *std::find_if(kReaders.begin(), kReaders.end(),
                         [kind](const OwnIconReader& r) { return r.kind == kind; });
}

} // namespace formats
