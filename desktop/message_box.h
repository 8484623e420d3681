// The message sink of the windowed programs: every message in a modal
// QMessageBox with the message's own title and text, icon and buttons by
// style; the error alarm is the system beep.
#pragma once

#include "common/message_sink.h"

class QWidget;

namespace desktop {

class MessageBoxSink : public common::MessageSink {
public:
    explicit MessageBoxSink(QWidget* owner = nullptr) : owner_(owner) {}
    void SetOwner(QWidget* owner) { owner_ = owner; }
    // A box closed without a button (Escape, the close button) answers No to
    // a Yes/No question and Cancel otherwise.
    common::Button Show(const common::Message& message) override;
    void Alarm() override;

private:
    QWidget* owner_;
};

}  // namespace desktop
