// Erase, the cleanups and "delete all mail for a node".
#include "outbound/core/list_lines.h"
#include "outbound/core/manager.h"
#include "platform/directory.h"
#include "platform/outbound_fs.h"

namespace orv {
namespace {

constexpr std::string_view kEraseTitle = "Erase File Error";

}  // namespace

Check OutboundManager::CheckErase(bool ask) {
    Check check;
    if (ask)
        AddQuestion(check, "", kAreYouSure, MessageStyle::YesNoQuery);
    else
        check.given.Set(kAreYouSure, Button::Yes);
    return check;
}

bool OutboundManager::Erase(OutboundItem& item, const Answers& answers) {
    if (!answers.Agreed(kAreYouSure)) return false;
    Operation operation(*this);
    return EraseUnlocked(item);
}

// Erases without a question, holding the item's destination.
bool OutboundManager::EraseUnlocked(OutboundItem& item) {
    if (!LockItem(item, kEraseTitle)) return false;
    return item.IsLine() ? EraseLine(item) : EraseFile(item);
}

// Removes exactly the erased line from the list file as it is now (the
// mailer may have added or removed lines since the scan) and rewrites the
// file atomically.
bool OutboundManager::EraseLine(OutboundItem& item) {
    OutboundItem& parent = *item.parent;
    std::string path = JoinPath(ItemDirectory(parent), parent.name);
    std::vector<uint8_t> bytes;
    if (!platform::ReadWholeFile(path, bytes)) {
        Show(kEraseTitle, 4019, MessageStyle::OkPlain);
        return false;
    }
    auto lines = SplitListLines(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // The line at its place of the scan, else the first line with its text;
    // a line the mailer has marked sent since ('~' over its first character)
    // is still that line.
    auto same = [&](const std::string& text) {
        if (text == item.line) return true;
        return !text.empty() && !item.line.empty() && text[0] == '~' &&
               text.compare(1, std::string::npos, item.line, 1, std::string::npos) == 0;
    };
    size_t index = lines.size();
    size_t at = static_cast<size_t>(item.lineNumber - 1);
    if (at < lines.size() && same(lines[at].text)) {
        index = at;
    } else {
        for (size_t i = 0; i < lines.size(); ++i)
            if (same(lines[i].text)) {
                index = i;
                break;
            }
    }
    if (index < lines.size()) {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(index));
        std::string out;
        for (auto& line : lines) out += line.text + line.ending;
        if (!platform::ReplaceFile(path, std::span(reinterpret_cast<const uint8_t*>(out.data()), out.size()))) {
            Show(kEraseTitle, 4019, MessageStyle::OkPlain);
            return false;
        }
    }
    // Later lines of the same list move up by one.
    for (auto it = std::next(item.self); it != items_.end() && it->parent == &parent; ++it)
        if (it->lineNumber > item.lineNumber) --it->lineNumber;
    Unlink(item);
    if (!lines.empty()) return true;
    if (parent.Kind() == KindAttachList) {
        std::string text =
            "Cleanup caused " + parent.DisplayedName() + " to be empty. Should I delete the empty FLO file?";
        if (ShowText(sink_, "ORV wants to know...", text, MessageStyle::YesNoQuery) == Button::Yes)
            EraseUnlocked(parent);
    } else {
        EraseUnlocked(parent);
    }
    return true;
}

bool OutboundManager::EraseFile(OutboundItem& item) {
    std::string path = JoinPath(ItemDirectory(item), item.name);
    if (!platform::RemoveFile(path)) {
        Show(kEraseTitle, 4018, MessageStyle::OkCritical);
        return false;
    }
    if (uint32_t lineKind = LineKindOf(item.Kind())) {
        auto it = std::next(item.self);
        while (it != items_.end() && it->Kind() == lineKind) {
            auto next = std::next(it);
            Unlink(*it);
            it = next;
        }
    }
    Unlink(item);
    RecomputeAddressRuns(items_);
    return true;
}

bool OutboundManager::IsCleanupCandidate(const OutboundItem& item, CleanupCommand command) const {
    if (item.visited) return false;
    bool all = command == CleanupCommand::All;
    switch (item.Kind()) {
        case KindArcMail:
            return (all || command == CleanupCommand::TruncatedArcMail) && item.size == 0;
        case KindNoConnect:
            return all || command == CleanupCommand::NoConnects;
        case KindOther:
            // The mailers' busy flags and control files have kinds of their own.
            return all || command == CleanupCommand::OtherFiles;
        case KindAttachedFile:
            return (all || command == CleanupCommand::MissingFiles) && item.sizeText == "Missing" &&
                   !item.parent->visited;
        default:
            return false;
    }
}

// One walk over the list; found tells whether it met a candidate.
bool OutboundManager::CleanupPass(CleanupCommand command, bool& found) {
    found = false;
    auto it = items_.begin();
    while (it != items_.end()) {
        OutboundItem& item = *it;
        if (!IsCleanupCandidate(item, command)) {
            ++it;
            continue;
        }
        found = true;
        OutboundItem* predecessor = it == items_.begin() ? nullptr : &*std::prev(it);
        if (!EraseUnlocked(item)) {
            item.visited = true;
            if (item.parent) item.parent->visited = true;
            ++it;
            continue;
        }
        // Go on behind the erased item's former predecessor (from the start
        // when that one went too, as a list emptied by a line erase does).
        if (predecessor && !unlinked_.count(predecessor))
            it = std::next(predecessor->self);
        else
            it = items_.begin();
    }
    return true;
}

Check OutboundManager::CheckCleanup() {
    Check check;
    AddQuestion(check, "ORV is curious...", kAreYouSure, MessageStyle::YesNoQuery);
    return check;
}

bool OutboundManager::Cleanup(CleanupCommand command, const Answers& answers) {
    if (!answers.Agreed(kAreYouSure)) return false;
    Operation operation(*this);
    for (auto& item : items_) item.visited = false;
    bool found = true;
    while (found) {
        CleanupPass(command, found);
        unlinked_.clear();
    }
    return true;
}

Check OutboundManager::CheckDeleteAllMail() {
    Check check;
    AddQuestion(check, "ORV is Curious...", kAreYouSure, MessageStyle::YesNoQuery);
    return check;
}

bool OutboundManager::DeleteAllMail(const FidoAddress& address, const Answers& answers) {
    if (!answers.Agreed(kAreYouSure)) return false;
    Operation operation(*this);
    int erased = 0;
    auto it = items_.begin();
    while (it != items_.end()) {
        OutboundItem& item = *it;
        if (!(item.address == address)) {
            ++it;
            continue;
        }
        OutboundItem* predecessor = it == items_.begin() ? nullptr : &*std::prev(it);
        if (!EraseUnlocked(item)) {
            ++it;
            continue;
        }
        ++erased;
        if (predecessor && !unlinked_.count(predecessor))
            it = std::next(predecessor->self);
        else
            it = items_.begin();
    }
    if (erased == 0) {
        Show("ORV would like to say...", 4048, MessageStyle::OkInformation);
        return false;
    }
    return true;
}

}  // namespace orv
