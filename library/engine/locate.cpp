// Finding where a pair is: by the descent rule, and through the run of its
// text in files whose equal texts are in an order of their own.
#include "library/engine/locate.h"

#include <climits>

#include "library/engine/pinned_block.h"

namespace kestrin {
namespace {

// Bounds every descent so that a cycle of child links in a damaged file ends with class
// ErrCorruptBlock instead of looping forever.
constexpr int kMaxLevels = 64;

// A block's FirstChild, read without the node checks (a freed block has 0).
int16_t FirstChildOf(IndexCursor* cursor, int32_t block, int16_t location, int32_t& firstChild) {
    // A raw read skips the node checks and loads only the first four bytes. A freed block
    // (FirstChild 0) can then be reported as ErrFreeBlockInTree rather than failing as malformed.
    PinnedBlock pinned = PinnedBlock::Raw(cursor->file, block, location);
    if (!pinned) return -1;
    firstChild = LoadS32(pinned.Data());
    return 1;
}

// Descends to the first leaf that can hold the text (or, fromStart, to the
// first leaf of all), recording the path.
int16_t DescendToRunStart(IndexCursor* cursor, const KeyArg& key, bool fromStart, std::vector<PathStep>& path,
                          int32_t& leaf) {
    IndexFileEntry* file = cursor->file;
    int32_t b = file->control.rootBlock;
    // The root is depth 1, and FitsLevel requires a leaf exactly at depth Levels (invariant 16).
    for (int depth = 1; depth <= kMaxLevels; ++depth) {
        PinnedBlock pinned = PinnedBlock::Node(file, b, 20);
        if (!pinned) return -1;
        NodeView node = pinned.View();
        bool isLeaf = node.IsLeaf();
        if (!FitsLevel(file, depth, isLeaf)) return Fail(ErrCorruptBlock, 20);
        int k = 0;
        int32_t next = 0;
        if (!isLeaf) {
            // With fromStart the search is skipped and DescentChild gets position 0 with
            // comparison -1. Otherwise INT32_MIN as the DataRef sorts the key before every pair of
            // equal text, so the descent reaches the start of the text's run.
            NodePosition at =
                fromStart ? NodePosition{0, -1}
                          : SearchNode(StorageOrderOf(cursor->compare), key.Bytes(), key.Length(), INT32_MIN, node);
            next = DescentChild(node, at, k);
        }
        if (isLeaf) {
            leaf = b;
            return 1;
        }
        // Records the child position taken, which NextLeafOnPath later advances to reach the
        // following subtree.
        path.push_back({b, k});
        b = next;
    }
    return Fail(ErrCorruptBlock, 20);
}

// Moves the path to the next leaf of the tree; 0 at the end.
int16_t NextLeafOnPath(IndexCursor* cursor, std::vector<PathStep>& path, int32_t& leaf) {
    IndexFileEntry* file = cursor->file;
    // Climbs the path until some node has a child right of the one taken. For example, at position
    // -1 (FirstChild) with EntryCount 2, the next child is ChildBlock(0); at position 1, 2 < 2
    // fails and the step is popped.
    while (!path.empty()) {
        PathStep& step = path.back();
        int32_t child = 0;
        {
            PinnedBlock pinned = PinnedBlock::Node(file, step.block, 20);
            if (!pinned) return -1;
            NodeView node = pinned.View();
            if (step.position + 1 < node.EntryCount()) child = node.ChildBlock(++step.position);
        }
        if (child == 0) {
            path.pop_back();
            continue;
        }
        // Down the leftmost side of that child.
        for (int depth = 0; depth <= kMaxLevels; ++depth) {
            int32_t firstChild = 0;
            if (FirstChildOf(cursor, child, 20, firstChild) != 1) return -1;
            if (!FitsLevel(file, static_cast<int>(path.size()) + 1, firstChild == kLeafMark))
                return Fail(ErrCorruptBlock, 20);
            if (firstChild == kLeafMark) {
                leaf = child;
                return 1;
            }
            if (firstChild == 0) return Fail(ErrFreeBlockInTree, 20);
            // Position -1 marks FirstChild as taken, so the next advance here moves to
            // ChildBlock(0).
            path.push_back({child, -1});
            child = firstChild;
        }
        return Fail(ErrCorruptBlock, 20);
    }
    // The path emptied, meaning the rightmost leaf was already passed.
    return 0;
}

}  // namespace

// Binary search with the DataRef finds the pair in DataRef order. Failing that, a linear scan
// matches both DataRef and equal text, for leaves whose equal texts follow another order.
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

int16_t LocatePairByDescent(IndexCursor* cursor, const KeyArg& key, int32_t& leaf, int& position) {
    IndexFileEntry* file = cursor->file;
    if (file->control.rootBlock == 0) return Fail(ErrEmptyTree, 20);
    int32_t b = file->control.rootBlock;
    CompareFunction order = StorageOrderOf(cursor->compare);
    for (int depth = 1; depth <= kMaxLevels; ++depth) {
        PinnedBlock pinned = PinnedBlock::Node(file, b, 20);
        if (!pinned) return -1;
        NodeView node = pinned.View();
        if (!FitsLevel(file, depth, node.IsLeaf())) return Fail(ErrCorruptBlock, 20);
        NodePosition at = SearchNode(order, key.Bytes(), key.Length(), key.dataRef, node);
        if (node.IsLeaf()) {
            leaf = b;
            position = at.position;
            // When the pair is absent, position keeps the search position, which is where the pair
            // would go.
            int found = at.comparison == 0 ? at.position : FindPairInLeaf(cursor, node, key);
            if (found >= 0) {
                position = found;
                return 1;
            }
            // The class is recorded but 0 is returned, so callers can tell absence from failure
            // (-1).
            Fail(ErrPairMissing, 20);
            return 0;
        }
        int k = 0;
        b = DescentChild(node, at, k);
    }
    return Fail(ErrCorruptBlock, 20);
}

// Finds the pair in the run of its text (or, fromStart, anywhere): 1 with
// the leaf, the position in it and the path to it; 0 absent (class 21
// recorded); -1 failure.
int16_t FindInRun(IndexCursor* cursor, const KeyArg& key, bool fromStart, std::vector<PathStep>& path, int32_t& leaf,
                  int& position) {
    IndexFileEntry* file = cursor->file;
    if (file->control.rootBlock == 0) return Fail(ErrEmptyTree, 20);
    if (DescendToRunStart(cursor, key, fromStart, path, leaf) != 1) return -1;
    CompareFunction order = StorageOrderOf(cursor->compare);
    // Bounds the leaf walk to HighBlock + 1 leaves, so a leaf sequence that loops cannot run
    // forever.
    for (int32_t guard = 0; guard <= file->control.highBlock; ++guard) {
        int found = -1;
        bool past = false;
        {
            PinnedBlock pinned = PinnedBlock::Node(file, leaf, 20);
            if (!pinned) return -1;
            NodeView node = pinned.View();
            // A block that is not a leaf yields no match rather than being read as one.
            found = node.IsLeaf() ? FindPairInLeaf(cursor, node, key) : -1;
            // Past the run: this leaf starts with a greater text.
            past = node.EntryCount() > 0 &&
                   order(key.Bytes(), key.Length(), node.Text(0), static_cast<int16_t>(node.TextLength(0))) < 0;
        }
        if (found >= 0) {
            position = found;
            return 1;
        }
        // Only a run search stops at a greater text; a fromStart search walks every leaf.
        if (past && !fromStart) break;
        int16_t moved = NextLeafOnPath(cursor, path, leaf);
        if (moved != 1) {
            if (moved == -1) return -1;
            break;
        }
    }
    // Reached both when the run ends and when the guard runs out; both report absence.
    Fail(ErrPairMissing, 20);
    return 0;
}

int16_t FindOutOfPlace(IndexCursor* cursor, const KeyArg& key, std::vector<PathStep>& path, int32_t& leaf,
                       int& position) {
    // Only absence (0) leads to the whole-tree walk; a find or a failure returns at once. The path
    // is cleared because the first walk left it partly built.
    int16_t found = FindInRun(cursor, key, false, path, leaf, position);
    if (found != 0) return found;
    path.clear();
    return FindInRun(cursor, key, true, path, leaf, position);
}

int16_t DescentStep(IndexCursor* cursor, int32_t block, int depth, const KeyArg& key, int16_t location, int32_t& child,
                    int& position) {
    PinnedBlock pinned = PinnedBlock::Node(cursor->file, block, location);
    if (!pinned) return -1;
    NodeView node = pinned.View();
    // The block must be an index node at this depth; a leaf here is refused.
    if (!FitsLevel(cursor->file, depth, false)) return Fail(ErrCorruptBlock, location);
    NodePosition at = SearchNode(StorageOrderOf(cursor->compare), key.Bytes(), key.Length(), key.dataRef, node);
    child = DescentChild(node, at, position);
    // A child equal to its parent would repeat the same step forever (invariant 16).
    if (child == block) return Fail(ErrCorruptBlock, location);
    return 1;
}

int16_t LocatePair(IndexCursor* cursor, const KeyArg& key, int32_t& leaf, int& position) {
    int16_t r = LocatePairByDescent(cursor, key, leaf, position);
    // Node keys are unique: a node key that is not where it leads is absent.
    if (r != 0 || cursor->compare == NodeKeyCompare) return r;
    std::vector<PathStep> path;
    int32_t runLeaf = 0;
    int runPosition = 0;
    int16_t inRun = FindOutOfPlace(cursor, key, path, runLeaf, runPosition);
    // Leaf and position are overwritten only on a find, so on absence the caller keeps the
    // descent's would-go place.
    if (inRun == 1) {
        leaf = runLeaf;
        position = runPosition;
    }
    return inRun;
}

}  // namespace kestrin
