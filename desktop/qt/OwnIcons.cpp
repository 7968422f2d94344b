// SPDX-License-Identifier: MIT
#include "desktop/qt/OwnIcons.h"

#include "formats/ByteSource.h"
#include "formats/Png.h"
#include "io/RegularFile.h"
#include "raster/qt/QtPictures.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageReader>

namespace desktop {

namespace {

QByteArray Wrap(std::span<const std::uint8_t> bytes) {
    // No copy: the bytes outlive every reader made over them here.
    return QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<qsizetype>(bytes.size()));
}

// The image, scaled down to fit size x size (aspect kept) when larger; nullopt for a null image.
std::optional<raster::ArgbImage> FitIcon(const QImage& image, int size) {
    if (image.isNull())
        return std::nullopt;
    if (image.width() <= size && image.height() <= size)
        return raster::ToArgbImage(image);
    const QImage fitted = raster::FitPremultiplied(image, raster::WithinBox(image.size(), size));
    if (fitted.isNull())
        return std::nullopt;
    return raster::ToArgbImage(fitted);
}

// A decoded directory entry; a PNG entry is decoded here and must have the size its IHDR declared.
std::optional<raster::ArgbImage> FitIconPicture(const formats::IconPicture& picture, int size) {
    if (picture.IsPng()) {
        const std::optional<QImage> image =
            raster::DecodePng(picture.png, QSize(picture.width, picture.height));
        return image ? FitIcon(*image, size) : std::nullopt;
    }
    const raster::ArgbImage& bitmap = picture.bitmap;
    if (bitmap.width <= size && bitmap.height <= size)
        return bitmap;
    return FitIcon(raster::View(bitmap), size);
}

// By the Desktop Entry rules: an absolute path names a picture, anything else an icon of the theme.
// Older launchers give a file name with its extension, which the desktops still accept.
std::optional<raster::ArgbImage> LauncherIcon(const std::string& value, int size, IconTheme& theme) {
    if (value.front() == '/')
        return LoadPictureFile(value, size);
    if (value.find('/') != std::string::npos)
        return std::nullopt;
    const QString name = QString::fromStdString(value);
    QStringList names{name};
    for (const char* extension : {".png", ".svg", ".xpm"})
        if (name.endsWith(QLatin1String(extension)))
            names << name.chopped(4);
    // The file's type icon was looked up first, so the theme is settled: a name the launcher made
    // up must not make us choose another.
    const QString themed = theme.FirstOf(names, IconTheme::Choice::Keep);
    if (!themed.isEmpty())
        return theme.Render(themed.toStdString(), size, IconTheme::Pixels::AsDrawn);
    // Icons outside any theme, where the desktops look last.
    const QStringList suffixes = names.size() > 1
                                     ? QStringList{QString()}
                                     : QStringList{QStringLiteral(".png"), QStringLiteral(".xpm")};
    for (QString folder : XdgIconFolders()) {
        folder.chop(int(sizeof("icons") - 1));
        for (const QString& suffix : suffixes) {
            const QString candidate = folder + QStringLiteral("pixmaps/") + name + suffix;
            if (auto picture = LoadPictureFile(QFile::encodeName(candidate).toStdString(), size))
                return picture;
        }
    }
    return std::nullopt;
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
    for (const formats::OwnIconReader& reader : formats::OwnIconReaders()) {
        if (reader.recognises != nullptr && reader.recognises(head))
            return reader.kind;
        for (const std::string_view name : reader.types)
            if (type.inherits(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()))))
                return reader.kind;
    }
    return std::nullopt;
}

IconOr<raster::ArgbImage> ReadOwnIcon(const OwnIconFile& own, int size, IconTheme& theme) {
    const io::RegularFile file = io::RegularFile::Open(own.identity.path);
    if (!file)
        return Refusal(file);
    if (IdentityOf(own.identity.path, file.Status()) != own.identity)
        return IconFailure::ChangedMeanwhile();
    formats::FileBytes bytes(file.fd(), static_cast<std::uint64_t>(file.Status().st_size));
    const formats::ErrorOr<formats::OwnIcon> found = formats::OwnIconReaderFor(own.kind).read(bytes, size);
    if (!found)
        return IconFailure::Unreadable(found.error());
    std::optional<raster::ArgbImage> image;
    if (const auto* picture = std::get_if<formats::IconPicture>(&*found))
        image = FitIconPicture(*picture, size);
    else
        image = LauncherIcon(std::get<formats::IconReference>(*found).value, size, theme);
    if (!image)
        return IconFailure::NoIconFound();
    return std::move(*image);
}

std::optional<raster::ArgbImage> LoadPictureFile(const std::string& path, int size) {
    const io::RegularFile file = io::RegularFile::Open(path);
    const auto fileSize = file ? static_cast<std::uint64_t>(file.Status().st_size) : 0;
    if (!file || fileSize > MaxPictureBytes)
        return std::nullopt;
    formats::FileBytes source(file.fd(), fileSize);
    const auto bytes = source.Read(0, fileSize);
    if (!bytes)
        return std::nullopt;

    if (formats::LooksLikeIconFile(*bytes)) {
        formats::MemoryBytes memory(*bytes);
        const auto picture = formats::ReadIconFile(memory, size);
        return picture ? FitIconPicture(*picture, size) : std::nullopt;
    }
    if (formats::HasPngSignature(*bytes)) {
        const auto picture = formats::DecodeIconEntry(*bytes);
        return picture ? FitIconPicture(*picture, size) : std::nullopt;
    }
    QByteArray data = Wrap(*bytes);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    if (format != "xpm" && format != "bmp" && format != "gif" && format != "jpeg" && format != "jpg")
        return std::nullopt;
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.isEmpty() || declared.width() > formats::MaxPngSide ||
        declared.height() > formats::MaxPngSide)
        return std::nullopt;
    const QImage image = reader.read();
    if (image.size() != declared)
        return std::nullopt;
    return FitIcon(image, size);
}

} // namespace desktop
