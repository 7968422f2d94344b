// SPDX-License-Identifier: MIT
// Helpers for the tests that run against the installed MIME database and icon theme.
#pragma once

#include <QFile>
#include <QImage>
#include <QString>

#include <string>

namespace desktop_test {

// Generous: the point is that nothing blocks, not a benchmark.
inline constexpr qint64 QuickMs = 2000;

// The path as the file system spells it, whatever its letters.
inline std::string Bytes(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

inline QImage ThemeIcon(const QString& relative) {
    return QImage(QStringLiteral("/usr/share/icons/Adwaita/32x32/") + relative)
        .convertToFormat(QImage::Format_ARGB32);
}

} // namespace desktop_test
