// SPDX-License-Identifier: MIT
#pragma once

#include <QPixmap>

class QEvent;
class QWidget;

namespace widgets {

// A picture of a control, drawn earlier, painted in its place until the control's look may change:
// a window can then show its first frame before the text machinery has started.
class StandIn {
public:
    void Set(const QPixmap& picture) { picture_ = picture; }
    bool Active() const { return !picture_.isNull(); }
    // Paints the picture and returns true while there is one.
    bool Paint(QWidget& control) const;
    // From now on the control paints itself.
    void End(QWidget& control);
    // Whether the event may change the control's look, which the picture cannot follow.
    static bool Changes(const QEvent& event);

private:
    QPixmap picture_;
};

} // namespace widgets
