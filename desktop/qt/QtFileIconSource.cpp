// SPDX-License-Identifier: MIT
#include "desktop/qt/QtFileIconSource.h"

#include "desktop/qt/FolderIcons.h"
#include "desktop/qt/MimeTypes.h"
#include "desktop/qt/OwnIcons.h"

#include <span>

namespace desktop {

QMimeType QtFileIconSource::MimeTypeOf(const QMimeDatabase& db, const std::string& path) {
    return SniffFile(db, path).type;
}

// Shares SniffFile with the static MimeTypeOf, so both judge a path alike. An invalid type means
// the path could not be looked at, and its errno is returned before anything else. A folder's type
// comes from FolderTypeOf.
IconOr<FileType> QtFileIconSource::TypeOf(const std::string& path) {
    const SniffedFile file = SniffFile(db_, path);
    if (!file.type.isValid())
        return IconFailure::FromErrno(file.error);
    if (file.directory)
        return FolderTypeOf(path, file, theme_);
    std::optional<OwnIconFile> own;
    if (file.regular) {
        const auto head = std::span(reinterpret_cast<const std::uint8_t*>(file.head.constData()),
                                    static_cast<std::size_t>(file.head.size()));
        // Only a regular file's head is offered, so a special file never gets an own-icon kind.
        // The identity is taken from the stat that SniffFile made, so a later read can tell
        // whether the file changed since then.
        if (const std::optional<formats::OwnIconKind> kind = OwnIconKindOf(file.type, head))
            own = OwnIconFile{*kind, IdentityOf(path, file.info)};
    }
    // The theme's first lookup loads its index, most of a short run's time: a file that holds its
    // own picture asks for it only if that picture cannot be had. A launcher's names need the
    // theme settled by the type's icon first.
    const bool typeIconLater = own && own->kind != formats::OwnIconKind::Launcher;
    // For example, an icon file holding its own picture gets an empty icon name here and still
    // succeeds, because own is set. A launcher, or a file with no own icon, pays for the theme
    // lookup now.
    const QString icon = typeIconLater ? QString() : theme_.IconFor(file.type);
    // Fails only when there is neither a theme icon nor an own icon to fall back on.
    if (icon.isEmpty() && !own)
        return IconFailure::NoIconFound();
    return FileType{file.type.name().toStdString(), icon.toStdString(), std::move(own)};
}

std::string QtFileIconSource::TypeIconName(const std::string& typeName) {
    const QMimeType type = db_.mimeTypeForName(QString::fromStdString(typeName));
    // An unknown type name gives an empty string rather than a failure.
    return type.isValid() ? theme_.IconFor(type).toStdString() : std::string();
}

IconOr<raster::ArgbImage> QtFileIconSource::RenderOwnIcon(const OwnIconFile& file, int size) {
    return ReadOwnIcon(file, size, theme_, decoder_);
}

IconOr<std::vector<raster::ArgbImage>> QtFileIconSource::RenderOwnIcons(const OwnIconFile& file,
                                                                        std::span<const int> sizes) {
    return ReadOwnIcons(file, sizes, theme_, decoder_);
}

std::optional<raster::ArgbImage> QtFileIconSource::Render(const std::string& iconName, int size) {
    // Render and RenderAsStored differ only in the Pixels mode they pass to the theme.
    return theme_.Render(iconName, size, IconTheme::Pixels::AsDrawn);
}

std::optional<raster::ArgbImage> QtFileIconSource::RenderAsStored(const std::string& iconName, int size) {
    return theme_.Render(iconName, size, IconTheme::Pixels::AsStored);
}

} // namespace desktop
