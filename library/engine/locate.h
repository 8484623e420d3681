// Finding where a pair is in the tree, for deletion and replacement.
//
// The descent rule (invariant 8) leads to the one leaf a pair belongs in.
// Files of another compiler file equal texts in an order of their own (by
// address, not DataRef), so a pair of such a file may lie in any leaf of the
// run of its text rather than where its DataRef leads; the run is then
// walked leaf by leaf from its start, keeping the path from the root, so
// that a deletion found there restructures the tree as any other.
#pragma once

#include <cstdint>
#include <vector>

#include "library/engine/node_ops.h"

namespace kestrin {

// One step of the descent by the rule of invariant 8: the child of the index
// node block, at depth in the tree (the root at 1), that the pair goes to,
// and its position (-1 for FirstChild). -1 when the block cannot be got, is
// malformed, or is no index node of that depth (class 22 at location).
int16_t DescentStep(IndexCursor* cursor, int32_t block, int depth, const KeyArg& key, int16_t location, int32_t& child,
                    int& position);

// One step of a path from the root: an index node and the position of the
// child taken (-1 for FirstChild).
struct PathStep {
    int32_t block;
    int position;
};

// The position of the pair in a leaf: by binary search, or, in a file whose
// equal texts are not in DataRef order, by looking through the run of equal
// texts. -1 when absent.
int FindPairInLeaf(IndexCursor* cursor, const NodeView& node, const KeyArg& key);

// Where a pair is, or would go, by the descent rule: the leaf and the
// position in it. 1 present, 0 absent (class 21 at location 20), -1 failure.
int16_t LocatePairByDescent(IndexCursor* cursor, const KeyArg& key, int32_t& leaf, int& position);

// Finds the pair in the run of its text, and failing that anywhere (that
// compiler also places some texts by a letter order of its own): 1 with the
// leaf, the position in it and the path to it; 0 absent (class 21
// recorded); -1 failure.
int16_t FindOutOfPlace(IndexCursor* cursor, const KeyArg& key, std::vector<PathStep>& path, int32_t& leaf,
                       int& position);

// Where a pair that should be present is: by the descent rule, and in files
// whose equal texts are in an order of their own, through the run of the
// text. Node keys are unique, so a node key that is not where it leads is
// absent.
int16_t LocatePair(IndexCursor* cursor, const KeyArg& key, int32_t& leaf, int& position);

}  // namespace kestrin
