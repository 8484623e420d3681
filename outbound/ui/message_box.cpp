/*
 * Shows a core message as a modal QMessageBox over the owner widget: the style picks the icon and
 * the standard buttons, and the button that closed the box is turned back into the core's Button.
 * Alarm only beeps.
 */
#include "outbound/ui/message_box.h"

#include <QApplication>
#include <QMessageBox>

namespace orv_ui {

orv::Button QtMessageSink::Show(const orv::Message& message) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    // OkPlain keeps the defaults set above: no icon and a single Ok button.
    switch (message.style) {
        case orv::MessageStyle::OkCritical:
            icon = QMessageBox::Critical;
            break;
        case orv::MessageStyle::OkInformation:
            icon = QMessageBox::Information;
            break;
        case orv::MessageStyle::OkPlain:
            break;
        case orv::MessageStyle::YesNoQuery:
            icon = QMessageBox::Question;
            buttons = QMessageBox::Yes | QMessageBox::No;
            break;
        case orv::MessageStyle::OkCancelWarning:
            icon = QMessageBox::Warning;
            buttons = QMessageBox::Ok | QMessageBox::Cancel;
            break;
    }
    // A null owner_ leaves the box without a parent widget.
    QMessageBox box(icon, QString::fromStdString(message.title), QString::fromStdString(message.text), buttons, owner_);
    switch (box.exec()) {
        case QMessageBox::Ok:
            return orv::Button::Ok;
        case QMessageBox::Cancel:
            return orv::Button::Cancel;
        case QMessageBox::Yes:
            return orv::Button::Yes;
        case QMessageBox::No:
            return orv::Button::No;
        default:
            // Closed with Escape or the window's close button.
            return message.style == orv::MessageStyle::YesNoQuery ? orv::Button::No : orv::Button::Cancel;
    }
}

// Only the platform beep; no box is shown.
void QtMessageSink::Alarm() { QApplication::beep(); }

}  // namespace orv_ui
