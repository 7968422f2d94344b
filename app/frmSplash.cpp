// SPDX-License-Identifier: MIT
#include "app/frmSplash.h"

#include "app/BakedArtwork.h"
#include "app/FormFonts.h"
#include "app/Links.h"
#include "widgets/FormLabel.h"
#include "widgets/isButton.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <utility>

namespace {

// The size is passed, so the view is read to its end and needs no closing null.
QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Keys that produce a character, as a text editor would receive them. Tab and Backtab stay with
// focus navigation; modifiers, arrows and function keys produce nothing.
bool ProducesCharacter(const QKeyEvent& key) {
    // Space, Return, Enter, Escape and Backspace count whatever text the event carries; any other
    // key counts only when it carries text, so a bare modifier never closes the window.
    switch (key.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return false;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Backspace:
        return true;
    default:
        return !key.text().isEmpty();
    }
}

} // namespace

// A frameless tool window has no title bar. Its background is 490 x 282 in a 487 x 278 client
// area.
frmSplash::frmSplash(desktop::LinkOpener& links, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint), background_(artwork::SplashBackground()) {
    setObjectName(QStringLiteral("frmSplash"));
    setFixedSize(ClientWidth, ClientHeight);
    setFont(FormFont("Verdana", 8.25));
    // No caption to read out, so the window is named by its title label.
    setAccessibleName(QStringLiteral("Quillmark Glyphgrab 1.0"));
    // Read once, here: the two labels keep this colour if the palette changes later.
    const QColor highlight = palette().color(QPalette::Highlight);

    Label1 = new widgets::FormLabel(QStringLiteral("Quillmark Glyphgrab 1.0"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(104, 24, 313, 33);
    Label1->setFont(FormFont("Arial", 14.25, true));
    Label1->SetTextColor(highlight);

    Label2 = new widgets::FormLabel(FromUtf8(links::SiteAddress), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(232, 56, 233, 33);
    Label2->setFont(FormFont("Arial", 11.25, true, true));
    Label2->SetTextColor(highlight);
    Label2->SetLink(true);
    connect(Label2, &widgets::FormLabel::Click, this, [this] { OpenLink(links::HomePage); });

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(64, 80, 128, 128);
    Image1->setPixmap(artwork::SplashPicture());
    Image1->setAccessibleName(QStringLiteral("Glyphgrab logo"));

    isButton3 = new widgets::isButton(QStringLiteral("Register"), this);
    isButton3->setObjectName(QStringLiteral("isButton3"));
    isButton3->setGeometry(216, 136, 113, 28);
    connect(isButton3, &widgets::isButton::Click, this, [this] { OpenLink(links::SignUpPage); });

    isButton4 = new widgets::isButton(QStringLiteral("Downloads"), this);
    isButton4->setObjectName(QStringLiteral("isButton4"));
    isButton4->setGeometry(344, 136, 113, 28);
    connect(isButton4, &widgets::isButton::Click, this, [this] { OpenLink(links::DownloadsArticle); });

    isButton2 = new widgets::isButton(QStringLiteral("Close"), this);
    isButton2->setObjectName(QStringLiteral("isButton2"));
    isButton2->setGeometry(272, 216, 113, 20);
    // Hidden until ShowCloseButton. Clicking it only hides the window, so the same window can be
    // shown again.
    isButton2->hide();
    connect(isButton2, &widgets::isButton::Click, this, &QWidget::hide);

    // Hidden, and the only control given the link opener: OpenLink sends the label's and both
    // buttons' addresses through it.
    isButton1 = new widgets::isButton(QStringLiteral("isButton1"), this);
    isButton1->setObjectName(QStringLiteral("isButton1"));
    isButton1->setGeometry(344, 248, 105, 20);
    isButton1->SetLinkOpener(&links);
    isButton1->hide();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(TimerInterval);
    // One shot: TimerElapsed fires once, counted from construction rather than from showing,
    // unless StopTimer comes first.
    Timer1->setSingleShot(true);
    // A coarse timer may fire up to 5 % early; four seconds means four seconds.
    Timer1->setTimerType(Qt::PreciseTimer);
    connect(Timer1, &QTimer::timeout, this, &frmSplash::TimerElapsed);
    Timer1->start();

    // Keys reach the window before any of its controls: the one with the focus, or the window.
    installEventFilter(this);
    // Only controls that exist at this point get the filter, so any control added after it would
    // pass keys straight by.
    for (QWidget* control : findChildren<QWidget*>())
        control->installEventFilter(this);
}

void frmSplash::StopTimer() {
    Timer1->stop();
}

bool frmSplash::TimerRunning() const {
    return Timer1->isActive();
}

void frmSplash::ShowCloseButton() {
    isButton2->show();
}

bool frmSplash::CloseButtonVisible() const {
    // Asks whether the button itself is hidden: true after ShowCloseButton even while the window
    // is not shown.
    return !isButton2->isHidden();
}

void frmSplash::ShowCentred() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // For example, an available area of 1920 x 1040 at the origin gives x = (1920 - 487) / 2 =
        // 716 and y = (1040 - 278) / 2 = 381. With no primary screen the window is shown where it
        // stands.
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
    show();
    raise();
    activateWindow();
}

std::vector<QWidget*> frmSplash::TextControls() const {
    // UseStandIns matches pictures to controls in this order.
    return {Label1, Label2, isButton3, isButton4};
}

void frmSplash::UseStandIns(const std::vector<QPixmap>& pictures) {
    const std::vector<QWidget*> controls = TextControls();
    // All or nothing: a wrong count, a picture not the size of its control, or a pixel ratio other
    // than 1 leaves every control with its own text.
    if (pictures.size() != controls.size())
        return;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        if (pictures[i].size() != controls[i]->size() || pictures[i].devicePixelRatio() != 1.0)
            return;
    }
    Label1->SetStandIn(pictures[0]);
    Label2->SetStandIn(pictures[1]);
    isButton3->SetStandIn(pictures[2]);
    isButton4->SetStandIn(pictures[3]);
    // Set only once all four are in place, so the first paint can end them together.
    standIns_ = true;
}

void frmSplash::EndStandIns() {
    Label1->EndStandIn();
    Label2->EndStandIn();
    isButton3->EndStandIn();
    isButton4->EndStandIn();
}

void frmSplash::OpenLink(std::string_view address) {
    isButton1->OpenLink(address);
}

void frmSplash::paintEvent(QPaintEvent*) {
    // The exchange reads and clears the flag at once, so only the first paint after UseStandIns
    // schedules the end.
    if (std::exchange(standIns_, false)) {
        // Queued: this frame goes out with the pictures, the next with the controls' own text.
        QTimer::singleShot(0, this, &frmSplash::EndStandIns);
    }
    QPainter painter(this);
    // Drawn unscaled at the corner: the background's last 3 columns and 4 rows fall outside the
    // window.
    painter.drawPixmap(0, 0, background_);
    // Without a title bar the window needs an edge of its own on a light desktop.
    painter.setPen(QColor(0x6b, 0x8b, 0xb1));
    // A 1-pixel pen outlines the rectangle's far edges one pixel out, so it is shrunk to 0..486 by
    // 0..277 to stay inside.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

bool frmSplash::eventFilter(QObject* watched, QEvent* event) {
    // Only presses, and only while shown. Releases and auto-repeats that reach other windows are
    // left to GlyphgrabApp's filter.
    if (event->type() != QEvent::KeyPress || !isVisible())
        return false;
    const auto* widget = qobject_cast<QWidget*>(watched);
    // Only keys aimed at this window or a control inside it.
    if (!widget || widget->window() != this)
        return false;
    if (!ProducesCharacter(*static_cast<QKeyEvent*>(event)))
        return false;
    emit CharacterKey();
    // Consumed: the focused control never sees the key that closes the window.
    return true;
}
