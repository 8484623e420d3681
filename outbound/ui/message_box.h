// Message boxes of the windowed program.
#pragma once

#include "outbound/core/messages.h"

class QWidget;

namespace orv_ui {

// Shows every message in a modal QMessageBox: the message's title and text,
// its icon and buttons by style.
class QtMessageSink : public orv::MessageSink {
public:
    explicit QtMessageSink(QWidget* owner = nullptr) : owner_(owner) {}
    void SetOwner(QWidget* owner) { owner_ = owner; }
    orv::Button Show(const orv::Message& message) override;
    void Alarm() override;

private:
    QWidget* owner_;
};

}  // namespace orv_ui
