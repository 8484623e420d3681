/*
 * Maps message ids to fixed texts and turns them into Message values for a MessageSink.
 * ShowMessage and AddQuestion look an id up through TableMessage. Both answer "ARE YOU SURE?"
 * themselves when the suppress option is set, and sound the sink's alarm for an id the table
 * lacks. DeferringSink holds back plain messages while its hold count is above zero. It passes
 * them on in order, either ahead of the next question or when the last hold is released.
 */
#include "outbound/core/messages.h"

#include <array>
#include <utility>

namespace orv {
namespace {

struct TableEntry {
    int id;
    std::string_view text;
};

// Ids rise but leave gaps (no 4004 to 4007, 4045 to 4047), so lookup searches by value rather than
// indexing; the array size 43 must match the number of entries.
constexpr std::array<TableEntry, 43> kMessageTable = {{
    {4001, "Initialization failed"},
    {4002, "Creation of the main window failed"},
    {4003, "Unable to load exit list processor"},
    {4008, "Display Help Panel failed"},
    {4010, "Invalid node number"},
    {4011, "Unable to find node list path"},
    {4012, "Unable to find outbound path"},
    {4013, "Outbound path is empty"},
    {4014, "No matching files found"},
    {4015, "The file is not a bundle or file list"},
    {4016, "Unable to rename bundle or file list"},
    {4017, "ARE YOU SURE?"},
    {4018, "Error erasing file"},
    {4019, "Unable to open file"},
    {4020, "Can't re-address that file type"},
    {4021, "Re-address will unsynch parent attach list"},
    {4022, "Unable to rename file"},
    {4023, "Outbound dir has invalid extension"},
    {4025, "Unable to find the requested file"},
    {4026, "Node number is already selected"},
    {4027, "File name is already selected"},
    {4028, "No node number(s) were entered"},
    {4029, "No file name(s) were entered"},
    {4030, "Outbound for target node does not exist"},
    {4031, "Poll of requested type already exists"},
    {4032, "Selected file invalid for Un-Orphan"},
    {4033, "Selected file is not an orphan"},
    {4034, "Truncated ArcMail bundles are not orphans"},
    {4035, "Keep node number anyway"},
    {4036, "Node not found, keep node number anyway"},
    {4037, "Selected entry is same flavor"},
    {4038, "New type exists, merge into it?"},
    {4039, "Merge Mismatch, notify author"},
    {4040, "Can't open merge output file"},
    {4041, "Can't open merge input file"},
    {4042, "Seek to end of merge output file failed"},
    {4043, "Seek failed on merge input file"},
    {4044, "There is only one outbound"},
    {4048, "The node had no mail to be deleted"},
    {4049, "Editor is already active"},
    {4050, "You did not specify an editor name in the configuration dialog"},
    {4051, "Item is not addressed to a valid node"},
    {4052, "Nodenumber not found"},
}};

}  // namespace

// Linear search over the table; an id not in it gives nullopt, which the callers below turn into
// an alarm.
std::optional<std::string_view> MessageText(int id) {
    for (const auto& entry : kMessageTable)
        if (entry.id == id) return entry.text;
    return std::nullopt;
}

std::optional<Message> TableMessage(int id, std::string_view title, MessageStyle style) {
    auto text = MessageText(id);
    if (!text) return std::nullopt;
    Message message;
    message.id = id;
    // An empty title falls back to kDefaultTitle, so every table message carries a caption.
    message.title = title.empty() ? std::string(kDefaultTitle) : std::string(title);
    message.text = std::string(*text);
    message.style = style;
    return message;
}

void AddQuestion(MessageSink& sink, bool suppressAreYouSure, Check& check, std::string_view title, int id,
                 MessageStyle style) {
    // With the suppress option the confirmation is recorded in check.given as answered Yes, so the
    // do step finds its answer without the question being asked.
    if (suppressAreYouSure && id == kAreYouSure) {
        check.given.Set(id, Button::Yes);
        return;
    }
    auto message = TableMessage(id, title, style);
    // An unknown id cannot be asked, so the check is refused rather than going on with no
    // question.
    if (!message) {
        sink.Alarm();
        check.refused = true;
        return;
    }
    check.questions.push_back(std::move(*message));
}

Button ShowMessage(MessageSink& sink, bool suppressAreYouSure, std::string_view title, int id, MessageStyle style) {
    // A suppressed confirmation counts as Yes without reaching the sink; an unknown id gives
    // Button::None after the alarm.
    if (suppressAreYouSure && id == kAreYouSure) return Button::Yes;
    auto message = TableMessage(id, title, style);
    if (!message) {
        sink.Alarm();
        return Button::None;
    }
    return sink.Show(*message);
}

Button ShowText(MessageSink& sink, std::string_view title, std::string text, MessageStyle style) {
    Message message;
    message.title = title.empty() ? std::string(kDefaultTitle) : std::string(title);
    message.text = std::move(text);
    message.style = style;
    return sink.Show(message);
}

Button DeferringSink::Show(const Message& message) {
    // Questions need an answer now, so only non-question styles are deferred; a deferred message
    // reports Ok at once.
    bool question = message.style == MessageStyle::YesNoQuery || message.style == MessageStyle::OkCancelWarning;
    if (holds_ > 0 && !question) {
        waiting_.push_back(message);
        return Button::Ok;
    }
    // Queued messages go first, so the operator sees everything in the order it was produced.
    while (!waiting_.empty()) {
        shown_.Show(waiting_.front());
        waiting_.pop_front();
    }
    return shown_.Show(message);
}

void DeferringSink::Release() {
    // With holds_ at 2, the first Release leaves 1 and returns; the second reaches 0 and shows the
    // queue. At 0 already, it only flushes.
    if (holds_ > 0 && --holds_ > 0) return;
    while (!waiting_.empty()) {
        Message message = std::move(waiting_.front());
        waiting_.pop_front();
        shown_.Show(message);
    }
}

}  // namespace orv
