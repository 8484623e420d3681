// Reading text nodelists and point lists into records.
#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_set>

#include "library/api/nodelist_compiler.h"
#include "library/api/record.h"

namespace kestrin {

namespace {

// Rates go in steps of 300 from 300, so a rate's BaudCode is rate / 300, from 1 to 255.
constexpr int kMinBaud = 300;
constexpr int kMaxBaud = 76500;  // BaudCode 255

// Only a to z fold, so keyword matching ignores the case of ASCII letters and leaves other bytes
// as they are.
char FoldAscii(uint8_t c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(static_cast<uint8_t>(a[i])) != FoldAscii(static_cast<uint8_t>(b[i]))) return false;
    return true;
}

// A decimal number without sign within 0..max; nothing else.
std::optional<int> ParseNumber(std::string_view s, int max) {
    // Blanks around the digits are allowed; a sign, a blank between digits or more than nine
    // digits refuses the field, and nine digits cannot overflow an int: " 42 " gives 42, "4 2"
    // nothing.
    s = Trim(s);
    if (s.empty() || s.size() > 9) return std::nullopt;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v > max) return std::nullopt;
    return v;
}

// Empty fields are kept, n commas giving n + 1 fields: "a,,b" gives "a", "" and "b", and an empty
// line one empty field, so fields[0] always exists.
std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (true) {
        size_t comma = line.find(',', start);
        if (comma == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, comma - start));
        start = comma + 1;
    }
}

// A name field: underscores stand for blanks; cut to the field's capacity.
void SetName(char* field, size_t capacity, std::string_view text) {
    // capacity counts the terminating zero: with capacity 4, "Big_Box" becomes "Big".
    size_t n = std::min(text.size(), capacity - 1);
    for (size_t i = 0; i < n; ++i) field[i] = text[i] == '_' ? ' ' : text[i];
    field[n] = '\0';
}

void SetPlain(char* field, size_t capacity, std::string_view text) {
    size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// Fills the record's texts, baud and flags from fields 2.. of an entry and
// sets baudCode; false (with a warning) when the baud field is not a number.
bool FillEntry(const std::vector<std::string_view>& fields, const std::string& file, int64_t line, NodeRecord& r,
               int& baudCode, std::vector<CompileWarning>& warnings) {
    std::optional<int> baud = ParseNumber(fields[6], 1000000);
    if (!baud) {
        warnings.push_back(CompileWarning{
            file, line, "baud rate '" + std::string(Trim(fields[6])) + "' is not a number; line skipped"});
        return false;
    }
    // Rounds to the nearest multiple of 300, halves up, then clamps: 19200 stays, 1000 becomes
    // 900, 0 becomes 300 and 115200 becomes 76500, the last three with a warning.
    int valid = std::clamp((*baud + 150) / 300 * 300, kMinBaud, kMaxBaud);
    if (valid != *baud)
        warnings.push_back(CompileWarning{
            file, line, "baud rate " + std::to_string(*baud) + " is not valid; " + std::to_string(valid) + " is used"});
    // valid is a multiple of 300 within 300..76500, so the code is 1 to 255.
    baudCode = valid / 300;
    // NodeRecord.Baud is 16 bits; the data record gets the full code.
    r.Baud = static_cast<uint16_t>(std::min(valid, 65400));
    SetName(r.SystemName, sizeof r.SystemName, fields[2]);
    SetName(r.Location, sizeof r.Location, fields[3]);
    SetName(r.SysopName, sizeof r.SysopName, fields[4]);
    SetPlain(r.Phone, sizeof r.Phone, fields[5]);
    // Flags start at field 7; CM is the only one recognized, the others are ignored.
    for (size_t i = 7; i < fields.size(); ++i)
        if (EqualsNoCase(Trim(fields[i]), "CM")) r.Flags |= FlagCM;
    return true;
}

// The fields of an entry line: none for a comment or a blank line, and none
// (with a warning) for a line with too few of them; a point list's Boss
// lines have two.
std::vector<std::string_view> EntryFields(std::string_view line, const std::string& file, int64_t n, bool bossLines,
                                          std::vector<CompileWarning>& warnings) {
    // The comment test runs after trimming, so an indented ';' line is a comment too.
    std::string_view text = Trim(line);
    if (text.empty() || text.front() == ';') return {};
    std::vector<std::string_view> fields = SplitFields(text);
    // A Boss line passes whatever its field count; ParseBoss checks its address.
    if (fields.size() >= 7 || (bossLines && EqualsNoCase(Trim(fields[0]), "Boss"))) return fields;
    warnings.push_back(CompileWarning{file, n, "too few fields; line skipped"});
    return {};
}

// The entry's number (a node, hub, net, region, zone or point number): 1 to
// 32767; nothing (with a warning) otherwise.
std::optional<int> EntryNumber(std::string_view field, const char* what, const std::string& file, int64_t n,
                               std::vector<CompileWarning>& warnings) {
    std::optional<int> number = ParseNumber(field, 32767);
    // Zero is refused as well as anything above 32767.
    if (number && *number != 0) return number;
    warnings.push_back(
        CompileWarning{file, n, std::string(what) + " '" + std::string(Trim(field)) + "'; line skipped"});
    return std::nullopt;
}

// Fills the rest of the record from the fields and hands it out, unless it
// is a Down entry left out.
bool FinishEntry(const std::vector<std::string_view>& fields, const std::string& file, int64_t n, NodeRecord& r,
                 bool leftOut, NodelistEntry& entry, std::vector<CompileWarning>& warnings) {
    int baudCode = 0;
    // FillEntry runs before the Down check, so a Down entry left out still gets its baud warnings;
    // entry is written only when the line is handed out.
    if (!FillEntry(fields, file, n, r, baudCode, warnings)) return false;
    if (leftOut) return false;
    entry.record = r;
    entry.baudCode = baudCode;
    entry.line = n;
    return true;
}

}  // namespace

