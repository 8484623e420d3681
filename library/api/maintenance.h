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

}  // namespace kestrin
