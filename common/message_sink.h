// The one interface through which a program's messages, titles and
// questions reach the operator.
//
// A windowed program shows a message box; a command-line tool writes to
// standard error and asks on the terminal; tests script the answers and
// record every text. Cores never show anything themselves.
#pragma once

#include <string>
#include <string_view>

namespace common {

enum class MessageStyle {
    OkCritical,       // OK with critical icon
    OkInformation,    // OK with information icon
    OkPlain,          // OK without icon
    YesNoQuery,       // Yes/No with query icon
    OkCancelWarning,  // OK/Cancel with warning icon
};

// None is what a failed text load answers: no caller takes it for Yes or OK.
enum class Button { None, Ok, Cancel, Yes, No };

// The title a message gets when its call site gives none.
inline constexpr std::string_view kDefaultTitle = "YO! Orvane sez...";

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

}  // namespace common
