// SPDX-License-Identifier: MIT
#include "cli/PictureFit.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSize>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace cli {

namespace {

// An icon file holds a handful of sizes; anything beyond is not worth decoding.
constexpr int MaxImagesLooked = 64;

[[noreturn]] void FailErrno(int error) {
    throw PictureError(std::strerror(error));
}

// Opens only what stat says is a regular file, and checks again what was opened.
int OpenRegular(const std::string& path) {
    struct stat st {};
    if (path.empty())
        FailErrno(ENOENT);
    if (::stat(path.c_str(), &st) != 0)
        FailErrno(errno);
    if (S_ISDIR(st.st_mode))
        FailErrno(EISDIR);
    if (!S_ISREG(st.st_mode))
        throw PictureError("not a regular file");
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        FailErrno(errno);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw PictureError("not a regular file");
    }
    return fd;
}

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
    QFile file;
    const int fd = OpenRegular(path);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw PictureError(file.errorString().toStdString());
    }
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
    image.convertTo(QImage::Format_ARGB32);

    desktop::ArgbImage out;
    out.width = image.width();
    out.height = image.height();
    out.pixels.reserve(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    for (int y = 0; y < out.height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        out.pixels.insert(out.pixels.end(), row, row + out.width);
    }
    return out;
}

} // namespace cli
