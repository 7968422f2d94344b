// SPDX-License-Identifier: MIT
#include "sandbox/qt/PictureWorker.h"

#include "formats/ByteSource.h"
#include "formats/IconDirectory.h"
#include "io/WholeFile.h"
#include "raster/qt/QtPictures.h"
#include "sandbox/WorkerLoop.h"
#include "sandbox/qt/SvgCheck.h"

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QSize>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <string>

namespace sandbox {

namespace {

constexpr std::size_t kMaxFileBytes = std::size_t{64} << 20;
constexpr std::size_t kMaxInflatedBytes = std::size_t{32} << 20;
constexpr int kAllocationLimitMiB = 512; // Qt's own check, ahead of the address-space limit

bool gOutOfMemory = false;

[[noreturn]] void Refuse(const std::string& reason) {
    throw DecodeRefused(reason);
}

// Qt tells of a failed allocation only in a warning; the worker keeps no other message.
void NoteMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (message.contains(QLatin1String("out of memory")) ||
        message.contains(QLatin1String("allocation limit")))
        gOutOfMemory = true;
}

io::Contents ReadWhole(int fd) {
    io::Contents file = io::ReadWhole(fd, kMaxFileBytes);
    switch (file.refusal) {
    case io::Contents::Refusal::None:
        break;
    case io::Contents::Refusal::NotRegular:
        Refuse("not a regular file");
    case io::Contents::Refusal::TooLarge:
        Refuse("the file is larger than 64 MiB");
    case io::Contents::Refusal::System:
        Refuse(std::strerror(file.error));
    }
    return file;
}

// zlib directly, a chunk at a time, so the cap holds before the memory is spent.
QByteArray InflateBounded(const QByteArray& data) {
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
        Refuse("cannot inflate the compressed picture");
    QByteArray out;
    std::array<unsigned char, 64 * 1024> chunk{};
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = static_cast<uInt>(data.size());
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        z.next_out = chunk.data();
        z.avail_out = static_cast<uInt>(chunk.size());
        result = inflate(&z, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END) {
            inflateEnd(&z);
            Refuse("the compressed picture is damaged");
        }
        const std::size_t produced = chunk.size() - z.avail_out;
        if (static_cast<std::size_t>(out.size()) + produced > kMaxInflatedBytes) {
            inflateEnd(&z);
            Refuse("the compressed picture inflates to more than 32 MiB");
        }
        out.append(reinterpret_cast<const char*>(chunk.data()), static_cast<qsizetype>(produced));
        if (result == Z_OK && produced == 0 && z.avail_in == 0) {
            inflateEnd(&z);
            Refuse("the compressed picture is cut short");
        }
    }
    inflateEnd(&z);
    return out;
}

std::span<const std::uint8_t> Bytes(const QByteArray& data) {
    return {reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<std::size_t>(data.size())};
}

raster::ArgbImage ToArgb(QImage image, int box);

// The shared icon reader picks the entry from the directory's own sizes and reads that one only.
raster::ArgbImage DecodeIconFile(const QByteArray& data, int box) {
    formats::MemoryBytes file(Bytes(data));
    const formats::ErrorOr<formats::IconPicture> picture = formats::ReadIconFile(file, box);
    if (!picture)
        Refuse(std::string("cannot read the icon: ") + formats::Describe(picture.error()));
    if (!picture->IsPng())
        return ToArgb(raster::View(picture->bitmap), box);
    std::optional<QImage> image = raster::DecodePng(picture->png, QSize(picture->width, picture->height));
    if (!image) {
        if (gOutOfMemory)
            throw DecodeOutOfMemory("out of memory");
        Refuse("cannot read the icon's PNG image");
    }
    return ToArgb(std::move(*image), box);
}

// Within the box and filling it, a smaller picture enlarged: what --image has always drawn.
QSize Fitted(QSize size, int box) {
    if (size.width() <= 0 || size.height() <= 0)
        return {};
    const double scale = static_cast<double>(box) / std::max(size.width(), size.height());
    auto side = [scale, box](int length) {
        return std::clamp(static_cast<int>(std::lround(length * scale)), 1, box);
    };
    return {side(size.width()), side(size.height())};
}

raster::ArgbImage ToArgb(QImage image, int box) {
    const QSize fitted = Fitted(image.size(), box);
    if (!fitted.isValid())
        Refuse("the picture is empty");
    image = raster::FitPremultiplied(std::move(image), fitted);
    if (image.isNull())
        throw DecodeOutOfMemory("out of memory");
    return raster::ToArgbImage(std::move(image));
}

} // namespace

raster::ArgbImage DecodeFittedPicture(int fd, int box) {
    gOutOfMemory = false;
    const io::Contents file = ReadWhole(fd);
    // No copy: the bytes stay in file for the whole decoding.
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(file.bytes.data()),
                                              static_cast<qsizetype>(file.bytes.size()));
    bool svg = false;
    if (IsGzip(data)) {
        data = InflateBounded(data);
        if (IsGzip(data) || !LooksLikeSvg(data))
            Refuse("cannot read the picture: Unsupported image format");
        svg = true;
    } else if (formats::LooksLikeIconFile(Bytes(data))) {
        return DecodeIconFile(data, box);
    }

    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QByteArray format = reader.format();
    if (format == "svgz")
        Refuse("cannot read the picture: Unsupported image format"); // only what we inflated
    if (svg || format == "svg") {
        if (format != "svg")
            Refuse("cannot read the picture: Unsupported image format");
        data = PrepareSvg(data);
        // A vector picture is drawn at the final size rather than scaled after.
        if (const QSize fitted = Fitted(reader.size(), box); fitted.isValid())
            reader.setScaledSize(fitted);
    }
    // Of an animation its first frame; of several pages the first.
    QImage image = reader.read();
    if (image.isNull()) {
        if (gOutOfMemory)
            throw DecodeOutOfMemory("out of memory");
        Refuse("cannot read the picture: " + reader.errorString().toStdString());
    }
    return ToArgb(std::move(image), box);
}

int RunPictureWorker() {
    qInstallMessageHandler(NoteMessage);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QImageReader::setAllocationLimit(kAllocationLimitMiB);
    int argc = 1;
    char name[] = "glyphgrab-picture-worker";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv); // fonts, for the text of SVG pictures
    return ServePictureRequests(STDIN_FILENO, DecodeFittedPicture);
}

} // namespace sandbox
