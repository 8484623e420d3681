// Erase, the cleanups and "delete all mail for a node".
#include <functional>
#include <set>
#include <unordered_map>

#include "outbound/core/list_lines.h"
#include "outbound/core/manager.h"
#include "platform/directory.h"
#include "platform/outbound_fs.h"

namespace orv {
namespace {

constexpr std::string_view kEraseTitle = "Erase File Error";

// The text of a busy flag's question, or "" when it is not to be erased:
// its process runs.
std::string BusyFlagQuestion(const OutboundItem& item, const platform::BusyFlagState& state) {
    switch (state.owner) {
        case platform::FlagOwner::Running:
            return "";
        case platform::FlagOwner::Gone:
            return "Busy flag " + item.name + " is stale (process " + std::to_string(state.pid) +
                   " no longer runs). Remove it?";
        case platform::FlagOwner::Unknown:
            break;
    }
    return "Busy flag " + item.name +
           " names no process. Remove it only when no mailer session with the node runs. Remove it?";
}

// A line of a list file as it is now: views into the file's bytes.
struct FileLine {
    std::string_view text, ending;
};

// True when a line of the file is the line an item was read from: the same
// text, or the text the mailer has marked sent since ('~' over its first
// character).
bool SameLine(std::string_view text, std::string_view line) {
    if (text == line) return true;
    return !text.empty() && !line.empty() && text[0] == '~' && text.substr(1) == line.substr(1);
}

}  // namespace

// The lines an erase takes from one list: from first on to the end of the
// list's lines, those takes says yes to. Every walk asks again; the answer
// stays the same while the erase runs.
struct LinesToErase {
    ItemList::iterator first;
    std::function<bool(const OutboundItem&)> takes;
};

namespace {

// The taken lines of one list, from a line on, in list order.
class TakenLines {
public:
    TakenLines(const OutboundItem& list, const LinesToErase& lines, ItemList::iterator end)
        : list_(list), lines_(lines), it_(lines.first), end_(end) {
        Seek();
    }
    bool Done() const { return it_ == end_ || it_->parent != &list_; }
    const OutboundItem& operator*() const { return *it_; }
    void Next() {
        ++it_;
        Seek();
    }

private:
    void Seek() {
        while (!Done() && !lines_.takes(*it_)) ++it_;
    }
    const OutboundItem& list_;
    const LinesToErase& lines_;
    ItemList::iterator it_, end_;
};

// Marks the lines of the file that the taken lines are: a line at its place
// of the scan, else the first unmarked line with its text.
void MatchErasedLines(const std::vector<FileLine>& lines, TakenLines taken, std::vector<bool>& gone) {
    // The text of a line without its first character, for the lines that
    // moved: built once, when the first of them is met.
    std::unordered_multimap<std::string_view, size_t> byText;
    bool indexed = false;
    for (; !taken.Done(); taken.Next()) {
        std::string_view text = (*taken).line;
        size_t at = static_cast<size_t>((*taken).lineNumber - 1);
        if (at < lines.size() && !gone[at] && SameLine(lines[at].text, text)) {
            gone[at] = true;
            continue;
        }
        if (!indexed) {
            for (size_t i = 0; i < lines.size(); ++i)
                byText.emplace(lines[i].text.substr(lines[i].text.empty() ? 0 : 1), i);
            indexed = true;
        }
        auto [first, last] = byText.equal_range(text.substr(text.empty() ? 0 : 1));
        size_t best = lines.size();
        for (auto it = first; it != last; ++it)
            if (!gone[it->second] && SameLine(lines[it->second].text, text) && it->second < best) best = it->second;
        if (best < lines.size()) gone[best] = true;
    }
}

// A list file without its erased lines: its bytes, the lines kept and the
// lines it had.
struct Rewritten {
    std::string bytes;
    size_t kept = 0, lines = 0;
    void Keep(std::string_view text, std::string_view ending) {
        bytes += text;
        bytes += ending;
        ++kept;
    }
};

// Drops the taken lines when every one of them is still at the place the
// scan read it from: one pass over the file beside one over the list's
// items. False when one has moved.
bool DropLinesInPlace(std::string_view text, TakenLines taken, Rewritten& result) {
    ForEachListLine(text, [&](std::string_view line, std::string_view ending) {
        int number = static_cast<int>(++result.lines);
        if (!taken.Done() && (*taken).lineNumber == number && SameLine(line, (*taken).line))
            taken.Next();
        else
            result.Keep(line, ending);
    });
    return taken.Done();
}

// Drops the taken lines wherever the mailer has moved them since the scan.
void DropMovedLines(std::string_view text, TakenLines taken, Rewritten& result) {
    std::vector<FileLine> lines;
    ForEachListLine(text, [&](std::string_view line, std::string_view ending) { lines.push_back({line, ending}); });
    std::vector<bool> gone(lines.size(), false);
    MatchErasedLines(lines, taken, gone);
    result.lines = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
        if (!gone[i]) result.Keep(lines[i].text, lines[i].ending);
}

// Rewrites a list file without the taken lines; the number of lines left,
// or nullopt (errno set) when the file could not be read or replaced.
// Nothing is written when no line goes.
std::optional<size_t> RewriteWithout(const platform::OutboundDir& dir, const std::string& name,
                                     const TakenLines& taken) {
    std::vector<uint8_t> bytes;
    if (!platform::ReadWholeFile(dir, name, bytes)) return std::nullopt;
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    Rewritten result;
    result.bytes.reserve(bytes.size());
    if (!DropLinesInPlace(text, taken, result)) {
        result = Rewritten();
        DropMovedLines(text, taken, result);
    }
    if (result.kept != result.lines &&
        !platform::ReplaceFile(dir, name,
                               std::span(reinterpret_cast<const uint8_t*>(result.bytes.data()), result.bytes.size())))
        return std::nullopt;
    return result.kept;
}

}  // namespace

Check OutboundManager::CheckErase(const OutboundItem& item, bool ask) {
    Check check;
    if (ask)
        AddQuestion(check, "", kAreYouSure, MessageStyle::YesNoQuery);
    else
        check.given.Set(kAreYouSure, Button::Yes);
    if (item.Kind() != KindBusy) return check;
    // A busy flag whose process runs holds its node: it is never erased. One
    // whose process is gone, or that names none, goes when the operator says so.
    auto dir = platform::OutboundDir::Open(ItemDirectory(item));
    platform::BusyFlagState state = platform::InspectBusyFlag(dir.Fd(), item.name);
    std::string question = BusyFlagQuestion(item, state);
    if (question.empty()) {
        ShowText(sink_, kEraseTitle,
                 "Busy flag " + item.name + " belongs to process " + std::to_string(state.pid) +
                     ", which is running (a mailer session with the node); it is not erased",
                 MessageStyle::OkCritical);
        return Check::Refused();
    }
    check.questions.push_back({kRemoveBusyFlag, std::string(kEraseTitle), question, MessageStyle::YesNoQuery});
    return check;
}

bool OutboundManager::Erase(OutboundItem& item, const Answers& answers) {
    if (!answers.Agreed(kAreYouSure)) return false;
    Operation operation(*this);
    if (item.Kind() == KindBusy) return EraseBusyFlag(item, answers);
    return EraseNow(item);
}

// A busy flag goes only after its question, and only while it is still
// not the flag of a running process.
bool OutboundManager::EraseBusyFlag(OutboundItem& item, const Answers& answers) {
    if (!answers.Agreed(kRemoveBusyFlag)) return false;
    auto dir = OpenDir(ItemDirectory(item), kEraseTitle, 4018, MessageStyle::OkCritical);
    if (!dir) return false;
    if (platform::InspectBusyFlag(dir->Fd(), item.name).owner == platform::FlagOwner::Running) {
        ShowText(sink_, kEraseTitle, "Busy flag " + item.name + " belongs to a running process now; it is not erased",
                 MessageStyle::OkCritical);
        return false;
    }
    return RemoveItemFile(*dir, item);
}

std::vector<std::string> OutboundManager::RemoveStaleBusyFlags() {
    Operation operation(*this);
    std::vector<std::string> removed;
    auto it = items_.begin();
    while (it != items_.end()) {
        OutboundItem& item = *it++;
        if (item.Kind() != KindBusy) continue;
        auto dir = platform::OutboundDir::Open(ItemDirectory(item));
        if (!dir.IsOpen() || platform::InspectBusyFlag(dir.Fd(), item.name).owner != platform::FlagOwner::Gone)
            continue;
        std::string itemName = ItemSpec(item);
        if (RemoveItemFile(dir, item)) removed.push_back(itemName);
    }
    return removed;
}

bool OutboundManager::EraseNow(OutboundItem& item) {
    if (item.IsLine()) {
        ItemList::iterator after;
        return EraseLines(*item.parent, {item.self, [&](const OutboundItem& line) { return &line == &item; }}, after);
    }
    return EraseFile(item);
}

// Removes exactly the erased lines from the list file as it is now (the
// mailer may have added or removed lines since the scan), in one rewrite
// that is linear in the list's size.
bool OutboundManager::EraseLines(OutboundItem& list, const LinesToErase& lines, ItemList::iterator& after) {
    // Only a failure walks the lines to find their end: the erase meets it.
    auto failed = [&] {
        for (after = lines.first; after != items_.end() && after->parent == &list;) ++after;
        return false;
    };
    bool empty;
    {
        auto dir = OpenDir(ItemDirectory(list), kEraseTitle, 4019, MessageStyle::OkPlain);
        if (!dir) return failed();
        auto lock = LockItem(list, *dir, kEraseTitle);
        if (!lock) return failed();
        auto kept = RewriteWithout(*dir, list.name, TakenLines(list, lines, items_.end()));
        if (!kept) {
            ShowChangeFailed(kEraseTitle, 4019, MessageStyle::OkPlain, *dir, list.name);
            return failed();
        }
        empty = *kept == 0;
        // The list's lines that stay move up by the lines erased before them:
        // one walk takes each erased one out as it meets it.
        int before = 0;
        auto it = lines.first;
        while (it != items_.end() && it->parent == &list) {
            if (lines.takes(*it)) {
                ++before;
                it = items_.erase(it);
            } else {
                it++->lineNumber -= before;
            }
        }
        after = it;
    }
    // The question comes after the destination is let go: the operator may
    // take his time, and the mailer may call meanwhile.
    if (!empty) return true;
    if (list.Kind() == KindAttachList) {
        std::string text =
            "Cleanup caused " + list.DisplayedName() + " to be empty. Should I delete the empty FLO file?";
        if (ShowText(sink_, "ORV wants to know...", text, MessageStyle::YesNoQuery) == Button::Yes)
            EraseEmptiedList(list);
    } else {
        EraseEmptiedList(list);
    }
    return true;
}

bool OutboundManager::EraseEmptiedList(OutboundItem& list) {
    auto dir = OpenDir(ItemDirectory(list), kEraseTitle, 4018, MessageStyle::OkCritical);
    if (!dir) return false;
    auto lock = LockItem(list, *dir, kEraseTitle);
    if (!lock) return false;
    // Lines may have come while the question was asked: then it stays.
    auto size = platform::RegularFileSize(*dir, list.name);
    if (size && *size != 0) return false;
    return RemoveItemFile(*dir, list);
}

bool OutboundManager::EraseFile(OutboundItem& item) {
    auto dir = OpenDir(ItemDirectory(item), kEraseTitle, 4018, MessageStyle::OkCritical);
    if (!dir) return false;
    auto lock = LockItem(item, *dir, kEraseTitle);
    if (!lock) return false;
    return RemoveItemFile(*dir, item);
}

bool OutboundManager::RemoveItemFile(const platform::OutboundDir& dir, OutboundItem& item) {
    if (!platform::RemoveFile(dir, item.name)) {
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
    if (!cleanupFailed_.empty() && cleanupFailed_.count(&item)) return false;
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
            return (all || command == CleanupCommand::MissingFiles) && item.IsMissing() &&
                   (cleanupFailed_.empty() || !cleanupFailed_.count(item.parent));
        default:
            return false;
    }
}

// One walk over the list; found tells whether it met a candidate. The
// missing lines of one list go together, in one rewrite of the list.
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
        if (item.Kind() == KindAttachedFile) {
            // The list's lines before this one were no candidates.
            OutboundItem& list = *item.parent;
            auto candidate = [&](const OutboundItem& line) { return IsCleanupCandidate(line, command); };
            ItemList::iterator next;
            if (!EraseLines(list, {it, candidate}, next)) {
                for (auto line = it; line != next; ++line)
                    if (candidate(*line)) cleanupFailed_.insert(&*line);
                cleanupFailed_.insert(&list);
            }
            // The walk goes on behind the list's lines, which no erase touches.
            it = next;
            continue;
        }
        auto next = std::next(it);
        if (!EraseNow(item)) cleanupFailed_.insert(&item);
        it = next;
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
    cleanupFailed_.clear();
    bool found = true;
    while (found) {
        CleanupPass(command, found);
    }
    return true;
}

