#include "library/engine/node_ops.h"

#include <algorithm>
#include <cstring>

#include "library/engine/pinned_block.h"

namespace kestrin {
namespace {

constexpr int kMaxLevels = 64;

bool ShareableWithEntry(const KeyArg& key, const NodeView& node, int entry) {
    return TextsShareable(key.Bytes(), key.Length(), node.Text(entry), node.TextLength(entry));
}

// Gives entry `entry` a copy of its own when it shares one with the entry
// after it, so that a new text can be put between the two (a shared copy
// joins neighbours only, invariant 3). The copy is placed directly before the
// shared one and the texts before it move down (keeps invariant 2).
void Unshare(NodeView& node, int entry) {
    uint8_t* d = node.Data();
    int shared = node.TextOffset(entry);
    int length = node.TextLength(entry);
    int start = node.TextStart();
    std::memmove(d + start - length, d + start, static_cast<size_t>(shared - start));
    for (int i = 0; i < entry; ++i) node.SetTextOffset(i, static_cast<uint16_t>(node.TextOffset(i) - length));
    std::memcpy(d + shared - length, d + shared, static_cast<size_t>(length));
    node.SetTextOffset(entry, static_cast<uint16_t>(shared - length));
    node.SetTextStart(static_cast<uint16_t>(start - length));
}

// True when a new text at position would come between two entries that
// share a copy (it then needs the copy duplicated).
bool SplitsSharedCopy(const NodeView& node, int position) {
    return position > 0 && position < node.EntryCount() && node.TextOffset(position - 1) == node.TextOffset(position);
}

// Inserts the reference at position, moving the ones above it up a slot.
void InsertReference(NodeView& node, int position, uint16_t offset, const KeyArg& key) {
    int count = node.EntryCount();
    int refSize = node.RefSize();
    uint8_t* slot = node.Ref(position);
    std::memmove(slot + refSize, slot, static_cast<size_t>((count - position) * refSize));
    node.SetEntryCount(static_cast<int16_t>(count + 1));
    node.SetTextOffset(position, offset);
    node.SetTextLength(position, static_cast<uint16_t>(key.Length()));
    node.SetDataRef(position, key.dataRef);
    if (!node.IsLeaf()) node.SetChildBlock(position, key.childBlock);
}

// Puts key at position 0..EntryCount of a node with room for it: sharing a
// neighbour's copy when the texts are equal in full (invariant 3), else
// with the texts before the position moved down to make room for its own
// (keeps invariant 2).
void InsertAt(NodeView& node, const KeyArg& key, int position) {
    int count = node.EntryCount();
    if (position < count && ShareableWithEntry(key, node, position)) {
        InsertReference(node, position, node.TextOffset(position), key);
        return;
    }
    if (position > 0 && ShareableWithEntry(key, node, position - 1)) {
        InsertReference(node, position, node.TextOffset(position - 1), key);
        return;
    }
    if (SplitsSharedCopy(node, position)) Unshare(node, position - 1);
    uint8_t* d = node.Data();
    int length = key.Length();
    int end = position < count ? node.TextOffset(position) : node.BlockSize();
    int start = node.TextStart();
    std::memmove(d + start - length, d + start, static_cast<size_t>(end - start));
    for (int i = 0; i < position; ++i) node.SetTextOffset(i, static_cast<uint16_t>(node.TextOffset(i) - length));
    std::memcpy(d + end - length, key.Bytes(), static_cast<size_t>(length));
    node.SetTextStart(static_cast<uint16_t>(start - length));
    InsertReference(node, position, static_cast<uint16_t>(end - length), key);
}

// Appends B's references and texts after A's. B's first copy joins A's last
// one when the texts are equal in full, and A's texts move down to make
// room, so that the combined text area again ends at the end of the block
// (keeps invariants 2 and 3).
void AppendEntries(NodeView& a, const NodeView& b) {
    const int size = a.BlockSize();
    uint8_t* aData = a.Data();
    const uint8_t* bData = b.Data();
    int appendAt = a.EntryCount();
    int count = std::max<int>(b.EntryCount(), 0);
    if (count > 0) {
        // B's first copy joins A's last one when the texts are equal in full.
        bool joinFirst = appendAt > 0 &&
                         TextsShareable(a.Text(appendAt - 1), a.TextLength(appendAt - 1), b.Text(0), b.TextLength(0));
        int firstCopyEnd = b.TextOffset(0) + b.TextLength(0);
        int from = joinFirst ? firstCopyEnd : b.TextStart();
        int added = size - from;
        int start = a.TextStart();
        std::memmove(aData + start - added, aData + start, static_cast<size_t>(size - start));
        for (int i = 0; i < appendAt; ++i) a.SetTextOffset(i, static_cast<uint16_t>(a.TextOffset(i) - added));
        std::memcpy(aData + size - added, bData + from, static_cast<size_t>(added));
        a.SetTextStart(static_cast<uint16_t>(start - added));
        int refSize = a.RefSize();
        std::memcpy(a.Ref(appendAt), b.Ref(0), static_cast<size_t>(count * refSize));
        a.SetEntryCount(static_cast<int16_t>(appendAt + count));
        uint16_t joined = appendAt > 0 ? a.TextOffset(appendAt - 1) : 0;
        for (int i = 0; i < count; ++i) {
            int old = b.TextOffset(i);
            if (joinFirst && old == b.TextOffset(0))
                a.SetTextOffset(appendAt + i, joined);
            else
                a.SetTextOffset(appendAt + i, static_cast<uint16_t>(old - from + size - added));
        }
    }
}

}  // namespace

KeyArg EntryKey(const NodeView& node, int entry, bool allowDuplicates) {
    KeyArg key;
    key.text.assign(reinterpret_cast<const char*>(node.Text(entry)), node.TextLength(entry));
    key.dataRef = node.DataRef(entry);
    key.allowDuplicates = allowDuplicates;
    key.childBlock = node.IsLeaf() ? 0 : node.ChildBlock(entry);
    return key;
}

bool TextsShareable(const uint8_t* a, int lengthA, const uint8_t* b, int lengthB) {
    return lengthA == lengthB && std::memcmp(a, b, static_cast<size_t>(lengthA)) == 0;
}

int16_t CompareKeyWithEntry(const IndexCursor* cursor, const KeyArg& key, const NodeView& node, int entry) {
    return ComparePair(StorageOrderOf(cursor->compare), key.Bytes(), key.Length(), key.dataRef, node, entry);
}

int16_t CompareKeys(const IndexCursor* cursor, const KeyArg& a, const KeyArg& b) {
    int16_t c = StorageOrderOf(cursor->compare)(a.Bytes(), a.Length(), b.Bytes(), b.Length());
    if (c != 0) return c;
    return a.dataRef < b.dataRef ? -1 : (a.dataRef > b.dataRef ? 1 : 0);
}

int RangeBytes(const NodeView& node, int first, int last) {
    if (first < 0) first = 0;
    if (last < first) return 0;
    return (node.TextOffset(last) + node.TextLength(last) - node.TextOffset(first)) +
           (last - first + 1) * node.RefSize();
}

int NodeUsedBytes(const NodeView& node) { return node.UsedBytes(); }

int16_t LeadKey(IndexCursor* cursor, int32_t block, bool allowDuplicates, KeyArg& out, int16_t location) {
    IndexFileEntry* file = cursor->file;
    int32_t b = block;
    // Down the leftmost side: the first pair of a subtree is the first pair
    // of its leftmost leaf (invariant 8), which no leaf but an empty root
    // lacks (invariant 6).
    // No walk down a tree takes more steps than it has levels (a FirstChild
    // that leads back up would otherwise be followed round).
    int steps = std::min<int>(file->control.levels, kMaxLevels);
    for (int depth = 0; depth < steps; ++depth) {
        PinnedBlock pinned = PinnedBlock::Node(file, b, location);
        if (!pinned) return -1;
        NodeView node = pinned.View();
        if (!node.IsLeaf()) {
            if (node.FirstChild() == b) return Fail(ErrCorruptBlock, location);
            b = node.FirstChild();
            continue;
        }
        if (node.EntryCount() < 1) return Fail(ErrCorruptBlock, location);
        out = EntryKey(node, 0, allowDuplicates);
        out.childBlock = block;
        return pinned.Release(1, location);
    }
    return Fail(ErrCorruptBlock, location);
}

// The room is measured by the offsets, which count the bytes really stored
// because copies are shared only between texts equal in full (invariant 3).
int16_t KeyFits(IndexCursor* cursor, const NodeView& node, const KeyArg& key, int position) {
    int count = node.EntryCount();
    bool leaf = node.IsLeaf();
    if ((leaf && count == 0) || (!leaf && count == -1)) return 1;
    KeyArg lead;
    const KeyArg* candidate = &key;
    if (!leaf && position == -1) {
        if (LeadKey(cursor, node.FirstChild(), key.allowDuplicates, lead, 21) != 1) return -1;
        candidate = &lead;
        position = 0;
    }
    int room = (node.BlockSize() - kNodeHeaderSize) - RangeBytes(node, 0, count - 1);
    int need = node.RefSize();
    bool shares = (position < count && ShareableWithEntry(*candidate, node, position)) ||
                  (position > 0 && ShareableWithEntry(*candidate, node, position - 1));
    if (!shares) {
        need += candidate->Length();
        if (SplitsSharedCopy(node, position)) need += node.TextLength(position - 1);
    }
    return room >= need ? 1 : 0;
}

int16_t PutEntry(IndexCursor* cursor, NodeView& node, const KeyArg& key, int position) {
    if (!node.IsLeaf() && position == -1) {
        if (node.EntryCount() == -1) {
            node.SetFirstChild(key.childBlock);
            node.SetEntryCount(0);
            node.SetTextStart(static_cast<uint16_t>(node.BlockSize()));
            return 1;
        }
        KeyArg lead;
        if (LeadKey(cursor, node.FirstChild(), key.allowDuplicates, lead, 21) != 1) return -1;
        lead.childBlock = node.FirstChild();
        node.SetFirstChild(key.childBlock);
        InsertAt(node, lead, 0);
        return 1;
    }
    InsertAt(node, key, position);
    return 1;
}

// A shared copy stays for the entry that still uses it; an unshared one is
// reclaimed, the texts before it moving up (keeps invariant 2) and the bytes
// and the reference slot it leaves zeroed (keeps invariant 4).
void RemoveEntry(NodeView& node, int position) {
    if (!node.IsLeaf() && position == -1) {
        if (node.EntryCount() == 0) {
            node.SetEntryCount(-1);
            return;
        }
        if (node.EntryCount() < 1) return;
        node.SetFirstChild(node.ChildBlock(0));
        position = 0;
    }
    int count = node.EntryCount();
    if (count < 1 || position < 0 || position >= count) return;
    uint8_t* d = node.Data();
    int offset = node.TextOffset(position);
    bool shared = (position > 0 && node.TextOffset(position - 1) == offset) ||
                  (position < count - 1 && node.TextOffset(position + 1) == offset);
    if (!shared) {
        int length = node.TextLength(position);
        int start = node.TextStart();
        std::memmove(d + start + length, d + start, static_cast<size_t>(offset - start));
        std::memset(d + start, 0, static_cast<size_t>(length));
        node.SetTextStart(static_cast<uint16_t>(start + length));
        for (int i = 0; i < position; ++i) node.SetTextOffset(i, static_cast<uint16_t>(node.TextOffset(i) + length));
    }
    int refSize = node.RefSize();
    uint8_t* slot = node.Ref(position);
    std::memmove(slot, slot + refSize, static_cast<size_t>((count - position - 1) * refSize));
    std::memset(node.Ref(count - 1), 0, static_cast<size_t>(refSize));
    node.SetEntryCount(static_cast<int16_t>(count - 1));
}

// Keeps invariant 13: cursors at or after the position move up one entry.
int16_t PutLeafEntry(IndexCursor* cursor, int32_t block, NodeView& node, const KeyArg& key, int position) {
    if (PutEntry(cursor, node, key, position) != 1) return -1;
    ForEachCursorOfFile(cursor->file, [&](IndexCursor& c) {
        if (c.state == CursorPositioned && c.block == block && c.entry >= position) ++c.entry;
    });
    return 1;
}

// Keeps invariant 13: cursors after the position move down one entry; one on
// the removed entry stays on the entry that now follows, in this leaf or at
// the start of the next, or goes past the end.
void RemoveLeafEntry(IndexCursor* cursor, int32_t block, NodeView& node, int position) {
    RemoveEntry(node, position);
    int count = node.EntryCount();
    int32_t next = node.NextBlock();
    ForEachCursorOfFile(cursor->file, [&](IndexCursor& c) {
        if (c.state != CursorPositioned || c.block != block) return;
        if (c.entry > position) {
            --c.entry;
        } else if (c.entry == position && position >= count) {
            if (next != 0) {
                c.block = next;
                c.entry = 0;
            } else {
                c.state = CursorPastEnd;
                c.block = -1;
                c.entry = -1;
            }
        }
    });
}

int16_t MoveTailToNew(IndexCursor* cursor, int32_t block, int n) {
    IndexFileEntry* file = cursor->file;
    PinnedBlock aBlock = PinnedBlock::Node(file, block, 34);
    if (!aBlock) return Fail(ErrGetBlock, 34);
    NodeView a = aBlock.View();
    int32_t newBlock = a.NextBlock();
    PinnedBlock bBlock = PinnedBlock::Raw(file, newBlock, 34);
    if (!bBlock) return Fail(ErrGetBlock, 34);
    NodeView b = bBlock.View();
    uint8_t* aData = a.Data();
    uint8_t* bData = b.Data();
    const int size = a.BlockSize();
    const int c = a.EntryCount();
    const int keep = c - n;
    const int refSize = a.RefSize();
    const bool leaf = a.IsLeaf();

    // The new node: the moved entries keep their offsets, since the text
    // region they span is copied to the same place in the new block (keeps
    // invariant 2 in it). In an index node the first moved entry's child
    // becomes FirstChild and its text is dropped (invariant 8).
    int firstMoved = leaf ? keep : keep + 1;
    if (!leaf) b.SetFirstChild(a.ChildBlock(keep));
    int moved = c - firstMoved;
    int base = moved > 0 ? a.TextOffset(firstMoved) : size;
    std::memcpy(bData + base, aData + base, static_cast<size_t>(size - base));
    std::memcpy(b.Ref(0), a.Ref(firstMoved), static_cast<size_t>(moved * refSize));
    b.SetEntryCount(static_cast<int16_t>(moved));
    b.SetTextStart(static_cast<uint16_t>(base));

    // The old node keeps entries 0..keep-1; their texts move up to the end of
    // the block (keeps invariant 2), the space they leave and the vacated
    // slots are zeroed (invariant 4). A copy shared across the cut stays in
    // both nodes (invariant 3).
    int start = a.TextStart();
    int end = keep > 0 ? a.TextOffset(keep - 1) + a.TextLength(keep - 1) : start;
    int shift = size - end;
    std::memmove(aData + start + shift, aData + start, static_cast<size_t>(end - start));
    std::memset(aData + start, 0, static_cast<size_t>(std::min(shift, size - start)));
    for (int i = 0; i < keep; ++i) a.SetTextOffset(i, static_cast<uint16_t>(a.TextOffset(i) + shift));
    a.SetTextStart(static_cast<uint16_t>(keep > 0 ? start + shift : size));
    std::memset(a.Ref(keep), 0, static_cast<size_t>(n * refSize));
    a.SetEntryCount(static_cast<int16_t>(keep));

    // Keeps invariant 13: a cursor on a moved entry follows it.
    if (leaf) {
        ForEachCursorOfFile(file, [&](IndexCursor& cur) {
            if (cur.state == CursorPositioned && cur.block == block && cur.entry >= keep) {
                cur.block = newBlock;
                cur.entry = static_cast<int16_t>(cur.entry - keep);
            }
        });
    }
    aBlock.Changed();
    bBlock.Changed();
    if (bBlock.Release(1, 34) != 1) {
        aBlock.WriteNow();
        return Fail(ErrReleaseChanged, 34);
    }
    return aBlock.Release(1, 34);
}

int16_t MoveAllToLeft(IndexCursor* cursor, int32_t block, int /*n*/) {
    IndexFileEntry* file = cursor->file;
    // The separator that B's FirstChild becomes is read first, so that no
    // more than the two nodes are held at once.
    KeyArg lead;
    bool leaf = false;
    int32_t firstChild = 0;
    {
        PinnedBlock peek = PinnedBlock::Node(file, block, 35);
        if (!peek) return Fail(ErrGetBlock, 35);
        leaf = peek.View().IsLeaf();
        firstChild = peek.View().FirstChild();
    }
    if (!leaf) {
        if (LeadKey(cursor, firstChild, true, lead, 35) != 1) return Fail(ErrGetBlock, 35);
        lead.childBlock = firstChild;
    }
    PinnedBlock bBlock = PinnedBlock::Node(file, block, 35);
    if (!bBlock) return Fail(ErrGetBlock, 35);
    NodeView b = bBlock.View();
    int32_t leftBlock = b.PrevBlock();
    PinnedBlock aBlock = PinnedBlock::Node(file, leftBlock, 35);
    if (!aBlock) return Fail(ErrGetBlock, 35);
    NodeView a = aBlock.View();
    const int size = a.BlockSize();
    const int c = a.EntryCount();
    if (!leaf) {
        // B's FirstChild becomes an ordinary entry at the end of A (keeps
        // invariant 8).
        if (a.EntryCount() < 0) {
            a.SetEntryCount(0);
            a.SetTextStart(static_cast<uint16_t>(size));
        }
        InsertAt(a, lead, a.EntryCount());
    }
    AppendEntries(a, b);
    // B is left empty (invariant 4); deletion frees it.
    std::memset(b.Data() + kNodeHeaderSize, 0, static_cast<size_t>(size - kNodeHeaderSize));
    b.SetTextStart(static_cast<uint16_t>(size));
    b.SetEntryCount(0);

    // Keeps invariant 13: a cursor in B moves with its entry.
    if (leaf) {
        ForEachCursorOfFile(file, [&](IndexCursor& cur) {
            if (cur.state == CursorPositioned && cur.block == block) {
                cur.block = leftBlock;
                cur.entry = static_cast<int16_t>(c + cur.entry);
            }
        });
    }
    aBlock.Changed();
    bBlock.Changed();
    bool failed = aBlock.Release(1, 35) != 1;
    if (bBlock.Release(1, 35) != 1) failed = true;
    return failed ? Fail(ErrReleaseChanged, 35) : 1;
}

}  // namespace kestrin
