#include "editor/core/list_entries.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <mutex>
#include <new>
#include <type_traits>

#include "common/byte_fields.h"

#if defined(__SANITIZE_ADDRESS__)
#define ROWS_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ROWS_UNDER_ASAN 1
#endif
#endif
#ifdef ROWS_UNDER_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace orvnle {
namespace {

constexpr std::array<ColumnInfo, kColumnCount> kColumns = {{
    {"Node", false},
    {"SysOp", false},
    {"Phone", false},
    {"System Name", false},
    {"Location", false},
    {"Baud", true},
    {"Call $", true},
}};

std::atomic<uint64_t> g_nextEntryId{1};

template <size_t N>
std::string_view FieldText(const char (&field)[N]) {
    return std::string_view(field, common::FixedTextLength(field, N));
}

bool IsPoint(const NodeRecord& record) { return (record.Flags & FlagPoint) != 0; }

}  // namespace

const ColumnInfo& ColumnOf(Column column) { return kColumns[static_cast<size_t>(column)]; }

namespace {

// A number's digits at out, which has room for them; where they end.
template <size_t N>
char* Digits(char (&room)[N], char* out, int value) {
    return std::to_chars(out, room + N, value).ptr;
}

// "%d:%d/%d.%d", or "%d:%d/%d.0" for a node, put together with to_chars:
// parsing a format costs more than the digits. Its length.
template <size_t N>
size_t AddressInto(char (&room)[N], const NodeRecord& node) {
    static_assert(N >= 27, "room for \"-32768:-32768/-32768.-32768\"");
    char* end = room;
    end = Digits(room, end, node.Zone);
    *end++ = ':';
    end = Digits(room, end, node.Net);
    *end++ = '/';
    end = Digits(room, end, node.Node);
    *end++ = '.';
    end = Digits(room, end, IsPoint(node) ? node.HubNode : 0);
    return static_cast<size_t>(end - room);
}

template <size_t N>
size_t BaudInto(char (&room)[N], const NodeRecord& node) {
    return static_cast<size_t>(Digits(room, room, node.Baud) - room);
}

// The table shows the stored 16 bits as an unsigned number (-1 shows as 65535).
template <size_t N>
size_t CallCostInto(char (&room)[N], const NodeRecord& node) {
    return static_cast<size_t>(Digits(room, room, static_cast<uint16_t>(node.CallCost)) - room);
}

}  // namespace

std::string ListEntry::Address() const {
    char text[27];
    return std::string(text, AddressInto(text, node));
}

std::string ListEntry::Baud() const {
    char text[5];
    return std::string(text, BaudInto(text, node));
}

std::string ListEntry::CallCost() const {
    char text[5];
    return std::string(text, CallCostInto(text, node));
}

namespace {
// A list's first block holds a few rows (most lists are short); each next
// block twice as many, up to a block of about 64 KiB, which the allocator
// still takes from its heap rather than mapping pages for it.
constexpr size_t kFirstBlockRows = 16;
constexpr size_t kLargestBlockRows = 256;
}  // namespace

ListRows::ListRows(ListRows&& other) noexcept : order_(std::move(other.order_)), blocks_(std::move(other.blocks_)) {
    other.order_.clear();
    other.blocks_.clear();
}

ListRows& ListRows::operator=(ListRows&& other) noexcept {
    if (this != &other) {
        order_ = std::move(other.order_);
        blocks_ = std::move(other.blocks_);
        other.order_.clear();
        other.blocks_.clear();
    }
    return *this;
}

ListRows::~ListRows() = default;

static_assert(std::is_trivially_destructible_v<ListEntry>, "a block frees its rows without destroying them");

namespace {

// Row memory of lists that have gone, kept for the lists built next. A
// refresh replaces a list with one about as long; memory given back to the
// allocator comes back from the system a page at a time (each page faulted
// in and cleared), which cost as much as the rows themselves. Kept memory
// is in the cache of the thread that made the last list, too. One lock per
// block (up to 256 rows); at most kKeptBytes kept, the rest freed.
class BlockCache {
public:
    static constexpr size_t kKeptBytes = size_t{4} << 20;

