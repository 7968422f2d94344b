// SPDX-License-Identifier: MIT
#pragma once

#include <QFont>

#include <cmath>

// The windows are laid out in pixels at 96 dpi, so their fonts are sized in pixels too: a point size
// would grow on a high-dpi desktop while the boxes around the text stay put. Where the family is
// missing, fontconfig picks the desktop's substitute.
inline QFont FormFont(const char* family, double points, bool bold = false, bool underline = false) {
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(static_cast<int>(std::lround(points * 96.0 / 72.0)));
    font.setBold(bold);
    font.setUnderline(underline);
    font.setStyleHint(QFont::SansSerif);
    return font;
}
