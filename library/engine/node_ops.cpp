#include "library/engine/node_ops.h"

#include <algorithm>
#include <cstring>

namespace kestrin {
namespace {

constexpr int kMaxLevels = 64;

bool ShareableWithEntry(const KeyArg& key, const NodeView& node, int entry) {
    return TextsShareable(key.Bytes(), key.Length(), node.Text(entry), node.TextLength(entry));
}

// Gives entry `entry` a copy of its own when it shares one with the entry
// after it, so that a new text can be put between the two. The copy is
// placed directly before the shared one.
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
    return position > 0 && position < node.EntryCount() &&
           node.TextOffset(position - 1) == node.TextOffset(position);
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

// Puts key at position 0..EntryCount of a node with room for it.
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
    return (node.TextOffset(last) + node.TextLength(last) - node.TextOffset(first)) + (last - first + 1) * node.RefSize();
}

int NodeUsedBytes(const NodeView& node) { return node.UsedBytes(); }

int16_t LeadKey(IndexCursor* cursor, int32_t block, bool allowDuplicates, KeyArg& out, int16_t location) {
    IndexFileEntry* file = cursor->file;
    int32_t b = block;
    for (int depth = 0; depth < kMaxLevels; ++depth) {
        uint8_t* data = GetNode(file, b, location);
        if (!data) return -1;
        NodeView node(data, file->blockFile->blockSize);
        if (node.IsLeaf()) {
            int16_t result = 1;
            if (node.EntryCount() < 1) {
                result = Fail(ErrCorruptBlock, location);
            } else {
                out = EntryKey(node, 0, allowDuplicates);
                out.childBlock = block;
            }
            if (ReleaseBlock(file->blockFile, data) != 1 && result == 1) result = Fail(ErrReleaseBlock, location);
            return result;
        }
        int32_t next = node.FirstChild();
        ReleaseBlock(file->blockFile, data);
        b = next;
    }
    return Fail(ErrCorruptBlock, location);
}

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

int16_t PutLeafEntry(IndexCursor* cursor, int32_t block, NodeView& node, const KeyArg& key, int position) {
    if (PutEntry(cursor, node, key, position) != 1) return -1;
    ForEachCursorOn(cursor->file, [&](IndexCursor& c) {
        if (c.state == CursorPositioned && c.block == block && c.entry >= position) ++c.entry;
    });
    return 1;
}

void RemoveLeafEntry(IndexCursor* cursor, int32_t block, NodeView& node, int position) {
    RemoveEntry(node, position);
    int count = node.EntryCount();
    int32_t next = node.NextBlock();
    ForEachCursorOn(cursor->file, [&](IndexCursor& c) {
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
    BlockFile* f = file->blockFile;
    uint8_t* aData = GetNode(file, block, 34);
    if (!aData) return Fail(ErrGetBlock, 34);
    NodeView a(aData, f->blockSize);
    int32_t newBlock = a.NextBlock();
    uint8_t* bData = GetBlock(f, newBlock);
    if (!bData) {
        ReleaseBlock(f, aData);
        return Fail(ErrGetBlock, 34);
    }
    NodeView b(bData, f->blockSize);
    const int size = f->blockSize;
    const int c = a.EntryCount();
    const int keep = c - n;
    const int refSize = a.RefSize();
    const bool leaf = a.IsLeaf();

    // The new node: the moved entries keep their offsets, since the text region
    // they span is copied to the same place in the new block.
    int firstMoved = leaf ? keep : keep + 1;
    if (!leaf) b.SetFirstChild(a.ChildBlock(keep));
    int moved = c - firstMoved;
    int base = moved > 0 ? a.TextOffset(firstMoved) : size;
    std::memcpy(bData + base, aData + base, static_cast<size_t>(size - base));
    std::memcpy(b.Ref(0), a.Ref(firstMoved), static_cast<size_t>(moved * refSize));
    b.SetEntryCount(static_cast<int16_t>(moved));
    b.SetTextStart(static_cast<uint16_t>(base));

    // The old node keeps entries 0..keep-1; their texts move up to the end of
    // the block. A copy shared across the cut stays in both nodes.
    int start = a.TextStart();
    int end = keep > 0 ? a.TextOffset(keep - 1) + a.TextLength(keep - 1) : start;
    int shift = size - end;
    std::memmove(aData + start + shift, aData + start, static_cast<size_t>(end - start));
    std::memset(aData + start, 0, static_cast<size_t>(std::min(shift, size - start)));
    for (int i = 0; i < keep; ++i) a.SetTextOffset(i, static_cast<uint16_t>(a.TextOffset(i) + shift));
    a.SetTextStart(static_cast<uint16_t>(keep > 0 ? start + shift : size));
    std::memset(a.Ref(keep), 0, static_cast<size_t>(n * refSize));
    a.SetEntryCount(static_cast<int16_t>(keep));

    if (leaf) {
        ForEachCursorOn(file, [&](IndexCursor& cur) {
            if (cur.state == CursorPositioned && cur.block == block && cur.entry >= keep) {
                cur.block = newBlock;
                cur.entry = static_cast<int16_t>(cur.entry - keep);
            }
        });
    }
    if (ReleaseChanged(f, bData, false) != 1) {
        ReleaseChanged(f, aData, true);
        return Fail(ErrReleaseChanged, 34);
    }
    if (ReleaseChanged(f, aData, false) != 1) return Fail(ErrReleaseChanged, 34);
    return 1;
}

int16_t MoveAllToLeft(IndexCursor* cursor, int32_t block, int /*n*/) {
    IndexFileEntry* file = cursor->file;
    BlockFile* f = file->blockFile;
    // The separator that B's FirstChild becomes is read first, so that no
    // more than the two nodes are held at once.
    KeyArg lead;
    {
        uint8_t* peek = GetNode(file, block, 35);
        if (!peek) return Fail(ErrGetBlock, 35);
        NodeView b(peek, f->blockSize);
        bool leaf = b.IsLeaf();
        int32_t firstChild = b.FirstChild();
        ReleaseBlock(f, peek);
        if (!leaf) {
            if (LeadKey(cursor, firstChild, true, lead, 35) != 1) return Fail(ErrGetBlock, 35);
            lead.childBlock = firstChild;
        }
    }
    uint8_t* bData = GetNode(file, block, 35);
    if (!bData) return Fail(ErrGetBlock, 35);
    NodeView b(bData, f->blockSize);
    int32_t leftBlock = b.PrevBlock();
    uint8_t* aData = GetNode(file, leftBlock, 35);
    if (!aData) {
        ReleaseBlock(f, bData);
        return Fail(ErrGetBlock, 35);
    }
    NodeView a(aData, f->blockSize);
    const int size = f->blockSize;
    const int c = a.EntryCount();
    const bool leaf = b.IsLeaf();

    if (!leaf) {
        // B's FirstChild becomes an ordinary entry at the end of A.
        if (a.EntryCount() < 0) {
            a.SetEntryCount(0);
            a.SetTextStart(static_cast<uint16_t>(size));
        }
        InsertAt(a, lead, a.EntryCount());
    }
    int appendAt = a.EntryCount();
    int count = std::max<int>(b.EntryCount(), 0);
    if (count > 0) {
        // B's first copy joins A's last one when the texts are equal in full.
        bool joinFirst = appendAt > 0 && TextsShareable(a.Text(appendAt - 1), a.TextLength(appendAt - 1), b.Text(0),
                                                        b.TextLength(0));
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
            if (joinFirst && old == b.TextOffset(0)) a.SetTextOffset(appendAt + i, joined);
            else a.SetTextOffset(appendAt + i, static_cast<uint16_t>(old - from + size - added));
        }
    }
    // B is left empty.
    std::memset(bData + kNodeHeaderSize, 0, static_cast<size_t>(size - kNodeHeaderSize));
    b.SetTextStart(static_cast<uint16_t>(size));
    b.SetEntryCount(0);

    if (leaf) {
        ForEachCursorOn(file, [&](IndexCursor& cur) {
            if (cur.state == CursorPositioned && cur.block == block) {
                cur.block = leftBlock;
                cur.entry = static_cast<int16_t>(c + cur.entry);
            }
        });
    }
    bool failed = ReleaseChanged(f, aData, false) != 1;
    if (ReleaseChanged(f, bData, false) != 1) failed = true;
    return failed ? Fail(ErrReleaseChanged, 35) : 1;
}

}  // namespace kestrin