    ListEntry* Take(size_t rows) {
        std::lock_guard<std::mutex> hold(mutex_);
        std::vector<void*>& kept = kept_[Class(rows)];
        if (kept.empty()) return nullptr;
        void* memory = kept.back();
        kept.pop_back();
        bytes_ -= Bytes(rows);
        Unpoison(memory, Bytes(rows));
        return static_cast<ListEntry*>(memory);
    }
    // False when the cache is full: the caller frees the memory.
    bool Give(void* memory, size_t rows) {
        std::lock_guard<std::mutex> hold(mutex_);
        if (bytes_ + Bytes(rows) > kKeptBytes) return false;
        std::vector<void*>& kept = kept_[Class(rows)];
        try {
            kept.push_back(memory);
        } catch (const std::bad_alloc&) {
            return false;
        }
        bytes_ += Bytes(rows);
        Poison(memory, Bytes(rows));
        return true;
    }

    // Never destroyed: lists kept in objects with static storage may give
    // their blocks back while the program ends.
    static BlockCache& Instance() {
        static BlockCache* cache = new BlockCache;
        return *cache;
    }

private:
    static size_t Bytes(size_t rows) { return rows * sizeof(ListEntry); }
    // Block sizes are kFirstBlockRows times a power of two up to kLargestBlockRows.
    static size_t Class(size_t rows) {
        size_t c = 0;
        while ((kFirstBlockRows << c) < rows) ++c;
        return c;
    }
    // Memory kept here is no row's: the address sanitizer reports a touch.
    static void Poison(void* memory, size_t bytes) {
#ifdef ROWS_UNDER_ASAN
        ASAN_POISON_MEMORY_REGION(memory, bytes);
#else
        static_cast<void>(memory);
        static_cast<void>(bytes);
#endif
    }
    static void Unpoison(void* memory, size_t bytes) {
#ifdef ROWS_UNDER_ASAN
        ASAN_UNPOISON_MEMORY_REGION(memory, bytes);
#else
        static_cast<void>(memory);
        static_cast<void>(bytes);
#endif
    }

    std::mutex mutex_;
    std::array<std::vector<void*>, 5> kept_;
    size_t bytes_ = 0;
};
static_assert((kFirstBlockRows << 4) == kLargestBlockRows, "one class of kept blocks per block size");

}  // namespace

void ListRows::Block::Free::operator()(ListEntry* memory) const {
    if (!BlockCache::Instance().Give(memory, rows)) ::operator delete(memory, std::align_val_t(alignof(ListEntry)));
}

ListEntry& ListRows::Spare() {
    if (blocks_.empty() || blocks_.back().used == blocks_.back().size) {
        size_t size = blocks_.empty() ? kFirstBlockRows : std::min(blocks_.back().size * 2, kLargestBlockRows);
        ListEntry* memory = BlockCache::Instance().Take(size);
        if (!memory)
            memory =
                static_cast<ListEntry*>(::operator new(size * sizeof(ListEntry), std::align_val_t(alignof(ListEntry))));
        Block block;
        block.rows = std::unique_ptr<ListEntry, Block::Free>(memory, Block::Free{size});
        block.size = size;
        block.firstId = g_nextEntryId.fetch_add(size, std::memory_order_relaxed);
        blocks_.push_back(std::move(block));
    }
    Block& last = blocks_.back();
    // The row is made when first asked for, just before it is filled, so a
    // block's memory is written once, row by row, while the row is in cache.
    if (last.made == last.used) {
        new (last.rows.get() + last.used) ListEntry();
        ++last.made;
    }
    return last.rows.get()[last.used];
}

ListEntry& ListRows::Use() {
    ListEntry& row = Spare();
    Block& last = blocks_.back();
    row.id = last.firstId + last.used;
    ++last.used;
    return row;
}

NodeRecord& ListRows::NextRecord() { return Spare().node; }

