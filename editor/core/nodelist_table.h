// The configured nodelists: a directory and a base name each, with the zone
// and net of the operator's own net in that nodelist, and which one is the
// default.
//
// Entries are referred to by their index in the table; that index is what
// requests and dialogs carry. An entry the operator removes is only marked
// deleted: it stays in the table (so indexes held by open windows stay
// valid) until the profile is written, and every list skips it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kestrin.h"

namespace orvnle {

struct NodelistEntry {
    int16_t zone = 0;
    int16_t net = 0;
    std::string path;  // directory of the nodelist files, without a trailing separator
    std::string name;  // base name of <name>.ndx and <name>.dat, at most 8 characters
    bool deleted = false;
};

// The three files of a nodelist, as the library's requests name them.
struct NodelistFiles {
    std::string nodeIndex;   // <path>/<name>.ndx
    std::string sysopIndex;  // <path>/sysop.ndx
    std::string data;        // <path>/<name>.dat

    // A zero-filled request naming these files, for record.
    NodeRequest Request(NodeRecord* record) const;
};

NodelistFiles FilesOf(const NodelistEntry& entry);

class NodelistTable {
public:
    const std::vector<NodelistEntry>& Entries() const { return entries_; }
    size_t Size() const { return entries_.size(); }
    // The entry at index, or null when index is outside the table.
    const NodelistEntry* At(int index) const;
    NodelistEntry* At(int index);

    int DefaultIndex() const { return default_; }
    // False (nothing changed) for an index outside the table or of a deleted entry.
    bool SetDefault(int index);
    const NodelistEntry* Default() const { return At(default_); }

    // Appends an entry; returns its index.
    int Append(NodelistEntry entry);
    // Marks an entry deleted; false for the default entry or an index outside the table.
    bool MarkDeleted(int index);
    size_t LiveCount() const;

    // Replaces the whole table (a profile read).
    void Assign(std::vector<NodelistEntry> entries, int defaultIndex);
    void Clear();

    // The combo-box line of an entry: "%d:%d %s %s" (zone, net, name, path).
    static std::string Line(const NodelistEntry& entry);

private:
    std::vector<NodelistEntry> entries_;
    int default_ = 0;
};

}  // namespace orvnle
