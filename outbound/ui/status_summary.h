// What the status line of the outbound list says: items and bytes waiting
// for the mailer (in all and for the node of the current row), the busy
// nodes, and the outbound's state when the list is empty. Computed from the
// item list of the last scan; plain text, no widgets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "outbound/core/item_list.h"

namespace orv_ui {

struct Waiting {
    int items = 0;
    int64_t bytes = 0;
    friend bool operator==(const Waiting&, const Waiting&) = default;
};

// What the mailer will send or do on its next session with a node: a
// packet, an ArcMail bundle, a poll (an empty attach list), a file named by
// an attach list that exists and is not sent yet, a requested file (no
// bytes). Busy flags, counters, tick files (sent as attached files) and
// other files are not waiting mail; an attach list or request file counts
// through its lines.
bool IsWaiting(const orv::OutboundItem& item);
int64_t WaitingBytes(const orv::OutboundItem& item);

// Everything waiting, or what waits for one destination.
Waiting WaitingIn(const orv::ItemList& items);
Waiting WaitingFor(const orv::ItemList& items, const orv::FidoAddress& destination);

// The destinations with a busy flag, in list order, each once.
std::vector<orv::FidoAddress> BusyNodes(const orv::ItemList& items);

// "2:250/18", with ".5" for a point.
std::string ShortAddress(const orv::FidoAddress& address);
// 48213 as "48,213".
std::string GroupedCount(int64_t count);
// A size in the largest unit that keeps it at least 1: "512 bytes",
// "2.0 KiB", "1.5 MiB", "3.2 GiB".
std::string SizeInUnits(int64_t bytes);
// The size cell's tool tip: "2,048 bytes (2.0 KiB)"; "512 bytes" below 1 KiB.
std::string SizeToolTip(int64_t bytes);

// The status line: the list's state (empty outbound, nothing shown), the
// waiting mail, the current row's node (none: nullptr or an item without a
// destination), the busy nodes and the time of the last scan.
std::string StatusText(const orv::ItemList& items, size_t shownRows, const orv::OutboundItem* current,
                       const std::string& scanTime);

}  // namespace orv_ui
