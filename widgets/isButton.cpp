// SPDX-License-Identifier: MIT
#include "widgets/isButton.h"

#include "desktop/LinkOpener.h"

#include <QPainter>
#include <QPainterPath>

namespace widgets {

namespace {

// Colours of one button state: the gradient's two ends and the outline.
struct Face {
    QColor top;
    QColor bottom;
    QColor border;
};

constexpr QColor kText{0x1b, 0x2b, 0x3c};
constexpr QColor kDisabledText{0x8c, 0x96, 0xa0};
constexpr QColor kFocus{0x3b, 0x7d, 0xc4};

} // namespace

isButton::isButton(const QString& caption, QWidget* parent) : QAbstractButton(parent) {
    setText(caption);
    // Strong focus lets both Tab and a click give the focus, so Space reaches the button. WA_Hover
    // repaints the button as the pointer enters or leaves, for the hover face.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    // QAbstractButton already clicks on a left release over the button and on a Space release.
    connect(this, &QAbstractButton::clicked, this, &isButton::Click);
}

void isButton::SetPicture(const QPixmap& picture) {
    standIn_.End(*this);
    picture_ = picture;
    update();
}

void isButton::OpenLink(std::string_view address) {
    if (opener_)
        opener_->OpenLink(address);
}

QSize isButton::sizeHint() const {
    // Caption buttons fit their text: a caption 73 px wide in a 15 px line asks for 97 x 25.
    if (IsPictureButton())
        return {49, 49};
    return {fontMetrics().horizontalAdvance(text()) + 24, fontMetrics().height() + 10};
}

bool isButton::event(QEvent* event) {
    if (StandIn::Changes(*event))
        standIn_.End(*this);
    return QAbstractButton::event(event);
}

void isButton::paintEvent(QPaintEvent*) {
    if (standIn_.Paint(*this))
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    PaintFace(painter);

    // When pressed, the content moves one pixel right and down.
    const int shift = isDown() ? 1 : 0;
    painter.setFont(font());
    painter.setPen(isEnabled() ? kText : kDisabledText);
    if (IsPictureButton()) {
        const int cellTop = 3;
        // In a 49 x 49 button this gives (49 - 32) / 2 = 8 across and 3 + (35 - 32) / 2 = 4 down,
        // so the picture covers 8..39 by 4..35.
        const QPoint at((width() - PictureSize) / 2 + shift, cellTop + (IconCell - PictureSize) / 2 + shift);
        painter.drawPixmap(at, picture_);
        // The caption starts two pixels above the icon cell's end, at 3 + 35 - 2 = 36, and takes
        // the height that is left.
        const QRect caption(shift, cellTop + IconCell - 2 + shift, width(), height() - cellTop - IconCell);
        painter.drawText(caption, Qt::AlignHCenter | Qt::AlignTop, text());
    } else {
        painter.drawText(rect().translated(shift, shift), Qt::AlignCenter, text());
    }
}

void isButton::PaintFace(QPainter& painter) const {
    Face face{QColor(0xfd, 0xfe, 0xff), QColor(0xdd, 0xe5, 0xee), QColor(0x8d, 0xa0, 0xb6)};
    // Disabled wins over pressed, and pressed wins over hovered.
    if (!isEnabled())
        face = {QColor(0xf2, 0xf2, 0xf2), QColor(0xe6, 0xe6, 0xe6), QColor(0xb8, 0xb8, 0xb8)};
    else if (isDown())
        face = {QColor(0xbf, 0xd6, 0xee), QColor(0xde, 0xea, 0xf7), QColor(0x2f, 0x69, 0xa8)};
    else if (underMouse())
        face = {QColor(0xff, 0xff, 0xff), QColor(0xd2, 0xe4, 0xf7), QColor(0x3b, 0x7d, 0xc4)};

    // The half-pixel inset puts the one-pixel antialiased border on pixel centres, inside the
    // widget.
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient fill(outer.topLeft(), outer.bottomLeft());
    fill.setColorAt(0, face.top);
    fill.setColorAt(1, face.bottom);
    painter.setPen(face.border);
    painter.setBrush(fill);
    painter.drawRoundedRect(outer, 3, 3);

    // The focus ring sits two pixels inside the border.
    if (hasFocus()) {
        painter.setPen(QPen(kFocus, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(outer.adjusted(2, 2, -2, -2), 2, 2);
    }
}

} // namespace widgets
