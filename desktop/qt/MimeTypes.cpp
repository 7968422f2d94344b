// SPDX-License-Identifier: MIT
#include "desktop/qt/MimeTypes.h"

#include "io/RegularFile.h"
#include "io/WholeFile.h"

#include <QFile>

#include <cerrno>

namespace desktop {

namespace {

constexpr std::size_t SniffBytes = 16 * 1024;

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

QMimeType Named(const QMimeDatabase& db, const char* name) {
    return db.mimeTypeForName(QString::fromLatin1(name));
}

QMimeType ByNameOnly(const QMimeDatabase& db, const QString& fileName, const char* otherwise) {
    const QMimeType type = db.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    return type.isDefault() ? Named(db, otherwise) : type;
}

// A node that is not a regular file, by what it is.
QMimeType Special(const QMimeDatabase& db, mode_t mode) {
    const char* special = SpecialTypeName(mode);
    return Named(db, special != nullptr ? special : "application/octet-stream");
}

} // namespace

SniffedFile SniffFile(const QMimeDatabase& db, const std::string& path) {
    SniffedFile sniffed;
    if (path.empty() || path.find('\0') != std::string::npos) {
        sniffed.error = ENOENT;
        return sniffed;
    }
    const QString fileName = QFile::decodeName(QByteArray::fromStdString(path));
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        sniffed.error = errno;
        return sniffed;
    }
    if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) {
        sniffed.type = Named(db, "inode/symlink");
        return sniffed;
    }
    if (!S_ISREG(st.st_mode)) {
        sniffed.type = Special(db, st.st_mode);
        sniffed.directory = S_ISDIR(st.st_mode);
        if (sniffed.directory)
            sniffed.info = st;
        return sniffed;
    }
    // Size 0 is also what /proc reports for files whose read blocks or consumes (/proc/kmsg).
    if (st.st_size == 0) {
        sniffed.type = ByNameOnly(db, fileName, "application/x-zerosize");
        return sniffed;
    }

    const io::RegularFile file = io::RegularFile::Open(path);
    // The file may have been swapped since the lstat; judge what was actually opened.
    if (file.refusal() == io::RegularFile::Refusal::NotRegular) {
        sniffed.type = Special(db, file.Status().st_mode);
        return sniffed;
    }
    if (!file) {
        sniffed.type = ByNameOnly(db, fileName, "application/octet-stream");
        return sniffed;
    }
    if (file.Status().st_size == 0) {
        sniffed.type = ByNameOnly(db, fileName, "application/x-zerosize");
        return sniffed;
    }
    // A short read is fine: the matcher takes what there is.
    const io::Contents head = io::ReadAtMost(file.fd(), SniffBytes);
    sniffed.head = QByteArray(reinterpret_cast<const char*>(head.bytes.data()),
                              static_cast<qsizetype>(head.bytes.size()));
    sniffed.info = file.Status();
    sniffed.regular = true;
    sniffed.type = db.mimeTypeForFileNameAndData(fileName, sniffed.head);
    return sniffed;
}

} // namespace desktop