Check OutboundManager::CheckDeleteAllMail() {
    Check check;
    AddQuestion(check, "ORV is Curious...", kAreYouSure, MessageStyle::YesNoQuery);
    return check;
}

// A busy node is refused as a whole: every destination of the node is
// taken before anything is erased. Busy flags and the mailer's control
// files are not mail and stay.
bool OutboundManager::DeleteAllMail(const FidoAddress& address, const Answers& answers) {
    if (!answers.Agreed(kAreYouSure)) return false;
    Operation operation(*this);
    std::vector<OutboundItem*> mail;
    for (auto& item : items_)
        if (item.address == address && !item.IsLine() && item.Kind() != KindBusy && item.Kind() != KindControl)
            mail.push_back(&item);
    if (mail.empty()) {
        Show("ORV would like to say...", 4048, MessageStyle::OkInformation);
        return false;
    }
    std::map<std::string, platform::OutboundDir> dirs;
    std::vector<NodeLock> locks;
    for (OutboundItem* item : mail) {
        std::string path = ItemDirectory(*item);
        auto dir = dirs.find(path);
        if (dir == dirs.end()) {
            auto opened = OpenDir(path, kEraseTitle, 4018, MessageStyle::OkCritical);
            if (!opened) return false;
            dir = dirs.emplace(path, std::move(*opened)).first;
        }
        auto lock = LockItem(*item, dir->second, kEraseTitle);
        if (!lock) return false;
        locks.push_back(std::move(*lock));
    }
    int erased = 0;
    for (OutboundItem* item : mail) {
        const platform::OutboundDir& dir = dirs.at(ItemDirectory(*item));
        if (RemoveItemFile(dir, *item)) ++erased;
    }
    return erased > 0;
}

}  // namespace orv
