// Difference files applied to text nodelists, and the record changes between
// two versions of a list.
#include "library/api/nodelist_diff.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <unordered_map>

#include "library/api/nodelist_compiler.h"
#include "library/api/packed_input.h"
#include "library/api/record.h"
#include "platform/directory.h"

namespace kestrin {

namespace {

// The count of a command: decimal digits only, at most nine of them.
std::optional<int64_t> CommandCount(std::string_view digits) {
    // Nine digits at most keep the value below 10^9, so it cannot overflow: "12" gives 12, while
    // "", "1x" or ten digits give nothing. HeaderCrc uses the same test for the CRC.
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    int64_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// Two entries are the same when their baud codes match and their records match byte for byte once
// DataOffset is cleared in both copies; the memcmp also covers bytes after a text's terminating
// zero, which the parsers zero with memset before filling a record.
bool SameRecord(const NodelistEntry& a, const NodelistEntry& b) {
    NodeRecord x = a.record, y = b.record;
    x.DataOffset = y.DataOffset = 0;
    return a.baudCode == b.baudCode && std::memcmp(&x, &y, sizeof x) == 0;
}

}  // namespace

bool ReadTextLines(const std::string& path, std::vector<std::string>& lines, std::string& error) {
    // A zipped list or difference file (NODEDIFF.Z52) is read unpacked.
    std::vector<uint8_t> bytes;
    if (!ReadListFile(path, bytes, error)) return false;
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    lines.clear();
    for (;;) {
        // moreFollows is false because text holds the whole file, so an unended last line comes
        // back with listEnds set, and an empty rest gives found false and ends the loop; "a\r\nb"
        // gives "a" and "b".
        ListLineEnd end = FindListLineEnd(text, false);
        // noLine means the rest starts with Ctrl-Z: the list ended with the line already kept.
        if (!end.found || end.noLine) break;
        lines.emplace_back(text.substr(0, end.length));
        if (end.listEnds) break;
        text.remove_prefix(end.next);
    }
    return true;
}

DiffResult ApplyNodelistDiff(std::span<const std::string> oldLines, std::span<const std::string> diffLines) {
    DiffResult result;
    if (diffLines.empty()) {
        result.error = "the difference file is empty";
        return result;
    }
    // The first lines must match exactly; an empty old list is refused here, which also keeps
    // oldLines[0] from being read when there is none.
    if (oldLines.empty() || diffLines[0] != oldLines[0]) {
        result.error = "the difference file is not for this list: its first line is \"" + diffLines[0] +
                       "\", the list's is \"" + (oldLines.empty() ? std::string() : oldLines[0]) + "\"";
        return result;
    }
    size_t old = 0;  // next line of the old list
    for (size_t i = 1; i < diffLines.size(); ++i) {
        const std::string& command = diffLines[i];
        std::string where = "line " + std::to_string(i + 1) + " of the difference file";
        // A command is its letter and a count; a lone letter or a count with a non-digit leaves
        // count empty.
        std::optional<int64_t> count =
            command.size() >= 2 ? CommandCount(std::string_view(command).substr(1)) : std::nullopt;
        char letter = command.empty() ? '\0' : command[0];
        if (!count || (letter != 'A' && letter != 'C' && letter != 'D')) {
            result.error = where + " is not a command (Annn, Cnnn or Dnnn): \"" + command.substr(0, 40) + "\"";
            result.lines.clear();
            result.origin.clear();
            return result;
        }
        uint64_t n = static_cast<uint64_t>(*count);
        if (letter == 'A') {
            // diffLines.size() - i - 1 is the number of lines after this command; i is below size,
            // so it cannot underflow.
            if (n > diffLines.size() - i - 1) {
                result.error = where + " adds " + std::to_string(n) + " lines; the file ends before them";
                result.lines.clear();
                return result;
            }
            result.lines.insert(result.lines.end(), diffLines.begin() + static_cast<ptrdiff_t>(i + 1),
                                diffLines.begin() + static_cast<ptrdiff_t>(i + 1 + n));
            result.origin.insert(result.origin.end(), n, -1);
            // The added lines are skipped so they are not read as commands.
            i += n;
            continue;
        }
        // Copies and deletions share this check; old never passes oldLines.size(), so the
        // subtraction cannot underflow.
        if (n > oldLines.size() - old) {
            result.error = where + (letter == 'C' ? " copies " : " deletes ") + std::to_string(n) +
                           " lines; the old list has " + std::to_string(oldLines.size() - old) + " left";
            result.lines.clear();
            result.origin.clear();
            return result;
        }
        if (letter == 'C') {
            result.lines.insert(result.lines.end(), oldLines.begin() + static_cast<ptrdiff_t>(old),
                                oldLines.begin() + static_cast<ptrdiff_t>(old + n));
            for (uint64_t k = 0; k < n; ++k) result.origin.push_back(static_cast<int64_t>(old + k));
        }
        old += n;
    }
    // Every old line must be copied or deleted, or the whole result is refused.
    if (old != oldLines.size()) {
        result.error = "the difference file ends with " + std::to_string(oldLines.size() - old) +
                       " lines of the old list neither copied nor deleted";
        result.lines.clear();
        result.origin.clear();
        return result;
    }
    result.ok = true;
    return result;
}

uint16_t NodelistCrc(std::span<const std::string> lines) {
    // CRC-16 with the polynomial 0x1021, most significant bit first, a byte
    // at a time from a table of the 256 byte values' remainders.
    static const std::array<uint16_t, 256> table = [] {
        std::array<uint16_t, 256> t{};
        for (int i = 0; i < 256; ++i) {
            uint16_t crc = static_cast<uint16_t>(i << 8);
            for (int bit = 0; bit < 8; ++bit)
                crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
            t[static_cast<size_t>(i)] = crc;
        }
        return t;
    }();
    uint16_t crc = 0;
    auto add = [&crc](uint8_t byte) {
        // The running CRC's high byte XORed with the new byte picks the table entry; the left
        // shift by eight drops that high byte.
        crc = static_cast<uint16_t>((crc << 8) ^ table[static_cast<uint8_t>((crc >> 8) ^ byte)]);
    };
    // The first line is left out, being the header that names the CRC; every other line is fed
    // with CR LF whatever ending it had in the file. An empty list gives 0.
    for (size_t i = 1; i < lines.size(); ++i) {
        for (char c : lines[i]) add(static_cast<uint8_t>(c));
        add('\r');
        add('\n');
    }
    return crc;
}

// The CRC is the text after the last colon, leading blanks and trailing blanks or tabs removed,
// digits only and at most 65535: a first line ending in ": 4711" gives 4711, one ending in a bare
// colon gives nothing.
std::optional<uint16_t> HeaderCrc(std::string_view firstLine) {
    size_t colon = firstLine.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view digits = firstLine.substr(colon + 1);
    while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
    while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t')) digits.remove_suffix(1);
    std::optional<int64_t> value = CommandCount(digits);
    if (!value || *value > 65535) return std::nullopt;
    return static_cast<uint16_t>(*value);
}

// Both lists are indexed by AddressNumber, emplace keeping the first entry of a repeated address.
// Deletions follow the old list's order, updates and additions the new list's, and all deletions
// come first, then updates, then additions. The map holds pointers, so both spans must outlive the
// call.
std::vector<NodelistChange> NodelistChanges(std::span<const NodelistEntry> oldEntries,
                                            std::span<const NodelistEntry> newEntries) {
    // Looked up only (the changes follow the lists' own order).
    std::unordered_map<uint64_t, const NodelistEntry*> olds, news;
    olds.reserve(oldEntries.size());
    news.reserve(newEntries.size());
    for (const NodelistEntry& e : oldEntries) olds.emplace(AddressNumber(e.record), &e);
    for (const NodelistEntry& e : newEntries) news.emplace(AddressNumber(e.record), &e);
    std::vector<NodelistChange> deletions, updates, additions;
    for (const NodelistEntry& e : oldEntries)
        if (!news.count(AddressNumber(e.record)))
            deletions.push_back(NodelistChange{NodelistChange::Kind::Delete, e.record, e.baudCode, e.line});
    for (const NodelistEntry& e : newEntries) {
        auto it = olds.find(AddressNumber(e.record));
        if (it == olds.end())
            additions.push_back(NodelistChange{NodelistChange::Kind::Add, e.record, e.baudCode, e.line});
        else if (!SameRecord(*it->second, e))
            updates.push_back(NodelistChange{NodelistChange::Kind::Update, e.record, e.baudCode, e.line});
    }
    std::vector<NodelistChange> changes = std::move(deletions);
    changes.insert(changes.end(), updates.begin(), updates.end());
    changes.insert(changes.end(), additions.begin(), additions.end());
    return changes;
}

namespace {

// A copied line read in the same zone, net and hub in both lists, that may
// be an entry: its lines in both and the state it is read in.
struct CleanLine {
    // Zero-based indices of the line in the old and new lists, the zone, net and hub before it,
    // and the address Track found.
    int64_t oldIndex, newIndex;
    NodelistLineParser::State state;
    uint64_t address;
};

// The entries an address has in one list, first the one that counts.
struct Occurrences {
    // Once sorted by line the front entry is the one a compile keeps, as NodelistRecords skips
    // each later line of an address.
    std::vector<NodelistEntry> old, now;
};

// Reads the lines of both lists, the way the difference file pairs them.
class ChangePlanner {
public:
    ChangePlanner(std::span<const std::string> oldLines, std::span<const std::string> newLines,
                  std::span<const int64_t> origin, const std::string& oldFile, bool keepDown)
        : oldLines_(oldLines),
          newLines_(newLines),
          origin_(origin),
          oldFile_(oldFile),
          keepDown_(keepDown),
          oldParser_(oldFile, keepDown),
          newParser_("new list", keepDown) {}

