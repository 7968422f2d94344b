// SPDX-License-Identifier: MIT
#include "desktop/qt/QtFileIconSource.h"

#include "desktop/RegularFile.h"
#include "desktop/qt/QtArgbImage.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace desktop {

namespace {

constexpr qsizetype SniffBytes = 16 * 1024;
const QString GenericFileIcon = QStringLiteral("application-x-generic");
const QString GenericTextIcon = QStringLiteral("text-x-generic");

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

} // namespace

QMimeType QtFileIconSource::MimeTypeOf(const QMimeDatabase& db, const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos)
        return {};
    const char* cpath = path.c_str();
    const QString fileName = QFile::decodeName(QByteArray::fromStdString(path));

    struct stat st {};
    if (::lstat(cpath, &st) != 0)
        return {};
    if (S_ISLNK(st.st_mode) && ::stat(cpath, &st) != 0)
        return db.mimeTypeForName(QStringLiteral("inode/symlink"));
    if (const char* special = SpecialTypeName(st.st_mode))
        return db.mimeTypeForName(QString::fromLatin1(special));
    if (!S_ISREG(st.st_mode))
        return db.mimeTypeForName(QStringLiteral("application/octet-stream"));
    // Size 0 is also what /proc reports for files whose read blocks or consumes (/proc/kmsg).
    if (st.st_size == 0)
        return ByNameOnly(db, fileName, "application/x-zerosize");

    const RegularFile file = RegularFile::Open(path);
    // The file may have been swapped since the lstat; judge what was actually opened.
    if (file.refusal() == RegularFile::Refusal::NotRegular) {
        if (const char* special = SpecialTypeName(file.Status().st_mode))
            return db.mimeTypeForName(QString::fromLatin1(special));
        return db.mimeTypeForName(QStringLiteral("application/octet-stream"));
    }
    if (!file)
        return ByNameOnly(db, fileName, "application/octet-stream");
    if (file.Status().st_size == 0)
        return ByNameOnly(db, fileName, "application/x-zerosize");
    const QMimeType type = db.mimeTypeForFileNameAndData(fileName, ReadHead(file.fd()));
    return type;
}

QString QtFileIconSource::ThemeIconFor(const QMimeType& type) {
    const QStringList chain{type.iconName(), type.genericIconName(), GenericFileIcon, GenericTextIcon};
    auto firstKnown = [&chain] {
        for (const QString& name : chain)
            if (!name.isEmpty() && QIcon::hasThemeIcon(name))
                return name;
        return QString();
    };
    QString name = firstKnown();
    // Outside a full desktop Qt is given no theme at all; look where the desktops keep theirs.
    if (name.isEmpty() && !ownThemeSet_) {
        ownThemeSet_ = true;
        QIcon::setThemeSearchPaths(XdgIconFolders());
        QIcon::setThemeName(QStringLiteral("Adwaita"));
        QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
        name = firstKnown();
    }
    return name;
}

std::optional<FileType> QtFileIconSource::TypeOf(const std::string& path) {
    const QMimeType type = MimeTypeOf(db_, path);
    if (!type.isValid())
        return std::nullopt;
    const QString icon = ThemeIconFor(type);
    if (icon.isEmpty())
        return std::nullopt;
    return FileType{type.name().toStdString(), icon.toStdString()};
}

std::optional<ArgbImage> QtFileIconSource::Render(const std::string& iconName, int size) {
    const QIcon icon = QIcon::fromTheme(QString::fromStdString(iconName));
    if (icon.isNull())
        return std::nullopt;
    const QImage image = icon.pixmap(QSize(size, size), 1.0).toImage();
    if (image.isNull())
        return std::nullopt;
    return ToArgbImage(image);
}

} // namespace desktop