ListEntry& ListRows::TakeNext() {
    ListEntry& row = Use();
    order_.push_back(&row);
    return row;
}

ListEntry& ListRows::Append(const NodeRecord& record) {
    NextRecord() = record;
    return TakeNext();
}

ListEntry& ListRows::Insert(size_t at, const NodeRecord& record) {
    NextRecord() = record;
    ListEntry& row = Use();
    order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(std::min(at, order_.size())), &row);
    return row;
}

void ListRows::Erase(size_t row) { order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(row)); }

void ListRows::Clear() {
    order_.clear();
    blocks_.clear();
}

std::string_view EntryList::Cell(int row, Column column) const {
    const ListEntry& e = Row(row);
    switch (column) {
        case Column::Node:
        case Column::Baud:
        case Column::CallCost:
            return Text(e, column);
        case Column::SysOp:
            return FieldText(e.node.SysopName);
        case Column::Phone:
            return FieldText(e.node.Phone);
        case Column::SystemName:
            return FieldText(e.node.SystemName);
        case Column::Location:
            return FieldText(e.node.Location);
    }
    return {};
}

std::string_view EntryList::Text(const ListEntry& row, Column column) const {
    // The texts of a row stay where they are made (a node of the map does
    // not move) until the row leaves the list or its costs are refreshed.
    RowTexts& texts = texts_[&row];
    switch (column) {
        case Column::Node:
            if (texts.addressLength == 0)
                texts.addressLength = static_cast<uint8_t>(AddressInto(texts.address, row.node));
            return {texts.address, texts.addressLength};
        case Column::Baud:
            if (texts.baudLength == 0) texts.baudLength = static_cast<uint8_t>(BaudInto(texts.baud, row.node));
            return {texts.baud, texts.baudLength};
        default:
            if (texts.callCostLength == 0)
                texts.callCostLength = static_cast<uint8_t>(CallCostInto(texts.callCost, row.node));
            return {texts.callCost, texts.callCostLength};
    }
}

int EntryList::Find(uint64_t id) const {
    for (size_t i = 0; i < rows_.Size(); ++i)
        if (rows_[i].id == id) return static_cast<int>(i);
    return -1;
}

ListEntry* EntryList::FindEntry(uint64_t id) {
    int row = Find(id);
    return row < 0 ? nullptr : &rows_[static_cast<size_t>(row)];
}

void EntryList::ReplaceAll(ListRows rows) {
    if (observer_) observer_->BeginReset();
    rows_ = std::move(rows);
    texts_.clear();
    if (observer_) observer_->EndReset();
}

void EntryList::Clear() { ReplaceAll({}); }

size_t SortedPosition(const EntryList& rows, const NodeRecord& n) {
    for (int i = 0; i < rows.RowCount(); ++i) {
        const NodeRecord& e = rows.Row(i).node;
        if (n.Node < e.Node) return static_cast<size_t>(i);
        if (e.Node == n.Node && IsPoint(e) && IsPoint(n) && n.HubNode < e.HubNode) return static_cast<size_t>(i);
    }
    return static_cast<size_t>(rows.RowCount());
}

int EntryList::InsertSorted(const NodeRecord& record) {
    size_t at = SortedPosition(*this, record);
    int row = static_cast<int>(at);
    if (observer_) observer_->BeginInsert(row);
    rows_.Insert(at, record);
    if (observer_) observer_->EndInsert();
    return row;
}

bool EntryList::Remove(uint64_t id) {
    int row = Find(id);
    if (row < 0) return false;
    if (observer_) observer_->BeginRemove(row);
    texts_.erase(&rows_[static_cast<size_t>(row)]);
    rows_.Erase(static_cast<size_t>(row));
    if (observer_) observer_->EndRemove();
    return true;
}

void EntryList::RefreshCostTexts() {
    for (auto& [row, texts] : texts_) {
        texts.baudLength = 0;
        texts.callCostLength = 0;
    }
    if (observer_ && !rows_.Empty()) observer_->RowsChanged(0, RowCount() - 1);
}

}  // namespace orvnle
