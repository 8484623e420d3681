#include "outbound/ui/message_box.h"

#include <QApplication>
#include <QMessageBox>

namespace orv_ui {

orv::Button QtMessageSink::Show(const orv::Message& message) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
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

void QtMessageSink::Alarm() { QApplication::beep(); }

orv::Button FlowSink::Show(const orv::Message& message) {
    orv::Button answer;
    if (auto it = armed_.find(message.id); message.id != 0 && it != armed_.end())
        answer = it->second;
    else if (suppress_ && message.id == orv::kAreYouSure)
        answer = orv::Button::Yes;
    else
        answer = shown_->Show(message);
    record_.push_back({message.id, answer});
    return answer;
}

bool FlowSink::Saw(int id) const {
    for (auto& e : record_)
        if (e.id == id) return true;
    return false;
}

std::optional<orv::Button> FlowSink::AnswerTo(int id) const {
    for (auto& e : record_)
        if (e.id == id) return e.answer;
    return std::nullopt;
}

}  // namespace orv_ui
