// The admin-nodes tree: the zones, regions and nets of a nodelist, in the
// order of its data file, as the admin-nodes window shows them.
//
// Nesting. The data file lists every coordinator before the nodes it
// coordinates: a zone record, then its regions, each followed by its nets,
// and nets that belong to no region may come right after the zone. Reading
// the administrative records (zone, region, host flags; every other record
// is passed over) in file order, an item is placed under the last item of
// the nearest shallower level read before it:
//   - a region under the zone before it;
//   - a net under the region before it, or under the zone when no region
//     came between them;
//   - an item with nothing shallower before it at the top.
// A zone without regions or nets, and a region without nets, stay as
// leaves.
//
// Every item opens a net list of its own zone:net: a zone's own net lists
// the zone's independent nodes, a region's number the region's, a net's
// number the net's nodes (RequestFor).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "editor/core/dat_stream.h"
#include "editor/core/list_entries.h"
#include "editor/core/requests.h"
#include "kestrin.h"

namespace orvnle {

enum class AdminLevel : uint8_t { Zone = 2, Region = 3, Net = 4 };

struct AdminItem {
    AdminLevel level = AdminLevel::Zone;
    int16_t zone = 0;
    int16_t net = 0;        // a zone's own net, a region's number, a net's number
    int16_t titleKind = 0;  // -1 zone, -2 region, 0 net: the title of the list it opens
    std::string text;       // "Zone %d - %s", "Region %d - %s", "Net %d - %s, %s"
    int parent = -1;        // index of the parent item, -1 at the top
    int row = 0;            // position among the parent's children
    std::vector<int> children;
};

// The tree a window shows: items by index in creation (file) order, each
// with its parent and children, so a tree model reads it in place.
class AdminTree {
public:
    int Size() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }
    const AdminItem& Item(int index) const { return items_[static_cast<size_t>(index)]; }
    // The children of parent in order; parent -1 gives the top level.
    const std::vector<int>& Children(int parent) const;

    // The net list an item opens (CN_ENTER): its zone and net, its title
    // kind, on the nodelist given.
    ListRequest RequestFor(int index, int16_t nodelist) const;

    // Appends an item for an administrative record under parent (-1: at
    // the top); returns its index.
    int Add(AdminLevel level, const NodeRecord& record, int parent);
    // The tree of a finished build, shown in one go (a single reset).
    void ReplaceAll(AdminTree other);

    // Only BeginReset and EndReset are called: the tree changes whole.
    void SetObserver(ListModelObserver* observer) { observer_ = observer; }

private:
    std::vector<AdminItem> items_;
    std::vector<int> top_;
    ListModelObserver* observer_ = nullptr;
};

// The text of an item for its record.
std::string AdminItemText(AdminLevel level, const NodeRecord& record);

struct AdminBuild {
    AdminTree tree;
    // 0, or the library result whose message the window shows: 3 when the
    // data file could not be opened, 6 when it could not be read (the tree
    // is then empty).
    int failure = 0;
};

// Reads the data file at dataPath from start to end and builds its tree.
// cancel, when set during the build, ends it early with what it has (the
// window has gone).
AdminBuild BuildAdminTree(const std::string& dataPath, const std::atomic<bool>& cancel,
                          const DataOpener& opener = OpenDataFile);
// The same over a stream already open.
AdminBuild BuildAdminTree(DatStream& stream, const std::atomic<bool>& cancel);

}  // namespace orvnle
