// SPDX-License-Identifier: MIT
#include "cli/PictureFit.h"

#include "desktop/RegularFile.h"
#include "desktop/qt/QtArgbImage.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSize>

#include <algorithm>
#include <cmath>

namespace cli {

namespace {

// An icon file holds a handful of sizes; anything beyond is not worth decoding.
constexpr int MaxImagesLooked = 64;

QSize Fitted(QSize size, int box) {
    if (size.width() <= 0 || size.height() <= 0)
        return {};
    const double scale = static_cast<double>(box) / std::max(size.width(), size.height());
    auto side = [scale, box](int length) {
        return std::clamp(static_cast<int>(std::lround(length * scale)), 1, box);
    };
    return {side(size.width()), side(size.height())};
}

// Of several images (an icon's sizes) the one of the box's size, else the largest; of an
// animation its first frame.
QImage ReadBest(QImageReader& reader, int box) {
    QImage best = reader.read();
    if (best.isNull() || reader.supportsAnimation())
        return best;
    const int count = std::min(reader.imageCount(), MaxImagesLooked);
    for (int i = 1; i < count && best.size() != QSize(box, box); ++i) {
        if (!reader.jumpToImage(i))
            break;
        QImage next = reader.read();
        const auto area = [](const QImage& image) { return qint64(image.width()) * image.height(); };
        if (!next.isNull() && (next.size() == QSize(box, box) || area(next) > area(best)))
            best = std::move(next);
    }
    return best;
}

} // namespace

desktop::ArgbImage LoadFittedPicture(const std::string& path, int box) {
    desktop::RegularFile regular = desktop::RegularFile::Open(path);
    if (!regular)
        throw PictureError(regular.Reason());
    QFile file;
    if (!file.open(regular.fd(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        throw PictureError(file.errorString().toStdString());
    regular.release();
    QImageReader reader(&file);
    // A vector picture is drawn at the final size rather than scaled after.
    if (const QByteArray format = reader.format(); format == "svg" || format == "svgz") {
        if (const QSize fitted = Fitted(reader.size(), box); fitted.isValid())
            reader.setScaledSize(fitted);
    }
    QImage image = ReadBest(reader, box);
    if (image.isNull())
        throw PictureError("cannot read the picture: " + reader.errorString().toStdString());

    const QSize fitted = Fitted(image.size(), box);
    if (!fitted.isValid())
        throw PictureError("the picture is empty");
    // Premultiplied, so transparent pixels lend no colour to the edges they are averaged into.
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    if (image.size() != fitted)
        image = image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return desktop::ToArgbImage(std::move(image));
}

} // namespace cli
