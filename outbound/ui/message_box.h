// Message boxes of the windowed program, and the sink through which the
// main window runs the core's operations.
#pragma once

#include <map>
#include <optional>
#include <vector>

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

// The main window's sink in front of the one that shows the messages:
// - "ARE YOU SURE?" answers Yes unseen while the suppress option is set;
// - an operation may arm answers that the operator already gave in a dialog
//   (a question the core repeats is then not asked twice);
// - every message that passes is recorded, so the window knows what an
//   operation said and answered.
class FlowSink : public orv::MessageSink {
public:
    explicit FlowSink(orv::MessageSink& shown) : shown_(&shown) {}
    void SetShown(orv::MessageSink& shown) { shown_ = &shown; }
    void SetSuppressAreYouSure(bool suppress) { suppress_ = suppress; }

    orv::Button Show(const orv::Message& message) override;
    void Alarm() override { shown_->Alarm(); }

    struct Entry {
        int id;
        orv::Button answer;
    };
    // Starts a new record of messages.
    void Mark() { record_.clear(); }
    const std::vector<Entry>& Record() const { return record_; }
    bool Saw(int id) const;
    std::optional<orv::Button> AnswerTo(int id) const;

    void Arm(int id, orv::Button answer) { armed_[id] = answer; }
    void Disarm() { armed_.clear(); }

private:
    orv::MessageSink* shown_;
    bool suppress_ = false;
    std::map<int, orv::Button> armed_;
    std::vector<Entry> record_;
};

}  // namespace orv_ui
