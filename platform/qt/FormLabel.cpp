// SPDX-License-Identifier: MIT
#include "FormLabel.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace platform {

// The full text is also the accessible name, so it is read out whole even when the painted text is
// narrowed or elided.
FormLabel::FormLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setAccessibleName(text);
}

void FormLabel::SetTextColor(const QColor& color) {
    color_ = color;
    update();
}

void FormLabel::SetLink(bool link) {
    link_ = link;
    if (link)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

// Text that fits is not scaled; otherwise the width is divided by the advance, but never below
// MinScale. For example, a 200-pixel advance in a 150-pixel label gives 0.75.
double FormLabel::HorizontalScale() const {
    const int advance = QFontMetrics(font()).horizontalAdvance(text_);
    if (advance <= width())
        return 1.0;
    return std::max(MinScale, static_cast<double>(width()) / advance);
}

QSize FormLabel::sizeHint() const {
    return QFontMetrics(font()).size(Qt::TextSingleLine, text_);
}

void FormLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    // An invalid colour, meaning none was set, falls back to the palette's window text.
    painter.setPen(color_.isValid() ? color_ : palette().color(QPalette::WindowText));
    // Narrow the glyphs themselves rather than ask for a condensed face: fontconfig may offer one
    // that is still too wide, or none at all.
    const double scale = HorizontalScale();
    painter.scale(scale, 1.0);
    // The width in scaled units: 150 pixels at 0.75 is 200, so text laid out in 200 units fills
    // the label; only text still too wide at MinScale gets an ellipsis.
    const int room = static_cast<int>(width() / scale);
    const QString shown = fontMetrics().elidedText(text_, Qt::ElideRight, room);
    painter.drawText(QRect(0, 0, room, height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
}

void FormLabel::mousePressEvent(QMouseEvent* event) {
    // A press counts only if it is a left press on this label; non-link labels leave the event
    // unaccepted so it goes on to the parent.
    pressed_ = event->button() == Qt::LeftButton;
    event->setAccepted(link_);
}

void FormLabel::mouseReleaseEvent(QMouseEvent* event) {
    // A click needs a left press here, then a left release inside the label.
    const bool click =
        pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    event->setAccepted(link_);
    if (click && link_)
        emit Click();
}

} // namespace platform
