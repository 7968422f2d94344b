// SPDX-License-Identifier: MIT
#include "desktop/qt/QtLinkOpener.h"
#include "widgets/FormLabel.h"
#include "widgets/QtMessageBox.h"
#include "widgets/isButton.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

// Registered below as the URL handler by its slot name "Open", so each address handed to the
// desktop lands in urls and opens nothing.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void Open(const QUrl& url) { urls.append(url); }
};

// QTest runs each slot once per row of the _data slot with the same name, and QFETCH reads that
// row's columns.
class QtAdaptersTest : public QObject {
    Q_OBJECT

private slots:
    void buttonClicks_data();
    void buttonClicks();
    void pictureButtonShowsItsPicture();
    void standInUntilTheLookMayChange_data();
    void standInUntilTheLookMayChange();
    void linkLabelClicksAndFits();
    void linkLabelKeys_data();
    void linkLabelKeys();
    void linkOpenerHandsOverWebAddressesOnly_data();
    void linkOpenerHandsOverWebAddressesOnly();
    void messageBoxAsAsked_data();
    void messageBoxAsAsked();
};

// Only a left click released over the button and a Space release count; Enter must not click.
void QtAdaptersTest::buttonClicks_data() {
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<int>("clicks");
    QTest::newRow("left click") << "left" << 1;
    QTest::newRow("right click") << "right" << 0;
    QTest::newRow("left press, release outside") << "drag-out" << 0;
    QTest::newRow("Space while focused") << "space" << 1;
    QTest::newRow("Enter while focused") << "enter" << 0;
}

void QtAdaptersTest::buttonClicks() {
    QFETCH(QString, gesture);
    QFETCH(int, clicks);
    QWidget window;
    window.resize(200, 100);
    widgets::isButton button(QStringLiteral("Browse"), &window);
    button.setGeometry(10, 10, 97, 25);
    window.show();
    // Waiting for exposure makes sure the mouse and key events reach a shown widget that can take
    // the focus.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The key gestures need the focus on the button.
    button.setFocus();
    QSignalSpy spy(&button, &widgets::isButton::Click);

    if (gesture == u"left") {
        QTest::mouseClick(&button, Qt::LeftButton);
    } else if (gesture == u"right") {
        QTest::mouseClick(&button, Qt::RightButton);
    } else if (gesture == u"drag-out") {
        QTest::mousePress(&button, Qt::LeftButton);
        // The release point is in the button's coordinates, well outside its 97 x 25 rect, so
        // QAbstractButton does not click.
        QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(150, 60));
    } else if (gesture == u"space") {
        QTest::keyPress(&button, Qt::Key_Space);
        QCOMPARE(spy.count(), 0); // on the release, not the press
        QTest::keyRelease(&button, Qt::Key_Space);
    } else {
        // Any other gesture name, here "enter", sends Return.
        QTest::keyClick(&button, Qt::Key_Return);
    }
    QCOMPARE(spy.count(), clicks);
}

void QtAdaptersTest::pictureButtonShowsItsPicture() {
    // A 32 x 32 picture on a 49 x 49 button lands at 8..39 by 4..35.
    QPixmap red(32, 32);
    red.fill(Qt::red);
    widgets::isButton button(QStringLiteral("."));
    button.resize(49, 49);
    button.SetPicture(red);
    // Converted to RGB32 so pixel() gives opaque values that compare with qRgb.
    const QImage face = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Picture mode keeps the caption text.
    QCOMPARE(button.text(), QStringLiteral("."));
    // The picture, unscaled, centred across the button and in the kit's icon cell.
    QCOMPARE(face.pixel(8, 4), qRgb(255, 0, 0));
    QCOMPARE(face.pixel(39, 35), qRgb(255, 0, 0));
    // These pixels lie one step left and one step right of the picture at mid-height.
    QVERIFY(face.pixel(7, 20) != qRgb(255, 0, 0));
    QVERIFY(face.pixel(40, 20) != qRgb(255, 0, 0));
}

