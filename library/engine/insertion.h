// The steps of an insertion that the making of room shares with the rest:
// insert.cpp descends, places keys and fixes the parents; room.cpp makes
// room in a full node by shifting entries into its siblings or splitting it.
// Internal to the insertion.
#pragma once

#include <cstdint>

#include "library/engine/node_ops.h"
#include "library/engine/pinned_block.h"

namespace kestrin::insertion {

// What a level reports to the level above: Done, Split (a block was added),
// Shifted (entries moved into a sibling, then the key went in) or Placed (the
// key went in while entries moved); the last three make the level above fix
// its separators.
enum LevelResult : int16_t { Done = 1, Split = 2, Shifted = 4, Placed = 5 };

// Puts key at position of a held node, keeping leaf cursors (invariant 13).
inline int16_t Put(IndexCursor* cursor, int32_t block, NodeView& node, const KeyArg& key, int position) {
    return node.IsLeaf() ? PutLeafEntry(cursor, block, node, key, position) : PutEntry(cursor, node, key, position);
}

// Puts key into the node at block, under parent (its position there),
// making room as needed; allowShift lets it shift into siblings first.
int16_t InsertIntoNode(IndexCursor* cursor, const KeyArg& key, int32_t block, int32_t parent, int position,
                       bool allowShift);

// Takes a block for a new node (see room.cpp); it comes back held and zeroed.
int16_t AllocateBlock(IndexCursor* cursor, int32_t& number, PinnedBlock& out);
void InitNode(NodeView& node, bool leaf, int32_t firstChild, int32_t prev, int32_t next);

// Pushes entries of the held node at block into its right (left) sibling
// until the key fits: Done (nothing moved), Shifted, Placed, or -1. p is the
// key's position and moves with the entries.
int16_t ShiftToRight(IndexCursor* cursor, const KeyArg& key, int32_t block, NodeView& node, int32_t parent,
                     int position, int& p);
int16_t ShiftToLeft(IndexCursor* cursor, const KeyArg& key, int32_t block, NodeView& node, int32_t parent, int position,
                    int& p);

// Splits the held node at block for a key at position p: Split or -1.
int16_t SplitNode(IndexCursor* cursor, const KeyArg& key, int32_t block, NodeView& node, int32_t parent, int position,
                  int p);

}  // namespace kestrin::insertion
