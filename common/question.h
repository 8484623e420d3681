// Operations that ask the operator questions come in two steps.
//
// The check step finds out everything that needs no answer: it refuses
// (after showing its messages through the sink) or returns the questions
// it asks, in order, with their ids, titles, texts and styles. The do step
// takes the answers and does the work; it acts on an answer only when the
// answer is there, so it never runs on a question nobody asked. A window
// or a command-line tool asks the questions its own way in between (a
// message box, the terminal, a script), and may collect more input there
// (an address dialog); nothing calls an operation without its answers to
// learn what it would ask.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "common/message_sink.h"

namespace common {

// True for the answers that let an operation go on: Yes and OK.
inline bool Agrees(Button answer) { return answer == Button::Yes || answer == Button::Ok; }

// The operator's answers, by message id.
class Answers {
public:
    void Set(int id, Button answer);
    std::optional<Button> Of(int id) const;
    // True when question id was answered Yes or OK.
    bool Agreed(int id) const;

private:
    std::vector<std::pair<int, Button>> answers_;
};

// What a check step found.
struct Check {
    // The operation will not run; the check has shown why.
    bool refused = false;
    // Questions to ask before the do step, in order.
    std::vector<Message> questions;
    // Answers the settings give without asking (a suppressed "ARE YOU
    // SURE?", a question the caller chose not to ask).
    Answers given;

    static Check Refused() {
        Check check;
        check.refused = true;
        return check;
    }
};

// Asks a check's questions through sink in order. The answers (the given
// ones included) when every question was answered Yes or OK; nullopt when
// the check refused or an answer was anything else, in which case the
// questions after it are not asked and the operation does not run.
std::optional<Answers> Ask(MessageSink& sink, const Check& check);

}  // namespace common
