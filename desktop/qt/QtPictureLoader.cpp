// SPDX-License-Identifier: MIT
#include "desktop/qt/QtPictureLoader.h"

#include "raster/qt/QtPictures.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSize>
#include <QString>

namespace desktop {

namespace {

[[noreturn]] void Fail(const std::filesystem::path& path, const QString& why) {
    throw PictureLoadError("Cannot load the picture '" + path.string() + "': " + why.toStdString());
}

} // namespace

raster::ArgbImage QtPictureLoader::LoadPicture(const std::filesystem::path& path, int width, int height) {
    QImageReader reader(QFile::decodeName(QByteArray::fromStdString(path.native())));
    // The save writes an icon under any name the user typed, .bmp and none included.
    reader.setDecideFormatFromContent(true);
    QImage chosen = reader.read();
    if (chosen.isNull())
        Fail(path, reader.errorString());
    const QSize wanted(width, height);
    for (int i = 1; i < reader.imageCount() && chosen.size() != wanted; ++i) {
        if (!reader.jumpToImage(i))
            break;
        QImage next = reader.read();
        if (next.size() == wanted)
            chosen = std::move(next);
    }

    return raster::ToArgbImage(std::move(chosen));
}

} // namespace desktop