namespace {

// The colour of a control's middle as it paints itself now.
QRgb Middle(QWidget& control) {
    const QImage face = control.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    return face.pixel(face.width() / 2, face.height() / 2);
}

} // namespace

void QtAdaptersTest::standInUntilTheLookMayChange_data() {
    QTest::addColumn<bool>("button");
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("ends");
    QTest::newRow("label, focus") << false << "focus" << true;
    QTest::newRow("label, pointer over it") << false << "enter" << true;
    QTest::newRow("label, new colour") << false << "colour" << true;
    QTest::newRow("button, pressed") << true << "press" << true;
    QTest::newRow("button, disabled") << true << "disable" << true;
    QTest::newRow("button, pointer over it") << true << "enter" << true;
    // The picture no longer fits: the control paints itself though nothing ended the stand-in.
    QTest::newRow("button, resized") << true << "resize" << false;
    QTest::newRow("label, ended") << false << "end" << true;
}

// A control paints the picture it was given, unscaled, until something may change its look; then
// it paints itself again.
void QtAdaptersTest::standInUntilTheLookMayChange() {
    QFETCH(bool, button);
    QFETCH(QString, change);
    QFETCH(bool, ends);
    widgets::FormLabel label(QStringLiteral("Quillmark"));
    widgets::isButton push(QStringLiteral("Register"));
    QWidget& control = button ? static_cast<QWidget&>(push) : label;
    control.resize(80, 24);
    // The picture matches the control's 80 x 24 exactly, so Paint draws it. Magenta is easy to
    // tell from anything the control paints.
    QPixmap picture(80, 24);
    picture.fill(Qt::magenta);
    auto standingIn = [&] { return button ? push.StandingIn() : label.StandingIn(); };
    button ? push.SetStandIn(picture) : label.SetStandIn(picture);
    QVERIFY(standingIn());
    QCOMPARE(Middle(control), qRgb(255, 0, 255));

    if (change == "focus") {
        QFocusEvent focus(QEvent::FocusIn);
        QApplication::sendEvent(&control, &focus);
    } else if (change == "enter") {
        // A QEnterEvent has type Enter, which StandIn::Changes lists.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&control, &enter);
    } else if (change == "colour") {
        label.SetTextColor(Qt::blue);
    } else if (change == "press") {
        QTest::mousePress(&push, Qt::LeftButton, {}, QPoint(5, 5));
    } else if (change == "disable") {
        // Disabling sends EnabledChange.
        push.setEnabled(false);
    } else if (change == "resize") {
        push.resize(90, 24);
    } else {
        label.EndStandIn();
    }
    QCOMPARE(standingIn(), !ends);
    // In every row, ended or not, the middle no longer shows the picture.
    QVERIFY(Middle(control) != qRgb(255, 0, 255));
}

void QtAdaptersTest::linkLabelClicksAndFits() {
    QWidget window;
    window.resize(300, 60);
    widgets::FormLabel link(QStringLiteral("https://www.quillmark.example"), &window);
    link.setGeometry(10, 10, 193, 25);
    // A bold 15 px face for the address in a 193 px box.
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(15);
    font.setBold(true);
    link.setFont(font);
    link.SetLink(true);
    widgets::FormLabel plain(QStringLiteral("Extracted icon will appear here ::"), &window);
    plain.setGeometry(10, 40, 177, 17);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy linkClicks(&link, &widgets::FormLabel::Click);
    QSignalSpy plainClicks(&plain, &widgets::FormLabel::Click);

    // Of these three clicks, only the left click on the link label should raise Click.
    QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(&link, Qt::RightButton, {}, QPoint(5, 5));
    QTest::mouseClick(&plain, Qt::LeftButton, {}, QPoint(5, 5));

    QCOMPARE(linkClicks.count(), 1);
    QCOMPARE(plainClicks.count(), 0);
    QCOMPARE(link.cursor().shape(), Qt::PointingHandCursor);
    // The address is wider than its box in any sans face: it is narrowed to fit, not cut.
    QVERIFY(link.HorizontalScale() < 1.0);
    // For both labels, the text's natural advance times the scale fits the room, within half a
    // pixel of rounding.
    for (const widgets::FormLabel* label : {&link, &plain}) {
        const qreal advance = QFontMetricsF(label->font()).horizontalAdvance(label->Text());
        QVERIFY(label->HorizontalScale() <= 1.0);
        QVERIFY(advance * label->HorizontalScale() <= label->TextRoom().width() + 0.5);
    }
}

