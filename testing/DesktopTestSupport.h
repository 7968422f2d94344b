// SPDX-License-Identifier: MIT
// Helpers for the tests that run against the installed MIME database and icon theme.
#pragma once

#include "raster/ArgbImage.h"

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

// The same pixels; fully transparent ones carry no colour worth comparing.
inline bool SameImage(const raster::ArgbImage& got, const QImage& expected) {
    if (got.width != expected.width() || got.height != expected.height())
        return false;
    for (int y = 0; y < got.height; ++y)
        for (int x = 0; x < got.width; ++x)
            if (got.at(x, y) != expected.pixel(x, y) &&
                (got.at(x, y) >> 24 != 0 || qAlpha(expected.pixel(x, y)) != 0))
                return false;
    return true;
}

} // namespace desktop_test
