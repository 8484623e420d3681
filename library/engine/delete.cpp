// Deletion: IndexDelete and the steps below it, and IndexReplace.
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
// of its child. Freed blocks go onto the free chain (FirstChild 0, the next
// free block in PrevBlock) and the file never shrinks.
#include <climits>
#include <cstring>
#include <vector>

#include "library/engine/node_ops.h"

namespace kestrin {
namespace {

enum DeleteResult : int16_t { Done = 1, Restructured = 3 };
enum MergeResult : int16_t { NotMerged = 1, Merged = 3 };

constexpr int16_t OpDelete = 15;
constexpr int16_t OpReplace = 16;
constexpr int kMaxLevels = 64;

int MergeThreshold(int blockSize) { return (blockSize - kNodeHeaderSize) * 3 / 4; }

// A block's FirstChild, read without the node checks (a freed block has 0).
int16_t FirstChildOf(IndexCursor* cursor, int32_t block, int16_t location, int32_t& firstChild) {
    IndexFileEntry* file = cursor->file;
    if (!BlockInRange(file, block)) return Fail(ErrCorruptBlock, location);
    uint8_t* data = GetBlock(file->blockFile, block);
    if (!data) return Fail(ErrGetBlock, location);
    firstChild = LoadS32(data);
    ReleaseBlock(file->blockFile, data);
    return 1;
}

// Takes a node out of its level chain and puts it at the head of the free
// chain. The caller holds the block and releases it dirty.
int16_t FreeBlock(IndexCursor* cursor, int32_t number, NodeView& node) {
    IndexFileEntry* file = cursor->file;
    BlockFile* f = file->blockFile;
    int32_t prev = node.PrevBlock(), next = node.NextBlock();
    if (node.IsLeaf()) {
        if (prev == 0) file->control.firstLeaf = next;
        if (next == 0) file->control.lastLeaf = prev;
    }
    if (prev != 0) {
        uint8_t* data = GetNode(file, prev, 32);
        if (!data) return -1;
        NodeView(data, f->blockSize).SetNextBlock(next);
        if (ReleaseChanged(f, data, false) != 1) return Fail(ErrReleaseChanged, 32);
    }
    if (next != 0) {
        uint8_t* data = GetNode(file, next, 33);
        if (!data) return -1;
        NodeView(data, f->blockSize).SetPrevBlock(prev);
        if (ReleaseChanged(f, data, false) != 1) return Fail(ErrReleaseChanged, 33);
    }
    node.SetPrevBlock(file->control.freeHead);
    node.SetFirstChild(0);
    file->control.freeHead = number;
    return 1;
}

// Bytes the node that merging right into left would make: both nodes'
// references and texts, a header, and for index nodes the separator that
// right's FirstChild becomes (read beforehand, so that no more than the two
// nodes are held while it is measured).
int MergedSize(const NodeView& left, const NodeView& right, const KeyArg& separator) {
    int size = RangeBytes(left, 0, left.EntryCount() - 1) + RangeBytes(right, 0, right.EntryCount() - 1) +
               kNodeHeaderSize;
    int leftCount = std::max<int>(left.EntryCount(), 0), rightCount = std::max<int>(right.EntryCount(), 0);
    if (left.IsLeaf()) {
        if (leftCount > 0 && rightCount > 0 &&
            TextsShareable(left.Text(leftCount - 1), left.TextLength(leftCount - 1), right.Text(0), right.TextLength(0)))
            size -= right.TextLength(0);
        return size;
    }
    bool e = leftCount > 0 && TextsShareable(left.Text(leftCount - 1), left.TextLength(leftCount - 1),
                                             separator.Bytes(), separator.Length());
    bool d = rightCount > 0 &&
             TextsShareable(right.Text(0), right.TextLength(0), separator.Bytes(), separator.Length());
    if (e && d) return size + kIndexRefSize - separator.Length();
    if (!e && !d) return size + kIndexRefSize + separator.Length();
    return size + kIndexRefSize;
}

// Merges right into left (its PrevBlock) when they fit together under the
// threshold, or at once when both are index nodes with FirstChild alone.
int16_t TryMerge(IndexCursor* cursor, int32_t leftBlock, int32_t rightBlock) {
    // Another compiler names the last child of an index node twice (as
    // FirstChild and as entry 0): a block never merges with itself.
    if (leftBlock == rightBlock) return NotMerged;
    IndexFileEntry* file = cursor->file;
    BlockFile* f = file->blockFile;
    int32_t rightFirstChild = 0;
    if (FirstChildOf(cursor, rightBlock, 47, rightFirstChild) != 1) return -1;
    KeyArg separator;
    if (rightFirstChild != kLeafMark && LeadKey(cursor, rightFirstChild, true, separator, 45) != 1) return -1;
    uint8_t* rData = GetNode(file, rightBlock, 47);
    if (!rData) return -1;
    NodeView right(rData, f->blockSize);
    uint8_t* lData = GetNode(file, leftBlock, 47);
    if (!lData) {
        ReleaseBlock(f, rData);
        return -1;
    }
    NodeView left(lData, f->blockSize);
    int16_t result = NotMerged;
    if (right.PrevBlock() != leftBlock || left.IsLeaf() != right.IsLeaf()) {
        result = Fail(ErrCorruptBlock, 47);
    } else {
        bool merge = (!left.IsLeaf() && left.EntryCount() == 0 && right.EntryCount() == 0) ||
                     MergedSize(left, right, separator) < MergeThreshold(f->blockSize);
        if (merge) {
            int pointers = right.IsLeaf() ? right.EntryCount() : right.EntryCount() + 1;
            if (MoveAllToLeft(cursor, rightBlock, pointers) != 1) result = -1;
            // The left node is let go before the right one leaves its level,
            // which touches both its neighbours.
            ReleaseBlock(f, lData);
            lData = nullptr;
            if (result != -1) result = FreeBlock(cursor, rightBlock, right) == 1 ? Merged : -1;
        }
    }
    if (lData) ReleaseBlock(f, lData);
    if (ReleaseChanged(f, rData, false) != 1 && result != -1) result = Fail(ErrReleaseChanged, 47);
    return result;
}

// Offers the child at position j of parent to its left sibling, and then
// the next right sibling to the same left block.
int16_t Rebalance(IndexCursor* cursor, int32_t parent, int j) {
    if (parent == 0) return NotMerged;
    IndexFileEntry* file = cursor->file;
    BlockFile* f = file->blockFile;
    uint8_t* data = GetNode(file, parent, 46);
    if (!data) return -1;
    NodeView p(data, f->blockSize);
    auto childAt = [&](int i) { return i < 0 ? p.FirstChild() : p.ChildBlock(i); };
    auto inUse = [&](int32_t block, bool& used) {
        int32_t firstChild = 0;
        if (FirstChildOf(cursor, block, 46, firstChild) != 1) return int16_t{-1};
        used = firstChild != 0;
        return int16_t{1};
    };
    int16_t first = NotMerged, second = NotMerged;
    int32_t left;
    int16_t result = 1;
    if (j >= 0 && j < p.EntryCount()) {
        left = childAt(j - 1);
        int32_t child = p.ChildBlock(j);
        bool used = false;
        if (inUse(child, used) != 1) result = -1;
        else if (used) {
            first = TryMerge(cursor, left, child);
            if (first == -1) result = -1;
            else if (first == NotMerged) {
                ReleaseBlock(f, data);
                return NotMerged;
            }
        }
    } else {
        left = p.FirstChild();
    }
    if (result != -1 && j < p.EntryCount() - 1) {
        int32_t right = p.ChildBlock(j + 1);
        bool used = false;
        if (inUse(left, used) != 1) result = -1;
        else if (used) {
            second = TryMerge(cursor, left, right);
            if (second == -1) result = -1;
        }
    }
    if (ReleaseBlock(f, data) != 1 && result != -1) result = Fail(ErrReleaseBlock, 46);
    if (result == -1) return -1;
    return first == Merged || second == Merged ? Merged : NotMerged;
}

// The position of the pair in a leaf: by binary search, or, in a file whose
// equal texts are not in DataRef order (another compiler writes them so), by
// looking through the run of equal texts. -1 when absent.
int FindPairInLeaf(IndexCursor* cursor, const NodeView& node, const KeyArg& key) {
    CompareFunction order = StorageOrderOf(cursor->compare);
    NodePosition at = SearchNode(order, key.Bytes(), key.Length(), key.dataRef, node);
    if (at.comparison == 0) return at.position;
    for (int i = 0; i < node.EntryCount(); ++i)
        if (node.DataRef(i) == key.dataRef &&
            order(key.Bytes(), key.Length(), node.Text(i), static_cast<int16_t>(node.TextLength(i))) == 0)
            return i;
    return -1;
}

int16_t DeleteFromLeaf(IndexCursor* cursor, const KeyArg& key, int32_t block, int32_t parent, int j) {
    IndexFileEntry* file = cursor->file;
    BlockFile* f = file->blockFile;
    uint8_t* data = GetNode(file, block, 27);
    if (!data) return -1;
    NodeView node(data, f->blockSize);
    if (!node.IsLeaf()) {
        ReleaseBlock(f, data);
        return Fail(ErrCorruptBlock, 27);
    }
    int p = FindPairInLeaf(cursor, node, key);
    if (p < 0) {
        ReleaseBlock(f, data);
        return Fail(ErrPairMissing, 27);
    }
    int16_t result = Done;
    bool last = node.EntryCount() == 1;
    RemoveLeafEntry(cursor, block, node, p);
    if (last) {
        if (FreeBlock(cursor, block, node) != 1) result = -1;
        else result = Restructured;
    }
    if (result != -1 && node.FirstChild() != 0 && NodeUsedBytes(node) < MergeThreshold(f->blockSize)) {
        int16_t merged = Rebalance(cursor, parent, j);
        if (merged == -1) result = -1;
        else if (merged == Merged) result = Restructured;
    }
    if (ReleaseChanged(f, data, false) != 1 && result != -1) result = Fail(ErrReleaseChanged, 27);
    return result;
}

// Drops the parent's references to children that were freed below position
// k; frees the parent when it has no child left.
int16_t CleanParent(IndexCursor* cursor, int32_t block, int k, int32_t parent, int j) {
    IndexFileEntry* file = cursor->file;
    BlockFile* f = file->blockFile;
    uint8_t* data = GetNode(file, block, 46);
    if (!data) return -1;
    NodeView b(data, f->blockSize);
    auto childAt = [&](int i) { return i < 0 ? b.FirstChild() : b.ChildBlock(i); };
    auto isFree = [&](int32_t child, bool& freed) {
        int32_t firstChild = 0;
        if (FirstChildOf(cursor, child, 46, firstChild) != 1) return int16_t{-1};
        freed = firstChild == 0;
        return int16_t{1};
    };
    int16_t result = Done;
    int i = std::max(k - 1, -1);
    bool freed = false;
    if (isFree(childAt(i), freed) != 1) result = -1;
    if (result != -1 && !freed) {
        ++i;
        if (i < b.EntryCount()) {
            if (isFree(childAt(i), freed) != 1) result = -1;
            if (result != -1 && !freed) ++i;
        }
    }
    int32_t expected = 0;
    if (result != -1) {
        if (i == -1) {
            if (b.EntryCount() > 0) expected = b.ChildBlock(0);
            else if (b.NextBlock() != 0) {
                uint8_t* next = GetNode(file, b.NextBlock(), 46);
                if (!next) result = -1;
                else {
                    expected = NodeView(next, f->blockSize).FirstChild();
                    ReleaseBlock(f, next);
                }
            }
        } else {
            uint8_t* before = GetNode(file, childAt(i - 1), 46);
            if (!before) result = -1;
            else {
                expected = NodeView(before, f->blockSize).NextBlock();
                ReleaseBlock(f, before);
            }
        }
    }
    // A reference to a freed block goes too, even where it names the
    // expected block (a child named twice, as another compiler writes them).
    auto stale = [&](int at) {
        bool gone = false;
        if (childAt(at) != expected) return true;
        if (isFree(childAt(at), gone) != 1) result = -1;
        return gone;
    };
    while (result != -1 && b.EntryCount() > i && stale(i)) RemoveEntry(b, i);
    if (result != -1) {
        if (parent == 0) {
            if (b.EntryCount() == 0) result = Restructured;
        } else if (b.EntryCount() == -1) {
            result = FreeBlock(cursor, block, b) == 1 ? Restructured : -1;
        }
    }
    if (ReleaseChanged(f, data, false) != 1 && result != -1) result = Fail(ErrReleaseChanged, 46);
    if (result == Done && parent != 0) return Rebalance(cursor, parent, j);
    return result;
}

int16_t DescendToDelete(IndexCursor* cursor, const KeyArg& key, int32_t block, int32_t parent, int position,
                        int depth) {
    IndexFileEntry* file = cursor->file;
    if (depth > kMaxLevels) return Fail(ErrCorruptBlock, 27);
    uint8_t* data = GetNode(file, block, 27);
    if (!data) return -1;
    NodeView node(data, file->blockFile->blockSize);
    NodePosition at = SearchNode(StorageOrderOf(cursor->compare), key.Bytes(), key.Length(), key.dataRef, node);
    int k = 0;
    int32_t child = DescentChild(node, at, k);
    ReleaseBlock(file->blockFile, data);
    int32_t firstChild = 0;
    if (FirstChildOf(cursor, child, 27, firstChild) != 1) return -1;
    if (firstChild == 0) return Fail(ErrFreeBlockInTree, 27);
    int16_t r = firstChild == kLeafMark ? DeleteFromLeaf(cursor, key, child, block, k)
                                        : DescendToDelete(cursor, key, child, block, k, depth + 1);
    if (r == Restructured) return CleanParent(cursor, block, k, parent, position);
    return r;
}

int16_t CollapseRoot(IndexCursor* cursor) {
    IndexFileEntry* file = cursor->file;
    BlockFile* f = file->blockFile;
    int32_t root = file->control.rootBlock;
    if (!BlockInRange(file, root)) return Fail(ErrCorruptBlock, 48);
    uint8_t* data = GetBlock(f, root);
    if (!data) return Fail(ErrGetBlock, 48);
    NodeView node(data, f->blockSize);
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
    if (ReleaseChanged(f, data, false) != 1 && result != -1) result = Fail(ErrReleaseChanged, 48);
    return result;
}

// Where a pair is, or would go, by the descent rule: the leaf and the
// position in it. 1 present, 0 absent (class 21 at location 20), -1 failure.
int16_t LocatePairByDescent(IndexCursor* cursor, const KeyArg& key, int32_t& leaf, int& position) {
    IndexFileEntry* file = cursor->file;
    if (file->control.rootBlock == 0) return Fail(ErrEmptyTree, 20);
    int32_t b = file->control.rootBlock;
    CompareFunction order = StorageOrderOf(cursor->compare);
    for (int depth = 0; depth <= kMaxLevels; ++depth) {
        uint8_t* data = GetNode(file, b, 20);
        if (!data) return -1;
        NodeView node(data, file->blockFile->blockSize);
        NodePosition at = SearchNode(order, key.Bytes(), key.Length(), key.dataRef, node);
        if (node.IsLeaf()) {
            leaf = b;
            position = at.position;
            int found = at.comparison == 0 ? at.position : FindPairInLeaf(cursor, node, key);
            ReleaseBlock(file->blockFile, data);
            if (found >= 0) {
                position = found;
                return 1;
            }
            Fail(ErrPairMissing, 20);
            return 0;
        }
        int k = 0;
        int32_t next = DescentChild(node, at, k);
        ReleaseBlock(file->blockFile, data);
        b = next;
    }
    return Fail(ErrCorruptBlock, 20);
}

// Files of another compiler file equal texts in an order of their own (by
// address, not DataRef), so a pair may lie in any leaf of the run of its text
// rather than where its DataRef leads. These walk that run leaf by leaf from
// its start, keeping the path from the root, so that a deletion found there
// rebalances as any other.
struct PathStep {
    int32_t block;
    int position;  // of the child taken (-1 for FirstChild)
};

// Descends to the first leaf that can hold the text (or, fromStart, to the
// first leaf of all), recording the path.
int16_t DescendToRunStart(IndexCursor* cursor, const KeyArg& key, bool fromStart, std::vector<PathStep>& path,
                          int32_t& leaf) {
    IndexFileEntry* file = cursor->file;
    int32_t b = file->control.rootBlock;
    for (int depth = 0; depth <= kMaxLevels; ++depth) {
        uint8_t* data = GetNode(file, b, 20);
        if (!data) return -1;
        NodeView node(data, file->blockFile->blockSize);
        bool isLeaf = node.IsLeaf();
        int k = 0;
        int32_t next = 0;
        if (!isLeaf) {
            NodePosition at = fromStart ? NodePosition{0, -1}
                                        : SearchNode(StorageOrderOf(cursor->compare), key.Bytes(), key.Length(),
                                                     INT32_MIN, node);
            next = DescentChild(node, at, k);
        }
        ReleaseBlock(file->blockFile, data);
        if (isLeaf) {
            leaf = b;
            return 1;
        }
        path.push_back({b, k});
        b = next;
    }
    return Fail(ErrCorruptBlock, 20);
}

// Moves the path to the next leaf of the tree; 0 at the end.
int16_t NextLeafOnPath(IndexCursor* cursor, std::vector<PathStep>& path, int32_t& leaf) {
    IndexFileEntry* file = cursor->file;
    while (!path.empty()) {
        PathStep& step = path.back();
        uint8_t* data = GetNode(file, step.block, 20);
        if (!data) return -1;
        NodeView node(data, file->blockFile->blockSize);
        int32_t child = 0;
        if (step.position + 1 < node.EntryCount()) child = node.ChildBlock(++step.position);
        ReleaseBlock(file->blockFile, data);
        if (child == 0) {
            path.pop_back();
            continue;
        }
        // Down the leftmost side of that child.
        for (int depth = 0; depth <= kMaxLevels; ++depth) {
            int32_t firstChild = 0;
            if (FirstChildOf(cursor, child, 20, firstChild) != 1) return -1;
            if (firstChild == kLeafMark) {
                leaf = child;
                return 1;
            }
            if (firstChild == 0) return Fail(ErrFreeBlockInTree, 20);
            path.push_back({child, -1});
            child = firstChild;
        }
        return Fail(ErrCorruptBlock, 20);
    }
    return 0;
}

// Finds the pair in the run of its text (or, fromStart, anywhere: that
// compiler also places some texts by a letter order of its own): 1 with the
// leaf, the position in it and the path to it; 0 absent (class 21 recorded);
// -1 failure.
int16_t FindInRun(IndexCursor* cursor, const KeyArg& key, bool fromStart, std::vector<PathStep>& path, int32_t& leaf,
                  int& position) {
    IndexFileEntry* file = cursor->file;
    if (file->control.rootBlock == 0) return Fail(ErrEmptyTree, 20);
    if (DescendToRunStart(cursor, key, fromStart, path, leaf) != 1) return -1;
    CompareFunction order = StorageOrderOf(cursor->compare);
    for (int32_t guard = 0; guard <= file->control.highBlock; ++guard) {
        uint8_t* data = GetNode(file, leaf, 20);
        if (!data) return -1;
        NodeView node(data, file->blockFile->blockSize);
        int found = node.IsLeaf() ? FindPairInLeaf(cursor, node, key) : -1;
        // Past the run: this leaf starts with a greater text.
        bool past = node.EntryCount() > 0 &&
                    order(key.Bytes(), key.Length(), node.Text(0), static_cast<int16_t>(node.TextLength(0))) < 0;
        ReleaseBlock(file->blockFile, data);
        if (found >= 0) {
            position = found;
            return 1;
        }
        if (past && !fromStart) break;
        int16_t moved = NextLeafOnPath(cursor, path, leaf);
        if (moved != 1) {
            if (moved == -1) return -1;
            break;
        }
    }
    Fail(ErrPairMissing, 20);
    return 0;
}

// Where a pair that should be present is: by the descent rule, and in files
// whose equal texts are in an order of their own, through the run of the
// text.
int16_t LocatePair(IndexCursor* cursor, const KeyArg& key, int32_t& leaf, int& position) {
    int16_t r = LocatePairByDescent(cursor, key, leaf, position);
    // Node keys are unique: a node key that is not where it leads is absent.
    if (r != 0 || cursor->compare == NodeKeyCompare) return r;
    std::vector<PathStep> path;
    int32_t runLeaf = 0;
    int runPosition = 0;
    int16_t inRun = FindInRun(cursor, key, false, path, runLeaf, runPosition);
    if (inRun == 0) {
        path.clear();
        inRun = FindInRun(cursor, key, true, path, runLeaf, runPosition);
    }
    if (inRun == 1) {
        leaf = runLeaf;
        position = runPosition;
    }
    return inRun;
}

// Deletes a pair found in the run of its text, then restructures the path
// as the descent would have.
int16_t DeleteFromRun(IndexCursor* cursor, const KeyArg& key) {
    std::vector<PathStep> path;
    int32_t leaf = 0;
    int position = 0;
    int16_t found = FindInRun(cursor, key, false, path, leaf, position);
    if (found == 0) {
        path.clear();
        found = FindInRun(cursor, key, true, path, leaf, position);
    }
    if (found != 1) return -1;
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
    int16_t r = firstChild == kLeafMark ? DeleteFromLeaf(cursor, key, root, 0, 0)
                                        : DescendToDelete(cursor, key, root, 0, 0, 1);
    // A pair that is not where its DataRef leads may lie elsewhere in the run
    // of its text (see FindInRun).
    if (r == -1 && firstChild != kLeafMark && Engine().error.errorClass == ErrPairMissing &&
        cursor->compare != NodeKeyCompare)
        r = DeleteFromRun(cursor, key);
    if (r == -1) return -1;
    if (r == Restructured && CollapseRoot(cursor) != 1) return -1;
    return 1;
}

int16_t IndexReplace(IndexCursor* cursor, const uint8_t* oldText, int16_t oldLength, int32_t oldDataRef,
                     const uint8_t* newText, int16_t newLength, int32_t newDataRef, bool allowDuplicates) {
    BeginOperation(OpReplace);
    if (CheckCursor(cursor) != 1) return -1;
    IndexFileEntry* file = cursor->file;
    BlockFile* f = file->blockFile;
    if (CheckWritable(file, 21) != 1) return -1;
    int limit = std::min<int>(IndexBufferSize(), f->blockSize) - 28;
    if (newLength < 0 || newLength > limit || oldLength < 0) return -1;
    KeyArg oldKey, newKey;
    oldKey.text.assign(reinterpret_cast<const char*>(oldText), static_cast<size_t>(oldLength));
    oldKey.dataRef = oldDataRef;
    newKey.text.assign(reinterpret_cast<const char*>(newText), static_cast<size_t>(newLength));
    newKey.dataRef = newDataRef;
    newKey.allowDuplicates = allowDuplicates;
    if (CompareKeys(cursor, oldKey, newKey) == 0) return 1;

    int32_t newLeaf = 0;
    int q = 0;
    // Where the new pair would go is found by the descent alone; only a pair
    // that must be there is looked for through the run of its text.
    int16_t located = LocatePairByDescent(cursor, newKey, newLeaf, q);
    if (located != 0) return Fail(ErrDuplicatePair, 21);
    uint8_t* data = GetNode(file, newLeaf, 20);
    if (!data) return -1;
    NodeView n(data, f->blockSize);
    CompareFunction order = StorageOrderOf(cursor->compare);
    bool textChanges = order(oldKey.Bytes(), oldKey.Length(), newKey.Bytes(), newKey.Length()) != 0;
    if (textChanges && !allowDuplicates && CheckNoEqualText(cursor, newKey, n, q) != 1) {
        ReleaseBlock(f, data);
        return -1;
    }
    int32_t oldLeaf = 0;
    int o = 0;
    if (LocatePair(cursor, oldKey, oldLeaf, o) != 1) {
        ReleaseBlock(f, data);
        return -1;
    }
    // The leaf of the new pair is let go before a deletion or insertion that
    // goes through the tree, so that those find the pool as they expect.
    bool inPlace = oldLeaf == newLeaf;
    if (inPlace) {
        RemoveLeafEntry(cursor, newLeaf, n, o);
        if (o < q) --q;
        int16_t fits = KeyFits(cursor, n, newKey, q);
        if (fits == 1) PutLeafEntry(cursor, newLeaf, n, newKey, q);
        ReleaseChanged(f, data, false);
        if (fits == 1) return 1;
        if (fits < 0) return -1;
    } else {
        ReleaseBlock(f, data);
        int16_t r = IndexDelete(cursor, oldKey.Bytes(), oldKey.Length(), oldKey.dataRef);
        BeginOperation(OpReplace);
        if (r != 1) return -1;
    }
    // When only the DataRef changes, the duplicate test was skipped on
    // purpose above; the insertion must not make it either, or the pair would
    // be lost beside another entry of the same text.
    int16_t r = IndexInsert(cursor, newKey.Bytes(), newKey.Length(), newKey.dataRef, allowDuplicates || !textChanges);
    BeginOperation(OpReplace);
    return r == 1 ? 1 : -1;
}

}  // namespace kestrin
