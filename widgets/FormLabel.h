// SPDX-License-Identifier: MIT
#pragma once

#include "widgets/StandIn.h"

#include <QWidget>

namespace widgets {

// A label with a transparent background and its text at the top left of a fixed box. As a link
// label it shows the pointing hand and raises Click on a plain left click; it is also in the Tab
// chain, so the keyboard reaches it, and raises Click on the release of Space or Enter, as a button
// does: only when the press came to the label too.
class FormLabel : public QWidget {
    Q_OBJECT
public:
    explicit FormLabel(const QString& text, QWidget* parent = nullptr);

    QString Text() const { return text_; }
    void SetTextColor(const QColor& color);
    void SetLink(bool link);
    bool IsLink() const { return link_; }
    // What a click does: Click, if the label is a link.
    void Activate();

    // Where the text goes: the whole box, or for a link the box less room for its focus rectangle.
    QRectF TextRoom() const;
    // How much the text is narrowed to fit that room: 1 unless the desktop's substitute for the named
    // family is wider; never below MinScale, past which the text is elided.
    double HorizontalScale() const;
    static constexpr double MinScale = 0.6;

    QSize sizeHint() const override;

    // A picture painted in place of the label until its look may change or EndStandIn.
    void SetStandIn(const QPixmap& picture) { standIn_.Set(picture); }
    void EndStandIn() { standIn_.End(*this); }
    bool StandingIn() const { return standIn_.Active(); }

signals:
    void Click();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QString text_;
    QColor color_;
    bool link_ = false;
    bool pressed_ = false;
    int keyDown_ = 0; // Space or Enter pressed here and not yet released
    StandIn standIn_;
};

} // namespace widgets
