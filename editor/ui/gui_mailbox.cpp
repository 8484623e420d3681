#include "editor/ui/gui_mailbox.h"

#include <memory>

namespace orvnle_ui {

bool GuiMailbox::Post(orvnle::Task task) {
    // A queued call copies its functor in some Qt versions; the task itself
    // is move-only, so it travels in a shared holder.
    auto held = std::make_shared<orvnle::Task>(std::move(task));
    std::lock_guard<std::mutex> hold(mutex_);
    if (closed_) return false;
    return QMetaObject::invokeMethod(
        receiver_,
        [held] {
            if (*held) (*held)();
        },
        Qt::QueuedConnection);
}

void GuiMailbox::Close() {
    std::lock_guard<std::mutex> hold(mutex_);
    closed_ = true;
}

}  // namespace orvnle_ui
