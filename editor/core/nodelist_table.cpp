/*
 * Keeps the configured nodelists in a vector addressed by index, together with a default index. It
 * also turns an entry into its three file paths and a library request. At returns null for any
 * index outside the table, and callers check for it. SetDefault refuses deleted entries, and
 * MarkDeleted refuses the default entry.
 */
#include "editor/core/nodelist_table.h"

#include <algorithm>

namespace orvnle {

NodeRequest NodelistFiles::Request(NodeRecord* record) const {
    NodeRequest request{};
    // The request holds c_str pointers into this object's strings and the record pointer. This
    // NodelistFiles and the record must outlive the request, and the strings must not change while
    // it is in use.
    request.NodeIndexPath = nodeIndex.c_str();
    request.SysopIndexPath = sysopIndex.c_str();
    request.DataPath = data.c_str();
    request.Record = record;
    return request;
}

NodelistFiles FilesOf(const NodelistEntry& entry) {
    // The designed names are "%s\%s.ndx", "%s\sysop.ndx" and "%s\%s.dat"; the
    // library's opens find them whatever the case of the names on disk.
    NodelistFiles files;
    // Example: path "C:/nl", name "nodelist" gives "C:/nl/nodelist.ndx" and "C:/nl/nodelist.dat".
    // Every entry in the same directory names the same sysop.ndx.
    files.nodeIndex = entry.path + "/" + entry.name + ".ndx";
    files.sysopIndex = entry.path + "/sysop.ndx";
    files.data = entry.path + "/" + entry.name + ".dat";
    return files;
}

const NodelistEntry* NodelistTable::At(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return nullptr;
    return &entries_[static_cast<size_t>(index)];
}

NodelistEntry* NodelistTable::At(int index) {
    if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return nullptr;
    return &entries_[static_cast<size_t>(index)];
}

bool NodelistTable::SetDefault(int index) {
    const NodelistEntry* entry = At(index);
    if (!entry || entry->deleted) return false;
    default_ = index;
    return true;
}

int NodelistTable::Append(NodelistEntry entry) {
    // push_back may reallocate, which invalidates pointers returned earlier by At.
    entries_.push_back(std::move(entry));
    return static_cast<int>(entries_.size() - 1);
}

bool NodelistTable::MarkDeleted(int index) {
    NodelistEntry* entry = At(index);
    // An entry that is already deleted can be marked again and returns true.
    if (!entry || index == default_) return false;
    entry->deleted = true;
    return true;
}

size_t NodelistTable::LiveCount() const {
    return static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(), [](auto& e) { return !e.deleted; }));
}

void NodelistTable::Assign(std::vector<NodelistEntry> entries, int defaultIndex) {
    entries_ = std::move(entries);
    // defaultIndex is taken as given. If it lies outside the entries, Default returns null.
    default_ = defaultIndex;
}

void NodelistTable::Clear() {
    entries_.clear();
    // On the now empty table, Default returns null.
    default_ = 0;
}

std::string NodelistTable::Line(const NodelistEntry& entry) {
    // Example: zone 2, net 250, name "nodelist", path "C:/nl" gives "2:250 nodelist C:/nl".
    // Deleted entries produce lines too.
    return std::to_string(entry.zone) + ":" + std::to_string(entry.net) + " " + entry.name + " " + entry.path;
}

}  // namespace orvnle