    ListChanges Plan() {
        // Walk must fill touched_ before GatherCleanOccurrences can tell which copied lines share
        // an address with a line read whole.
        Walk();
        GatherCleanOccurrences();
        return Changes();
    }

private:
    void ReadOld(int64_t i) {
        NodelistEntry entry;
        if (oldParser_.Parse(ListLine(oldLines_[static_cast<size_t>(i)]), i + 1, entry, ignored_)) Note(entry, true);
    }
    void ReadNew(int64_t j) {
        NodelistEntry entry;
        if (newParser_.Parse(ListLine(newLines_[static_cast<size_t>(j)]), j + 1, entry, result_.warnings))
            Note(entry, false);
    }
    void Note(const NodelistEntry& entry, bool old) {
        Occurrences& o = touched_[AddressNumber(entry.record)];
        (old ? o.old : o.now).push_back(entry);
    }

    // Every line once, in each list's order: removed and added lines are
    // read whole, copied ones only for their address while both lists are
    // in the same state before them.
    void Walk() {
        int64_t nextOld = 0;
        for (size_t j = 0; j < newLines_.size(); ++j) {
            // origin_ comes from ApplyNodelistDiff, so copied lines' origins rise through the new
            // list, and old lines between two of them are the deleted ones.
            int64_t from = origin_[j];
            if (from < 0) {
                ReadNew(static_cast<int64_t>(j));
                continue;
            }
            while (nextOld < from) ReadOld(nextOld++);
            nextOld = from + 1;
            // With equal states a copied line reads the same in both lists, so Track takes only
            // its address and moves the new parser on; the old parser then gets the state the same
            // line gives.
            if (oldParser_.CurrentState() == newParser_.CurrentState()) {
                NodelistLineParser::State before = newParser_.CurrentState();
                uint64_t address = 0;
                if (newParser_.Track(ListLine(newLines_[j]), address))
                    clean_.push_back(CleanLine{from, static_cast<int64_t>(j), before, address});
                oldParser_.SetState(newParser_.CurrentState());
            } else {
                // States differ after an added or removed line, for example an added Hub line that
                // gives the copied entries after it another HubNode; such a line is read whole in
                // both lists.
                ReadOld(from);
                ReadNew(static_cast<int64_t>(j));
            }
        }
        while (static_cast<size_t>(nextOld) < oldLines_.size()) ReadOld(nextOld++);
    }