// Sets the zone, net and hub a keyword starts and the flags it gives; false
// for an unknown keyword.
bool NodelistLineParser::ApplyKeyword(std::string_view keyword, int number, uint16_t& flags, bool& down) {
    // Zone sets net to the zone number as well, so "Zone,2" is zone 2, net 2, node 0. Zone, Region
    // and Host clear the hub; Hub sets only the hub. Pvt, Hold, Down and an empty keyword change
    // no state and give no flags. These changes stand even when the caller then skips the line.
    down = false;
    if (EqualsNoCase(keyword, "Zone")) {
        zone_ = net_ = number;
        hub_ = 0;
        flags = FlagZone;
    } else if (EqualsNoCase(keyword, "Region")) {
        net_ = number;
        hub_ = 0;
        flags = FlagRegion;
    } else if (EqualsNoCase(keyword, "Host")) {
        net_ = number;
        hub_ = 0;
        flags = FlagHost;
    } else if (EqualsNoCase(keyword, "Hub")) {
        hub_ = number;
        flags = FlagHub;
    } else if (EqualsNoCase(keyword, "Down")) {
        down = true;
    } else if (!(keyword.empty() || EqualsNoCase(keyword, "Pvt") || EqualsNoCase(keyword, "Hold"))) {
        return false;
    }
    return true;
}

