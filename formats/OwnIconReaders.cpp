// SPDX-License-Identifier: MIT
#include "formats/OwnIconReaders.h"

#include "formats/AnimatedCursor.h"
#include "formats/AppImage.h"
#include "formats/DesktopEntry.h"
#include "formats/MacIcon.h"
#include "formats/NeResources.h"
#include "formats/PeResources.h"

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

ErrorOr<OwnIcon> ReadLauncher(ByteSource& file, int, IconChoice choice) {
    if (!choice.IsFirst())
        return ReadError::NoSuchIcon;
    if (file.Size() > MaxDesktopEntryBytes)
        return ReadError::TooLarge;
    const auto text = file.Read(0, file.Size());
    if (!text)
        return text.error();
    ErrorOr<std::string> icon = DesktopEntryIcon(*text);
    if (!icon)
        return icon.error();
    return OwnIcon(IconReference{std::move(*icon)});
}

ErrorOr<OwnIcon> ReadAppImage(ByteSource& file, int size, IconChoice choice) {
    if (!choice.IsFirst())
        return ReadError::NoSuchIcon;
    ErrorOr<std::vector<std::uint8_t>> picture = ReadAppImageIcon(file, size);
    if (!picture)
        return picture.error();
    return OwnIcon(CodedPicture{std::move(*picture)});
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

// The 16-bit reader goes before the Program row, which takes any file starting with MZ; the
// AppImage row first, ahead of any row that would take an ELF program.
constexpr std::array<OwnIconReader, 7> kReaders{{
    {.kind = OwnIconKind::AppImage,
     .recognises = LooksLikeAppImage,
     .types = {},
     .read = ReadAppImage,
     .workerOnly = true},
    {OwnIconKind::Win16Program, LooksLikeWin16Program, kWin16Types, ReadWin16Program},
    {OwnIconKind::Program, LooksLikeProgram, {}, ReadProgram},
    {OwnIconKind::Launcher, LooksLikeDesktopEntry, kLauncherTypes, ReadLauncher},
    {OwnIconKind::IconFile, LooksLikeIconFileWhole, kIconTypes, OneGroup<ReadIconFile>},
    {OwnIconKind::MacIcon, LooksLikeMacIcon, kMacIconTypes, OneGroup<ReadMacIcon>},
    {OwnIconKind::AnimatedCursor, LooksLikeAnimatedCursor, kAnimatedCursorTypes,
     OneGroup<ReadAnimatedCursor>},
}};

constexpr bool HasRow(OwnIconKind kind) {
    return std::find_if(kReaders.begin(), kReaders.end(),
                        [kind](const OwnIconReader& r) { return r.kind == kind; }) != kReaders.end();
}
static_assert(HasRow(OwnIconKind::Launcher) && HasRow(OwnIconKind::Program) &&
              HasRow(OwnIconKind::IconFile) && HasRow(OwnIconKind::MacIcon));
static_assert(HasRow(OwnIconKind::AnimatedCursor));
static_assert(HasRow(OwnIconKind::Win16Program));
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
