// SPDX-License-Identifier: MIT
#include "widgets/QtMessageBox.h"

#include <QApplication>
#include <QMessageBox>

namespace widgets {

namespace {

// The view's length is passed along with its data, as a string_view need not end in a null.
QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The final return covers any value outside the two the switch names; such a value gets no icon.
QMessageBox::Icon QtIcon(desktop::MsgBoxIcon icon) {
    switch (icon) {
    case desktop::MsgBoxIcon::None:
        return QMessageBox::NoIcon;
    case desktop::MsgBoxIcon::Exclamation:
        return QMessageBox::Warning;
    }
    return QMessageBox::NoIcon;
}

} // namespace

desktop::MsgBoxResult QtMessageBox::Show(std::string_view text, std::string_view title,
                                         desktop::MsgBoxButtons buttons, desktop::MsgBoxIcon icon) {
    // The box starts with no buttons, which are set below by case. With no active window the
    // parent is null and the box stands alone.
    QMessageBox box(QtIcon(icon), FromUtf8(title), FromUtf8(text), QMessageBox::NoButton,
                    QApplication::activeWindow());
    switch (buttons) {
    case desktop::MsgBoxButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        break;
    case desktop::MsgBoxButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        // Esc and the close box answer No, as the box has no Cancel.
        box.setEscapeButton(QMessageBox::No);
        break;
    }
    // Application-modal blocks every window of the program, not only the parent, while exec runs
    // its own event loop until an answer comes.
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();

    // Esc in a Yes/No box arrives here as No, its escape button. A box closed with no button
    // clicked gives NoButton and lands in default, which answers No for Yes/No and Ok for the Ok
    // box, whose own Ok button also lands there.
    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Yes:
        return desktop::MsgBoxResult::Yes;
    case QMessageBox::No:
        return desktop::MsgBoxResult::No;
    default:
        return buttons == desktop::MsgBoxButtons::YesNo ? desktop::MsgBoxResult::No
                                                        : desktop::MsgBoxResult::Ok;
    }
}

} // namespace widgets
