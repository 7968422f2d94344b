// SPDX-License-Identifier: MIT
#include "desktop/qt/QtFileIconSource.h"

#include "desktop/qt/QtOwnIcons.h"
#include "formats/ByteSource.h"
#include "formats/DesktopEntry.h"
#include "formats/IconDirectory.h"
#include "formats/PeResources.h"
#include "io/RegularFile.h"
#include "raster/qt/QtPictures.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSettings>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>

namespace desktop {

namespace {

constexpr qsizetype SniffBytes = 16 * 1024;
const QString GenericFileIcon = QStringLiteral("application-x-generic");
const QString GenericTextIcon = QStringLiteral("text-x-generic");
constexpr qsizetype MaxThemes = 16;

// Types of what must never be opened: a FIFO blocks, a device may act on being opened.
const char* SpecialTypeName(mode_t mode) {
    if (S_ISDIR(mode))
        return "inode/directory";
    if (S_ISFIFO(mode))
        return "inode/fifo";
    if (S_ISSOCK(mode))
        return "inode/socket";
    if (S_ISCHR(mode))
        return "inode/chardevice";
    if (S_ISBLK(mode))
        return "inode/blockdevice";
    return nullptr;
}

QMimeType ByNameOnly(const QMimeDatabase& db, const QString& fileName, const char* otherwise) {
    const QMimeType type = db.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    return type.isDefault() ? db.mimeTypeForName(QString::fromLatin1(otherwise)) : type;
}

// At most SniffBytes from the start; a short read is fine, the matcher takes what there is.
QByteArray ReadHead(int fd) {
    QByteArray data(SniffBytes, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < SniffBytes) {
        const ssize_t n = ::read(fd, data.data() + got, static_cast<std::size_t>(SniffBytes - got));
        if (n > 0) {
            got += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    data.truncate(got);
    return data;
}

QStringList XdgIconFolders() {
    QStringList dataDirs;
    const QString home = qEnvironmentVariable("XDG_DATA_HOME");
    dataDirs << (home.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : home);
    const QString system = qEnvironmentVariable("XDG_DATA_DIRS");
    dataDirs << (system.isEmpty() ? QStringLiteral("/usr/local/share:/usr/share") : system)
                    .split(QLatin1Char(':'), Qt::SkipEmptyParts);
    QStringList folders;
    for (const QString& dir : dataDirs)
        folders << dir + QStringLiteral("/icons");
    return folders;
}

// The theme's bitmap of that size, else its scalable picture drawn at it, else the nearest larger
// bitmap scaled down. Qt hands back the nearest bitmap by distance and never enlarges it, so on its
// own it answers 256 with a 48 when the theme has 48 and 512, and 24 with a 22.
QImage RenderAt(const QIcon& icon, int size) {
    QImage image = icon.pixmap(QSize(size, size), 1.0).toImage();
    if (image.isNull() || std::max(image.width(), image.height()) >= size)
        return image;
    int larger = 0;
    int largest = 0;
    for (const QSize& available : icon.availableSizes()) {
        const int side = std::max(available.width(), available.height());
        if (side > size && (larger == 0 || side < larger))
            larger = side;
        largest = std::max(largest, side);
    }
    // With nothing larger, the largest there is, enlarged.
    const int from = larger != 0 ? larger : largest;
    if (from > std::max(image.width(), image.height()))
        image = icon.pixmap(QSize(from, from), 1.0).toImage();
    // Premultiplied, so transparent pixels lend no colour to the edges they are averaged into.
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    return image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// What the type was judged from: the head of a regular file, and that file's identity.
struct Sniffed {
    QMimeType type;
    QByteArray head;
    struct stat info {};
    bool regular = false;
};

// The kinds of file that carry an icon of their own; the letter starts the image list key.
enum class OwnKind : char { Launcher = 'L', Program = 'P', IconFile = 'I' };

std::optional<OwnKind> OwnKindOf(const Sniffed& file) {
    if (!file.regular)
        return std::nullopt;
    const auto head = std::span(reinterpret_cast<const std::uint8_t*>(file.head.constData()),
                                static_cast<std::size_t>(file.head.size()));
    if (formats::LooksLikeProgram(head))
        return OwnKind::Program;
    if (file.type.inherits(QStringLiteral("application/x-desktop")))
        return OwnKind::Launcher;
    if (file.type.inherits(QStringLiteral("image/vnd.microsoft.icon")) ||
        file.type.inherits(QStringLiteral("image/x-win-bitmap")))
        return OwnKind::IconFile;
    return std::nullopt;
}

std::string OwnIconKey(OwnKind kind, const struct stat& st, const std::string& path, int size) {
    return std::string(1, static_cast<char>(kind)) + ':' + std::to_string(st.st_dev) + ':' +
           std::to_string(st.st_ino) + ':' + std::to_string(st.st_size) + ':' +
           std::to_string(st.st_mtim.tv_sec) + '.' + std::to_string(st.st_mtim.tv_nsec) + ':' +
           std::to_string(size) + ':' + path;
}

Sniffed Sniff(const QMimeDatabase& db, const std::string& path);

} // namespace

QMimeType QtFileIconSource::MimeTypeOf(const QMimeDatabase& db, const std::string& path) {
    return Sniff(db, path).type;
}

namespace {

Sniffed Sniff(const QMimeDatabase& db, const std::string& path) {
    Sniffed sniffed;
    QMimeType& type = sniffed.type;
    if (path.empty() || path.find('\0') != std::string::npos)
        return sniffed;
    const char* cpath = path.c_str();
    const QString fileName = QFile::decodeName(QByteArray::fromStdString(path));

    struct stat st {};
    if (::lstat(cpath, &st) != 0)
        return sniffed;
    if (S_ISLNK(st.st_mode) && ::stat(cpath, &st) != 0) {
        type = db.mimeTypeForName(QStringLiteral("inode/symlink"));
        return sniffed;
    }
    if (const char* special = SpecialTypeName(st.st_mode)) {
        type = db.mimeTypeForName(QString::fromLatin1(special));
        return sniffed;
    }
    if (!S_ISREG(st.st_mode)) {
        type = db.mimeTypeForName(QStringLiteral("application/octet-stream"));
        return sniffed;
    }
    // Size 0 is also what /proc reports for files whose read blocks or consumes (/proc/kmsg).
    if (st.st_size == 0) {
        type = ByNameOnly(db, fileName, "application/x-zerosize");
        return sniffed;
    }

    const io::RegularFile file = io::RegularFile::Open(path);
    // The file may have been swapped since the lstat; judge what was actually opened.
    if (file.refusal() == io::RegularFile::Refusal::NotRegular) {
        if (const char* special = SpecialTypeName(file.Status().st_mode))
            type = db.mimeTypeForName(QString::fromLatin1(special));
        else
            type = db.mimeTypeForName(QStringLiteral("application/octet-stream"));
        return sniffed;
    }
    if (!file) {
        type = ByNameOnly(db, fileName, "application/octet-stream");
        return sniffed;
    }
    if (file.Status().st_size == 0) {
        type = ByNameOnly(db, fileName, "application/x-zerosize");
        return sniffed;
    }
    sniffed.head = ReadHead(file.fd());
    sniffed.info = file.Status();
    sniffed.regular = true;
    type = db.mimeTypeForFileNameAndData(fileName, sniffed.head);
    return sniffed;
}

} // namespace

QString QtFileIconSource::ThemeIconFor(const QMimeType& type) {
    return FirstInTheme({type.iconName(), type.genericIconName(), GenericFileIcon, GenericTextIcon}, true);
}

QString QtFileIconSource::FirstInTheme(const QStringList& chain, bool mayChooseTheme) {
    auto firstKnown = [&chain] {
        for (const QString& name : chain)
            if (!name.isEmpty() && QIcon::hasThemeIcon(name))
                return name;
        return QString();
    };
    QString name = firstKnown();
    // Outside a full desktop Qt is given no theme at all; look where the desktops keep theirs.
    if (name.isEmpty() && mayChooseTheme && !ownThemeSet_) {
        ownThemeSet_ = true;
        QIcon::setThemeSearchPaths(XdgIconFolders());
        QIcon::setThemeName(QStringLiteral("Adwaita"));
        QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
        name = firstKnown();
    }
    return name;
}

QStringList QtFileIconSource::ThemeChain(const QStringList& searchPaths) {
    QStringList chain{QIcon::themeName()};
    // Breadth first through Inherits, as far as themes go in practice; hicolor always comes last.
    for (qsizetype i = 0; i < chain.size() && chain.size() < MaxThemes; ++i) {
        FixedFolders(chain[i], searchPaths);
        for (const QString& parent : inherits_.value(chain[i]))
            if (!chain.contains(parent))
                chain << parent;
    }
    for (const QString& last : {QIcon::fallbackThemeName(), QStringLiteral("hicolor")})
        if (!last.isEmpty() && !chain.contains(last))
            chain << last;
    return chain;
}

const QMultiHash<int, QString>& QtFileIconSource::FixedFolders(const QString& theme,
                                                               const QStringList& searchPaths) {
    const QString key = searchPaths.join(QLatin1Char(':')) + QLatin1Char('|') + theme;
    if (const auto found = fixedFolders_.constFind(key); found != fixedFolders_.constEnd())
        return *found;
    QMultiHash<int, QString> folders;
    for (const QString& base : searchPaths) {
        const QString index = base + QLatin1Char('/') + theme + QStringLiteral("/index.theme");
        if (!QFileInfo(index).isFile())
            continue;
        QSettings settings(index, QSettings::IniFormat);
        inherits_[theme] = settings.value(QStringLiteral("Icon Theme/Inherits")).toStringList();
        for (const QString& folder :
             settings.value(QStringLiteral("Icon Theme/Directories")).toStringList()) {
            settings.beginGroup(folder);
            const QString type =
                settings.value(QStringLiteral("Type"), QStringLiteral("Threshold")).toString();
            if (type != QLatin1String("Scalable") && settings.value(QStringLiteral("Scale"), 1).toInt() == 1)
                folders.insert(settings.value(QStringLiteral("Size")).toInt(), folder);
            settings.endGroup();
        }
        break; // the first index.theme found describes the theme
    }
    return *fixedFolders_.insert(key, folders);
}

QImage QtFileIconSource::OwnBitmap(const QString& name, int size, const QImage& chosen) {
    if (chosen.size() != QSize(size, size))
        return {};
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QImage premultiplied = chosen.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (const QString& theme : ThemeChain(searchPaths)) {
        const QList<QString> folders = FixedFolders(theme, searchPaths).values(size);
        for (const QString& folder : folders) {
            for (const QString& base : searchPaths) {
                const QString file = base + QLatin1Char('/') + theme + QLatin1Char('/') + folder +
                                     QLatin1Char('/') + name + QStringLiteral(".png");
                if (!QFileInfo(file).isFile())
                    continue;
                QImage own = QImage(file).convertToFormat(QImage::Format_ARGB32);
                // Another theme's picture of the name, or another file altogether, is not taken.
                if (own.size() == chosen.size() &&
                    own.convertToFormat(QImage::Format_ARGB32_Premultiplied) == premultiplied)
                    return own;
                return {};
            }
        }
    }
    return {};
}

std::optional<FileType> QtFileIconSource::TypeOf(const std::string& path) {
    const Sniffed file = Sniff(db_, path);
    if (!file.type.isValid())
        return std::nullopt;
    const QString icon = ThemeIconFor(file.type);
    const std::optional<OwnKind> own = OwnKindOf(file);
    if (icon.isEmpty() && !own)
        return std::nullopt;
    FileType type{file.type.name().toStdString(), icon.toStdString()};
    if (own)
        type.ownIconKey = OwnIconKey(*own, file.info, path, SystemImageList::IconSize);
    return type;
}

std::optional<raster::ArgbImage> QtFileIconSource::RenderOwnIcon(const std::string& path,
                                                                 const std::string& key, int size) {
    if (key.empty())
        return std::nullopt;
    const auto kind = static_cast<OwnKind>(key.front());
    const io::RegularFile file = io::RegularFile::Open(path);
    // A file changed since its type was judged is left to the next query.
    // The key is the one TypeOf made, for the large-icon list's size, whatever size is drawn now.
    if (!file || OwnIconKey(kind, file.Status(), path, SystemImageList::IconSize) != key)
        return std::nullopt;
    const auto fileSize = static_cast<std::uint64_t>(file.Status().st_size);
    formats::FileBytes bytes(file.fd(), fileSize);
    switch (kind) {
    case OwnKind::Program:
    case OwnKind::IconFile: {
        const auto picture = kind == OwnKind::Program ? formats::ReadProgramIcon(bytes, size)
                                                      : formats::ReadIconFile(bytes, size);
        return picture ? FitIconPicture(*picture, size) : std::nullopt;
    }
    case OwnKind::Launcher: {
        if (fileSize > formats::MaxDesktopEntryBytes)
            return std::nullopt;
        const auto text = bytes.Read(0, fileSize);
        if (!text)
            return std::nullopt;
        const auto value = formats::DesktopEntryIcon(*text);
        return value ? LauncherIcon(*value, size) : std::nullopt;
    }
    }
    return std::nullopt;
}

// By the Desktop Entry rules: an absolute path names a picture, anything else an icon of the theme.
// Older launchers give a file name with its extension, which the desktops still accept.
std::optional<raster::ArgbImage> QtFileIconSource::LauncherIcon(const std::string& value, int size) {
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
    const QString themed = FirstInTheme(names, false);
    if (!themed.isEmpty())
        return Render(themed.toStdString(), size);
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

std::optional<raster::ArgbImage> QtFileIconSource::Render(const std::string& iconName, int size) {
    return RenderWith(iconName, size, Pixels::AsDrawn);
}

std::optional<raster::ArgbImage> QtFileIconSource::RenderAsStored(const std::string& iconName, int size) {
    return RenderWith(iconName, size, Pixels::AsStored);
}

std::optional<raster::ArgbImage> QtFileIconSource::RenderWith(const std::string& iconName, int size,
                                                              Pixels pixels) {
    const QIcon icon = QIcon::fromTheme(QString::fromStdString(iconName));
    if (icon.isNull() || size <= 0)
        return std::nullopt;
    QImage image = RenderAt(icon, size);
    if (image.isNull())
        return std::nullopt;
    if (pixels == Pixels::AsStored) {
        if (QImage own = OwnBitmap(icon.name(), size, image); !own.isNull())
            image = std::move(own);
    }
    return raster::ToArgbImage(std::move(image));
}

} // namespace desktop
