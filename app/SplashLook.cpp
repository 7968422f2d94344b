// SPDX-License-Identifier: MIT
#include "app/SplashLook.h"

#include <QApplication>
#include <QPalette>
#include <QScreen>
#include <QStyle>

namespace artwork {

std::string SplashLook() {
    QString look =
        QStringLiteral("Qt %1, style %2").arg(QString::fromLatin1(qVersion()), QApplication::style()->name());
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no primary screen the ratio is written as 0.0, so the string still has the same shape.
    look += QStringLiteral(", pixel ratio %1").arg(screen ? screen->devicePixelRatio() : 0.0);
    const QPalette palette = QApplication::palette();
    look += QStringLiteral(", palette");
    // Each active colour role, in role order, adds eight hexadecimal digits with leading zeros:
    // opaque white adds " ffffffff", and a colour without red adds a leading "00", so every role
    // takes the same width.
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const QRgb color = palette.color(QPalette::Active, static_cast<QPalette::ColorRole>(role)).rgba();
        look += QStringLiteral(" %1").arg(color, 8, 16, QLatin1Char('0'));
    }
    return look.toStdString();
}

} // namespace artwork
