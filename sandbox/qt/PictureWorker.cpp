// SPDX-License-Identifier: MIT
#include "sandbox/qt/PictureWorker.h"

#include "formats/ByteSource.h"
#include "formats/IconDirectory.h"
#include "formats/OwnIconReaders.h"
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
#include <QThreadPool>

#include <malloc.h>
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
#include <variant>
#include <vector>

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

// zlib directly, a chunk at a time, each handed to take once the cap has passed it. Answers the
// inflated length.
template <typename Take> std::size_t InflateChunks(const QByteArray& data, const Take& take) {
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
        Refuse("cannot inflate the compressed picture");
    std::size_t total = 0;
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
        if (total + produced > kMaxInflatedBytes) {
            inflateEnd(&z);
            Refuse("the compressed picture inflates to more than 32 MiB");
        }
        take(chunk.data(), produced);
        total += produced;
        if (result == Z_OK && produced == 0 && z.avail_in == 0) {
            inflateEnd(&z);
            Refuse("the compressed picture is cut short");
        }
    }
    inflateEnd(&z);
    return total;
}

// Measured first, holding nothing, so a bomb costs only the inflating up to the cap and never its
// memory (whose page faults cost several times the inflating); then inflated into its exact size.
QByteArray InflateBounded(const QByteArray& data) {
    const std::size_t size = InflateChunks(data, [](const unsigned char*, std::size_t) {});
    QByteArray out;
    out.reserve(static_cast<qsizetype>(size));
    InflateChunks(data, [&out](const unsigned char* bytes, std::size_t length) {
        out.append(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(length));
    });
    return out;
}

std::span<const std::uint8_t> Bytes(const QByteArray& data) {
    return {reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<std::size_t>(data.size())};
}

using protocol::Fit;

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

[[noreturn]] void OutOfMemoryOr(const std::string& reason) {
    if (gOutOfMemory)
        throw DecodeOutOfMemory("out of memory");
    Refuse(reason);
}

// One box's picture of a decoded image. Shrinking only, a picture that fits is taken as it is,
// as the desktop shows an icon's entry.
raster::ArgbImage FitTo(const QImage& image, int box, Fit fit) {
    if (image.width() <= 0 || image.height() <= 0)
        Refuse("the picture is empty");
    QSize size;
    if (fit == Fit::Fill)
        size = Fitted(image.size(), box);
    else if (image.width() > box || image.height() > box)
        size = raster::WithinBox(image.size(), box);
    else
        return raster::ToArgbImage(image);
    const QImage fitted = raster::FitPremultiplied(image, size);
    if (fitted.isNull())
        throw DecodeOutOfMemory("out of memory");
    return raster::ToArgbImage(fitted);
}

// The entries an icon reader chose, for each box; a PNG entry chosen for several boxes is decoded
// once.
class IconPictures {
public:
    raster::ArgbImage Fit(const formats::IconPicture& picture, int box, Fit fit) {
        if (!picture.IsPng()) {
            const raster::ArgbImage& bitmap = picture.bitmap;
            if (fit == Fit::ShrinkOnly && bitmap.width <= box && bitmap.height <= box)
                return bitmap;
            return FitTo(raster::View(bitmap), box, fit);
        }
        if (picture.png != png_ || decoded_.isNull()) {
            std::optional<QImage> image =
                raster::DecodePng(picture.png, QSize(picture.width, picture.height));
            if (!image)
                OutOfMemoryOr("cannot read the icon's PNG image");
            png_ = picture.png;
            decoded_ = std::move(*image);
        }
        return FitTo(decoded_, box, fit);
    }

private:
    std::vector<std::uint8_t> png_;
    QImage decoded_;
};

// The shared icon reader picks the entry from the directory's own sizes and reads that one only.
std::vector<raster::ArgbImage> DecodeIconFile(const QByteArray& data, const DecodeAsk& ask) {
    formats::MemoryBytes file(Bytes(data));
    IconPictures pictures;
    std::vector<raster::ArgbImage> images;
    for (const int box : ask.boxes) {
        const formats::ErrorOr<formats::IconPicture> picture = formats::ReadIconFile(file, box);
        if (!picture)
            Refuse(std::string("cannot read the icon: ") + formats::Describe(picture.error()));
        images.push_back(pictures.Fit(*picture, box, ask.fit));
    }
    return images;
}

DecodedPictures DecodePictureData(QByteArray data, const DecodeAsk& ask);