// A step is a verb and a key name, or unfocus or refocus. A click needs a release whose press the
// label received, with the focus held throughout.
void QtAdaptersTest::linkLabelKeys_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("clicks");
    QTest::newRow("Space") << QStringList{"press Space", "release Space"} << 1;
    QTest::newRow("Enter") << QStringList{"press Return", "release Return"} << 1;
    QTest::newRow("keypad Enter") << QStringList{"press Enter", "release Enter"} << 1;
    // Auto-repeated presses add nothing: a held Space gives one click, on its release.
    QTest::newRow("Space held") << QStringList{"press Space", "repeat Space", "repeat Space", "release Space"}
                                << 1;
    // The press went to another window, which the key closed.
    QTest::newRow("a Space release alone") << QStringList{"release Space"} << 0;
    QTest::newRow("an Enter release alone") << QStringList{"release Return"} << 0;
    QTest::newRow("auto-repeat and release alone") << QStringList{"repeat Space", "release Space"} << 0;
    // Losing the focus between press and release forgets the press.
    QTest::newRow("focus lost between")
        << QStringList{"press Space", "unfocus", "refocus", "release Space"} << 0;
    // A Return release does not complete a Space press.
    QTest::newRow("another key's release") << QStringList{"press Space", "release Return"} << 0;
}

// Acts on the release, and only on one whose press it received.
void QtAdaptersTest::linkLabelKeys() {
    QFETCH(QStringList, steps);
    QFETCH(int, clicks);
    QWidget window;
    window.resize(300, 60);
    widgets::FormLabel link(QStringLiteral("https://www.quillmark.example"), &window);
    link.setGeometry(10, 10, 193, 25);
    link.SetLink(true);
    widgets::isButton other(QStringLiteral("Other"), &window);
    other.setGeometry(10, 35, 97, 20);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    link.setFocus();
    QSignalSpy spy(&link, &widgets::FormLabel::Click);

    for (const QString& step : steps) {
        // This takes the word after the first space: "press Space" gives "Space". For unfocus and
        // refocus it is empty and maps to Key_Enter, which those steps do not use.
        const QString name = step.section(QLatin1Char(' '), 1);
        const Qt::Key key = name == u"Space"    ? Qt::Key_Space
                            : name == u"Return" ? Qt::Key_Return
                                                : Qt::Key_Enter;
        // Repeats carry the text a real key press would, space or carriage return.
        const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r");
        if (step.startsWith(u"press")) {
            QTest::keyPress(&link, key);
        } else if (step.startsWith(u"release")) {
            QTest::keyRelease(&link, key);
        } else if (step.startsWith(u"repeat")) {
            // The last argument marks the event as auto-repeated.
            QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, text, true);
            QApplication::sendEvent(&link, &repeat);
        } else if (step == u"unfocus") {
            other.setFocus();
        } else {
            link.setFocus();
        }
        // No click may come before a release.
        if (!step.startsWith(u"release"))
            QCOMPARE(spy.count(), 0);
    }
    QCOMPARE(spy.count(), clicks);
}

