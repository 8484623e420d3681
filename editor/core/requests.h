// What a list window shows (ListRequest, SearchRequest) and the ids of the
// editor's private messages.
#pragma once

#include <cstdint>
#include <string>

namespace orvnle {

// What a net-list window lists: the nodes filed under one zone:net.
struct ListRequest {
    int16_t zone = 0;
    int16_t net = 0;  // for a region or zone of the admin tree: its own net number
    // 0 = ordinary net listing, -1 = the zone's independent nodes, -2 = the
    // region's independent nodes; chooses the window title only.
    int16_t titleKind = 0;
    int16_t nodelist = 0;  // index into the nodelist table
};

enum class SearchType : uint8_t {
    SysopIndex = 1,  // SysOp name through the SysOp index
    SysopScan = 2,   // SysOp name by scanning the data file
    Phone = 3,
    SystemName = 4,
    Location = 5,
};

// What a search-results window lists.
struct SearchRequest {
    static constexpr size_t kMaxText = 59;
    std::string text;  // the search argument, at most 59 characters
    SearchType type = SearchType::SysopIndex;
    int32_t nodelist = 0;
};

// The private message ids, numbered from WM_USER as the editor always has;
// UM_IO_DONE carries one of the eight request ids back to its requester.
inline constexpr uint16_t kWmUser = 0x1000;
inline constexpr uint16_t UM_OPENLIST = kWmUser + 1;
inline constexpr uint16_t UM_LISTREADY = kWmUser + 2;
inline constexpr uint16_t UM_THREADEND = kWmUser + 4;
inline constexpr uint16_t UM_NODEDELETED = kWmUser + 6;
inline constexpr uint16_t UM_NODEADDED = kWmUser + 7;
inline constexpr uint16_t UM_NODECHANGED = kWmUser + 8;
inline constexpr uint16_t UM_IOREADY = kWmUser + 30;
inline constexpr uint16_t UM_IOFAILED = kWmUser + 31;
inline constexpr uint16_t UM_IO_OPENINDEX = kWmUser + 32;
inline constexpr uint16_t UM_IO_CLOSEINDEX = kWmUser + 33;
inline constexpr uint16_t UM_IO_READINDEX = kWmUser + 34;
inline constexpr uint16_t UM_IO_FINDNODE = kWmUser + 35;
inline constexpr uint16_t UM_IO_DONE = kWmUser + 45;
inline constexpr uint16_t UM_IO_FINDFIRSTNODE = kWmUser + 46;
inline constexpr uint16_t UM_IO_FINDFIRSTSYSOP = kWmUser + 47;
inline constexpr uint16_t UM_IO_FINDNEXT = kWmUser + 48;
inline constexpr uint16_t UM_IO_FINDCLOSE = kWmUser + 49;

// True for the eight ids the I/O window accepts as requests.
constexpr bool IsIoRequestId(uint16_t id) {
    return (id >= UM_IO_OPENINDEX && id <= UM_IO_FINDNODE) || (id >= UM_IO_FINDFIRSTNODE && id <= UM_IO_FINDCLOSE);
}

}  // namespace orvnle
