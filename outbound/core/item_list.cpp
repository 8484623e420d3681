/*
 * Turns the scanned items into display rows: a sort key by address and kind, a filter that decides
 * which items show, address runs that blank repeated addresses, and the six cells of each row.
 * FillListView recomputes runs over the shown items as it builds rows, while ListRows reuses the
 * showsAddress marks left by the last computation. Rows hold views into the items' texts and a
 * pointer to the item, so they last only while those items are neither changed nor erased.
 */
#include "outbound/core/item_list.h"

#include <cstdio>
#include <ostream>

namespace orv {

const std::array<std::string_view, kColumnCount> kColumnTitles = {"Address", "Type",    "Date",
                                                                  "Time",    "ObjSize", "File Name/Path"};
const std::array<Alignment, kColumnCount> kColumnAlignment = {Alignment::Right,  Alignment::Left,  Alignment::Centre,
                                                              Alignment::Centre, Alignment::Right, Alignment::Left};

std::ostream& operator<<(std::ostream& out, const CellText& text) { return out << std::string_view(text); }

// Zero padding makes string order follow numeric order for values up to 9999: zone 2, net 5020,
// node 1, point 0 and kind 0x10 give "0002502000010000" then "00000010".
std::string ItemSortKey(const FidoAddress& a, uint32_t typeCode) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d%04d%04d%04d%08x", a.zone, a.net, a.node, a.point,
                  static_cast<unsigned>(KindOf(typeCode)));
    return buffer;
}

uint32_t LineKindOf(uint32_t kind) {
    if (kind == KindAttachList) return KindAttachedFile;
    if (kind == KindRequest) return KindRequestedFile;
    return 0;
}

namespace {

// Zone is not compared, so 1:2/3 and 2:2/3 join one run.
bool SameRun(const OutboundItem& a, const OutboundItem& b) {
    return a.address.net == b.address.net && a.address.node == b.address.node && a.address.point == b.address.point;
}

ListRow MakeRow(OutboundItem& item) {
    ListRow row;
    row.item = &item;
    if (item.showsAddress) row.cells[0] = item.addressText;
    // Every line shows the label of table row 0, and a stale busy flag shows kStaleBusyLabel
    // instead of its own row's label.
    row.cells[1] = item.IsLine() ? ItemTypeTable[0].label
                   : item.stale  ? kStaleBusyLabel
                                 : ItemTypeTable[item.row].label;
    row.cells[2] = item.dateText;
    row.cells[3] = item.timeText;
    row.cells[4] = item.sizeText;
    if (item.IsLine())
        row.cells[5] = item.line;
    else if (item.showsExtra)
        row.cells[5] = item.extraText;
    else
        row.cells[5] = item.displayName;
    return row;
}

}  // namespace

void RecomputeAddressRuns(ItemList& items) {
    const OutboundItem* runStart = nullptr;
    for (auto& item : items) {
        if (runStart && SameRun(*runStart, item)) {
            item.showsAddress = false;
        } else {
            item.showsAddress = true;
            runStart = &item;
        }
    }
}

bool ItemIsShown(const OutboundItem& item, uint32_t filterFlags) {
    uint32_t kind = item.Kind();
    // Kinds outside kFilterableKinds always show. A filterable kind shows when one of its bits is
    // set in filterFlags. ArcMail of nonzero size shows even without its bit.
    if ((kind & kFilterableKinds) == 0) return true;
    if (kind & filterFlags) return true;
    return kind == KindArcMail && item.size != 0;
}

std::vector<ListRow> FillListView(ItemList& items, uint32_t filterFlags) {
    std::vector<ListRow> rows;
    const OutboundItem* runStart = nullptr;
    for (auto& item : items) {
        // Hidden items are skipped before the run test, so one run can span hidden items, and a
        // hidden item keeps its old showsAddress.
        if (!ItemIsShown(item, filterFlags)) continue;
        if (runStart && SameRun(*runStart, item)) {
            item.showsAddress = false;
        } else {
            item.showsAddress = true;
            runStart = &item;
        }
        rows.push_back(MakeRow(item));
    }
    return rows;
}

std::vector<ListRow> ListRows(ItemList& items, uint32_t filterFlags) {
    std::vector<ListRow> rows;
    for (auto& item : items)
        if (ItemIsShown(item, filterFlags)) rows.push_back(MakeRow(item));
    return rows;
}

std::string ListTitle(const OutboundSettings& s) {
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "Local Address: %d:%d/%d\nOutbound Zone: %d  Dir: %s", s.own.zone, s.own.net,
                  s.own.node, s.currentZone, s.outboundPath.c_str());
    return buffer;
}

}  // namespace orv