    // A copied line whose address a line read whole has as well is read
    // whole too: which of the address's lines counts in each list depends
    // on it.
    void GatherCleanOccurrences() {
        // A copied line sharing no address with a whole-read line stays out of the changes, being
        // the same in both lists. The others are parsed once with a fresh parser set to the
        // recorded state and added to both groups with each list's own line number, so the sort by
        // line decides which line of the address comes first.
        for (const CleanLine& c : clean_) {
            auto it = touched_.find(c.address);
            if (it == touched_.end()) continue;
            NodelistLineParser parser(oldFile_, keepDown_);
            parser.SetState(c.state);
            NodelistEntry entry;
            std::vector<CompileWarning> unused;
            // Parse may still skip the line, as a Down entry left out or for its baud field; it
            // then counts in neither list. Its warnings are dropped.
            if (!parser.Parse(ListLine(newLines_[static_cast<size_t>(c.newIndex)]), c.newIndex + 1, entry, unused))
                continue;
            it->second.now.push_back(entry);
            entry.line = c.oldIndex + 1;
            it->second.old.push_back(entry);
        }
    }

    // touched_ is unordered, so each kind is sorted by line: deletions by the old list's line
    // numbers, updates and additions by the new list's.
    ListChanges Changes() {
        auto byLine = [](const NodelistEntry& a, const NodelistEntry& b) { return a.line < b.line; };
        std::vector<NodelistChange> deletions, updates, additions;
        for (auto& [address, o] : touched_) {
            std::sort(o.old.begin(), o.old.end(), byLine);
            std::sort(o.now.begin(), o.now.end(), byLine);
            // A compile of the new list skips each later line of an address.
            for (size_t k = 1; k < o.now.size(); ++k)
                result_.warnings.push_back(RepeatedAddress("new list", o.now[k].line, o.now[k].record));
            // An address only in the old list is deleted, only in the new one added, and in both
            // updated when the front entries differ.
            const NodelistEntry* was = o.old.empty() ? nullptr : &o.old.front();
            const NodelistEntry* is = o.now.empty() ? nullptr : &o.now.front();
            if (was && !is)
                deletions.push_back(
                    NodelistChange{NodelistChange::Kind::Delete, was->record, was->baudCode, was->line});
            else if (!was && is)
                additions.push_back(NodelistChange{NodelistChange::Kind::Add, is->record, is->baudCode, is->line});
            else if (was && is && !SameRecord(*was, *is))
                updates.push_back(NodelistChange{NodelistChange::Kind::Update, is->record, is->baudCode, is->line});
        }
        auto inLineOrder = [](const NodelistChange& a, const NodelistChange& b) { return a.line < b.line; };
        std::sort(deletions.begin(), deletions.end(), inLineOrder);
        std::sort(updates.begin(), updates.end(), inLineOrder);
        std::sort(additions.begin(), additions.end(), inLineOrder);
        result_.changes = std::move(deletions);
        result_.changes.insert(result_.changes.end(), updates.begin(), updates.end());
        result_.changes.insert(result_.changes.end(), additions.begin(), additions.end());
        // stable_sort keeps the warnings of one line in the order they were made.
        std::stable_sort(result_.warnings.begin(), result_.warnings.end(),
                         [](const CompileWarning& a, const CompileWarning& b) { return a.line < b.line; });
        return std::move(result_);
    }

    std::span<const std::string> oldLines_, newLines_;
    std::span<const int64_t> origin_;
    // The string given to PlanListChanges must outlive the planner, which lives only for that
    // call.
    const std::string& oldFile_;
    bool keepDown_;
    NodelistLineParser oldParser_, newParser_;
    std::vector<CompileWarning> ignored_;  // the old list's, given when it was compiled
    std::unordered_map<uint64_t, Occurrences> touched_;
    std::vector<CleanLine> clean_;
    ListChanges result_;
};

}  // namespace

ListChanges PlanListChanges(std::span<const std::string> oldLines, std::span<const std::string> newLines,
                            std::span<const int64_t> origin, const std::string& oldFile, bool keepDown) {
    // origin must hold one index per new line, since Walk reads origin_ at every new line's index.
    return ChangePlanner(oldLines, newLines, origin, oldFile, keepDown).Plan();
}

}  // namespace kestrin
