// Node maintenance: the checks a record must pass before it is written, and
// the library's one question to the user.
#pragma once

#include <string_view>

#include "kestrin.h"

namespace kestrin {

// 0, or the result code of the first check the record fails: zone (11), net
// (12), node (13: node 0 is a coordinator's own entry and needs the host,
// region or zone flag, or is a point of a coordinator), sysop name (15), phone (14), baud below 300 (16),
// baud not a multiple of 300 (17, after telling the user).
int ValidateNodeRecord(const NodeRecord& record);

// Asks the registered problem handler (title "ORV sez..., Nodelist Problem",
// Yes and No); 1 for Yes. Without a handler the text goes to standard error
// and the answer is No.
int ProblemBox(std::string_view text);

class FileSetChange;

// The maintenance steps inside an open change of the three files, for a
// caller that makes many in one change (apply-diff) and for the exported
// calls, which make one. Each returns its call's result code and leaves it
// to the caller to keep, drop or commit the change; a step that fails may
// have changed the change's files in part (the caller drops it), and a
// record's DataOffset goes back to what it was.
//  FindNodeIn: the record of the node or point with key's address (0, 4,
//    or 6 for a record that does not carry the key).
//  AddNodeIn: the record appended and entered (with a sysop entry when
//    asked); the record is validated by the caller.
//  UpdateNodeIn: r.DataOffset is the node's current record; the new
//    version appended, both entries moved to it, the old one marked.
//  RemoveNodeIn: the sysop entry (if any) and the node entry removed, the
//    record marked deleted.
int FindNodeIn(FileSetChange& change, const NodeRecord& key, NodeRecord& out);
int AddNodeIn(FileSetChange& change, NodeRecord& record, bool withSysop);
int UpdateNodeIn(FileSetChange& change, NodeRecord& record);
int RemoveNodeIn(FileSetChange& change, const NodeRecord& record);

}  // namespace kestrin
