// A message interface for tests: records every message and answers the
// questions from a script, so a test sees exactly what the operator would
// have seen and answered.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "common/message_sink.h"

namespace testing_support {

class ScriptedSink : public common::MessageSink {
public:
    // Records the message; a question takes the next scripted answer, or
    // defaultAnswer when the script has run out. An OK/Cancel question
    // takes Yes and OK alike as OK.
    common::Button Show(const common::Message& message) override {
        messages.push_back(message);
        bool question =
            message.style == common::MessageStyle::YesNoQuery || message.style == common::MessageStyle::OkCancelWarning;
        if (!question) return common::Button::Ok;
        common::Button answer = defaultAnswer;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        if (message.style == common::MessageStyle::OkCancelWarning)
            return answer == common::Button::Yes || answer == common::Button::Ok ? common::Button::Ok
                                                                                 : common::Button::Cancel;
        return answer;
    }
    void Alarm() override { ++alarms; }

    void Answer(common::Button button) { answers.push_back(button); }
    void Clear() { messages.clear(); }

    // "title|text" of every message, in order.
    std::vector<std::string> Log() const {
        std::vector<std::string> log;
        for (auto& m : messages) log.push_back(m.title + "|" + m.text);
        return log;
    }
    // "id|title|text" of every message, in order (id 0 for a text of its own).
    std::vector<std::string> LogWithIds() const {
        std::vector<std::string> log;
        for (auto& m : messages) log.push_back(std::to_string(m.id) + "|" + m.title + "|" + m.text);
        return log;
    }

    std::vector<common::Message> messages;
    std::deque<common::Button> answers;
    common::Button defaultAnswer = common::Button::Yes;
    int alarms = 0;
};

}  // namespace testing_support
