/*
 * Keeps one answer per id in insertion order, and asks a check's questions one at a time, stopping
 * at the first answer that does not agree.
 */
#include "common/question.h"

namespace common {

// A later answer for an id replaces the earlier one, so an asked question overrides a given
// answer.
void Answers::Set(int id, Button answer) {
    for (auto& [known, button] : answers_)
        if (known == id) {
            button = answer;
            return;
        }
    answers_.emplace_back(id, answer);
}

std::optional<Button> Answers::Of(int id) const {
    for (auto& [known, button] : answers_)
        if (known == id) return button;
    return std::nullopt;
}

bool Answers::Agreed(int id) const {
    auto answer = Of(id);
    return answer && Agrees(*answer);
}

std::optional<Answers> Ask(MessageSink& sink, const Check& check) {
    if (check.refused) return std::nullopt;
    Answers answers = check.given;
    for (const Message& question : check.questions) {
        Button answer = sink.Show(question);
        // A refusing answer is recorded, but nullopt discards the copy.
        answers.Set(question.id, answer);
        if (!Agrees(answer)) return std::nullopt;
    }
    return answers;
}

}  // namespace common
