// The rows of a node table (net list, search results, the main window) and
// the model through which a window shows them.
//
// A ListEntry is a private copy of the node as found; the three texts the
// table formats itself (address, baud, call cost) are made the first time
// the view asks for them (and kept by the list), and the four text columns
// are read straight from the copy. EntryList owns the rows; a window's table
// model reads them in place through RowCount/Cell and learns of changes
// through ListModelObserver, whose calls pair up with a Qt item model's
// begin/end notifications, so no row is ever copied into the view.
//
// Rows have a stable id: notifications that name a row (a deletion) carry
// the id, and a row that has gone in the meantime (the list was rebuilt) is
// simply not found.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kestrin.h"

namespace orvnle {

enum class Column { Node, SysOp, Phone, SystemName, Location, Baud, CallCost };
inline constexpr int kColumnCount = 7;

struct ColumnInfo {
    std::string_view title;
    bool rightAligned;
};
const ColumnInfo& ColumnOf(Column column);

struct ListEntry {
    uint64_t id = 0;
    NodeRecord node{};

    // The texts the table formats itself, made from node. A list keeps
    // thousands of rows and a window shows a few dozen, so a row keeps no
    // text: EntryList::Cell makes them for the rows shown and keeps them.
    std::string Address() const;   // "%d:%d/%d.%d" for a point, else "%d:%d/%d.0"
    std::string Baud() const;      // Baud as an unsigned number
    std::string CallCost() const;  // CallCost as an unsigned 16-bit number
};

// The rows of one list, in the order the list shows them. The rows live in
// blocks of many rows, so that a list of thousands costs a few allocations
// made and freed in one go, and a row never moves once made: a reference to
// one stays valid while the ListRows holds it. A finder can fill the record
// of the next row in place (NextRecord, the library writes a found node
// there) and then take it (TakeNext), so a found record is not copied again.
// Each row made gets a fresh id.
class ListRows {
public:
    ListRows() = default;
    ListRows(ListRows&& other) noexcept;
    ListRows& operator=(ListRows&& other) noexcept;
    ~ListRows();
    ListRows(const ListRows&) = delete;
    ListRows& operator=(const ListRows&) = delete;

    size_t Size() const { return order_.size(); }
    bool Empty() const { return order_.empty(); }
    ListEntry& operator[](size_t row) { return *order_[row]; }
    const ListEntry& operator[](size_t row) const { return *order_[row]; }

    // Appends a row holding a copy of record.
    ListEntry& Append(const NodeRecord& record);
    // The record of the row TakeNext appends: it may be written in place
    // any number of times before it is taken (a record not taken is simply
    // written over by the next). Until written it holds zeros.
    NodeRecord& NextRecord();
    // Appends the row whose record NextRecord gave, as it is now.
    ListEntry& TakeNext();
    // Inserts a row holding a copy of record before row at (at Size(): at the end).
    ListEntry& Insert(size_t at, const NodeRecord& record);
    // Takes a row out of the list. Its memory stays with the list's blocks
    // until the list is cleared or destroyed.
    void Erase(size_t row);
    // Drops every row.
    void Clear();

private:
    // Rows are made in a block's memory one at a time, as they are needed,
    // and never destroyed one by one (a row owns nothing). The memory of a
    // list that has gone is kept for the next lists, up to a bound: a
    // refresh builds a list about as long as the one it replaces.
    struct Block {
        struct Free {
            size_t rows;
            void operator()(ListEntry* memory) const;
        };
        std::unique_ptr<ListEntry, Free> rows;
        size_t size = 0;
        size_t made = 0;       // rows constructed
        size_t used = 0;       // rows handed out
        uint64_t firstId = 0;  // the ids of its rows, reserved when it is made
    };
    // The unused row of the last block, a new block made when it is full.
    ListEntry& Spare();
    ListEntry& Use();

    std::vector<ListEntry*> order_;
    std::vector<Block> blocks_;  // rows are made in the last
};

class ListModelObserver {
public:
    virtual ~ListModelObserver() = default;
    virtual void BeginReset() {}
    virtual void EndReset() {}
    virtual void BeginInsert(int /*row*/) {}
    virtual void EndInsert() {}
    virtual void BeginRemove(int /*row*/) {}
    virtual void EndRemove() {}
    virtual void RowsChanged(int /*first*/, int /*last*/) {}
};

class EntryList {
public:
    int RowCount() const { return static_cast<int>(rows_.Size()); }
    bool Empty() const { return rows_.Empty(); }
    const ListEntry& Row(int row) const { return rows_[static_cast<size_t>(row)]; }
    ListEntry& Row(int row) { return rows_[static_cast<size_t>(row)]; }
    // The text a cell shows; it stays valid until the row changes.
    std::string_view Cell(int row, Column column) const;
    // Row of the entry with this id, -1 when there is none.
    int Find(uint64_t id) const;
    ListEntry* FindEntry(uint64_t id);

    // The rows of a finished build, shown in one go (a single reset): what
    // clearing the old rows and inserting all the new ones amounts to.
    void ReplaceAll(ListRows rows);
    void Clear();
    // Inserts a new row in node order: before the first row whose node
    // number is higher, or whose node is the same while both are points and
    // the row's point number is higher; else at the end. Returns its row.
    int InsertSorted(const NodeRecord& record);
    // Removes the row with this id; false when there is none.
    bool Remove(uint64_t id);
    // The baud and call-cost texts of every row are made again from its
    // record when next asked, and the view learns that every row changed.
    void RefreshCostTexts();

    void SetObserver(ListModelObserver* observer) { observer_ = observer; }

private:
    // The texts made for a row shown, kept until the row changes.
    struct RowTexts {
        static constexpr size_t kAddressMax = 27;                       // "-32768:-32768/-32768.-32768"
        static constexpr size_t kNumberMax = 5;                         // "65535"
        uint8_t addressLength = 0, baudLength = 0, callCostLength = 0;  // 0: not made
        char address[kAddressMax];
        char baud[kNumberMax];
        char callCost[kNumberMax];
    };
    std::string_view Text(const ListEntry& row, Column column) const;

    ListRows rows_;
    mutable std::unordered_map<const ListEntry*, RowTexts> texts_;
    ListModelObserver* observer_ = nullptr;
};

// Row position InsertSorted chooses for record among rows.
size_t SortedPosition(const EntryList& rows, const NodeRecord& record);

}  // namespace orvnle
