// SPDX-License-Identifier: MIT
#include "desktop/qt/OwnIcons.h"

#include "desktop/qt/ShortcutTargets.h"
#include "formats/ByteSource.h"
#include "io/RegularFile.h"
#include "raster/qt/QtPictures.h"

#include <QFile>

#include <cerrno>
#include <variant>

namespace desktop {

namespace {

using Images = std::vector<raster::ArgbImage>;

// A bitmap entry, read by our own reader here, scaled down to fit size x size when larger.
std::optional<raster::ArgbImage> FitBitmap(const raster::ArgbImage& bitmap, int size) {
    if (bitmap.width <= size && bitmap.height <= size)
        return bitmap;
    const QImage fitted = raster::FitPremultiplied(
        raster::View(bitmap), raster::WithinBox(QSize(bitmap.width, bitmap.height), size));
    if (fitted.isNull())
        return std::nullopt;
    return raster::ToArgbImage(fitted);
}

IconFailure Refusal(const sandbox::PictureDecodeError& error) {
    return IconFailure::PictureRefused(error.what());
}

// By the Desktop Entry rules: an absolute path names a picture, anything else an icon of the theme.
// Older launchers give a file name with its extension, which the desktops still accept.
IconOr<Images> LauncherIcons(const std::string& value, std::span<const int> sizes, IconTheme& theme,
                             sandbox::BoundedDecoder& decoder) {
    if (value.front() == '/')
        return LoadPictureFiles(value, sizes, decoder);
    if (value.find('/') != std::string::npos)
        return IconFailure::NoIconFound();
    const QString name = QString::fromStdString(value);
    QStringList names{name};
    for (const char* extension : {".png", ".svg", ".xpm"})
        if (name.endsWith(QLatin1String(extension)))
            names << name.chopped(4);
    // The file's type icon was looked up first, so the theme is settled: a name the launcher made
    // up must not make us choose another.
    const QString themed = theme.FirstOf(names, IconTheme::Choice::Keep);
    if (!themed.isEmpty()) {
        Images images;
        for (const int size : sizes) {
            std::optional<raster::ArgbImage> image =
                theme.Render(themed.toStdString(), size, IconTheme::Pixels::AsDrawn);
            if (!image)
                return IconFailure::NoIconFound();
            images.push_back(std::move(*image));
        }
        return images;
    }
    // Icons outside any theme, where the desktops look last.
    const QStringList suffixes = names.size() > 1
                                     ? QStringList{QString()}
                                     : QStringList{QStringLiteral(".png"), QStringLiteral(".xpm")};
    IconFailure failure = IconFailure::NoIconFound();
    for (QString folder : XdgIconFolders()) {
        folder.chop(int(sizeof("icons") - 1));
        for (const QString& suffix : suffixes) {
            const QString candidate = folder + QStringLiteral("pixmaps/") + name + suffix;
            IconOr<Images> pictures =
                LoadPictureFiles(QFile::encodeName(candidate).toStdString(), sizes, decoder);
            if (pictures)
                return pictures;
            if (pictures.error().cause() == IconFailure::Cause::Refused)
                failure = pictures.error();
        }
    }
    return failure;
}

IconFailure Refusal(const io::RegularFile& file) {
    switch (file.refusal()) {
    case io::RegularFile::Refusal::NotRegular:
        return IconFailure::NotRegular();
    case io::RegularFile::Refusal::System:
    case io::RegularFile::Refusal::None:
        break;
    }
    return IconFailure::FromErrno(file.error());
}

} // namespace

FileIdentity IdentityOf(const std::string& path, const struct stat& st) {
    return {path,
            static_cast<std::uint64_t>(st.st_dev),
            static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::int64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec),
            static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

std::optional<formats::OwnIconKind> OwnIconKindOf(const QMimeType& type, std::span<const std::uint8_t> head) {
    // Content first, for every kind: a launcher or a program keeps its icon whatever it is named.
    for (const formats::OwnIconReader& reader : formats::OwnIconReaders())
        if (reader.recognises != nullptr && reader.recognises(head))
            return reader.kind;
    for (const formats::OwnIconReader& reader : formats::OwnIconReaders())
        for (const std::string_view name : reader.types)
            if (type.inherits(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()))))
                return reader.kind;
    return std::nullopt;
}

