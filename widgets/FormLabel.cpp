// SPDX-License-Identifier: MIT
#include "widgets/FormLabel.h"

#include "widgets/AccessibleWidgets.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace widgets {

namespace {

bool ActivationKey(int key) {
    return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

FormLabel::FormLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setAccessibleName(text);
    InstallAccessibleWidgets();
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
    // Tab only: a click on a link opens it and leaves the focus where it was.
    setFocusPolicy(link ? Qt::TabFocus : Qt::NoFocus);
}

void FormLabel::Activate() {
    if (link_)
        emit Click();
}

double FormLabel::HorizontalScale() const {
    const qreal advance = QFontMetricsF(font()).horizontalAdvance(text_);
    if (advance <= width())
        return 1.0;
    return std::max(MinScale, width() / advance);
}

QSize FormLabel::sizeHint() const {
    return QFontMetrics(font()).size(Qt::TextSingleLine, text_);
}

void FormLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(color_.isValid() ? color_ : palette().color(QPalette::WindowText));
    // Narrow the glyphs themselves rather than ask for a condensed face: fontconfig may offer one
    // that is still too wide, or none at all.
    const double scale = HorizontalScale();
    painter.scale(scale, 1.0);
    const QRectF room(0, 0, width() / scale, height());
    // Elide only what even the narrowest glyphs cannot fit.
    const QString shown =
        scale > MinScale ? text_ : QFontMetricsF(font()).elidedText(text_, Qt::ElideRight, room.width());
    QRectF drawn;
    painter.drawText(room, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown, &drawn);
    if (hasFocus()) {
        painter.setPen(QPen(painter.pen().color(), 0, Qt::DotLine));
        painter.drawRect(drawn.adjusted(-1, 0, 0, -1).intersected(room.adjusted(0, 0, -1, -1)));
    }
}

void FormLabel::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    event->setAccepted(link_);
}

void FormLabel::mouseReleaseEvent(QMouseEvent* event) {
    const bool click =
        pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    event->setAccepted(link_);
    if (click)
        Activate();
}

void FormLabel::keyPressEvent(QKeyEvent* event) {
    if (!link_ || !ActivationKey(event->key())) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    if (!event->isAutoRepeat())
        keyDown_ = event->key();
}

// A release whose press went elsewhere (the window that a key closed, say) does nothing.
void FormLabel::keyReleaseEvent(QKeyEvent* event) {
    if (!link_ || !ActivationKey(event->key())) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    event->accept();
    if (event->isAutoRepeat() || event->key() != keyDown_)
        return;
    keyDown_ = 0;
    Activate();
}

void FormLabel::focusOutEvent(QFocusEvent* event) {
    keyDown_ = 0;
    QWidget::focusOutEvent(event);
}

} // namespace widgets
