// Replacement: IndexReplace swaps one pair for another, in place inside one
// leaf where it can, else by deletion and insertion.
#include <algorithm>

#include "library/engine/locate.h"
#include "library/engine/node_ops.h"
#include "library/engine/pinned_block.h"

namespace kestrin {
namespace {

constexpr int16_t OpReplace = 16;

KeyArg MakeKey(const uint8_t* text, int16_t length, int32_t dataRef, bool allowDuplicates) {
    KeyArg key;
    key.text.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
    key.dataRef = dataRef;
    key.allowDuplicates = allowDuplicates;
    return key;
}

}  // namespace

int16_t IndexReplace(IndexCursor* cursor, const uint8_t* oldText, int16_t oldLength, int32_t oldDataRef,
                     const uint8_t* newText, int16_t newLength, int32_t newDataRef, bool allowDuplicates) {
    BeginOperation(OpReplace);
    if (CheckCursor(cursor) != 1) return -1;
    IndexFileEntry* file = cursor->file;
    if (CheckWritable(file, 21) != 1) return -1;
    int limit = std::min<int>(IndexBufferSize(), file->blockFile->blockSize) - 28;
    if (newLength < 0 || newLength > limit || oldLength < 0) return -1;
    KeyArg oldKey = MakeKey(oldText, oldLength, oldDataRef, false);
    KeyArg newKey = MakeKey(newText, newLength, newDataRef, allowDuplicates);
    if (CompareKeys(cursor, oldKey, newKey) == 0) return 1;

    int32_t newLeaf = 0;
    int q = 0;
    // Where the new pair would go is found by the descent alone; only a pair
    // that must be there is looked for through the run of its text. A pair
    // already there is refused (invariant 5).
    int16_t located = LocatePairByDescent(cursor, newKey, newLeaf, q);
    if (located != 0) return Fail(ErrDuplicatePair, 21);
    PinnedBlock pinned = PinnedBlock::Node(file, newLeaf, 20);
    if (!pinned) return -1;
    NodeView n = pinned.View();
    CompareFunction order = StorageOrderOf(cursor->compare);
    bool textChanges = order(oldKey.Bytes(), oldKey.Length(), newKey.Bytes(), newKey.Length()) != 0;
    if (textChanges && !allowDuplicates && CheckNoEqualText(cursor, newKey, n, q) != 1) return -1;
    int32_t oldLeaf = 0;
    int o = 0;
    if (LocatePair(cursor, oldKey, oldLeaf, o) != 1) return -1;
    if (oldLeaf == newLeaf) {
        // In place: the pair order of the leaf holds with the new pair at q
        // (invariant 5) and cursors follow (invariant 13).
        pinned.Changed();
        RemoveLeafEntry(cursor, newLeaf, n, o);
        if (o < q) --q;
        int16_t fits = KeyFits(cursor, n, newKey, q);
        if (fits == 1) PutLeafEntry(cursor, newLeaf, n, newKey, q);
        pinned = PinnedBlock();
        if (fits == 1) return 1;
        if (fits < 0) return -1;
    } else {
        // The leaf of the new pair is let go before a deletion that goes
        // through the tree, so that it finds the pool as it expects.
        pinned = PinnedBlock();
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