// The icon a file carries, read here by its kind's reader: a program's PNG entry is as untrusted
// as any picture, and a picture file an AppImage holds is decoded as any picture is.
std::vector<raster::ArgbImage> DecodeOwnIcon(int fd, const DecodeAsk& ask) {
    std::optional<formats::OwnIconKind> kind;
    for (const formats::OwnIconReader& reader : formats::OwnIconReaders())
        if (static_cast<std::uint32_t>(reader.kind) == ask.kind)
            kind = reader.kind;
    if (!kind)
        Refuse("no reader for that kind of file");
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        Refuse("not a regular file");
    const formats::OwnIconReader& reader = formats::OwnIconReaderFor(*kind);
    IconPictures pictures;
    std::vector<std::optional<raster::ArgbImage>> images(ask.boxes.size());
    // Picture files the reader chose, each with the boxes it was chosen for, decoded once each.
    std::vector<std::pair<std::vector<std::uint8_t>, std::vector<std::size_t>>> files;
    for (std::size_t i = 0; i < ask.boxes.size(); ++i) {
        const int box = ask.boxes[i];
        // Each box its own read budget, as in the caller.
        formats::FileBytes bytes(fd, static_cast<std::uint64_t>(st.st_size));
        formats::ErrorOr<formats::OwnIcon> found = reader.read(bytes, box, ask.choice);
        if (!found)
            Refuse(std::string("cannot read the icon: ") + formats::Describe(found.error()));
        if (auto* coded = std::get_if<formats::CodedPicture>(&*found)) {
            const auto same = std::find_if(files.begin(), files.end(),
                                           [coded](const auto& f) { return f.first == coded->bytes; });
            if (same != files.end())
                same->second.push_back(i);
            else
                files.emplace_back(std::move(coded->bytes), std::vector<std::size_t>{i});
            continue;
        }
        const auto* picture = std::get_if<formats::IconPicture>(&*found);
        if (picture == nullptr)
            Refuse("the file names its icon instead of holding it");
        images[i] = pictures.Fit(*picture, box, ask.fit);
    }
    for (const auto& [file, indexes] : files) {
        DecodeAsk each{protocol::Source::Picture, 0, ask.fit, {}, {}};
        for (const std::size_t i : indexes)
            each.boxes.push_back(ask.boxes[i]);
        std::vector<raster::ArgbImage> decoded =
            DecodePictureData(QByteArray::fromRawData(reinterpret_cast<const char*>(file.data()),
                                                      static_cast<qsizetype>(file.size())),
                              each)
                .images;
        for (std::size_t k = 0; k < indexes.size(); ++k)
            images[indexes[k]] = std::move(decoded[k]);
    }
    std::vector<raster::ArgbImage> result;
    for (std::optional<raster::ArgbImage>& image : images)
        result.push_back(std::move(*image));
    return result;
}

DecodedPictures DecodePictureData(QByteArray data, const DecodeAsk& ask) {
    bool svg = false;
    if (IsGzip(data)) {
        data = InflateBounded(data);
        if (IsGzip(data) || !LooksLikeSvg(data))
            Refuse("cannot read the picture: Unsupported image format");
        svg = true;
    } else if (formats::LooksLikeIconFile(Bytes(data))) {
        return {DecodeIconFile(data, ask), std::nullopt};
    }

    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QByteArray format = reader.format();
    if (format == "svgz")
        Refuse("cannot read the picture: Unsupported image format"); // only what we inflated
    DecodedPictures decoded;
    std::vector<raster::ArgbImage>& images = decoded.images;
    if (svg || format == "svg") {
        if (format != "svg")
            Refuse("cannot read the picture: Unsupported image format");
        // The buffer reads data, so the prepared bytes are what each size is drawn from.
        data = PrepareSvg(data);
        // A vector picture is drawn at each size rather than scaled after.
        for (const int box : ask.boxes) {
            buffer.seek(0);
            QImageReader drawn(&buffer, "svg");
            if (const QSize fitted = Fitted(drawn.size(), box); fitted.isValid())
                drawn.setScaledSize(fitted);
            const QImage image = drawn.read();
            if (image.isNull())
                OutOfMemoryOr("cannot read the picture: " + drawn.errorString().toStdString());
            images.push_back(FitTo(image, box, Fit::Fill));
        }
        // What was drawn, inflated and prepared, so the caller never reads the file as an SVG.
        if (ask.vector)
            decoded.svg.emplace(Bytes(data).begin(), Bytes(data).end());
        return decoded;
    }
    // Of an animation its first frame; of several pages the first.
    const QImage image = reader.read();
    if (image.isNull())
        OutOfMemoryOr("cannot read the picture: " + reader.errorString().toStdString());
    for (const int box : ask.boxes)
        images.push_back(FitTo(image, box, ask.fit));
    return decoded;
}

DecodedPictures DecodePicture(int fd, const DecodeAsk& ask) {
    const io::Contents file = ReadWhole(fd);
    // No copy: the bytes stay in file for the whole decoding.
    return DecodePictureData(QByteArray::fromRawData(reinterpret_cast<const char*>(file.bytes.data()),
                                                     static_cast<qsizetype>(file.bytes.size())),
                             ask);
}

} // namespace

DecodedPictures DecodeFittedPictures(int fd, const DecodeAsk& ask) {
    gOutOfMemory = false;
    if (ask.source == protocol::Source::OwnIcon)
        return {DecodeOwnIcon(fd, ask), std::nullopt};
    return DecodePicture(fd, ask);
}

raster::ArgbImage DecodeFittedPicture(int fd, int box) {
    return std::move(
        DecodeFittedPictures(fd, DecodeAsk{protocol::Source::Picture, 0, Fit::Fill, {box}}).images.front());
}

std::vector<std::string> SelfAsWorker() {
    return {"/proc/self/exe", std::string(kPictureWorkerFlag)};
}

int RunPictureWorker() {
    // One malloc arena: the address-space cap is then the picture's, not taken up by arenas that
    // threads reserved and never use.
    ::mallopt(M_ARENA_MAX, 1);
    qInstallMessageHandler(NoteMessage);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QImageReader::setAllocationLimit(kAllocationLimitMiB);
    int argc = 1;
    char name[] = "glyphgrab-picture-worker";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv); // fonts, for the text of SVG pictures
    // Served from the global pool's one thread: Qt draws and scales on the calling thread when that
    // is a pool thread, so no drawing waits on helper threads (which the memory cap may not let
    // start) and the worker holds no more threads than these two.
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(1);
    pool->setExpiryTimeout(-1);
    int code = 1;
    pool->start([&code] { code = ServePictureRequests(STDIN_FILENO, DecodeFittedPictures); });
    pool->waitForDone();
    return code;
}

} // namespace sandbox
