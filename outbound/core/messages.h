// The outbound manager's messages: the message table and the one interface
// through which every message, title and question reaches the operator.
//
// The windowed program shows a message box; orvctl writes to standard error
// and asks on the terminal; tests script the answers and record the texts.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "common/message_sink.h"
#include "common/question.h"

namespace orv {

using common::Answers;
using common::Button;
using common::Check;
using common::kDefaultTitle;
using common::Message;
using common::MessageSink;
using common::MessageStyle;

inline constexpr int kAreYouSure = 4017;
// Questions of our own (not in the table): their ids key the answers.
inline constexpr int kRemoveBusyFlag = 4101;

// Text of a message table id (4001-4052), nullopt for an id without text.
std::optional<std::string_view> MessageText(int id);

// Message id of the table with its title (the default when empty) and
// style; nullopt for an id without text.
std::optional<Message> TableMessage(int id, std::string_view title, MessageStyle style);

// Adds question id to a check. With suppressAreYouSure set, "ARE YOU SURE?"
// is answered Yes without being asked. A question without text refuses the
// check after the error alarm, as a failed text load did.
void AddQuestion(MessageSink& sink, bool suppressAreYouSure, Check& check, std::string_view title, int id,
                 MessageStyle style);

// Shows message id through sink. With suppressAreYouSure set, "ARE YOU
// SURE?" answers Yes without being shown. An empty title gives the default.
Button ShowMessage(MessageSink& sink, bool suppressAreYouSure, std::string_view title, int id, MessageStyle style);

// Shows a text of its own (not from the table); the suppress option does not apply.
Button ShowText(MessageSink& sink, std::string_view title, std::string text, MessageStyle style);

// The sink of an operation: while it holds a busy flag, messages wait and
// are shown when the last flag is released, so no message box keeps a
// destination from its mailer while the operator is away. (Questions are
// never asked while a flag is held; one would be shown at once.)
class DeferringSink : public MessageSink {
public:
    explicit DeferringSink(MessageSink& shown) : shown_(shown) {}
    Button Show(const Message& message) override;
    void Alarm() override { shown_.Alarm(); }
    void Hold() { ++holds_; }
    // Shows what waited when the last hold ends.
    void Release();

private:
    MessageSink& shown_;
    int holds_ = 0;
    std::deque<Message> waiting_;
};

}  // namespace orv
