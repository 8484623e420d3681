/*
 * Maps a message's style to a QMessageBox icon and button set, runs the box modally over owner_,
 * and maps the button that closed it back to common::Button.
 */
#include "desktop/message_box.h"

#include <QApplication>
#include <QMessageBox>

namespace desktop {

using common::Button;
using common::MessageStyle;

Button MessageBoxSink::Show(const common::Message& message) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    switch (message.style) {
        case MessageStyle::OkCritical:
            icon = QMessageBox::Critical;
            break;
        case MessageStyle::OkInformation:
            icon = QMessageBox::Information;
            break;
        case MessageStyle::OkPlain:
            // Plain: the default Ok button alone and no icon.
            break;
        case MessageStyle::YesNoQuery:
            icon = QMessageBox::Question;
            buttons = QMessageBox::Yes | QMessageBox::No;
            break;
        case MessageStyle::OkCancelWarning:
            icon = QMessageBox::Warning;
            buttons = QMessageBox::Ok | QMessageBox::Cancel;
            break;
    }
    // exec blocks in the box's own event loop until the box closes.
    QMessageBox box(icon, QString::fromStdString(message.title), QString::fromStdString(message.text), buttons, owner_);
    switch (box.exec()) {
        case QMessageBox::Ok:
            return Button::Ok;
        case QMessageBox::Cancel:
            return Button::Cancel;
        case QMessageBox::Yes:
            return Button::Yes;
        case QMessageBox::No:
            return Button::No;
        // Any other result (Escape, the close button) answers No to a Yes/No question and Cancel
        // to every other style.
        default:
            return message.style == MessageStyle::YesNoQuery ? Button::No : Button::Cancel;
    }
}

// The error alarm is only the system beep.
void MessageBoxSink::Alarm() { QApplication::beep(); }

}  // namespace desktop
