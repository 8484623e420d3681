// The engine's per-process state and the records behind a cursor. Internal
// to the engine: the API layer sees only engine.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "library/engine/block.h"
#include "library/engine/engine.h"
#include "library/engine/format.h"

namespace kestrin {

// One per open path, shared by every cursor on it. The control block lives
// here while the file is open; the tree operations change this copy and it
// goes back to disk at every flush.
struct IndexCursor;

// Where the file's cursors stood when a change began, to put them back
// should it be taken back.
struct CursorPlace {
    IndexCursor* cursor;
    int16_t state;
    int32_t block;
    int16_t entry;
};

struct IndexFileEntry {
    ControlBlock control;
    // The control block as the file has it: a flush writes the control
    // block only when the copy above differs (a lookup writes nothing), or
    // to take away the change mark.
    ControlBlock controlOnDisk;
    bool markedOnDisk = false;
    int16_t openCount = 0;
    BlockFile* blockFile = nullptr;
    std::string path;  // exactly as passed to IndexOpen
    // While a change is open (invariant 15): the control block and the
    // cursors as they were when it began.
    ControlBlock controlBeforeChange;
    std::vector<CursorPlace> cursorsBeforeChange;
};

enum CursorState : int16_t { CursorUnpositioned = -2, CursorPositioned = 1, CursorPastEnd = -3 };

struct IndexCursor {
    IndexFileEntry* file = nullptr;
    CompareFunction compare = nullptr;
    int16_t state = CursorUnpositioned;
    int32_t block = -1;
    int16_t entry = -1;
    // Leaf-chain steps since the cursor was last positioned by a search; a
    // walk that takes more steps than the file has blocks is in a cycle.
    int64_t leafSteps = 0;
    // A cursor opened for exclusive use of a file this process had open
    // already (shared) holds the process's lock raised to exclusive through
    // this second open, for as long as it lives.
    std::unique_ptr<platform::File> exclusiveHold;
};

struct EngineState {
    BufferPool* pool = nullptr;
    int16_t bufferSize = 0;
    int16_t bufferCount = 0;
    // Lists keep their newest element at the back; "the head" is back().
    std::vector<std::unique_ptr<IndexCursor>> cursors;
    std::vector<std::unique_ptr<IndexFileEntry>> files;
    std::vector<std::unique_ptr<BlockFile>> blockFiles;
    std::vector<std::unique_ptr<BufferPool>> pools;
    IndexErrorState error;
};

EngineState& Engine();

// Every cursor open on the file.
template <typename F>
void ForEachCursorOfFile(const IndexFileEntry* file, F&& f) {
    for (auto& c : Engine().cursors)
        if (c->file == file) f(*c);
}

// Error state helpers.
inline void BeginOperation(int16_t operationCode) { Engine().error.operationCode = operationCode; }
inline void ClearError() {
    Engine().error.errorClass = 0;
    Engine().error.errorLocation = 0;
}
// Records a failure; returns -1 so a step can `return Fail(...)`.
inline int16_t Fail(int16_t errorClass, int16_t location) {
    Engine().error.errorClass = errorClass;
    Engine().error.errorLocation = location;
    return -1;
}
// Records a failure only when none was recorded before (operations that go on
// after a failure report the first one).
inline void FailFirst(int16_t errorClass, int16_t location, bool& failed) {
    if (!failed) {
        Fail(errorClass, location);
        failed = true;
    }
}

// Checks that the cursor is in the cursor list and its entry in the file
// list (class 15 or 14 at location 10); -1 on failure.
int16_t CheckCursor(const IndexCursor* cursor);

// Gets a tree node and checks that it is well formed; nullptr with the error
// state set (class, location) on failure. A free block met here gives class
// 20, a malformed block class 22, a block that cannot be read class 6.
uint8_t* GetNode(IndexFileEntry* file, int32_t block, int16_t location);

// A file opened read-only (the user may not write it) refuses every change:
// class 8 at the operation's location. 1 when it may be changed.
inline int16_t CheckWritable(const IndexFileEntry* file, int16_t location) {
    return file->blockFile->file.IsReadOnly() ? Fail(ErrReleaseChanged, location) : 1;
}

// The level rule every step of a change checks before it trusts a block it
// reached (invariants 6 and 8): a node at depth d below the root (the root
// at depth 1) is a leaf exactly when d is the tree's level count. A child
// pointer that leads back up the tree, or to a node of another level, fails
// it within the tree's height, so a change never works on a structure it
// did not descend through.
inline bool FitsLevel(const IndexFileEntry* file, int depth, bool isLeaf) {
    return depth >= 1 && depth <= file->control.levels && isLeaf == (depth == file->control.levels);
}

// True when block lies in 1..HighBlock of the file.
inline bool BlockInRange(const IndexFileEntry* file, int32_t block) {
    return block > 0 && block <= file->control.highBlock;
}

// Operation codes of the error state.
enum OperationCodes : int16_t {
    OpInit = 1,
    OpFinish = 2,
    OpClose = 3,
    OpFlush = 5,
    OpOpen = 6,
    OpNext = 9,
    OpKeyText = 12,
    OpKeyLength = 13,
    OpFind = 17,
    OpBufferCount = 21,
    OpBufferSize = 22,
    OpAddBuffers = 23,
    OpRemoveBuffers = 24,
};

// One node's search: position p and comparison c of the pair (key, length,
// dataRef) against the node's entries (c 0: equal to entry p; -1: less than
// entry p; 1: greater than every entry, p = EntryCount).
struct NodePosition {
    int position = 0;
    int16_t comparison = 1;
};
int16_t ComparePair(CompareFunction compare, const uint8_t* key, int16_t length, int32_t dataRef, const NodeView& node,
                    int entry);
NodePosition SearchNode(CompareFunction compare, const uint8_t* key, int16_t length, int32_t dataRef,
                        const NodeView& node);

// The two above for any callable compare: given one the compiler can see
// (NodeKeyOrder), the comparisons of a search are made inline.
template <typename Compare>
int16_t ComparePairBy(Compare&& compare, const uint8_t* key, int16_t length, int32_t dataRef, const NodeView& node,
                      int entry) {
    int16_t r = compare(key, length, node.Text(entry), static_cast<int16_t>(node.TextLength(entry)));
    if (r != 0) return r;
    int32_t stored = node.DataRef(entry);
    return dataRef < stored ? -1 : (dataRef > stored ? 1 : 0);
}

template <typename Compare>
NodePosition SearchNodeBy(Compare&& compare, const uint8_t* key, int16_t length, int32_t dataRef,
                          const NodeView& node) {
    NodePosition result;
    int count = node.EntryCount();
    if (count <= 0) return result;  // p 0, c 1: greater than everything here
    int lo = 0, hi = count - 1, mid = 0;
    int16_t c = 0;
    while (hi >= lo) {
        mid = (lo + hi) / 2;
        c = ComparePairBy(compare, key, length, dataRef, node, mid);
        if (c < 0)
            hi = mid - 1;
        else if (c > 0)
            lo = mid + 1;
        else
            return {mid, 0};
    }
    if (c > 0) ++mid;
    if (mid < count) c = ComparePairBy(compare, key, length, dataRef, node, mid);
    return {mid, c};
}

// The descent rule in an index node: a pair equal to entry p goes to its
// ChildBlock; one less than entry 0 to FirstChild; otherwise to the
// ChildBlock of the last entry less than it. Gives the child and its position
// (-1 for FirstChild).
inline int32_t DescentChild(const NodeView& node, NodePosition at, int& position) {
    if (at.comparison == 0)
        position = at.position;
    else
        position = at.position - 1;
    return position < 0 ? node.FirstChild() : node.ChildBlock(position);
}

}  // namespace kestrin
