// Search and sequential traversal: IndexFind, IndexNext and the readers of
// the entry under a cursor.
//
// A search descends from the root, one pinned block at a time, to the leaf
// that holds the first pair not less than the one searched for. Every block
// read on the way is checked before any offset in it is followed, and the
// descent is bounded by the tree's level count, so a damaged file yields a
// failure rather than a wild read or an endless walk.
#include <algorithm>
#include <climits>

#include "library/engine/engine_state.h"
#include "library/engine/pinned_block.h"

namespace kestrin {

namespace {
constexpr int kMaxLevels = 64;
}

int16_t ComparePair(CompareFunction compare, const uint8_t* key, int16_t length, int32_t dataRef, const NodeView& node,
                    int entry) {
    return ComparePairBy(compare, key, length, dataRef, node, entry);
}

NodePosition SearchNode(CompareFunction compare, const uint8_t* key, int16_t length, int32_t dataRef,
                        const NodeView& node) {
    return SearchNodeBy(compare, key, length, dataRef, node);
}

namespace {

void PlacePastEnd(IndexCursor* cursor) {
    cursor->state = CursorPastEnd;
    cursor->block = -1;
    cursor->entry = -1;
}

void PlaceOn(IndexCursor* cursor, int32_t block, int entry) {
    cursor->state = CursorPositioned;
    cursor->block = block;
    cursor->entry = static_cast<int16_t>(entry);
}

// Descends to the leaf of the pair and places the cursor: 1 on an entry, -3
// past the end, -1 failure (class 6 at location 20, or 20/22 for a free or
// malformed block). The descent follows invariant 8 and goes no deeper than
// the tree's levels (invariant 6), so a damaged file cannot make it loop.
int16_t SearchTree(IndexCursor* cursor, const uint8_t* key, int16_t length, int32_t dataRef) {
    IndexFileEntry* file = cursor->file;
    cursor->leafSteps = 0;
    if (file->control.rootBlock == 0) {
        PlacePastEnd(cursor);
        return -3;
    }
    int maxDepth = file->control.levels > 0 ? std::min<int>(file->control.levels, kMaxLevels) : kMaxLevels;
    int32_t b = file->control.rootBlock;
    for (int depth = 1;; ++depth) {
        PinnedBlock pinned = PinnedBlock::Node(file, b, 20);
        if (!pinned) return -1;
        NodeView node = pinned.View();
        NodePosition at = SearchNode(cursor->compare, key, length, dataRef, node);
        if (!node.IsLeaf()) {
            int position = 0;
            b = DescentChild(node, at, position);
            if (depth >= maxDepth) return Fail(ErrCorruptBlock, 20);
            continue;
        }
        if (at.comparison <= 0) {
            PlaceOn(cursor, b, at.position);
            return 1;
        }
        // Greater than every pair here: the first pair not less is the first
        // of the next leaf (invariant 6), or there is none.
        int32_t nextLeaf = node.NextBlock();
        if (nextLeaf == 0) {
            PlacePastEnd(cursor);
            return -3;
        }
        if (!BlockInRange(file, nextLeaf)) return Fail(ErrCorruptBlock, 20);
        PlaceOn(cursor, nextLeaf, 0);
        return 1;
    }
}

// The cursor's leaf, its entry index checked; empty on failure.
PinnedBlock CursorLeaf(IndexCursor* cursor, int16_t location) {
    PinnedBlock pinned = PinnedBlock::Node(cursor->file, cursor->block, location);
    if (!pinned) return pinned;
    NodeView node = pinned.View();
    if (!node.IsLeaf() || cursor->entry < 0 || cursor->entry >= node.EntryCount()) {
        Fail(ErrEntryRange, location);
        return PinnedBlock();
    }
    return pinned;
}

// 1 when the entry under the cursor equals key by the compare function, 0
// when not, -1 on failure.
int16_t CurrentEquals(IndexCursor* cursor, const uint8_t* key, int16_t length) {
    PinnedBlock leaf = CursorLeaf(cursor, 19);
    if (!leaf) return -1;
    NodeView node = leaf.View();
    return cursor->compare(key, length, node.Text(cursor->entry),
                           static_cast<int16_t>(node.TextLength(cursor->entry))) == 0
               ? 1
               : 0;
}

}  // namespace

int16_t IndexDataRef(IndexCursor* cursor, int32_t* dataRef) {
    if (cursor->state != CursorPositioned) return cursor->state;
    PinnedBlock leaf = CursorLeaf(cursor, 13);
    if (!leaf) return -1;
    if (dataRef) *dataRef = leaf.View().DataRef(cursor->entry);
    return leaf.Release(1, 13);
}

int16_t IndexFind(IndexCursor* cursor, const uint8_t* key, int16_t length, int32_t* dataRef) {
    BeginOperation(OpFind);
    if (CheckCursor(cursor) != 1) return -1;
    // The search pair is below every entry with an equal text: data offsets
    // are never negative, so even a record at offset 0 does not stop the
    // halving in the middle of a run of matches.
    int16_t found = SearchTree(cursor, key, length, INT32_MIN);
    if (found != 1) return found;
    IndexDataRef(cursor, dataRef);
    return CurrentEquals(cursor, key, length) == 1 ? 2 : 3;
}

int16_t IndexNext(IndexCursor* cursor, int32_t* dataRef) {
    BeginOperation(OpNext);
    if (CheckCursor(cursor) != 1) return -1;
    IndexFileEntry* file = cursor->file;
    switch (cursor->state) {
        case CursorPastEnd:
            return -3;
        case CursorUnpositioned:
            if (file->control.rootBlock == 0) {
                PlacePastEnd(cursor);
                return -3;
            }
            cursor->leafSteps = 0;
            PlaceOn(cursor, file->control.firstLeaf, 0);
            break;
        default: {
            int32_t nextBlock = cursor->block;
            int nextEntry = cursor->entry + 1;
            bool nextLeaf = false;
            {
                PinnedBlock pinned = PinnedBlock::Node(file, cursor->block, 16);
                if (!pinned) return -1;
                NodeView node = pinned.View();
                if (!node.IsLeaf()) return Fail(ErrEntryRange, 16);
                // Past the last entry of a leaf the walk goes on along the
                // leaf chain (invariant 6).
                nextLeaf = cursor->entry >= node.EntryCount() - 1;
                if (nextLeaf) {
                    nextBlock = node.NextBlock();
                    nextEntry = 0;
                }
            }
            if (nextBlock == 0) {
                PlacePastEnd(cursor);
                return -3;
            }
            // More leaf steps than the file has blocks: the chain loops.
            if (nextLeaf && (++cursor->leafSteps > file->control.highBlock || !BlockInRange(file, nextBlock)))
                return Fail(ErrCorruptBlock, 16);
            PlaceOn(cursor, nextBlock, nextEntry);
        }
    }
    return IndexDataRef(cursor, dataRef);
}

int16_t IndexKeyText(IndexCursor* cursor, uint8_t* buffer, int16_t size) {
    BeginOperation(OpKeyText);
    if (CheckCursor(cursor) != 1) return -1;
    if (cursor->state != CursorPositioned) return cursor->state;
    PinnedBlock leaf = CursorLeaf(cursor, 15);
    if (!leaf) return -1;
    NodeView node = leaf.View();
    int length = node.TextLength(cursor->entry);
    int n = std::min<int>(length, std::max<int16_t>(size, 0));
    std::memcpy(buffer, node.Text(cursor->entry), static_cast<size_t>(n));
    if (length < size) buffer[n] = 0;
    return leaf.Release(1, 15);
}

int16_t IndexKeyLength(IndexCursor* cursor, int16_t* length) {
    BeginOperation(OpKeyLength);
    if (CheckCursor(cursor) != 1) return -1;
    if (cursor->state != CursorPositioned) return cursor->state;
    PinnedBlock leaf = CursorLeaf(cursor, 15);
    if (!leaf) return -1;
    if (length) *length = static_cast<int16_t>(leaf.View().TextLength(cursor->entry));
    return 1;
}

}  // namespace kestrin
