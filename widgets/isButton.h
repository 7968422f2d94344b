// SPDX-License-Identifier: MIT
// The button kit: caption buttons and picture buttons that raise Click when the left mouse button
// is released over them or Space is released while they have the focus, and OpenLink, through which
// a window opens its web links.
#pragma once

#include "widgets/StandIn.h"

#include <QAbstractButton>
#include <QPixmap>

#include <string_view>

class QPainter;

namespace desktop {
class LinkOpener;
}

namespace widgets {

class isButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int PictureSize = 32;
    // The kit's icon cell; the 32 x 32 picture sits centred in it.
    static constexpr int IconCell = 35;

    explicit isButton(const QString& caption, QWidget* parent = nullptr);

    // Picture mode: the icon above the caption.
    void SetPicture(const QPixmap& picture);
    bool IsPictureButton() const { return !picture_.isNull(); }

    void SetLinkOpener(desktop::LinkOpener* opener) { opener_ = opener; }

    // A picture painted in place of the button until its look may change or EndStandIn.
    void SetStandIn(const QPixmap& picture) { standIn_.Set(picture); }
    void EndStandIn() { standIn_.End(*this); }
    bool StandingIn() const { return standIn_.Active(); }

    // Hands the address to the desktop's browser; the result is not looked at, so a link that
    // cannot be opened is dropped without a word.
    void OpenLink(std::string_view address);

    QSize sizeHint() const override;

signals:
    void Click();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void PaintFace(QPainter& painter) const;

    QPixmap picture_;
    desktop::LinkOpener* opener_ = nullptr;
    StandIn standIn_;
};

} // namespace widgets
