// SPDX-License-Identifier: MIT
// Whether the window's text reads against what is behind it, from its device pixels: the most
// common colour of a control's box is its background, the pixel that stands out most its text.
#pragma once

#include "app/tests/ShellHarness.h"
#include "widgets/Contrast.h"

#include <QApplication>
#include <QHash>
#include <QImage>
#include <QPalette>
#include <QWidget>

#include <memory>

namespace text_contrast {

// A dark palette as the desktops' dark themes give it: light text, and a light highlight that does
// not read on light artwork.
inline QPalette DarkPalette() {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2d, 0x2d, 0x2d));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Highlight, QColor(0x8a, 0xb4, 0xf8));
    dark.setColor(QPalette::HighlightedText, QColor(0x10, 0x10, 0x10));
    return dark;
}

// The control as its window shows it, over what the window draws behind it.
inline double TextContrast(QWidget& window, const QWidget& control) {
    const QImage shot = window.grab(control.geometry()).toImage().convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            ++counts[shot.pixel(x, y)];
    QRgb background = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    double best = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, widgets::ContrastRatio(QColor(it.key()), QColor(background)));
    return best;
}

// The main window after start-up under a dark palette: empty when the labels' and the status
// line's text reads against what is behind it, else which does not. The palette is put back.
inline QString UnreadableUnderDarkPalette() {
    const QPalette before = QApplication::palette();
    QApplication::setPalette(DarkPalette());
    QString failure;
    {
        auto shell = std::make_unique<ShellHarness>();
        shell->app.Start();
        if (!shell->FireTimer() || !shell->MainShown())
            failure = QStringLiteral("the main window was not shown");
        for (const char* name : {"Label1", "Label2", "Label3", "sB1"}) {
            if (!failure.isEmpty())
                break;
            Form1& form = *shell->app.MainWindow();
            auto* control = form.findChild<QWidget*>(QString::fromLatin1(name));
            if (control == nullptr) {
                failure = QStringLiteral("no %1").arg(QLatin1String(name));
                break;
            }
            const double contrast = TextContrast(form, *control);
            if (contrast < widgets::ReadableContrast)
                failure = QStringLiteral("%1: %2 : 1").arg(QLatin1String(name)).arg(contrast);
        }
    }
    QApplication::setPalette(before);
    return failure;
}

} // namespace text_contrast
