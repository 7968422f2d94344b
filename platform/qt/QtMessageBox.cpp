// SPDX-License-Identifier: MIT
#include "QtMessageBox.h"

#include <QApplication>
#include <QMessageBox>

namespace platform {

namespace {

// Passing the size means the view needs no terminating null.
QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QMessageBox::Icon QtIcon(MsgBoxIcon icon) {
    switch (icon) {
    case MsgBoxIcon::None:
        return QMessageBox::NoIcon;
    case MsgBoxIcon::Exclamation:
        return QMessageBox::Warning;
    }
    // Reached only by a value the switch does not list.
    return QMessageBox::NoIcon;
}

} // namespace

MsgBoxResult QtMessageBox::Show(std::string_view text, std::string_view title, MsgBoxButtons buttons,
                                MsgBoxIcon icon) {
    // The parent is the active window, which may be null if no window is active.
    QMessageBox box(QtIcon(icon), FromUtf8(title), FromUtf8(text), QMessageBox::NoButton,
                    QApplication::activeWindow());
    switch (buttons) {
    case MsgBoxButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        break;
    case MsgBoxButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        // Esc and the close box answer No, as the box has no Cancel.
        box.setEscapeButton(QMessageBox::No);
        break;
    }
    // The box blocks every window of the application until exec returns.
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();

    // A box closed without a click has no clicked button, so it falls to the default case: No for
    // a Yes/No box, Ok otherwise.
    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Yes:
        return MsgBoxResult::Yes;
    case QMessageBox::No:
        return MsgBoxResult::No;
    default:
        return buttons == MsgBoxButtons::YesNo ? MsgBoxResult::No : MsgBoxResult::Ok;
    }
}

} // namespace platform
