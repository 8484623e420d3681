/*
 * Builds guards over pinned blocks and hands the blocks back. Node relies on GetNode's node
 * checks, Raw only checks the number's range before reading, and Control takes block 0. Release,
 * WriteNow and Drop each clear data_ before releasing, so a guard releases its block at most once
 * and its destructor then does nothing.
 */
#include "library/engine/pinned_block.h"

#include "library/engine/block.h"

namespace kestrin {

PinnedBlock PinnedBlock::Node(IndexFileEntry* file, int32_t block, int16_t location) {
    uint8_t* data = GetNode(file, block, location);
    return data ? PinnedBlock(file->blockFile, data) : PinnedBlock();
}

PinnedBlock PinnedBlock::Raw(IndexFileEntry* file, int32_t block, int16_t location) {
    // A number out of range is refused as a corrupt block before any read is tried.
    if (!BlockInRange(file, block)) {
        Fail(ErrCorruptBlock, location);
        return PinnedBlock();
    }
    uint8_t* data = GetBlock(file->blockFile, block);
    if (!data) {
        Fail(ErrGetBlock, location);
        return PinnedBlock();
    }
    return PinnedBlock(file->blockFile, data);
}

PinnedBlock PinnedBlock::Control(IndexFileEntry* file) {
    uint8_t* data = GetBlock(file->blockFile, 0);
    return data ? PinnedBlock(file->blockFile, data) : PinnedBlock();
}

int16_t PinnedBlock::Release(int16_t result, int16_t location) {
    if (!data_) return result;
    uint8_t* data = std::exchange(data_, nullptr);
    bool released = changed_ ? ReleaseChanged(file_, data, false) == 1 : ReleaseBlock(file_, data) == 1;
    // A failed release only replaces a success; a result of -1 passes through unchanged, keeping
    // the error already set.
    if (!released && result != -1) return Fail(changed_ ? ErrReleaseChanged : ErrReleaseBlock, location);
    return result;
}

int16_t PinnedBlock::WriteNow() {
    if (!data_) return -1;
    return ReleaseChanged(file_, std::exchange(data_, nullptr), true);
}

void PinnedBlock::Drop() {
    if (!data_) return;
    uint8_t* data = std::exchange(data_, nullptr);
    if (changed_)
        ReleaseChanged(file_, data, false);
    else
        ReleaseBlock(file_, data);
}

}  // namespace kestrin
