// Erase, the cleanups and "delete all mail for a node".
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

// Marks the lines of the file that the erased items are: a line at its place
// of the scan, else the first unmarked line with its text (a line the mailer
// has marked sent since, '~' over its first character, is still that line).
// A line of a list file as it is now: views into the file's bytes.
struct FileLine {
    std::string_view text, ending;
};

void MatchErasedLines(const std::vector<FileLine>& lines, const std::vector<OutboundItem*>& erased,
                      std::vector<bool>& gone) {
    auto same = [](std::string_view text, std::string_view line) {
        if (text == line) return true;
        return !text.empty() && !line.empty() && text[0] == '~' && text.substr(1) == line.substr(1);
    };
    // The text of a line without its first character, for the lines that
    // moved: built once, when the first of them is met.
    std::unordered_multimap<std::string_view, size_t> byText;
    bool indexed = false;
    for (OutboundItem* item : erased) {
        size_t at = static_cast<size_t>(item->lineNumber - 1);
        if (at < lines.size() && !gone[at] && same(lines[at].text, item->line)) {
            gone[at] = true;
            continue;
        }
        if (!indexed) {
            for (size_t i = 0; i < lines.size(); ++i)
                byText.emplace(lines[i].text.substr(lines[i].text.empty() ? 0 : 1), i);
            indexed = true;
        }
        std::string_view key = std::string_view(item->line).substr(item->line.empty() ? 0 : 1);
        auto [first, last] = byText.equal_range(key);
        size_t best = lines.size();
        for (auto it = first; it != last; ++it)
            if (!gone[it->second] && same(lines[it->second].text, item->line) && it->second < best) best = it->second;
        if (best < lines.size()) gone[best] = true;
    }
}

// Rewrites a list file without the erased lines, in one pass over the file;
// the number of lines left, or nullopt (errno set) when the file could not
// be read or replaced. Nothing is written when no line goes.
std::optional<size_t> RewriteWithout(const platform::OutboundDir& dir, const std::string& name, int64_t sizeHint,
                                     const std::vector<OutboundItem*>& erased) {
    std::vector<uint8_t> bytes;
    if (!platform::ReadWholeFile(dir, name, bytes)) return std::nullopt;
    std::vector<FileLine> lines;
    lines.reserve(sizeHint > 0 ? static_cast<size_t>(sizeHint / 16) : 0);
    ForEachListLine(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                    [&](std::string_view text, std::string_view ending) {
                        lines.push_back({text, ending});
                    });
    std::vector<bool> gone(lines.size(), false);
    MatchErasedLines(lines, erased, gone);
    size_t kept = 0;
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        if (gone[i]) continue;
        out += lines[i].text;
        out += lines[i].ending;
        ++kept;
    }
    if (kept != lines.size() &&
        !platform::ReplaceFile(dir, name, std::span(reinterpret_cast<const uint8_t*>(out.data()), out.size())))
        return std::nullopt;
    return kept;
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
    if (item.IsLine()) return EraseLines(*item.parent, {&item});  // one line: in list order
    return EraseFile(item);
}

// Removes exactly the erased lines from the list file as it is now (the
// mailer may have added or removed lines since the scan), in one rewrite
// that is linear in the list's size.
bool OutboundManager::EraseLines(OutboundItem& list, const std::vector<OutboundItem*>& erased) {
    bool empty;
    {
        auto dir = OpenDir(ItemDirectory(list), kEraseTitle, 4019, MessageStyle::OkPlain);
        if (!dir) return false;
        auto lock = LockItem(list, *dir, kEraseTitle);
        if (!lock) return false;
        auto kept = RewriteWithout(*dir, list.name, list.size, erased);
        if (!kept) {
            ShowChangeFailed(kEraseTitle, 4019, MessageStyle::OkPlain, *dir, list.name);
            return false;
        }
        empty = *kept == 0;
        // The list's lines that stay move up by the lines erased before them.
        // The erased items are in list order: one walk matches them.
        size_t next = 0;
        int before = 0;
        for (auto it = std::next(list.self); it != items_.end() && it->parent == &list;) {
            OutboundItem& line = *it++;
            if (next < erased.size() && erased[next] == &line) {
                ++next;
                ++before;
                Unlink(line);
            } else {
                line.lineNumber -= before;
            }
        }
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
            return (all || command == CleanupCommand::MissingFiles) && item.sizeText == "Missing" &&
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
            OutboundItem& list = *item.parent;
            std::vector<OutboundItem*> lines;
            auto next = std::next(list.self);
            for (; next != items_.end() && next->parent == &list; ++next)
                if (IsCleanupCandidate(*next, command)) lines.push_back(&*next);
            // The walk goes on behind the list's lines, which no erase touches.
            if (!EraseLines(list, lines)) {
                cleanupFailed_.insert(lines.begin(), lines.end());
                cleanupFailed_.insert(&list);
            }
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
