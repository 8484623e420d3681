/*
 * Turns the item list of a scan into the text of the status line. IsWaiting decides for each item
 * whether the mailer still has to send or do it, and WaitingBytes gives its share of bytes.
 * WaitingIn and WaitingFor total these over all items or over one destination. StatusText joins
 * those totals with the busy nodes from BusyNodes and the scan time. SizeToolTip builds the size
 * cell's tool tip from GroupedCount and SizeInUnits.
 */
#include "outbound/ui/status_summary.h"

#include <algorithm>
#include <cstdio>

namespace orv_ui {

namespace {

// A count of 1 gives "1 item"; 0 gives "0 items" and 1500 gives "1,500 items".
std::string Items(int count) { return GroupedCount(count) + (count == 1 ? " item" : " items"); }

std::string WaitingText(const Waiting& waiting) {
    // With no items the byte total is not shown at all.
    if (waiting.items == 0) return "nothing waiting";
    return Items(waiting.items) + ", " + GroupedCount(waiting.bytes) + " bytes waiting";
}

}  // namespace

bool IsWaiting(const orv::OutboundItem& item) {
    switch (item.Kind()) {
        case orv::KindPacket:
        case orv::KindArcMail:
        case orv::KindRequestedFile:
            return true;
        case orv::KindAttachList:
            // Only an empty attach list counts here, as the poll. One with lines waits through the
            // attached files it names, so counting the list too would count them twice.
            return item.size == 0;  // a poll
        case orv::KindAttachedFile:
            return item.hasEntry && !item.sent;
        default:
            return false;
    }
}

int64_t WaitingBytes(const orv::OutboundItem& item) {
    // A requested file raises the item count but never the byte total.
    return IsWaiting(item) && item.Kind() != orv::KindRequestedFile ? item.size : 0;
}

Waiting WaitingIn(const orv::ItemList& items) {
    Waiting waiting;
    for (const auto& item : items)
        if (IsWaiting(item)) {
            ++waiting.items;
            waiting.bytes += WaitingBytes(item);
        }
    return waiting;
}

Waiting WaitingFor(const orv::ItemList& items, const orv::FidoAddress& destination) {
    Waiting waiting;
    for (const auto& item : items)
        if (item.address == destination && IsWaiting(item)) {
            ++waiting.items;
            waiting.bytes += WaitingBytes(item);
        }
    return waiting;
}

std::vector<orv::FidoAddress> BusyNodes(const orv::ItemList& items) {
    std::vector<orv::FidoAddress> busy;
    for (const auto& item : items)
        if (item.Kind() == orv::KindBusy && std::find(busy.begin(), busy.end(), item.address) == busy.end())
            busy.push_back(item.address);
    return busy;
}

std::string ShortAddress(const orv::FidoAddress& a) {
    char text[32];
    // A point of 0 is the node itself and is left out, so 2:250/18.0 prints as 2:250/18.
    if (a.point)
        std::snprintf(text, sizeof text, "%d:%d/%d.%d", a.zone, a.net, a.node, a.point);
    else
        std::snprintf(text, sizeof text, "%d:%d/%d", a.zone, a.net, a.node);
    return text;
}

std::string GroupedCount(int64_t count) {
    std::string digits = std::to_string(count < 0 ? -count : count);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit that starts a group of three counted from the right. For
        // 1234567 (7 digits) that is before i = 1 and i = 4, giving 1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return count < 0 ? "-" + grouped : grouped;
}

std::string SizeInUnits(int64_t bytes) {
    static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    // Below 1 KiB the exact count is shown: 1023 gives "1,023 bytes".
    if (bytes < 1024) return GroupedCount(bytes) + (bytes == 1 ? " byte" : " bytes");
    double value = static_cast<double>(bytes) / 1024;
    size_t unit = 0;
    // The value is divided by 1024 until it is under 1024 or reaches TiB, the last unit. For
    // example, 1,572,864 bytes is 1536 KiB, then 1.5 MiB.
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

std::string SizeToolTip(int64_t bytes) {
    if (bytes < 1024) return SizeInUnits(bytes);
    return GroupedCount(bytes) + " bytes (" + SizeInUnits(bytes) + ")";
}

std::string StatusText(const orv::ItemList& items, size_t shownRows, const orv::OutboundItem* current,
                       const std::string& scanTime) {
    std::vector<std::string> parts;
    // An empty outbound and an empty view are told apart: items with no shown rows means the
    // filter hides them all.
    if (items.empty())
        parts.push_back("Outbound path is empty");
    else if (shownRows == 0)
        parts.push_back("No matching files found");
    if (!items.empty()) parts.push_back(WaitingText(WaitingIn(items)));
    // Rows of other files, and items with net 0, name no destination and get no per-node part.
    if (current && current->Kind() != orv::KindOther && current->address.net != 0)
        parts.push_back(ShortAddress(current->address) + ": " + WaitingText(WaitingFor(items, current->address)));
    auto busy = BusyNodes(items);
    if (!busy.empty()) {
        std::string text = "busy:";
        for (auto& address : busy) text += " " + ShortAddress(address);
        parts.push_back(text);
    }
    if (!scanTime.empty()) parts.push_back("scanned " + scanTime);
    std::string status;
    // Parts are joined by a middle dot with two spaces on each side.
    for (auto& part : parts) status += (status.empty() ? "" : "  \u00b7  ") + part;
    return status;
}

}  // namespace orv_ui
