// SPDX-License-Identifier: MIT
#include "widgets/StatusBar.h"

#include "widgets/AccessibleWidgets.h"

#include <QPainter>

namespace widgets {

StatusBar::StatusBar(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    InstallAccessibleWidgets();
}

void StatusBar::SetText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    setAccessibleName(text_);
    update();
}

void StatusBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xe9, 0xed, 0xf2));
    painter.setPen(QColor(0xa9, 0xb6, 0xc6));
    painter.drawLine(0, 0, width() - 1, 0);

    // One sunken panel across the bar, as the line holds one text.
    const QRect panel(2, 2, width() - 4, height() - 3);
    painter.setPen(QColor(0xb4, 0xbf, 0xcc));
    painter.drawLine(panel.topLeft(), panel.topRight());
    painter.drawLine(panel.topLeft(), panel.bottomLeft());
    painter.setPen(Qt::white);
    painter.drawLine(panel.bottomLeft(), panel.bottomRight());
    painter.drawLine(panel.topRight(), panel.bottomRight());

    const QRect textArea = panel.adjusted(4, 0, -4, 0);
    // The bar's colours are its own, so is its text's: a dark palette's light text would vanish.
    painter.setPen(TextColor);
    painter.setFont(font());
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text_, Qt::ElideRight, textArea.width()));
}

} // namespace widgets
