// SPDX-License-Identifier: MIT
// A link label's text and focus rectangle as the window shows them, read from its device pixels.
#pragma once

#include "app/tests/ShellHarness.h"
#include "widgets/FormLabel.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QTest>

#include <algorithm>
#include <vector>

namespace link_look {

inline QImage Shot(QWidget& window, const QRect& box) {
    return window.grab(box).toImage().convertToFormat(QImage::Format_RGB32);
}

inline int Difference(QRgb a, QRgb b) {
    return std::max(
        {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// Empty when the text keeps a clear pixel from the focus rectangle all round, the rectangle is
// whole inside the label's box, and the text ends at least three pixels before the window's right
// edge; otherwise what is wrong. The label's window must be the active one.
inline QString Check(QWidget& window, widgets::FormLabel& label) {
    const QRect box = label.geometry();
    const qreal ratio = window.devicePixelRatioF();
    label.setFocus();
    if (!label.hasFocus())
        return QStringLiteral("the label takes no focus");
    const QImage focused = Shot(window, box);
    label.clearFocus();
    const QImage plain = Shot(window, box);
    label.hide();
    const QImage bare = Shot(window, box);
    label.show();

    // Letters: what the label adds to the background; the ring: what the focus adds to that.
    std::vector<QPoint> letters, ring;
    QRect lettersBox, ringBox;
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            if (Difference(plain.pixel(x, y), bare.pixel(x, y)) > 48) {
                letters.emplace_back(x, y);
                lettersBox |= QRect(x, y, 1, 1);
            }
            if (focused.pixel(x, y) != plain.pixel(x, y)) {
                ring.emplace_back(x, y);
                ringBox |= QRect(x, y, 1, 1);
            }
        }
    }
    const QString name = label.objectName();
    if (letters.empty() || ring.empty())
        return name + QStringLiteral(": no letters or no focus rectangle seen");
    for (const QPoint& dot : ring)
        for (const QPoint& letter : letters)
            if (std::abs(dot.x() - letter.x()) <= 1 && std::abs(dot.y() - letter.y()) <= 1)
                return QStringLiteral("%1: the focus rectangle at (%2, %3) touches a letter at (%4, %5)")
                    .arg(name)
                    .arg(dot.x())
                    .arg(dot.y())
                    .arg(letter.x())
                    .arg(letter.y());
    // All four sides seen, none cut off by the box.
    if (!(ringBox.left() < lettersBox.left() && ringBox.right() > lettersBox.right() &&
          ringBox.top() < lettersBox.top() && ringBox.bottom() > lettersBox.bottom()))
        return QStringLiteral("%1: the focus rectangle %2,%3 %4x%5 does not go round the letters %6,%7 %8x%9")
            .arg(name)
            .arg(ringBox.x())
            .arg(ringBox.y())
            .arg(ringBox.width())
            .arg(ringBox.height())
            .arg(lettersBox.x())
            .arg(lettersBox.y())
            .arg(lettersBox.width())
            .arg(lettersBox.height());
    const qreal lettersEnd = box.x() + (lettersBox.right() + 1) / ratio;
    if (lettersEnd > window.width() - 3)
        return QStringLiteral("%1: the letters end at %2, within three pixels of the window's edge at %3")
            .arg(name)
            .arg(lettersEnd)
            .arg(window.width());
    return {};
}

// The links that draw a focus rectangle, by window ("splash" or "main") and name.
inline void AddLinkRows() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("label");
    QTest::newRow("splash site address") << "splash"
                                         << "Label2";
    QTest::newRow("main site address, at the right edge") << "main"
                                                          << "Label2";
    QTest::newRow("main downloads link") << "main"
                                         << "Label3";
}

// Check for one of those links, in its window as the program shows it, made the active one.
inline QString CheckShown(const QString& window, const QString& label) {
    ShellHarness shell;
    shell.app.Start();
    if (window == u"main" && !shell.FireTimer())
        return QStringLiteral("the main window did not open");
    QWidget* shown = window == u"main" ? static_cast<QWidget*>(shell.app.MainWindow()) : shell.app.Splash();
    shown->activateWindow();
    if (!QTest::qWaitFor([shown] { return QApplication::activeWindow() == shown; }))
        return QStringLiteral("the %1 window did not become the active one").arg(window);
    auto* link = ShellHarness::Control<widgets::FormLabel>(shown, qPrintable(label));
    if (link == nullptr)
        return QStringLiteral("no link %1").arg(label);
    return Check(*shown, *link);
}

} // namespace link_look
