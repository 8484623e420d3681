// The item list: one item per file of the outbound directory and of its point
// directories, and one per line of every attach list and request file,
// in ItemSortKey order with each list's lines right behind it.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "outbound/core/naming.h"

namespace orv {

struct OutboundItem;
// A std::list keeps items (and the parent pointers of lines) in place while
// single items are unlinked between scans.
using ItemList = std::list<OutboundItem>;

struct OutboundItem {
    FidoAddress address;
    uint32_t typeCode = KindOther;
    int16_t row = 23;  // ItemTypeTable row whose label the Type column shows
    bool visited = false;
    bool inOwnPointDir = false;

    // The directory entry: a file's own; for an attach-list line the named
    // file's, when it was found. name is the real on-disk name.
    bool hasEntry = false;
    // A busy flag whose process is gone: a stale flag (busyPid below).
    bool stale = false;
    // The point directory that holds the file, the own one included: 1 +
    // its index in the scan's pointDirs; 0 for the outbound itself. Lines
    // take their list's. (An index, not a name: the item stays small.)
    uint16_t pointDir = 0;
    // A busy flag's process, 0 when it names none.
    int busyPid = 0;
    std::string name;
    std::string displayName;  // name with its extension in lower case (files only)
    int64_t size = 0;
    time_t lastWrite = 0;

    // Attach-list and request-file lines.
    std::string line;          // the whole line, prefix character included
    int lineNumber = 0;        // 1-based, as read by the scan
    bool sent = false;         // the mailer marked the line '~' (file already sent)
    bool showsExtra = false;   // the File Name/Path cell shows extraText
    bool showsAddress = true;  // first row of an address run
    OutboundItem* parent = nullptr;

    // Texts of the list's cells.
    std::string addressText;  // "%d/%d.%d" or "N/A"
    std::string dateText;     // "%02d%02d%02d": YYMMDD
    std::string timeText;     // "%02d%02d"
    std::string sizeText;     // "%7d", "Missing" or "Sent"
    std::string extraText;    // "%s (%d Tries)" of a readable no-connect counter, details of the mailer's files

    ItemList::iterator self;  // the item's own place in its list

    uint32_t Kind() const { return KindOf(typeCode); }
    bool IsLine() const { return Kind() == KindAttachedFile || Kind() == KindRequestedFile; }
    // The name as the list shows it (extension in lower case).
    const std::string& DisplayedName() const { return displayName; }
};

// "%04d%04d%04d%04d%08x" of zone, net, node, point and the kind.
std::string ItemSortKey(const FidoAddress& address, uint32_t typeCode);

// True when a list's line follows it: the line kind of an attach list or request.
uint32_t LineKindOf(uint32_t kind);

// Marks the first item of every run of equal net, node and point (zone
// ignored) over the whole list, shown or not.
void RecomputeAddressRuns(ItemList& items);

// The Type cell of a stale busy flag.
inline constexpr std::string_view kStaleBusyLabel = "StaleBusy";

// Column titles and alignment of the list.
enum class Column { Address, Type, Date, Time, ObjSize, FileNamePath };
constexpr int kColumnCount = 6;
extern const std::array<std::string_view, kColumnCount> kColumnTitles;
enum class Alignment { Left, Right, Centre };
extern const std::array<Alignment, kColumnCount> kColumnAlignment;

// One row of the list: the cells of one shown item.
struct ListRow {
    OutboundItem* item = nullptr;
    std::array<std::string_view, kColumnCount> cells{};
};

// True when an item passes the filter flags.
bool ItemIsShown(const OutboundItem& item, uint32_t filterFlags);

// Builds the rows of the shown items in list order, starting a new address
// run where net, node or point changes among the shown items.
std::vector<ListRow> FillListView(ItemList& items, uint32_t filterFlags);

// The rows as they stand (address runs as last computed), after a repaint.
std::vector<ListRow> ListRows(ItemList& items, uint32_t filterFlags);

// "Local Address: %d:%d/%d\nOutbound Zone: %d  Dir: %s"
std::string ListTitle(const OutboundSettings& settings);

}  // namespace orv
