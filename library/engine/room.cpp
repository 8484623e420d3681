// Making room in a full node: entries shifted into a sibling under the same
// parent, or the node split in two by bytes, and the blocks new nodes take.
#include <cstdlib>
#include <cstring>

#include "library/engine/insertion.h"

namespace kestrin::insertion {
namespace {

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

// Puts the key at p when it fits now: Placed, 0 when it does not, -1 on a
// failure.
int16_t PlaceIfRoom(IndexCursor* cursor, int32_t block, NodeView& node, const KeyArg& key, int p) {
    int16_t fits = KeyFits(cursor, node, key, p);
    if (fits != 1) return fits;
    return Put(cursor, block, node, key, p) == 1 ? Placed : -1;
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

// Makes the new right neighbour N of a held node B and links it into the
// level chain between B and B's old right neighbour (keeps invariant 7, and
// LastLeaf, invariant 6).
int16_t NewRightBlock(IndexCursor* cursor, int32_t block, NodeView& node, int32_t& newBlock) {
    IndexFileEntry* file = cursor->file;
    if (node.NextBlock() != 0) {
        PinnedBlock right = PinnedBlock::Node(file, node.NextBlock(), 33);
        if (!right) return -1;
        if (!IsLevelNeighbour(node, block, right.View(), node.NextBlock(), true)) return Fail(ErrCorruptBlock, 33);
    }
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

}  // namespace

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

// Pushes B's trailing entries into its right sibling R until the key fits.
// R's first pair changes, so its separator in the parent goes (it would no
// longer be R's first pair, invariant 9); the level above makes a new one.
int16_t ShiftToRight(IndexCursor* cursor, const KeyArg& key, int32_t block, NodeView& node, int32_t parent,
                     int position, int& p) {
    int32_t right = node.NextBlock();
    if (right == 0) return Done;
    PinnedBlock rBlock = PinnedBlock::Node(cursor->file, right, 28);
    if (!rBlock) return -1;
    NodeView r = rBlock.View();
    if (!IsLevelNeighbour(node, block, r, right, true)) return Fail(ErrCorruptBlock, 28);
    rBlock.Changed();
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
        if (int16_t placed = PlaceIfRoom(cursor, block, node, key, p)) {
            result = placed;
            break;
        }
    }
    // The key goes last: it may fit at the front of the sibling.
    if (result != -1 && result != Placed && p == node.EntryCount()) {
        if (int16_t placed = PlaceIfRoom(cursor, right, r, key, front)) result = placed;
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
    NodeView l = lBlock.View();
    if (!IsLevelNeighbour(node, block, l, left, false)) return Fail(ErrCorruptBlock, 29);
    lBlock.Changed();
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
        if (int16_t placed = PlaceIfRoom(cursor, block, node, key, p)) {
            result = placed;
            break;
        }
    }
    // The key goes first: it may fit at the end of the sibling.
    if (result != -1 && result != Placed && p == front) {
        if (int16_t placed = PlaceIfRoom(cursor, left, l, key, std::max<int>(l.EntryCount(), 0))) result = placed;
    }
    if (result == Shifted || result == Placed) {
        if (RemoveParentEntry(cursor, parent, position, 29) != 1) result = -1;
    }
    return lBlock.Release(result, 29);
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

}  // namespace kestrin::insertion
