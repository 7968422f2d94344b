// SPDX-License-Identifier: MIT
// Text drawn on the window's fixed artwork must stay readable whatever palette the desktop gives:
// the contrast of two colours by the WCAG rule, and a colour kept only where it reads.
#pragma once

#include <QColor>

namespace widgets {

// 1 (the same) to 21 (black on white).
double ContrastRatio(const QColor& a, const QColor& b);

// What WCAG asks of body text.
inline constexpr double ReadableContrast = 4.5;

// wanted where it reads on background, else fallback.
QColor ReadableOn(const QColor& wanted, const QColor& background, const QColor& fallback);

} // namespace widgets
