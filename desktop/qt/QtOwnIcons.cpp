// SPDX-License-Identifier: MIT
#include "desktop/qt/QtOwnIcons.h"

#include "formats/ByteSource.h"
#include "io/RegularFile.h"
#include "raster/qt/QtPictures.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <cstring>

namespace desktop {

namespace {

// Reads the head of an icon directory: a zero word, then type 1 or 2 as a little-endian word. The
// entry count in bytes 4 and 5 is left to ReadIconFile.
bool IsIconFile(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 6 && bytes[0] == 0 && bytes[1] == 0 && (bytes[2] == 1 || bytes[2] == 2) &&
           bytes[3] == 0;
}

bool IsPng(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0;
}

QByteArray Wrap(std::span<const std::uint8_t> bytes) {
    // No copy: the bytes outlive every reader made over them here.
    return QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<qsizetype>(bytes.size()));
}

} // namespace

// Only shrinks. A 16x16 image asked for at 32 stays 16x16, while 64x32 at 32 becomes 32x16. The
// scaled path starts again from the source image, not from the first conversion.
std::optional<raster::ArgbImage> FitIcon(const QImage& image, int size) {
    if (image.isNull())
        return std::nullopt;
    QImage fitted = image.convertToFormat(QImage::Format_ARGB32);
    if (fitted.width() > size || fitted.height() > size) {
        // Scaled premultiplied, so transparent pixels lend no colour to their neighbours.
        fitted = image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                     .scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                     .convertToFormat(QImage::Format_ARGB32);
    }
    // A failed conversion or scale gives a null image, which is reported as no icon.
    if (fitted.isNull())
        return std::nullopt;
    return raster::ToArgbImage(fitted);
}

std::optional<raster::ArgbImage> FitIconPicture(const formats::IconPicture& picture, int size) {
    // A PNG entry whose decoded size differs from the width and height its header declared is
    // refused, so the size that was checked is the size decoded.
    if (picture.IsPng()) {
        QImage image;
        if (!image.loadFromData(Wrap(picture.png), "PNG") || image.width() != picture.width ||
            image.height() != picture.height)
            return std::nullopt;
        return FitIcon(image, size);
    }
    const raster::ArgbImage& bitmap = picture.bitmap;
    // A bitmap that already fits is returned as it is, without a round trip through Qt.
    if (bitmap.width <= size && bitmap.height <= size)
        return bitmap;
    // The QImage borrows the bitmap's pixels, with a stride of four bytes per pixel. FitIcon's
    // conversion makes its own image from it before this returns.
    const QImage view(reinterpret_cast<const uchar*>(bitmap.pixels.data()), bitmap.width, bitmap.height,
                      static_cast<qsizetype>(bitmap.width) * 4, QImage::Format_ARGB32);
    return FitIcon(view, size);
}

std::optional<raster::ArgbImage> LoadPictureFile(const std::string& path, int size) {
    const io::RegularFile file = io::RegularFile::Open(path);
    // The size is read only when the open succeeded. A file over MaxPictureBytes (8 MiB) is not
    // read at all.
    const auto fileSize = file ? static_cast<std::uint64_t>(file.Status().st_size) : 0;
    if (!file || fileSize > MaxPictureBytes)
        return std::nullopt;
    formats::FileBytes source(file.fd(), fileSize);
    const auto bytes = source.Read(0, fileSize);
    if (!bytes)
        return std::nullopt;

    // The format is chosen by content, not by the file's name: first an icon directory, then the
    // PNG signature, then Qt's readers.
    if (IsIconFile(*bytes)) {
        formats::MemoryBytes memory(*bytes);
        // ReadIconFile picks the directory's entry for size, which FitIconPicture then shrinks if
        // needed.
        const auto picture = formats::ReadIconFile(memory, size);
        return picture ? FitIconPicture(*picture, size) : std::nullopt;
    }
    if (IsPng(*bytes)) {
        const auto picture = formats::DecodeIconEntry(*bytes);
        return picture ? FitIconPicture(*picture, size) : std::nullopt;
    }
    QByteArray data = Wrap(*bytes);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Any format Qt recognises outside this list, SVG included, gives nullopt.
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    if (format != "xpm" && format != "bmp" && format != "gif" && format != "jpeg" && format != "jpg")
        return std::nullopt;
    // The header's size is checked before decoding, so an oversize picture is refused before its
    // pixels are allocated. MaxPngSide bounds both sides.
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.isEmpty() || declared.width() > formats::MaxPngSide ||
        declared.height() > formats::MaxPngSide)
        return std::nullopt;
    const QImage image = reader.read();
    // A read that fails or stops early gives a null or differently sized image, and either is
    // refused.
    if (image.size() != declared)
        return std::nullopt;
    return FitIcon(image, size);
}

} // namespace desktop
