// SPDX-License-Identifier: MIT
#include "widgets/FormLabel.h"

#include "widgets/AccessibleWidgets.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace widgets {

namespace {

// A link's text keeps this far from the sides of its box and a pixel from its top, so that the
// focus rectangle fits around it with a pixel between: it touches neither the letters nor, for a box
// at the window's edge, the edge.
constexpr int kLinkInset = 3;

bool ActivationKey(int key) {
    return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

FormLabel::FormLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setAccessibleName(text);
    InstallAccessibleWidgets();
}

void FormLabel::SetTextColor(const QColor& color) {
    standIn_.End(*this);
    color_ = color;
    update();
}

void FormLabel::SetLink(bool link) {
    standIn_.End(*this);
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

QRectF FormLabel::TextRoom() const {
    if (!link_)
        return QRectF(rect());
    return QRectF(rect()).adjusted(kLinkInset, 1, -kLinkInset, 0);
}

double FormLabel::HorizontalScale() const {
    const qreal advance = QFontMetricsF(font()).horizontalAdvance(text_);
    const qreal room = TextRoom().width();
    if (advance <= room)
        return 1.0;
    return std::max(MinScale, room / advance);
}

QSize FormLabel::sizeHint() const {
    return QFontMetrics(font()).size(Qt::TextSingleLine, text_);
}

bool FormLabel::event(QEvent* event) {
    if (StandIn::Changes(*event))
        standIn_.End(*this);
    return QWidget::event(event);
}

void FormLabel::paintEvent(QPaintEvent*) {
    if (standIn_.Paint(*this))
        return;
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(color_.isValid() ? color_ : palette().color(QPalette::WindowText));
    // Narrow the glyphs themselves rather than ask for a condensed face: fontconfig may offer one
    // that is still too wide, or none at all.
    const QRectF room = TextRoom();
    const double scale = HorizontalScale();
    painter.translate(room.topLeft());
    painter.scale(scale, 1.0);
    const QRectF narrowed(0, 0, room.width() / scale, room.height());
    // Elide only what even the narrowest glyphs cannot fit.
    const QString shown =
        scale > MinScale ? text_ : QFontMetricsF(font()).elidedText(text_, Qt::ElideRight, narrowed.width());
    QRectF drawn;
    painter.drawText(narrowed, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown, &drawn);
    painter.resetTransform();
    if (!hasFocus())
        return;
    // The line's box in the label's pixels, and a dotted ring one pixel outside it all round.
    const QRectF line(room.left() + drawn.left() * scale, room.top() + drawn.top(), drawn.width() * scale,
                      drawn.height());
    const int left = std::max(0, static_cast<int>(std::floor(line.left())) - 2);
    const int top = std::max(0, static_cast<int>(std::floor(line.top())) - 1);
    const int right = std::min(width() - 1, static_cast<int>(std::ceil(line.right())) + 1);
    const int bottom = std::min(height() - 1, static_cast<int>(std::ceil(line.bottom())) + 1);
    painter.setPen(QPen(painter.pen().color(), 0, Qt::DotLine));
    // A one-pixel outline of QRect(x, y, w, h) covers columns x to x + w.
    painter.drawRect(QRect(left, top, right - left, bottom - top));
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