IconOr<Images> ReadOwnIcons(const OwnIconFile& own, std::span<const int> sizes, IconTheme& theme,
                            sandbox::BoundedDecoder& decoder) {
    if (own.folderIcon) {
        if (!own.choice.IsFirst())
            return IconFailure::Unreadable(formats::ReadError::NoSuchIcon); // a folder names one icon
        struct stat st {};
        if (::stat(own.identity.path.c_str(), &st) != 0)
            return IconFailure::FromErrno(errno);
        if (!S_ISDIR(st.st_mode) || IdentityOf(own.identity.path, st) != own.identity)
            return IconFailure::ChangedMeanwhile();
        return LauncherIcons(*own.folderIcon, sizes, theme, decoder);
    }
    const io::RegularFile file = io::RegularFile::Open(own.identity.path);
    if (!file)
        return Refusal(file);
    if (IdentityOf(own.identity.path, file.Status()) != own.identity)
        return IconFailure::ChangedMeanwhile();
    const formats::OwnIconReader& reader = formats::OwnIconReaderFor(own.kind);
    // Bitmap entries are read here by our own reader; every coded picture goes to the worker, all
    // of the input's sizes in one request.
    std::vector<std::optional<raster::ArgbImage>> images(sizes.size());
    std::vector<int> coded;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // A kind the worker alone may parse is not read here at all.
        if (reader.workerOnly) {
            coded.push_back(sizes[i]);
            continue;
        }
        // Each size its own read budget: the same large entry may be the nearest to every size.
        formats::FileBytes bytes(file.fd(), static_cast<std::uint64_t>(file.Status().st_size));
        const formats::ErrorOr<formats::OwnIcon> found = reader.read(bytes, sizes[i], own.choice);
        if (!found)
            return IconFailure::Unreadable(found.error());
        if (const auto* reference = std::get_if<formats::IconReference>(&*found))
            return LauncherIcons(reference->value, sizes, theme, decoder);
        if (const auto* named = std::get_if<formats::FileReference>(&*found))
            return ShortcutIcons(own.identity.path, *named, sizes, theme, decoder);
        const auto* picture = std::get_if<formats::IconPicture>(&*found);
        if (picture == nullptr || picture->IsPng()) {
            coded.push_back(sizes[i]);
        } else {
            images[i] = FitBitmap(picture->bitmap, sizes[i]);
            if (!images[i])
                return IconFailure::NoIconFound();
        }
    }
    if (!coded.empty()) {
        try {
            Images decoded = decoder.DecodeOwnIcon(file.fd(), own.kind, own.choice, coded);
            auto next = decoded.begin();
            for (std::optional<raster::ArgbImage>& image : images)
                if (!image)
                    image = std::move(*next++);
        } catch (const sandbox::PictureDecodeError& error) {
            return Refusal(error);
        }
    }
    Images result;
    for (std::optional<raster::ArgbImage>& image : images)
        result.push_back(std::move(*image));
    return result;
}

IconOr<raster::ArgbImage> ReadOwnIcon(const OwnIconFile& own, int size, IconTheme& theme,
                                      sandbox::BoundedDecoder& decoder) {
    const int sizes[] = {size};
    IconOr<Images> images = ReadOwnIcons(own, sizes, theme, decoder);
    if (!images)
        return images.error();
    return std::move(images->front());
}

IconOr<Images> LoadPictureFiles(const std::string& path, std::span<const int> sizes,
                                sandbox::BoundedDecoder& decoder) {
    try {
        return decoder.DecodeFitted(path, sizes, sandbox::BoundedDecoder::Fit::ShrinkOnly);
    } catch (const sandbox::PictureDecodeError& error) {
        switch (error.reason()) {
        case sandbox::DecodeFailure::NotRegularFile:
        case sandbox::DecodeFailure::Empty:
        case sandbox::DecodeFailure::CannotOpen:
            return IconFailure::NoIconFound(); // nothing there to show
        default:
            return Refusal(error);
        }
    }
}

} // namespace desktop
