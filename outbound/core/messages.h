// The outbound manager's messages: the message table and the one interface
// through which every message, title and question reaches the operator.
//
// The windowed program shows a message box; orvctl writes to standard error
// and asks on the terminal; tests script the answers and record the texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orv {

enum class MessageStyle {
    OkCritical,       // OK with critical icon
    OkInformation,    // OK with information icon
    OkPlain,          // OK without icon
    YesNoQuery,       // Yes/No with query icon
    OkCancelWarning,  // OK/Cancel with warning icon
};

// None is what a failed text load answers: no caller takes it for Yes or OK.
enum class Button { None, Ok, Cancel, Yes, No };

inline constexpr std::string_view kDefaultTitle = "YO! Orvane sez...";
inline constexpr int kAreYouSure = 4017;

struct Message {
    int id = 0;  // message table id; 0 for a text that is not in the table
    std::string title;
    std::string text;
    MessageStyle style = MessageStyle::OkPlain;
};

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // Shows a message modally and returns the button pressed.
    virtual Button Show(const Message& message) = 0;
    // The error alarm, sounded when a message text cannot be loaded.
    virtual void Alarm() {}
};

// Text of a message table id (4001-4052), nullopt for an id without text.
std::optional<std::string_view> MessageText(int id);

// Shows message id through sink. With suppressAreYouSure set, "ARE YOU
// SURE?" answers Yes without being shown. An empty title gives the default.
Button ShowMessage(MessageSink& sink, bool suppressAreYouSure, std::string_view title, int id, MessageStyle style);

// Shows a text of its own (not from the table); the suppress option does not apply.
Button ShowText(MessageSink& sink, std::string_view title, std::string text, MessageStyle style);

}  // namespace orv
