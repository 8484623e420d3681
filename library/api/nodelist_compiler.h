// The nodelist compiler's reading of text lists. CompileNodelist and its
// options are in kestrin/tools.h.
//
// The text nodelist has ';' comment lines and entries
//   Keyword,Number,System_name,Location,Sysop_name,Phone,Baud,flags...
// with the keywords Zone, Region, Host, Hub, Pvt, Hold, Down or none;
// underscores in the names stand for blanks; lines end in CR LF or LF. A
// point list has Boss lines ("Boss,2:5020/52") each followed by the entries
// of that node's points, in the same layout (keyword none, Pvt, Hold, Down or
// Point; the number is the point number).
//
// Mapping to records:
// - Zone, Region and Host entries are node 0 of net = their number, flagged
//   FlagZone, FlagRegion or FlagHost (a zone or region coordinator has no
//   host flag); a Zone entry also starts the zone.
// - A Hub is flagged FlagHub and keeps its own number in HubNode; the entries
//   that follow it in its net carry that number in HubNode, until the next
//   Hub, Host, Region or Zone.
// - A flag "CM" (in either case, blanks around it ignored) gives FlagCM. A
//   point is flagged FlagPoint and keeps its point number in HubNode.
// - Texts are cut to the record's limits; a baud rate that is not a multiple
//   of 300 within 300..76500 becomes the nearest such value, with a warning.
// - Pvt and Hold entries keep their phone as the list gives it; Down entries
//   are left out unless keepDown is set.
//
// Malformed lines (too few fields, an unknown keyword, a bad number, a point
// outside a Boss section) are reported with file and line and skipped.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kestrin.h"
#include "kestrin/tools.h"

namespace kestrin {

// One entry of a text list as the compiler maps it to a record.
struct NodelistEntry {
    NodeRecord record{};  // DataOffset 0
    // The data record's BaudCode: the record's Baud stops at 65400, the code
    // goes on to 255 (76500 bits per second).
    int baudCode = 0;
    int64_t line = 0;  // 1-based line number in the list
};

// The compiler's reading of a text nodelist, line by line: it keeps the zone,
// net and hub the lines before have set, so the lines must come in order.
class NodelistLineParser {
public:
    NodelistLineParser(std::string file, bool keepDown) : file_(std::move(file)), keepDown_(keepDown) {}
    // line is without its end (and without a trailing CR or end-of-file
    // mark). True with entry filled when the line is an entry the compile
    // writes; false for comments, blank lines, Down entries left out and
    // malformed lines (those with a warning).
    bool Parse(std::string_view line, int64_t number, NodelistEntry& entry, std::vector<CompileWarning>& warnings);

    // What the lines before have set: the zone, net and hub of the next line.
    struct State {
        int zone = 0, net = 0, hub = 0;
        bool operator==(const State&) const = default;
    };
    State CurrentState() const { return State{zone_, net_, hub_}; }
    void SetState(State state) { zone_ = state.zone, net_ = state.net, hub_ = state.hub; }

    // Reads no more of the line than what it does to the zone, net and hub
    // (exactly what Parse does to them) and the address it would have:
    // false for a line that cannot be an entry, true with the address
    // (AddressNumber) for one that may be (Parse may still skip it for its
    // baud rate, or as a Down entry). Makes no warnings.
    bool Track(std::string_view line, uint64_t& address);

private:
    bool ApplyKeyword(std::string_view keyword, int number, uint16_t& flags, bool& down);

    std::string file_;
    bool keepDown_;
    int zone_ = 0, net_ = 0, hub_ = 0;
};

// The same for a point list: it keeps the node of the last Boss line.
class PointlistLineParser {
public:
    PointlistLineParser(std::string file, bool keepDown) : file_(std::move(file)), keepDown_(keepDown) {}
    bool Parse(std::string_view line, int64_t number, NodelistEntry& entry, std::vector<CompileWarning>& warnings);

private:
    bool ParseBoss(std::string_view address, int64_t number, std::vector<CompileWarning>& warnings);

    std::string file_;
    bool keepDown_;
    bool boss_ = false;
    int zone_ = 0, net_ = 0, node_ = 0;
};

// A line of a text list as the parsers take it: a trailing CR dropped, and
// anything from an end-of-file mark (Ctrl-Z) on.
std::string_view ListLine(std::string_view line);

// Where the first line of text ends. A line ends at CR LF, LF or a lone CR
// (lists written on systems that end lines with CR alone), and the list
// ends at an end-of-file mark (Ctrl-Z; the distribution lists end with
// one): length is the line's length without its end, next where the next
// line starts, and listEnds says nothing after this line belongs to the
// list. moreFollows says text is not the whole rest of the file, so that a
// CR at its very end may still be followed by the LF of the same end:
// found is then false until more text is there.
struct ListLineEnd {
    bool found = false;
    size_t length = 0, next = 0;
    bool listEnds = false;
    bool noLine = false;  // the mark starts the text: the list ended with the line before
};
ListLineEnd FindListLineEnd(std::string_view text, bool moreFollows);

// The records a compile of these lines (a whole nodelist, no point list)
// writes, in order: each line as the parser reads it, an address seen
// before skipped with a warning.
std::vector<NodelistEntry> NodelistRecords(std::span<const std::string> lines, const std::string& file, bool keepDown,
                                           std::vector<CompileWarning>& warnings);

// The warning for an address seen before in the same compile.
CompileWarning RepeatedAddress(const std::string& file, int64_t line, const NodeRecord& record);

}  // namespace kestrin
