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

namespace kestrin {

namespace {
constexpr int kMaxLevels = 64;
}

int16_t ComparePair(CompareFunction compare, const uint8_t* key, int16_t length, int32_t dataRef, const NodeView& node,
                    int entry) {
    int16_t r = compare(key, length, node.Text(entry), static_cast<int16_t>(node.TextLength(entry)));
    if (r != 0) return r;
    int32_t stored = node.DataRef(entry);
    return dataRef < stored ? -1 : (dataRef > stored ? 1 : 0);
}

NodePosition SearchNode(CompareFunction compare, const uint8_t* key, int16_t length, int32_t dataRef,
                        const NodeView& node) {
    NodePosition result;
    int count = node.EntryCount();
    if (count <= 0) return result;  // p 0, c 1: greater than everything here
    int lo = 0, hi = count - 1, mid = 0;
    int16_t c = 0;
    while (hi >= lo) {
        mid = (lo + hi) / 2;
        c = ComparePair(compare, key, length, dataRef, node, mid);
        if (c < 0) hi = mid - 1;
        else if (c > 0) lo = mid + 1;
        else return {mid, 0};
    }
    if (c > 0) ++mid;
    if (mid < count) c = ComparePair(compare, key, length, dataRef, node, mid);
    return {mid, c};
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
// malformed block).
int16_t SearchTree(IndexCursor* cursor, const uint8_t* key, int16_t length, int32_t dataRef) {
    IndexFileEntry* file = cursor->file;
    BlockFile* f = file->blockFile;
    cursor->leafSteps = 0;
    if (file->control.rootBlock == 0) {
        PlacePastEnd(cursor);
        return -3;
    }
    int maxDepth = file->control.levels > 0 ? std::min<int>(file->control.levels, kMaxLevels) : kMaxLevels;
    int32_t b = file->control.rootBlock;
    for (int depth = 1;; ++depth) {
        uint8_t* data = GetNode(file, b, 20);
        if (!data) return -1;
        NodeView node(data, f->blockSize);
        NodePosition at = SearchNode(cursor->compare, key, length, dataRef, node);
        if (!node.IsLeaf()) {
            int position = 0;
            int32_t next = DescentChild(node, at, position);
            ReleaseBlock(f, data);
            if (depth >= maxDepth) return Fail(ErrCorruptBlock, 20);
            b = next;
            continue;
        }
        int16_t result = 1;
        if (at.comparison > 0) {
            int32_t nextLeaf = node.NextBlock();
            if (nextLeaf == 0) {
                PlacePastEnd(cursor);
                result = -3;
            } else if (!BlockInRange(file, nextLeaf)) {
                result = Fail(ErrCorruptBlock, 20);
            } else {
                PlaceOn(cursor, nextLeaf, 0);
            }
        } else {
            PlaceOn(cursor, b, at.position);
        }
        ReleaseBlock(f, data);
        return result;
    }
}

// 1 when the entry under the cursor equals key by the compare function, 0
// when not, -1 on failure.
int16_t CurrentEquals(IndexCursor* cursor, const uint8_t* key, int16_t length) {
    IndexFileEntry* file = cursor->file;
    uint8_t* data = GetNode(file, cursor->block, 19);
    if (!data) return -1;
    NodeView node(data, file->blockFile->blockSize);
    int16_t result;
    if (!node.IsLeaf() || cursor->entry < 0 || cursor->entry >= node.EntryCount()) {
        result = Fail(ErrEntryRange, 19);
    } else {
        result = cursor->compare(key, length, node.Text(cursor->entry),
                                 static_cast<int16_t>(node.TextLength(cursor->entry))) == 0
                     ? 1
                     : 0;
    }
    ReleaseBlock(file->blockFile, data);
    return result;
}

// Gets the cursor's leaf and checks the entry index; nullptr on failure.
uint8_t* CursorLeaf(IndexCursor* cursor, int16_t location) {
    IndexFileEntry* file = cursor->file;
    uint8_t* data = GetNode(file, cursor->block, location);
    if (!data) return nullptr;
    NodeView node(data, file->blockFile->blockSize);
    if (!node.IsLeaf() || cursor->entry < 0 || cursor->entry >= node.EntryCount()) {
        ReleaseBlock(file->blockFile, data);
        Fail(ErrEntryRange, location);
        return nullptr;
    }
    return data;
}

}  // namespace

int16_t IndexDataRef(IndexCursor* cursor, int32_t* dataRef) {
    if (cursor->state != CursorPositioned) return cursor->state;
    uint8_t* data = CursorLeaf(cursor, 13);
    if (!data) return -1;
    NodeView node(data, cursor->file->blockFile->blockSize);
    if (dataRef) *dataRef = node.DataRef(cursor->entry);
    if (ReleaseBlock(cursor->file->blockFile, data) != 1) return Fail(ErrReleaseBlock, 13);
    return 1;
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
            uint8_t* data = GetNode(file, cursor->block, 16);
            if (!data) return -1;
            NodeView node(data, file->blockFile->blockSize);
            int32_t nextBlock = cursor->block;
            int nextEntry = cursor->entry + 1;
            bool leaf = node.IsLeaf();
            bool nextLeaf = leaf && cursor->entry >= node.EntryCount() - 1;
            if (nextLeaf) {
                nextBlock = node.NextBlock();
                nextEntry = 0;
            }
            ReleaseBlock(file->blockFile, data);
            if (!leaf) return Fail(ErrEntryRange, 16);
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
    uint8_t* data = CursorLeaf(cursor, 15);
    if (!data) return -1;
    NodeView node(data, cursor->file->blockFile->blockSize);
    int length = node.TextLength(cursor->entry);
    int n = std::min<int>(length, std::max<int16_t>(size, 0));
    std::memcpy(buffer, node.Text(cursor->entry), static_cast<size_t>(n));
    if (length < size) buffer[n] = 0;
    if (ReleaseBlock(cursor->file->blockFile, data) != 1) return Fail(ErrReleaseBlock, 15);
    return 1;
}

int16_t IndexKeyLength(IndexCursor* cursor, int16_t* length) {
    BeginOperation(OpKeyLength);
    if (CheckCursor(cursor) != 1) return -1;
    if (cursor->state != CursorPositioned) return cursor->state;
    uint8_t* data = CursorLeaf(cursor, 15);
    if (!data) return -1;
    NodeView node(data, cursor->file->blockFile->blockSize);
    if (length) *length = static_cast<int16_t>(node.TextLength(cursor->entry));
    ReleaseBlock(cursor->file->blockFile, data);
    return 1;
}

}  // namespace kestrin
