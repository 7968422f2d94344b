// SPDX-License-Identifier: MIT
#include "widgets/StandIn.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

namespace widgets {

// The picture is kept when the sizes differ, so Active stays true. An 80 x 24 picture on a control
// now 90 x 24 is skipped, and the control paints itself.
bool StandIn::Paint(QWidget& control) const {
    // A control resized since the picture was drawn paints itself.
    if (picture_.isNull() || picture_.size() != control.size())
        return false;
    QPainter painter(&control);
    painter.drawPixmap(0, 0, picture_);
    return true;
}

void StandIn::End(QWidget& control) {
    // With no picture there is nothing to clear and no repaint is needed.
    if (picture_.isNull())
        return;
    picture_ = QPixmap();
    // The scheduled repaint lets the control's own drawing replace the picture.
    control.update();
}

// Resizes are not listed because Paint already refuses a picture of the wrong size.
bool StandIn::Changes(const QEvent& event) {
    switch (event.type()) {
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::EnabledChange:
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::ScreenChangeInternal:
        return true;
    default:
        return false;
    }
}

} // namespace widgets
