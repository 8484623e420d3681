// The GUI thread's mailbox: what the I/O thread, the list builders and the
// editor's notifications post runs on the GUI thread, in posting order,
// through Qt's event loop. Posting never waits for the GUI thread.
#pragma once

#include <QObject>
#include <mutex>

#include "editor/core/mailbox.h"

namespace orvnle_ui {

class GuiMailbox final : public orvnle::Mailbox {
public:
    // receiver lives on the GUI thread; tasks run as its queued calls.
    explicit GuiMailbox(QObject& receiver) : receiver_(&receiver) {}
    bool Post(orvnle::Task task) override;
    // Refuses every later post (at the end, before the receiver goes);
    // tasks still queued are dropped with the receiver's events.
    void Close();

private:
    std::mutex mutex_;
    QObject* receiver_;
    bool closed_ = false;
};

}  // namespace orvnle_ui
