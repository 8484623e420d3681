// Insertion: IndexInsert and the steps below it.
//
// The tree keeps every pair in its leaves; index nodes hold separators, each
// the first pair of the leftmost leaf under its child at the moment it was
// made (never larger than that child's first pair). A node without room for
// a new key first pushes entries into its right sibling, then into its left
// sibling (siblings under the same parent only), and splits only when that
// does not make room; a split balances the two halves by bytes. Separators
// are never edited in place: a stale one is removed, and the parent fix-up
// walks the level chain and makes a separator for every child the parent
// does not reference. When the top level gains blocks, a new root goes on
// top. New blocks come from the free chain before the file grows.
//
// Each step gets and releases the blocks it needs; nothing of the path is
// held. What a level reports to the one above is in insertion.h; making room
// in a full node (shifts and splits) is in room.cpp.
#include <cstdlib>
#include <cstring>

#include "library/engine/insertion.h"
#include "library/engine/locate.h"

namespace kestrin {
namespace {

using namespace insertion;

constexpr int16_t OpInsert = 14;
constexpr int kMaxLevels = 64;

bool Propagates(int16_t r) { return r == Split || r == Shifted || r == Placed; }

// The position of key in a node: SearchNode by pair order, and in an index
// node whose position comes out 0 the comparison with the LeadKey under
// FirstChild, which decides between -1 (the key's child becomes FirstChild)
// and 0. An equal pair is class 18: no pair is stored twice (invariant 5).
int16_t FindPosition(IndexCursor* cursor, const NodeView& node, const KeyArg& key, int& position) {
    NodePosition at = SearchNode(StorageOrderOf(cursor->compare), key.Bytes(), key.Length(), key.dataRef, node);
    if (at.comparison == 0) return Fail(ErrDuplicatePair, 21);
    position = at.position;
    if (!node.IsLeaf() && position == 0) {
        if (node.EntryCount() == -1) {
            position = -1;
            return 1;
        }
        KeyArg lead;
        if (LeadKey(cursor, node.FirstChild(), true, lead, 31) != 1) return -1;
        int16_t c = CompareKeys(cursor, key, lead);
        if (c == 0) return Fail(ErrDuplicatePair, 21);
        if (c < 0) position = -1;
    }
    return 1;
}

// The block number and EntryCount of a node, read and released.
int16_t ReadLinks(IndexCursor* cursor, int32_t block, int16_t location, int32_t* next, int32_t* firstChild,
                  int16_t* count) {
    PinnedBlock pinned = PinnedBlock::Node(cursor->file, block, location);
    if (!pinned) return -1;
    NodeView node = pinned.View();
    if (next) *next = node.NextBlock();
    if (firstChild) *firstChild = node.FirstChild();
    if (count) *count = node.EntryCount();
    return 1;
}

int16_t HandleOverflow(IndexCursor* cursor, const KeyArg& key, int32_t block, NodeView& node, int32_t parent,
                       int position, int p, bool allowShift) {
    bool shifted = false;
    if (allowShift && parent != 0) {
        int16_t parentCount = 0;
        if (ReadLinks(cursor, parent, 41, nullptr, nullptr, &parentCount) != 1) return -1;
        if (position < parentCount - 1) {
            int16_t r = ShiftToRight(cursor, key, block, node, parent, position, p);
            if (r == -1 || r == Placed) return r;
            shifted = shifted || r == Shifted;
        }
        if (position >= 0) {
            int16_t r = ShiftToLeft(cursor, key, block, node, parent, position, p);
            if (r == -1 || r == Placed) return r;
            shifted = shifted || r == Shifted;
        }
        // Entries moved: the key's position is found again, -1 included.
        if (shifted && FindPosition(cursor, node, key, p) != 1) return -1;
    }
    int16_t fits = KeyFits(cursor, node, key, p);
    if (fits < 0) return -1;
    if (fits == 1) {
        if (Put(cursor, block, node, key, p) != 1) return -1;
        return shifted ? Shifted : Done;
    }
    if (!node.IsLeaf() && p == -1) {
        // The key belongs before FirstChild: its child becomes FirstChild and
        // the old FirstChild, now an ordinary separator at position 0, is the
        // entry the split makes room for.
        KeyArg lead;
        if (LeadKey(cursor, node.FirstChild(), true, lead, 31) != 1) return -1;
        lead.childBlock = node.FirstChild();
        node.SetFirstChild(key.childBlock);
        return SplitNode(cursor, lead, block, node, parent, position, 0);
    }
    return SplitNode(cursor, key, block, node, parent, position, p);
}

}  // namespace

int16_t insertion::InsertIntoNode(IndexCursor* cursor, const KeyArg& key, int32_t block, int32_t parent, int position,
                                  bool allowShift) {
    PinnedBlock pinned = PinnedBlock::Node(cursor->file, block, 21);
    if (!pinned) return -1;
    NodeView node = pinned.View();
    int p = 0;
    int16_t result = FindPosition(cursor, node, key, p);
    if (result == 1 && node.IsLeaf() && !key.allowDuplicates) result = CheckNoEqualText(cursor, key, node, p);
    if (result != 1) return -1;
    pinned.Changed();
    int16_t fits = KeyFits(cursor, node, key, p);
    if (fits < 0)
        result = -1;
    else if (fits == 1)
        result = Put(cursor, block, node, key, p) == 1 ? Done : -1;
    else
        result = HandleOverflow(cursor, key, block, node, parent, position, p, allowShift);
    return pinned.Release(result, 21);
}

namespace {

// A block of the child level of parent: not the parent itself and of the
// same kind (leaf or index node) as the level's other blocks (invariants 6
// and 8); its NextBlock in next. A damaged link fails here, before the
// parent is changed for it.
int16_t ChildLevelLinks(IndexCursor* cursor, int32_t parent, int32_t block, bool& leafLevel, bool known,
                        int32_t& next) {
    int32_t firstChild = 0;
    if (block == parent || ReadLinks(cursor, block, 42, &next, &firstChild, nullptr) != 1)
        return block == parent ? Fail(ErrCorruptBlock, 42) : -1;
    bool leaf = firstChild == kLeafMark;
    if (known && leaf != leafLevel) return Fail(ErrCorruptBlock, 42);
    leafLevel = leaf;
    return 1;
}

// The stretch of the child level that P must reference after its child at
// position k changed: cur, the first block after the children P still names
// up to there, and expected, the first block P (or its right neighbour)
// names after them.
int16_t StretchToReference(IndexCursor* cursor, int32_t parent, const NodeView& p, int k, int32_t& cur,
                           int32_t& expected, bool& leafLevel) {
    int i = k <= 0 ? -1 : k - 1;
    cur = i < 0 ? p.FirstChild() : p.ChildBlock(i);
    expected = 0;
    if (ChildLevelLinks(cursor, parent, cur, leafLevel, false, cur) != 1) return -1;
    ++i;
    if (i < p.EntryCount() && cur == p.ChildBlock(i)) {
        if (ChildLevelLinks(cursor, parent, cur, leafLevel, true, cur) != 1) return -1;
        ++i;
    }
    if (i < p.EntryCount()) {
        expected = p.ChildBlock(i);
    } else if (p.NextBlock() != 0) {
        if (ReadLinks(cursor, p.NextBlock(), 42, nullptr, &expected, nullptr) != 1) return -1;
    }
    return 1;
}

// After the child at position k of P changed its level (a split or a shift),
// makes a separator for every block of that level, from the one before the
// child on, that P does not reference, until the next referenced block
// (keeps invariant 8; each separator is its block's LeadKey, invariant 9).
int16_t FixParentRefs(IndexCursor* cursor, int32_t parent, int k, int32_t grandparent, int parentPosition) {
    IndexFileEntry* file = cursor->file;
    PinnedBlock pinned = PinnedBlock::Node(file, parent, 42);
    if (!pinned) return -1;
    NodeView p = pinned.View();
    int32_t cur = 0, expected = 0;
    bool leafLevel = false;
    if (StretchToReference(cursor, parent, p, k, cur, expected, leafLevel) != 1) return -1;
    int16_t result = Done;
    bool allowShift = true;
    int32_t held = parent;
    for (int32_t guard = 0; cur != expected && cur != 0; ++guard) {
        if (guard > file->control.highBlock) return Fail(ErrCorruptBlock, 42);
        int32_t next = 0;
        if (ChildLevelLinks(cursor, held, cur, leafLevel, true, next) != 1) return -1;
        KeyArg separator;
        if (LeadKey(cursor, cur, true, separator, 42) != 1) return -1;
        int16_t r = InsertIntoNode(cursor, separator, held, grandparent, parentPosition, allowShift);
        if (r == -1) return -1;
        if (Propagates(r)) {
            result = r;
            // The parent's own separators may have moved: no more shifting
            // from a position that may be stale.
            allowShift = false;
            NodePosition at = SearchNode(StorageOrderOf(cursor->compare), separator.Bytes(), separator.Length(),
                                         separator.dataRef, p);
            // The separator left this parent for its right neighbour.
            if (at.comparison != 0 && at.position >= p.EntryCount() && p.NextBlock() != 0) {
                held = p.NextBlock();
                pinned = PinnedBlock::Node(file, held, 42);
                if (!pinned) return -1;
                p = pinned.View();
            }
        }
        if (ReadLinks(cursor, cur, 42, &cur, nullptr, nullptr) != 1) return -1;
    }
    return result;
}

int16_t Descend(IndexCursor* cursor, const KeyArg& key, int32_t block, int32_t parent, int position, int depth) {
    if (depth > kMaxLevels) return Fail(ErrCorruptBlock, 30);
    int k = 0;
    int32_t child = 0;
    if (DescentStep(cursor, block, depth, key, 30, child, k) != 1) return -1;
    int32_t firstChild = 0;
    if (ReadLinks(cursor, child, 30, nullptr, &firstChild, nullptr) != 1) return -1;
    if (child == parent || !FitsLevel(cursor->file, depth + 1, firstChild == kLeafMark))
        return Fail(ErrCorruptBlock, 30);
    int16_t r = firstChild == kLeafMark ? InsertIntoNode(cursor, key, child, block, k, true)
                                        : Descend(cursor, key, child, block, k, depth + 1);
    if (Propagates(r)) return FixParentRefs(cursor, block, k, parent, position);
    return r;
}

// Puts a new root above a top level of several blocks, as often as needed
// (keeps invariant 10: the top level is the root alone), with a separator
// for every block of the old top level (invariant 8).
int16_t GrowRoot(IndexCursor* cursor) {
    IndexFileEntry* file = cursor->file;
    for (int rounds = 0; rounds < kMaxLevels; ++rounds) {
        int32_t old = file->control.rootBlock;
        int32_t cur = 0;
        if (ReadLinks(cursor, old, 38, &cur, nullptr, nullptr) != 1) return -1;
        if (cur == 0) return 1;
        int32_t root = 0;
        PinnedBlock fresh;
        if (AllocateBlock(cursor, root, fresh) != 1) return -1;
        NodeView node = fresh.View();
        InitNode(node, false, old, 0, 0);
        node.SetEntryCount(0);
        fresh.Changed();
        if (fresh.Release(1, 38) != 1) return -1;
        file->control.rootBlock = root;
        ++file->control.levels;
        int32_t target = root;
        for (int32_t guard = 0; cur != 0; ++guard) {
            if (guard > file->control.highBlock) return Fail(ErrCorruptBlock, 38);
            KeyArg separator;
            if (LeadKey(cursor, cur, true, separator, 38) != 1) return -1;
            int16_t r = InsertIntoNode(cursor, separator, target, 0, 0, false);
            if (r == -1) return -1;
            if (r == Split && ReadLinks(cursor, target, 38, &target, nullptr, nullptr) != 1) return -1;
            if (ReadLinks(cursor, cur, 38, &cur, nullptr, nullptr) != 1) return -1;
        }
    }
    return Fail(ErrCorruptBlock, 38);
}

// The first pair of an empty tree makes the root leaf, which is the whole
// leaf level (keeps invariants 6 and 10).
int16_t InsertIntoEmptyTree(IndexCursor* cursor, const KeyArg& key) {
    IndexFileEntry* file = cursor->file;
    int32_t block = 0;
    PinnedBlock fresh;
    if (AllocateBlock(cursor, block, fresh) != 1) {
        Engine().error.errorLocation = 22;
        return -1;
    }
    NodeView node = fresh.View();
    InitNode(node, true, kLeafMark, 0, 0);
    fresh.Changed();
    if (fresh.Release(1, 22) != 1) return -1;
    file->control.rootBlock = block;
    file->control.firstLeaf = block;
    file->control.lastLeaf = block;
    file->control.levels = 1;
    if (InsertIntoNode(cursor, key, block, 0, 0, false) != Done) {
        if (Engine().error.errorLocation == 0) Fail(ErrCorruptBlock, 22);
        return -1;
    }
    return 1;
}

}  // namespace

// With duplicates refused, no entry may have a text equal to the key's. The
// entries with equal texts form one run next to the key's place: in this
// leaf at p or p-1, or, when the place is at an end of the leaf, at the near
// end of the neighbouring leaf (a separator equal to the run's first pair
// sends a key with a smaller DataRef into the leaf before the run). 1 when
// there is none, -1 with class 17 (or a read failure) otherwise.
int16_t CheckNoEqualText(IndexCursor* cursor, const KeyArg& key, const NodeView& node, int p) {
    CompareFunction order = StorageOrderOf(cursor->compare);
    auto equalText = [&](const NodeView& n, int i) {
        return order(key.Bytes(), key.Length(), n.Text(i), static_cast<int16_t>(n.TextLength(i))) == 0;
    };
    int count = node.EntryCount();
    if ((p < count && equalText(node, p)) || (p > 0 && equalText(node, p - 1))) return Fail(ErrDuplicateKey, 21);
    int32_t neighbour = p >= count ? node.NextBlock() : (p == 0 ? node.PrevBlock() : 0);
    if (neighbour == 0) return 1;
    PinnedBlock pinned = PinnedBlock::Node(cursor->file, neighbour, 21);
    if (!pinned) return -1;
    NodeView other = pinned.View();
    if (other.IsLeaf() && other.EntryCount() > 0 && equalText(other, p >= count ? 0 : other.EntryCount() - 1))
        return Fail(ErrDuplicateKey, 21);
    return 1;
}

int16_t IndexInsert(IndexCursor* cursor, const uint8_t* text, int16_t length, int32_t dataRef, bool allowDuplicates) {
    BeginOperation(OpInsert);
    if (CheckCursor(cursor) != 1) return -1;
    IndexFileEntry* file = cursor->file;
    if (CheckWritable(file, 21) != 1) return -1;
    // A key must fit one node of this file with its reference, whatever the
    // pool's buffers could hold.
    int limit = std::min<int>(IndexBufferSize(), file->blockFile->blockSize) - 28;
    if (length < 0 || length > limit || (length > 0 && text == nullptr)) return -1;

    KeyArg key;
    key.text.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
    key.dataRef = dataRef;
    key.allowDuplicates = allowDuplicates;

    if (file->control.rootBlock == 0) return InsertIntoEmptyTree(cursor, key);
    int32_t root = file->control.rootBlock;
    int32_t firstChild = 0;
    if (ReadLinks(cursor, root, 21, nullptr, &firstChild, nullptr) != 1) return -1;
    int16_t r =
        firstChild == kLeafMark ? InsertIntoNode(cursor, key, root, 0, 0, false) : Descend(cursor, key, root, 0, 0, 1);
    if (r == -1) return -1;
    if (Propagates(r) && GrowRoot(cursor) != 1) return -1;
    return 1;
}

}  // namespace kestrin
