// The index checker: walks an index file on its own (not through the buffer
// pool, so it works on files the engine would refuse) and reports every
// violation of the format's invariants, and optionally checks every DataRef
// against the node data file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "library/engine/engine.h"

namespace kestrin {

enum class IndexKind {
    Generic,  // compare with DefaultKeyCompare, no data file check
    Node,     // NODEX.NDX: NodeKeyCompare; keys of 4, 6 or 8 bytes
    Sysop,    // SYSOP.NDX: SysopKeyCompare, stored in SysopKeyOrder
};

struct CheckOptions {
    IndexKind kind = IndexKind::Generic;
    // When set, every DataRef must be the start of a live record of this
    // data file whose key is the entry's key.
    std::string dataPath;
    // Stop collecting after this many problems (the walk still ends cleanly).
    size_t maxProblems = 200;
};

struct CheckResult {
    std::vector<std::string> problems;
    // What the format tolerates but this library does not write: equal key
    // texts whose DataRefs are not in ascending order (another compiler files
    // equal sysop names by address). Searches, deletions and replacements
    // work on such files.
    std::vector<std::string> warnings;
    int64_t entries = 0;
    int64_t leaves = 0;
    int64_t indexNodes = 0;
    int64_t freeBlocks = 0;
    int levels = 0;
    int blockSize = 0;
    int64_t usedBytes = 0;  // bytes in use over all tree nodes
    bool Ok() const { return problems.empty(); }
    // Average fill of the tree nodes, 0..1.
    double Fill() const;
};

CheckResult CheckIndex(const std::string& indexPath, const CheckOptions& options);

}  // namespace kestrin
