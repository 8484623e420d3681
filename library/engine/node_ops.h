// Operations on the entries of one node, and moves between a node and its
// neighbour on the same level. Each keeps the node's own invariants (1 to 4
// of invariants.h) and, in a leaf, every open cursor of the file on the
// entry it designated (invariant 13). In an index node position -1 stands
// for FirstChild. None of this decides when to split, shift or merge:
// insertion and deletion do, and they keep the tree's invariants.
#pragma once

#include <cstdint>
#include <string>

#include "library/engine/engine_state.h"
#include "library/engine/format.h"

namespace kestrin {

// The key argument passed around by the modifying operations. It owns a copy
// of its text, so a separator made from a leaf's first key does not keep the
// leaf pinned.
struct KeyArg {
    std::string text;
    int32_t dataRef = 0;
    bool allowDuplicates = false;
    int32_t childBlock = 0;  // the subtree of an index entry

    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(text.data()); }
    int16_t Length() const { return static_cast<int16_t>(text.size()); }
};

KeyArg EntryKey(const NodeView& node, int entry, bool allowDuplicates);

// True when two stored texts may share one copy: equal in full.
bool TextsShareable(const uint8_t* a, int lengthA, const uint8_t* b, int lengthB);

// Compares a key with entry i by pair order (the file's storage order, then
// DataRef).
int16_t CompareKeyWithEntry(const IndexCursor* cursor, const KeyArg& key, const NodeView& node, int entry);
int16_t CompareKeys(const IndexCursor* cursor, const KeyArg& a, const KeyArg& b);

// True when other, read as the right (or left) neighbour of node, really is
// one on the same level: of the same kind, not the node itself, and linked
// back to it (invariant 7). A change checks this before it moves entries or
// links into a neighbour, so a damaged chain is refused, not spread.
inline bool IsLevelNeighbour(const NodeView& node, int32_t block, const NodeView& other, int32_t otherBlock,
                             bool otherIsRight) {
    return otherBlock != block && other.IsLeaf() == node.IsLeaf() &&
           (otherIsRight ? other.PrevBlock() : other.NextBlock()) == block;
}

// Bytes taken by the references and texts of entries first..last.
int RangeBytes(const NodeView& node, int first, int last);
int NodeUsedBytes(const NodeView& node);

// The first pair of the leftmost leaf under block, as a separator pointing to
// block. -1 on failure (class 6 or 22 at location).
int16_t LeadKey(IndexCursor* cursor, int32_t block, bool allowDuplicates, KeyArg& out, int16_t location = 31);

// 1 fits, 0 does not fit, -1 failure (reading the LeadKey at position -1).
int16_t KeyFits(IndexCursor* cursor, const NodeView& node, const KeyArg& key, int position);
// Puts key at position (-1 in an index node: its child becomes FirstChild).
// The caller has checked the room with KeyFits. 1 or -1.
int16_t PutEntry(IndexCursor* cursor, NodeView& node, const KeyArg& key, int position);
void RemoveEntry(NodeView& node, int position);

// The same in a leaf, keeping every cursor of the file on its entry.
int16_t PutLeafEntry(IndexCursor* cursor, int32_t block, NodeView& node, const KeyArg& key, int position);
void RemoveLeafEntry(IndexCursor* cursor, int32_t block, NodeView& node, int position);

// Moves the last n entries of block to its right neighbour, which the split
// has just initialised empty. 1 or -1 (class 6 or 8 at location 34).
int16_t MoveTailToNew(IndexCursor* cursor, int32_t block, int n);
// Appends all n pointers of block to its left neighbour and leaves block
// empty. 1 or -1 (class 6 or 8 at location 35).
int16_t MoveAllToLeft(IndexCursor* cursor, int32_t block, int n);

// With duplicates refused, checks that no entry near position p of a leaf
// (or at the near end of its neighbour) has a text equal to the key's: 1, or
// -1 with class 17 (or a read failure).
int16_t CheckNoEqualText(IndexCursor* cursor, const KeyArg& key, const NodeView& node, int p);

}  // namespace kestrin
