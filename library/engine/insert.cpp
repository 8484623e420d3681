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
// held. A level reports Done, Split (a block was added), Shifted (entries
// moved into a sibling, then the key went in) or Placed (the key went in
// while entries moved); the last three make the level above fix its
// separators.
#include <cstdlib>
#include <cstring>

#include "library/engine/locate.h"
#include "library/engine/node_ops.h"
#include "library/engine/pinned_block.h"

namespace kestrin {
namespace {

enum LevelResult : int16_t { Done = 1, Split = 2, Shifted = 4, Placed = 5 };

constexpr int16_t OpInsert = 14;
constexpr int kMaxLevels = 64;

bool Propagates(int16_t r) { return r == Split || r == Shifted || r == Placed; }

// Puts key at position of a held node, keeping leaf cursors.
int16_t Put(IndexCursor* cursor, int32_t block, NodeView& node, const KeyArg& key, int position) {
    return node.IsLeaf() ? PutLeafEntry(cursor, block, node, key, position) : PutEntry(cursor, node, key, position);
}

int16_t InsertIntoNode(IndexCursor* cursor, const KeyArg& key, int32_t block, int32_t parent, int position,
                       bool allowShift);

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

// Takes a block for a new node: the head of the free chain, else a new block
// at the end of the file, written at once so the file grows with it (keeps
// invariant 11). The block comes back held and zero-filled.
int16_t AllocateBlock(IndexCursor* cursor, int32_t& number, PinnedBlock& out) {
    IndexFileEntry* file = cursor->file;
    BlockFile* f = file->blockFile;
    if (file->control.freeHead != 0) {
        int32_t head = file->control.freeHead;
        PinnedBlock pinned = PinnedBlock::Raw(file, head, 23);
        if (!pinned) return -1;
        NodeView node = pinned.View();
        // A block on the free chain must really be free: a live node here
        // would be overwritten.
        if (node.FirstChild() != 0) return Fail(ErrCorruptBlock, 23);
        file->control.freeHead = node.PrevBlock();
        std::memset(node.Data(), 0, static_cast<size_t>(f->blockSize));
        number = head;
        out = std::move(pinned);
        return 1;
    }
    int32_t fresh = file->control.highBlock + 1;
    uint8_t* made = NewBlock(f, fresh);
    if (!made) return Fail(ErrNewBlock, 23);
    file->control.highBlock = fresh;
    if (PinnedBlock::Adopt(f, made).WriteNow() != 1) return Fail(ErrReleaseChanged, 23);
    out = PinnedBlock::Raw(file, fresh, 23);
    if (!out) return -1;
    number = fresh;
    return 1;
}

void InitNode(NodeView& node, bool leaf, int32_t firstChild, int32_t prev, int32_t next) {
    node.SetFirstChild(leaf ? kLeafMark : firstChild);
    node.SetPrevBlock(prev);
    node.SetNextBlock(next);
    node.SetEntryCount(static_cast<int16_t>(leaf ? 0 : -1));
    node.SetTextStart(static_cast<uint16_t>(node.BlockSize()));
}

// Makes the new right neighbour N of a held node B and links it into the
// level chain between B and B's old right neighbour (keeps invariant 7, and
// LastLeaf, invariant 6).
int16_t NewRightBlock(IndexCursor* cursor, int32_t block, NodeView& node, int32_t& newBlock) {
    IndexFileEntry* file = cursor->file;
    PinnedBlock fresh;
    if (AllocateBlock(cursor, newBlock, fresh) != 1) return -1;
    NodeView view = fresh.View();
    int32_t next = node.NextBlock();
    InitNode(view, node.IsLeaf(), node.FirstChild(), block, next);
    if (!node.IsLeaf()) view.SetEntryCount(-1);
    fresh.Changed();
    if (fresh.Release(1, 33) != 1) return -1;
    if (next != 0) {
        PinnedBlock right = PinnedBlock::Node(file, next, 33);
        if (!right) return -1;
        right.View().SetPrevBlock(newBlock);
        right.Changed();
        if (right.Release(1, 33) != 1) return -1;
    } else if (node.IsLeaf()) {
        file->control.lastLeaf = newBlock;
    }
    node.SetNextBlock(newBlock);
    return 1;
}

// Removes entry `entry` of the parent: a separator that a shift made stale
// (invariant 9); FixParentRefs then makes the ones the level needs.
int16_t RemoveParentEntry(IndexCursor* cursor, int32_t parent, int entry, int16_t location) {
    PinnedBlock pinned = PinnedBlock::Node(cursor->file, parent, location);
    if (!pinned) return -1;
    NodeView node = pinned.View();
    if (node.IsLeaf() || entry < 0 || entry >= node.EntryCount()) return Fail(ErrCorruptBlock, location);
    RemoveEntry(node, entry);
    pinned.Changed();
    return pinned.Release(1, location);
}

// Pushes B's trailing entries into its right sibling R until the key fits.
// R's first pair changes, so its separator in the parent goes (it would no
// longer be R's first pair, invariant 9); the level above makes a new one.
int16_t ShiftToRight(IndexCursor* cursor, const KeyArg& key, int32_t block, NodeView& node, int32_t parent,
                     int position, int& p) {
    int32_t right = node.NextBlock();
    if (right == 0) return Done;
    PinnedBlock rBlock = PinnedBlock::Node(cursor->file, right, 28);
    if (!rBlock) return -1;
    rBlock.Changed();
    NodeView r = rBlock.View();
    const bool leaf = node.IsLeaf();
    const int front = leaf ? 0 : -1;
    int16_t result = Done;
    for (int i = node.EntryCount() - 1; i >= std::max(p, 0); --i) {
        KeyArg moving = EntryKey(node, i, true);
        int16_t fits = KeyFits(cursor, r, moving, front);
        if (fits < 0) result = -1;
        if (fits != 1) break;
        if (Put(cursor, right, r, moving, front) != 1) {
            result = -1;
            break;
        }
        if (leaf)
            RemoveLeafEntry(cursor, block, node, i);
        else
            RemoveEntry(node, i);
        result = Shifted;
        fits = KeyFits(cursor, node, key, p);
        if (fits < 0) {
            result = -1;
            break;
        }
        if (fits == 1) {
            result = Put(cursor, block, node, key, p) == 1 ? Placed : -1;
            break;
        }
    }
    if (result != -1 && result != Placed && p == node.EntryCount()) {
        int16_t fits = KeyFits(cursor, r, key, front);
        if (fits < 0)
            result = -1;
        else if (fits == 1)
            result = Put(cursor, right, r, key, front) == 1 ? Placed : -1;
    }
    if (result == Shifted || result == Placed) {
        if (RemoveParentEntry(cursor, parent, position + 1, 28) != 1) result = -1;
    }
    return rBlock.Release(result, 28);
}

// Pushes B's leading entries into its left sibling L until the key fits.
// B's first pair changes, so B's separator in the parent goes (invariant 9);
// the level above makes a new one.
int16_t ShiftToLeft(IndexCursor* cursor, const KeyArg& key, int32_t block, NodeView& node, int32_t parent, int position,
                    int& p) {
    IndexFileEntry* file = cursor->file;
    int32_t left = node.PrevBlock();
    if (left == 0) return Done;
    PinnedBlock lBlock = PinnedBlock::Node(file, left, 29);
    if (!lBlock) return -1;
    lBlock.Changed();
    NodeView l = lBlock.View();
    const bool leaf = node.IsLeaf();
    const int front = leaf ? 0 : -1;
    int16_t result = Done;
    while (p > front) {
        KeyArg moving;
        if (leaf) {
            moving = EntryKey(node, 0, true);
        } else {
            if (LeadKey(cursor, node.FirstChild(), true, moving, 29) != 1) {
                result = -1;
                break;
            }
            moving.childBlock = node.FirstChild();
        }
        int end = std::max<int>(l.EntryCount(), 0);
        int16_t fits = KeyFits(cursor, l, moving, end);
        if (fits < 0) result = -1;
        if (fits != 1) break;
        if (PutEntry(cursor, l, moving, end) != 1) {
            result = -1;
            break;
        }
        if (leaf) {
            RemoveEntry(node, 0);
            // Keeps invariant 13: a cursor on the moved entry follows it.
            ForEachCursorOfFile(file, [&](IndexCursor& c) {
                if (c.state != CursorPositioned || c.block != block) return;
                if (c.entry == 0) {
                    c.block = left;
                    c.entry = static_cast<int16_t>(end);
                } else {
                    --c.entry;
                }
            });
        } else {
            RemoveEntry(node, -1);
        }
        result = Shifted;
        --p;
        fits = KeyFits(cursor, node, key, p);
        if (fits < 0) {
            result = -1;
            break;
        }
        if (fits == 1) {
            result = Put(cursor, block, node, key, p) == 1 ? Placed : -1;
            break;
        }
    }
    if (result != -1 && result != Placed && p == front) {
        int end = std::max<int>(l.EntryCount(), 0);
        int16_t fits = KeyFits(cursor, l, key, end);
        if (fits < 0)
            result = -1;
        else if (fits == 1)
            result = Put(cursor, left, l, key, end) == 1 ? Placed : -1;
    }
    if (result == Shifted || result == Placed) {
        if (RemoveParentEntry(cursor, parent, position, 29) != 1) result = -1;
    }
    return lBlock.Release(result, 29);
}

bool SharesWith(const KeyArg& key, const NodeView& node, int entry) {
    return entry >= 0 && entry < node.EntryCount() &&
           TextsShareable(key.Bytes(), key.Length(), node.Text(entry), node.TextLength(entry));
}

// Where a split of B for a key at position p cuts: how many entries move to
// the new right block, and which half takes the key. The cut balances the
// two halves by bytes, counting shared copies once (invariant 3).
struct SplitPoint {
    int moveCount = 0;
    bool keyGoesRight = false;
};

// The key goes right: entries from p on move, and the cut moves left while
// that brings the halves nearer to each other.
int CutForKeyRight(const NodeView& node, const KeyArg& key, int p) {
    const bool leaf = node.IsLeaf();
    const int c = node.EntryCount();
    const int limit = node.BlockSize() - kNodeHeaderSize;
    const int length = key.Length();
    const bool shareRight = p < c && SharesWith(key, node, p);
    int n = p;
    int left = RangeBytes(node, 0, p - 1);
    int right = RangeBytes(node, p, c - 1) + (leaf ? (shareRight ? 8 : 8 + length) : 0);
    while (left > right && n > 1) {
        int m;
        if (leaf) {
            bool shared = n == p ? SharesWith(key, node, n - 1) : node.TextOffset(n - 1) == node.TextOffset(n);
            m = 8 + (shared ? 0 : node.TextLength(n - 1));
        } else if (n == p) {
            m = 12 + (shareRight ? 0 : length);
        } else if (n == p - 1) {
            m = 12 + (SharesWith(key, node, n) ? 0 : node.TextLength(n));
        } else {
            bool shared = n + 1 < c && node.TextOffset(n) == node.TextOffset(n + 1);
            m = 12 + (shared ? 0 : node.TextLength(n));
        }
        if (right + m >= limit || std::abs(left - (right + m)) >= std::abs(left - right)) break;
        --n;
        right += m;
        left = RangeBytes(node, 0, n - 1);
    }
    return c - n;
}

// The key stays left: entries after p move, and the cut moves right while
// that brings the halves nearer to each other.
int CutForKeyLeft(const NodeView& node, const KeyArg& key, int p) {
    const bool leaf = node.IsLeaf();
    const int c = node.EntryCount();
    const int r = node.RefSize();
    const int limit = node.BlockSize() - kNodeHeaderSize;
    const bool shareLeft = p > 0 && SharesWith(key, node, p - 1);
    int i = p;
    int left = RangeBytes(node, 0, p - 1) + r + (shareLeft ? 0 : key.Length());
    int right = leaf ? RangeBytes(node, p, c - 1) : RangeBytes(node, p + 1, c - 1);
    while (left < right && i < c) {
        bool shared = i == p ? SharesWith(key, node, i) : (i > 0 && node.TextOffset(i - 1) == node.TextOffset(i));
        int m = r + (shared ? 0 : node.TextLength(i));
        if (left + m >= limit || std::abs(right - (left + m)) >= std::abs(right - left)) break;
        ++i;
        left += m;
        right = leaf ? RangeBytes(node, i, c - 1) : RangeBytes(node, i + 1, c - 1);
    }
    return c - i;
}

SplitPoint ChooseSplit(const NodeView& node, const KeyArg& key, int p) {
    const int c = node.EntryCount();
    const int before = RangeBytes(node, 0, p - 1);
    const int after = node.IsLeaf() ? RangeBytes(node, p, c - 1) : RangeBytes(node, p + 1, c - 1);
    const bool shareLeft = p > 0 && SharesWith(key, node, p - 1);
    // The key goes with the heavier side's neighbour, or right when it would
    // not fit beside the entries before it.
    bool keyRight = before > after ||
                    !(before + node.RefSize() + (shareLeft ? 0 : key.Length()) < node.BlockSize() - kNodeHeaderSize);
    if (keyRight) return SplitPoint{CutForKeyRight(node, key, p), true};
    return SplitPoint{CutForKeyLeft(node, key, p), false};
}

// Splits B for a key at position p: a new right block in B's level chain
// (keeps invariant 7), the tail moved into it, and the key put into its half
// (keeps invariant 1: each half fits its block). The caller's level then
// makes the new block's separator (invariant 8).
int16_t SplitNode(IndexCursor* cursor, const KeyArg& key, int32_t block, NodeView& node, int32_t parent, int position,
                  int p) {
    SplitPoint cut = ChooseSplit(node, key, p);
    int32_t newBlock = 0;
    if (NewRightBlock(cursor, block, node, newBlock) != 1) return -1;
    if (cut.moveCount > 0 && MoveTailToNew(cursor, block, cut.moveCount) != 1) return -1;
    // The key goes into its half without further shifting: the parent's
    // separators are about to be fixed for the new block.
    int16_t placed = InsertIntoNode(cursor, key, cut.keyGoesRight ? newBlock : block, parent, position, false);
    if (placed == -1) return -1;
    return Split;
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

int16_t InsertIntoNode(IndexCursor* cursor, const KeyArg& key, int32_t block, int32_t parent, int position,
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

// The stretch of the child level that P must reference after its child at
// position k changed: cur, the first block after the children P still names
// up to there, and expected, the first block P (or its right neighbour)
// names after them.
int16_t StretchToReference(IndexCursor* cursor, const NodeView& p, int k, int32_t& cur, int32_t& expected) {
    auto nextOf = [&](int32_t b, int32_t& next) { return ReadLinks(cursor, b, 42, &next, nullptr, nullptr); };
    int i = k <= 0 ? -1 : k - 1;
    cur = i < 0 ? p.FirstChild() : p.ChildBlock(i);
    expected = 0;
    if (nextOf(cur, cur) != 1) return -1;
    ++i;
    if (i < p.EntryCount() && cur == p.ChildBlock(i)) {
        if (nextOf(cur, cur) != 1) return -1;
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
    if (StretchToReference(cursor, p, k, cur, expected) != 1) return -1;
    int16_t result = Done;
    bool allowShift = true;
    int32_t held = parent;
    for (int32_t guard = 0; cur != expected && cur != 0; ++guard) {
        if (guard > file->control.highBlock) return Fail(ErrCorruptBlock, 42);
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
    if (DescentStep(cursor, block, key, 30, child, k) != 1) return -1;
    int32_t firstChild = 0;
    if (ReadLinks(cursor, child, 30, nullptr, &firstChild, nullptr) != 1) return -1;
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