// Only http and https addresses are handed over, and the query string must survive unchanged.
void QtAdaptersTest::linkOpenerHandsOverWebAddressesOnly_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("handed");
    QTest::newRow("https with query")
        << "https://www.quillmark.example/index.php?option=com_user&task=register&Itemid=2" << true;
    QTest::newRow("http home page") << "http://quillmark.example" << true;
    QTest::newRow("a local file") << "file:///etc/passwd" << false;
    QTest::newRow("no scheme") << "www.quillmark.example" << false;
    QTest::newRow("another scheme") << "ftp://quillmark.example" << false;
    QTest::newRow("empty") << "" << false;
}

void QtAdaptersTest::linkOpenerHandsOverWebAddressesOnly() {
    QFETCH(QString, address);
    QFETCH(bool, handed);
    UrlRecorder recorder;
    // Handlers for all four schemes catch whatever the opener passes on, including the file and
    // ftp addresses that must not reach it.
    for (const char* scheme : {"http", "https", "file", "ftp"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "Open");

    desktop::QtLinkOpener opener;
    const QByteArray utf8 = address.toUtf8();
    const bool opened =
        opener.OpenLink(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));

    // Handlers are removed before the checks, so a failed QCOMPARE, which leaves the function,
    // does not leave them registered.
    for (const char* scheme : {"http", "https", "file", "ftp"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    QCOMPARE(opened, handed);
    QCOMPARE(recorder.urls.size(), handed ? 1 : 0);
    // The fully encoded form must equal the input, so the query's ampersands and equals signs
    // arrive as given.
    if (handed)
        QCOMPARE(recorder.urls.front().toString(QUrl::FullyEncoded), address);
}

// Enter takes the default button, Yes, and Esc takes the escape button, No.
void QtAdaptersTest::messageBoxAsAsked_data() {
    QTest::addColumn<QString>("press");
    QTest::addColumn<int>("result");
    QTest::newRow("Yes") << "yes" << int(desktop::MsgBoxResult::Yes);
    QTest::newRow("No") << "no" << int(desktop::MsgBoxResult::No);
    QTest::newRow("Enter takes the default") << "enter" << int(desktop::MsgBoxResult::Yes);
    QTest::newRow("Esc") << "escape" << int(desktop::MsgBoxResult::No);
}

void QtAdaptersTest::messageBoxAsAsked() {
    QFETCH(QString, press);
    QFETCH(int, result);
    QString seen;
    // Show blocks in exec, so the check is queued. It runs inside the box's event loop once the
    // box is up.
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            seen = QStringLiteral("no message box");
            return;
        }
        // Records title, text, and 1 or 0 for the warning icon, the Yes and No buttons and Yes as
        // the default, all joined by '|'. The record is compared once Show returns.
        seen = box->windowTitle() + u'|' + box->text() + u'|' +
               QString::number(box->icon() == QMessageBox::Warning) + u'|' +
               QString::number(box->standardButtons() == (QMessageBox::Yes | QMessageBox::No)) + u'|' +
               QString::number(static_cast<QAbstractButton*>(box->defaultButton()) ==
                               box->button(QMessageBox::Yes));
        if (press == u"yes")
            box->button(QMessageBox::Yes)->click();
        else if (press == u"no")
            box->button(QMessageBox::No)->click();
        else
            QTest::keyClick(box, press == u"enter" ? Qt::Key_Return : Qt::Key_Escape);
    });

    widgets::QtMessageBox messages;
    const desktop::MsgBoxResult answer =
        messages.Show("Are you sure you want to exit?", "Glyphgrab", desktop::MsgBoxButtons::YesNo,
                      desktop::MsgBoxIcon::Exclamation);

    // "no message box" here would mean the queued check ran with no modal box up.
    QCOMPARE(seen, QStringLiteral("Glyphgrab|Are you sure you want to exit?|1|1|1"));
    QCOMPARE(int(answer), result);
}

// QTEST_MAIN creates the QApplication the widgets need and runs every private slot.
QTEST_MAIN(QtAdaptersTest)
#include "QtAdaptersTest.moc"
