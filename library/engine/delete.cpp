// Deletion: IndexDelete and the steps below it.
//
// A pair is removed from its leaf; a leaf that becomes empty is freed at
// once; a leaf that falls under the merge threshold (three quarters of a
// node) is merged whole into its left neighbour under the same parent when
// the two fit under that threshold; a parent's first child, having no such
// neighbour, takes in its right one. There is no borrowing. Parents drop the
// references to freed children, index nodes are offered for merging after
// every change below them, an index node left without a child is freed, and
// a root left with a single child gives way to that child. Separators are
// never edited: one whose first key was deleted stays smaller than every key
// of its child (invariant 9). Freed blocks go onto the free chain and the
// file never shrinks (invariant 11).
#include <cstring>
#include <vector>

#include "library/engine/locate.h"
#include "library/engine/node_ops.h"
#include "library/engine/pinned_block.h"

namespace kestrin {
namespace {

enum DeleteResult : int16_t { Done = 1, Restructured = 3 };
enum MergeResult : int16_t { NotMerged = 1, Merged = 3 };

constexpr int16_t OpDelete = 15;
constexpr int kMaxLevels = 64;

int MergeThreshold(int blockSize) { return (blockSize - kNodeHeaderSize) * 3 / 4; }

// A block's FirstChild, read without the node checks (a freed block has 0).
int16_t FirstChildOf(IndexCursor* cursor, int32_t block, int16_t location, int32_t& firstChild) {
    PinnedBlock pinned = PinnedBlock::Raw(cursor->file, block, location);
    if (!pinned) return -1;
    firstChild = LoadS32(pinned.Data());
    return 1;
}

// Takes a node out of its level chain (keeps invariant 7, and FirstLeaf and
// LastLeaf, invariant 6) and puts it at the head of the free chain (keeps
// invariant 11). The caller holds the block and releases it dirty.
int16_t FreeBlock(IndexCursor* cursor, int32_t number, NodeView& node) {
    IndexFileEntry* file = cursor->file;
    int32_t prev = node.PrevBlock(), next = node.NextBlock();
    if (node.IsLeaf()) {
        if (prev == 0) file->control.firstLeaf = next;
        if (next == 0) file->control.lastLeaf = prev;
    }
    if (prev != 0) {
        PinnedBlock left = PinnedBlock::Node(file, prev, 32);
        if (!left) return -1;
        if (!IsLevelNeighbour(node, number, left.View(), prev, false)) return Fail(ErrCorruptBlock, 32);
        left.View().SetNextBlock(next);
        left.Changed();
        if (left.Release(1, 32) != 1) return -1;
    }
    if (next != 0) {
        PinnedBlock right = PinnedBlock::Node(file, next, 33);
        if (!right) return -1;
        if (!IsLevelNeighbour(node, number, right.View(), next, true)) return Fail(ErrCorruptBlock, 33);
        right.View().SetPrevBlock(prev);
        right.Changed();
        if (right.Release(1, 33) != 1) return -1;
    }
    node.SetPrevBlock(file->control.freeHead);
    node.SetFirstChild(0);
    file->control.freeHead = number;
    return 1;
}

// Bytes the node that merging right into left would make: both nodes'
// references and texts, a header, and for index nodes the separator that
// right's FirstChild becomes (read beforehand, so that no more than the two
// nodes are held while it is measured). Shared copies count once
// (invariant 3).
int MergedSize(const NodeView& left, const NodeView& right, const KeyArg& separator) {
    int size =
        RangeBytes(left, 0, left.EntryCount() - 1) + RangeBytes(right, 0, right.EntryCount() - 1) + kNodeHeaderSize;
    int leftCount = std::max<int>(left.EntryCount(), 0), rightCount = std::max<int>(right.EntryCount(), 0);
    if (left.IsLeaf()) {
        if (leftCount > 0 && rightCount > 0 &&
            TextsShareable(left.Text(leftCount - 1), left.TextLength(leftCount - 1), right.Text(0),
                           right.TextLength(0)))
            size -= right.TextLength(0);
        return size;
    }
    bool e = leftCount > 0 && TextsShareable(left.Text(leftCount - 1), left.TextLength(leftCount - 1),
                                             separator.Bytes(), separator.Length());
    bool d =
        rightCount > 0 && TextsShareable(right.Text(0), right.TextLength(0), separator.Bytes(), separator.Length());
    if (e && d) return size + kIndexRefSize - separator.Length();
    if (!e && !d) return size + kIndexRefSize + separator.Length();
    return size + kIndexRefSize;
}

// Merges right into left (its PrevBlock) when they fit together under the
// threshold, or at once when both are index nodes with FirstChild alone;
// the emptied right node then leaves its level and goes free.
int16_t TryMerge(IndexCursor* cursor, int32_t leftBlock, int32_t rightBlock) {
    // Another compiler names the last child of an index node twice (as
    // FirstChild and as entry 0): a block never merges with itself.
    if (leftBlock == rightBlock) return NotMerged;
    IndexFileEntry* file = cursor->file;
    int32_t rightFirstChild = 0;
    if (FirstChildOf(cursor, rightBlock, 47, rightFirstChild) != 1) return -1;
    KeyArg separator;
    if (rightFirstChild != kLeafMark && LeadKey(cursor, rightFirstChild, true, separator, 45) != 1) return -1;
    PinnedBlock rBlock = PinnedBlock::Node(file, rightBlock, 47);
    if (!rBlock) return -1;
    PinnedBlock lBlock = PinnedBlock::Node(file, leftBlock, 47);
    if (!lBlock) return -1;
    rBlock.Changed();
    NodeView right = rBlock.View();
    NodeView left = lBlock.View();
    int16_t result = NotMerged;
    // The two must be neighbours of one level (invariant 7).
    if (right.PrevBlock() != leftBlock || left.IsLeaf() != right.IsLeaf()) {
        result = Fail(ErrCorruptBlock, 47);
    } else if ((!left.IsLeaf() && left.EntryCount() == 0 && right.EntryCount() == 0) ||
               MergedSize(left, right, separator) < MergeThreshold(file->blockFile->blockSize)) {
        int pointers = right.IsLeaf() ? right.EntryCount() : right.EntryCount() + 1;
        if (MoveAllToLeft(cursor, rightBlock, pointers) != 1) result = -1;
        // The left node is let go before the right one leaves its level,
        // which touches both its neighbours.
        lBlock = PinnedBlock();
        if (result != -1) result = FreeBlock(cursor, rightBlock, right) == 1 ? Merged : -1;
    }
    lBlock = PinnedBlock();
    return rBlock.Release(result, 47);
}

// Offers the child at position j of parent to its left sibling, and then
// the next right sibling to the same left block.
int16_t Rebalance(IndexCursor* cursor, int32_t parent, int j) {
    if (parent == 0) return NotMerged;
    PinnedBlock pinned = PinnedBlock::Node(cursor->file, parent, 46);
    if (!pinned) return -1;
    NodeView p = pinned.View();
    // A child freed below is no longer offered.
    auto inUse = [&](int32_t block, bool& used) {
        int32_t firstChild = 0;
        if (FirstChildOf(cursor, block, 46, firstChild) != 1) return int16_t{-1};
        used = firstChild != 0;
        return int16_t{1};
    };
    int16_t first = NotMerged, second = NotMerged;
    int32_t left = p.FirstChild();
    bool used = false;
    if (j >= 0 && j < p.EntryCount()) {
        left = j - 1 < 0 ? p.FirstChild() : p.ChildBlock(j - 1);
        int32_t child = p.ChildBlock(j);
        if (inUse(child, used) != 1) return -1;
        if (used) {
            first = TryMerge(cursor, left, child);
            if (first == -1) return -1;
            if (first == NotMerged) return NotMerged;
        }
    }
    if (j < p.EntryCount() - 1) {
        int32_t right = p.ChildBlock(j + 1);
        if (inUse(left, used) != 1) return -1;
        if (used) {
            second = TryMerge(cursor, left, right);
            if (second == -1) return -1;
        }
    }
    int16_t result = first == Merged || second == Merged ? Merged : NotMerged;
    return pinned.Release(result, 46);
}

int16_t DeleteFromLeaf(IndexCursor* cursor, const KeyArg& key, int32_t block, int32_t parent, int j) {
    IndexFileEntry* file = cursor->file;
    PinnedBlock pinned = PinnedBlock::Node(file, block, 27);
    if (!pinned) return -1;
    NodeView node = pinned.View();
    if (!node.IsLeaf()) return Fail(ErrCorruptBlock, 27);
    int p = FindPairInLeaf(cursor, node, key);
    if (p < 0) return Fail(ErrPairMissing, 27);
    pinned.Changed();
    int16_t result = Done;
    bool last = node.EntryCount() == 1;
    RemoveLeafEntry(cursor, block, node, p);
    // No leaf is empty but a root leaf (invariant 6): an emptied leaf goes.
    if (last) result = FreeBlock(cursor, block, node) == 1 ? Restructured : -1;
    if (result != -1 && node.FirstChild() != 0 && NodeUsedBytes(node) < MergeThreshold(file->blockFile->blockSize)) {
        int16_t merged = Rebalance(cursor, parent, j);
        if (merged == -1)
            result = -1;
        else if (merged == Merged)
            result = Restructured;
    }
    return pinned.Release(result, 27);
}

// The block the parent's references should name next after the children
// kept at position i (i == -1: none kept): the neighbour that follows the
// last kept child on its level, or the first child of the parent's own
// next block.
int16_t ExpectedChild(IndexCursor* cursor, const NodeView& b, int i, int32_t& expected) {
    expected = 0;
    if (i == -1) {
        if (b.EntryCount() > 0) {
            expected = b.ChildBlock(0);
        } else if (b.NextBlock() != 0) {
            PinnedBlock next = PinnedBlock::Node(cursor->file, b.NextBlock(), 46);
            if (!next) return -1;
            expected = next.View().FirstChild();
        }
        return 1;
    }
    PinnedBlock before = PinnedBlock::Node(cursor->file, i - 1 < 0 ? b.FirstChild() : b.ChildBlock(i - 1), 46);
    if (!before) return -1;
    expected = before.View().NextBlock();
    return 1;
}

// Drops the parent's references to children that were freed below position
// k (keeps invariant 8); frees the parent when it has no child left.
int16_t CleanParent(IndexCursor* cursor, int32_t block, int k, int32_t parent, int j) {
    PinnedBlock pinned = PinnedBlock::Node(cursor->file, block, 46);
    if (!pinned) return -1;
    pinned.Changed();
    NodeView b = pinned.View();
    auto childAt = [&](int i) { return i < 0 ? b.FirstChild() : b.ChildBlock(i); };
    auto isFree = [&](int32_t child, bool& freed) {
        int32_t firstChild = 0;
        if (FirstChildOf(cursor, child, 46, firstChild) != 1) return int16_t{-1};
        freed = firstChild == 0;
        return int16_t{1};
    };
    int i = std::max(k - 1, -1);
    bool freed = false;
    if (isFree(childAt(i), freed) != 1) return -1;
    if (!freed) {
        ++i;
        if (i < b.EntryCount()) {
            if (isFree(childAt(i), freed) != 1) return -1;
            if (!freed) ++i;
        }
    }
    int32_t expected = 0;
    if (ExpectedChild(cursor, b, i, expected) != 1) return -1;
    // A reference to a freed block goes too, even where it names the
    // expected block (a child named twice, as another compiler writes them).
    int16_t result = Done;
    auto stale = [&](int at) {
        bool gone = false;
        if (childAt(at) != expected) return true;
        if (isFree(childAt(at), gone) != 1) result = -1;
        return gone;
    };
    while (result != -1 && b.EntryCount() > i && stale(i)) RemoveEntry(b, i);
    if (result != -1) {
        // A root left with one child gives way to it (invariant 10); an index
        // node left with none goes.
        if (parent == 0) {
            if (b.EntryCount() == 0) result = Restructured;
        } else if (b.EntryCount() == -1) {
            result = FreeBlock(cursor, block, b) == 1 ? Restructured : -1;
        }
    }
    result = pinned.Release(result, 46);
    if (result == Done && parent != 0) return Rebalance(cursor, parent, j);
    return result;
}

int16_t DescendToDelete(IndexCursor* cursor, const KeyArg& key, int32_t block, int32_t parent, int position,
                        int depth) {
    if (depth > kMaxLevels) return Fail(ErrCorruptBlock, 27);
    int k = 0;
    int32_t child = 0;
    if (DescentStep(cursor, block, depth, key, 27, child, k) != 1) return -1;
    int32_t firstChild = 0;
    if (FirstChildOf(cursor, child, 27, firstChild) != 1) return -1;
    if (firstChild == 0) return Fail(ErrFreeBlockInTree, 27);
    if (child == parent || !FitsLevel(cursor->file, depth + 1, firstChild == kLeafMark))
        return Fail(ErrCorruptBlock, 27);
    int16_t r = firstChild == kLeafMark ? DeleteFromLeaf(cursor, key, child, block, k)
                                        : DescendToDelete(cursor, key, child, block, k, depth + 1);
    if (r == Restructured) return CleanParent(cursor, block, k, parent, position);
    return r;
}

// A root index node left with one child gives way to it; a root leaf left
// empty leaves the tree empty (keeps invariant 10).
int16_t CollapseRoot(IndexCursor* cursor) {
    IndexFileEntry* file = cursor->file;
    int32_t root = file->control.rootBlock;
    PinnedBlock pinned = PinnedBlock::Raw(file, root, 48);
    if (!pinned) return -1;
    pinned.Changed();
    NodeView node = pinned.View();
    int16_t result = 1;
    if (node.FirstChild() != 0) {
        file->control.rootBlock = node.FirstChild();
        if (FreeBlock(cursor, root, node) != 1) result = -1;
    } else {
        file->control.rootBlock = 0;
    }
    --file->control.levels;
    if (file->control.rootBlock == 0) {
        file->control.levels = 0;
        file->control.firstLeaf = 0;
        file->control.lastLeaf = 0;
    }
    return pinned.Release(result, 48);
}

// Deletes a pair found in the run of its text (see locate.h), then
// restructures the path as the descent would have.
int16_t DeleteFromRun(IndexCursor* cursor, const KeyArg& key) {
    std::vector<PathStep> path;
    int32_t leaf = 0;
    int position = 0;
    if (FindOutOfPlace(cursor, key, path, leaf, position) != 1) return -1;
    int16_t r = path.empty() ? DeleteFromLeaf(cursor, key, leaf, 0, 0)
                             : DeleteFromLeaf(cursor, key, leaf, path.back().block, path.back().position);
    for (size_t i = path.size(); i-- > 0 && r == Restructured;) {
        int32_t parent = i > 0 ? path[i - 1].block : 0;
        int parentPosition = i > 0 ? path[i - 1].position : 0;
        r = CleanParent(cursor, path[i].block, path[i].position, parent, parentPosition);
    }
    return r;
}

}  // namespace

int16_t IndexDelete(IndexCursor* cursor, const uint8_t* text, int16_t length, int32_t dataRef) {
    BeginOperation(OpDelete);
    if (CheckCursor(cursor) != 1) return -1;
    if (length < 0 || (length > 0 && text == nullptr)) return Fail(ErrPairMissing, 25);
    IndexFileEntry* file = cursor->file;
    if (CheckWritable(file, 25) != 1) return -1;
    if (file->control.rootBlock == 0) return Fail(ErrEmptyTree, 25);
    KeyArg key;
    key.text.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
    key.dataRef = dataRef;
    int32_t root = file->control.rootBlock;
    int32_t firstChild = 0;
    if (FirstChildOf(cursor, root, 26, firstChild) != 1) return -1;
    if (firstChild == 0) return Fail(ErrFreeBlockInTree, 26);
    int16_t r =
        firstChild == kLeafMark ? DeleteFromLeaf(cursor, key, root, 0, 0) : DescendToDelete(cursor, key, root, 0, 0, 1);
    // A pair that is not where its DataRef leads may lie elsewhere in the run
    // of its text (see locate.h).
    if (r == -1 && firstChild != kLeafMark && Engine().error.errorClass == ErrPairMissing &&
        cursor->compare != NodeKeyCompare)
        r = DeleteFromRun(cursor, key);
    if (r == -1) return -1;
    if (r == Restructured && CollapseRoot(cursor) != 1) return -1;
    return 1;
}

}  // namespace kestrin
