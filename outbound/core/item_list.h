// The item list: one item per file of the outbound directory and of its point
// directories, and one per line of every attach list and request file,
// in ItemSortKey order with each list's lines right behind it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <deque>
#include <iosfwd>
#include <list>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "outbound/core/naming.h"

namespace orv {

struct OutboundItem;
// A std::list keeps items (and the parent pointers of lines) in place while
// single items are unlinked between scans. Its nodes come from the memory of
// the scan that made them, one block after another: making an item is cheap,
// taking one out frees nothing, and the memory goes with the next scan's list.
using ItemList = std::pmr::list<OutboundItem>;
using ItemMemory = std::pmr::monotonic_buffer_resource;

// The bytes of the attach lists and request files a scan read, kept beside
// its item list: the lines' texts view them, so that a line item owns no
// memory of its own. A deque never moves its elements.
using ListTexts = std::deque<std::string>;

// A short text of a list cell (an address, a date, a time, a size), kept
// inside the item: nothing to allocate when an item is made, nothing to free
// when it goes. Every text the scan makes fits (a size of 2^63 bytes takes
// 19 digits); a longer one is cut.
class CellText {
public:
    static constexpr size_t kCapacity = 23;
    CellText() = default;
    explicit CellText(std::string_view text) { Assign(text); }
    CellText& operator=(std::string_view text) {
        Assign(text);
        return *this;
    }
    operator std::string_view() const { return {text_.data(), size_}; }
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    friend bool operator==(const CellText& a, std::string_view b) { return std::string_view(a) == b; }
    friend std::ostream& operator<<(std::ostream& out, const CellText& text);

private:
    void Assign(std::string_view text) {
        size_ = static_cast<uint8_t>(std::min(text.size(), kCapacity));
        std::memcpy(text_.data(), text.data(), size_);
    }
    std::array<char, kCapacity> text_{};
    uint8_t size_ = 0;
};

// The fields a walk over the list reads (the kind, the parent, the line
// number, the found and sent marks) come first, the texts that own memory
// next to each other behind them: a walk or an erase of an item touches
// few of its cache lines. A line item owns no memory: its text is a view
// and its cells are CellTexts.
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

    // Attach-list and request-file lines.
    bool sent = false;         // the mailer marked the line '~' (file already sent)
    bool showsExtra = false;   // the File Name/Path cell shows extraText
    bool showsAddress = true;  // first row of an address run
    int lineNumber = 0;        // 1-based, as read by the scan
    OutboundItem* parent = nullptr;

    // The point directory that holds the file, the own one included: 1 +
    // its index in the scan's pointDirs; 0 for the outbound itself. Lines
    // take their list's. (An index, not a name: the item stays small.)
    uint16_t pointDir = 0;
    // A busy flag's process, 0 when it names none.
    int busyPid = 0;
    int64_t size = 0;
    time_t lastWrite = 0;

    std::string name;
    std::string displayName;  // name with its extension in lower case (files only)
    std::string extraText;    // "%s (%d Tries)" of a readable no-connect counter, details of the mailer's files
    // Of a line: the whole line, prefix character included, in its list's
    // bytes (ListTexts).
    std::string_view line;

    // Texts of the list's cells.
    CellText addressText;  // "%d/%d.%d" or "N/A"
    CellText dateText;     // "%02d%02d%02d": YYMMDD
    CellText timeText;     // "%02d%02d"
    CellText sizeText;     // "%7d", "Missing" or "Sent"

    ItemList::iterator self;  // the item's own place in its list

    uint32_t Kind() const { return KindOf(typeCode); }
    bool IsLine() const { return Kind() == KindAttachedFile || Kind() == KindRequestedFile; }
    // An attach-list line whose file was not found and that the mailer has
    // not marked sent: the size cell says "Missing".
    bool IsMissing() const { return Kind() == KindAttachedFile && !hasEntry && !sent; }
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