bool NodelistLineParser::Parse(std::string_view line, int64_t n, NodelistEntry& entry,
                               std::vector<CompileWarning>& warnings) {
    // The number is checked before the keyword, so a line with both wrong gets the number warning
    // only.
    std::vector<std::string_view> fields = EntryFields(line, file_, n, false, warnings);
    if (fields.empty()) return false;
    std::string_view keyword = Trim(fields[0]);
    std::optional<int> number = EntryNumber(fields[1], "bad number", file_, n, warnings);
    if (!number) return false;
    NodeRecord r;
    // Zeroed first, so bytes no field sets are equal across records.
    std::memset(&r, 0, sizeof r);
    bool down = false;
    if (!ApplyKeyword(keyword, *number, r.Flags, down)) {
        warnings.push_back(CompileWarning{file_, n, "unknown keyword '" + std::string(keyword) + "'; line skipped"});
        return false;
    }
    // zone_ is 0 only until a Zone line with a valid number has been read.
    if (zone_ == 0) {
        warnings.push_back(CompileWarning{file_, n, "entry before the first Zone line; line skipped"});
        return false;
    }
    // Coordinators are node 0 with no hub. A Hub line gets its own number as node and,
    // ApplyKeyword having just set hub_, as HubNode: "Hub,100" in net 5020 is node 100 with
    // HubNode 100, and a following ",101" line gets HubNode 100.
    bool coordinator = r.Flags & (FlagZone | FlagRegion | FlagHost);
    r.Zone = static_cast<int16_t>(zone_);
    r.Net = static_cast<int16_t>(net_);
    r.Node = static_cast<int16_t>(coordinator ? 0 : *number);
    r.HubNode = static_cast<int16_t>(coordinator ? 0 : hub_);
    return FinishEntry(fields, file_, n, r, down && !keepDown_, entry, warnings);
}

bool NodelistLineParser::Track(std::string_view line, uint64_t& address) {
    std::string_view text = Trim(line);
    if (text.empty() || text.front() == ';') return false;
    // Parse reads the keyword of an entry of seven fields or more only.
    size_t first = text.find(',');
    // Six commas from the first one on mean seven fields or more, the count EntryFields needs;
    // this also keeps second a valid position.
    if (first == std::string_view::npos || std::count(text.begin() + first, text.end(), ',') < 6) return false;
    size_t second = text.find(',', first + 1);
    std::optional<int> number = ParseNumber(text.substr(first + 1, second - first - 1), 32767);
    if (!number || *number == 0) return false;
    uint16_t flags = 0;
    bool down = false;
    // The zone check matches Parse's; no baud is read, so a line Parse skips for its baud still
    // gives true here.
    if (!ApplyKeyword(Trim(text.substr(0, first)), *number, flags, down) || zone_ == 0) return false;
    NodeRecord r;
    r.Zone = static_cast<int16_t>(zone_);
    r.Net = static_cast<int16_t>(net_);
    r.Node = static_cast<int16_t>((flags & (FlagZone | FlagRegion | FlagHost)) ? 0 : *number);
    r.Flags = flags;
    r.HubNode = 0;
    address = AddressNumber(r);
    return true;
}

// boss_ is cleared first, so after a bad Boss line its points are refused rather than given to the
// Boss before. "2:5020/52" gives zone 2, net 5020, node 52; the slash must follow the colon and
// the zone must not be 0, while net and node may be. Returns false in every case, a Boss line
// being no entry.
bool PointlistLineParser::ParseBoss(std::string_view a, int64_t n, std::vector<CompileWarning>& warnings) {
    // Boss,zone:net/node
    boss_ = false;
    size_t colon = a.find(':'), slash = a.find('/');
    std::optional<int> zone, net, node;
    if (colon != std::string_view::npos && slash != std::string_view::npos && slash > colon) {
        zone = ParseNumber(a.substr(0, colon), 32767);
        net = ParseNumber(a.substr(colon + 1, slash - colon - 1), 32767);
        node = ParseNumber(a.substr(slash + 1), 32767);
    }
    if (!zone || !net || !node || *zone == 0) {
        warnings.push_back(
            CompileWarning{file_, n, "bad Boss address '" + std::string(a) + "'; its points are skipped"});
        return false;
    }
    zone_ = *zone;
    net_ = *net;
    node_ = *node;
    boss_ = true;
    return false;
}

