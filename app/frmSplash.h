// SPDX-License-Identifier: MIT
// The splash window, which is also the main window's About window.
#pragma once

#include <QPixmap>
#include <QWidget>

#include <vector>

class QTimer;
class QLabel;

namespace desktop {
class LinkOpener;
} // namespace desktop

namespace widgets {
class FormLabel;
class isButton;
} // namespace widgets

class frmSplash : public QWidget {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 487;
    static constexpr int ClientHeight = 278;
    static constexpr int TimerInterval = 4000;

    // Created in its design state: Close hidden, the timer running from now.
    explicit frmSplash(desktop::LinkOpener& links, QWidget* parent = nullptr);

    void StopTimer();
    bool TimerRunning() const;
    QTimer& Timer() const { return *Timer1; }

    void ShowCloseButton();
    bool CloseButtonVisible() const;

    // Shows the window centred on the screen, in front, with the focus.
    void ShowCentred();

    // The controls whose faces carry text, as the window first shows them: Label1, Label2,
    // isButton3, isButton4.
    std::vector<QWidget*> TextControls() const;
    // Pictures of those controls, in that order, from an earlier drawing of this window: painted in
    // their place until the window's first frame has been shown or a control changes, so the first
    // frame needs no text laid out. Ignored unless each fits its control.
    void UseStandIns(const std::vector<QPixmap>& pictures);

signals:
    void TimerElapsed();
    // A key that produces a character reached the shown window; it went no further.
    void CharacterKey();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OpenLink(std::string_view address);
    void EndStandIns();

    QPixmap background_;
    bool standIns_ = false; // ended once the first frame is out
    QTimer* Timer1 = nullptr;
    widgets::FormLabel* Label1 = nullptr;
    widgets::FormLabel* Label2 = nullptr;
    QLabel* Image1 = nullptr;
    widgets::isButton* isButton1 = nullptr;
    widgets::isButton* isButton2 = nullptr;
    widgets::isButton* isButton3 = nullptr;
    widgets::isButton* isButton4 = nullptr;
};
