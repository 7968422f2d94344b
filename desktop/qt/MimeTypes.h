// SPDX-License-Identifier: MIT
// A file's type from the shared MIME database, judged without touching anything that could block:
// special files are never opened and at most 16 KiB of a regular file is read.
#pragma once

#include <QByteArray>
#include <QMimeDatabase>
#include <QMimeType>

#include <sys/stat.h>

#include <string>

namespace desktop {

// What the type was judged from: the head of a regular file, and that file's identity then.
struct SniffedFile {
    QMimeType type; // invalid when the path cannot be looked at
    int error = 0;  // then the errno that says why
    QByteArray head;
    struct stat info {};
    bool regular = false;
    bool directory = false; // then info is the folder's, and head is empty
};

SniffedFile SniffFile(const QMimeDatabase& db, const std::string& path);

} // namespace desktop