bool PointlistLineParser::Parse(std::string_view line, int64_t n, NodelistEntry& entry,
                                std::vector<CompileWarning>& warnings) {
    std::vector<std::string_view> fields = EntryFields(line, file_, n, true, warnings);
    if (fields.empty()) return false;
    std::string_view keyword = Trim(fields[0]);
    // A Boss line with no second field gets an empty address and so the bad-address warning.
    if (EqualsNoCase(keyword, "Boss"))
        return ParseBoss(fields.size() >= 2 ? Trim(fields[1]) : std::string_view(), n, warnings);
    auto warn = [&](std::string message) { warnings.push_back(CompileWarning{file_, n, std::move(message)}); };
    bool down = EqualsNoCase(keyword, "Down");
    if (!(keyword.empty() || down || EqualsNoCase(keyword, "Point") || EqualsNoCase(keyword, "Pvt") ||
          EqualsNoCase(keyword, "Hold"))) {
        warn("unknown keyword '" + std::string(keyword) + "' in a point list; line skipped");
        return false;
    }
    if (!boss_) {
        warn("point entry outside a Boss section; line skipped");
        return false;
    }
    std::optional<int> point = EntryNumber(fields[1], "bad point number", file_, n, warnings);
    if (!point) return false;
    NodeRecord r;
    std::memset(&r, 0, sizeof r);
    r.Zone = static_cast<int16_t>(zone_);
    r.Net = static_cast<int16_t>(net_);
    r.Node = static_cast<int16_t>(node_);
    // A point is recorded under its Boss's address, with the point number in HubNode.
    r.HubNode = static_cast<int16_t>(*point);
    r.Flags = FlagPoint;
    return FinishEntry(fields, file_, n, r, down && !keepDown_, entry, warnings);
}

std::string_view ListLine(std::string_view line) {
    // The CR is dropped before the Ctrl-Z search: "Zone,2\r" gives "Zone,2".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t eof = line.find('\x1a');
    if (eof != std::string_view::npos) line = line.substr(0, eof);
    return line;
}

ListLineEnd FindListLineEnd(std::string_view text, bool moreFollows) {
    ListLineEnd end;
    // A plain scan: find_first_of asks memchr of the three ends at every byte.
    size_t at = 0;
    while (at < text.size() && text[at] != '\n' && text[at] != '\r' && text[at] != '\x1a') ++at;
    if (at == text.size()) at = std::string_view::npos;
    // No line end in text: with more to come, or no text at all, there is no line yet; otherwise
    // the whole text is the last, unended line and the list ends with it.
    if (at == std::string_view::npos) {
        // The last line of a file need not be ended.
        if (moreFollows || text.empty()) return end;
        return ListLineEnd{true, text.size(), text.size(), true};
    }
    end.found = true;
    end.length = at;
    // At Ctrl-Z the list ends too: next is the text's end, and noLine tells a mark at the very
    // start.
    if (text[at] == '\x1a') {
        end.next = text.size();
        end.listEnds = true;
        end.noLine = at == 0;
    } else if (text[at] == '\r') {
        // A CR last in the text may be half of a CR LF, so nothing is found until more text comes.
        if (at + 1 == text.size() && moreFollows) return ListLineEnd{};
        // CR LF takes two bytes, a lone CR one: in "ab\r\ncd" length is 2 and next 4.
        end.next = at + 1 + (at + 1 < text.size() && text[at + 1] == '\n' ? 1 : 0);
    } else {
        end.next = at + 1;
    }
    return end;
}

CompileWarning RepeatedAddress(const std::string& file, int64_t line, const NodeRecord& r) {
    return CompileWarning{file, line, "address " + AddressText(r) + " appears again; line skipped"};
}

// One parser reads every line in order, so zone, net and hub carry from line to line; the first
// entry of an address is kept and each later one skipped with a warning.
std::vector<NodelistEntry> NodelistRecords(std::span<const std::string> lines, const std::string& file, bool keepDown,
                                           std::vector<CompileWarning>& warnings) {
    std::vector<NodelistEntry> entries;
    entries.reserve(lines.size());
    std::unordered_set<uint64_t> seen;
    seen.reserve(lines.size());
    NodelistLineParser parser(file, keepDown);
    for (size_t i = 0; i < lines.size(); ++i) {
        NodelistEntry entry;
        int64_t number = static_cast<int64_t>(i) + 1;
        if (!parser.Parse(ListLine(lines[i]), number, entry, warnings)) continue;
        if (!seen.insert(AddressNumber(entry.record)).second) {
            warnings.push_back(RepeatedAddress(file, number, entry.record));
            continue;
        }
        entries.push_back(entry);
    }
    return entries;
}

}  // namespace kestrin
