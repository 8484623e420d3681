// A block held pinned in the buffer pool for as long as a guard lives.
//
// Every block an operation gets is handed back exactly once (keeps
// invariant 14): the guard releases it when it goes out of scope, dirty when
// the operation marked it changed, so no path out of an operation, early
// returns and failures included, leaves a pin behind. Where the result of
// the release matters (the last step of a change), Release() hands it back
// explicitly and turns a failed release into the operation's failure.
#pragma once

#include <cstdint>
#include <utility>

#include "library/engine/engine_state.h"
#include "library/engine/format.h"

namespace kestrin {

class PinnedBlock {
public:
    PinnedBlock() = default;
    // The block as a checked tree node (GetNode): empty, with the error state
    // set at location, when it cannot be got, is free or is malformed.
    static PinnedBlock Node(IndexFileEntry* file, int32_t block, int16_t location);
    // The block as it is, without the node checks (a free block, a block
    // whose FirstChild is all that is asked): empty, with class 6 (or 22 for
    // a number outside 1..HighBlock) at location, when it cannot be got.
    static PinnedBlock Raw(IndexFileEntry* file, int32_t block, int16_t location);
    // Block 0, the control block; empty when it cannot be got (the caller
    // chooses the error class).
    static PinnedBlock Control(IndexFileEntry* file);
    // A block the caller already holds a pin on, from now on released by the
    // guard.
    static PinnedBlock Adopt(BlockFile* file, uint8_t* data) { return PinnedBlock(file, data); }

    PinnedBlock(PinnedBlock&& other) noexcept
        : file_(other.file_), data_(std::exchange(other.data_, nullptr)), changed_(other.changed_) {}
    PinnedBlock& operator=(PinnedBlock&& other) noexcept {
        if (this != &other) {
            Drop();
            file_ = other.file_;
            data_ = std::exchange(other.data_, nullptr);
            changed_ = other.changed_;
        }
        return *this;
    }
    PinnedBlock(const PinnedBlock&) = delete;
    PinnedBlock& operator=(const PinnedBlock&) = delete;
    ~PinnedBlock() { Drop(); }

    explicit operator bool() const { return data_ != nullptr; }
    uint8_t* Data() const { return data_; }
    NodeView View() const { return NodeView(data_, file_->blockSize); }

    // The block was changed: it is released dirty, to reach the disk at the
    // next flush or when its buffer is taken for another block.
    void Changed() { changed_ = true; }

    // Releases the block now. result passes through, but a release that
    // fails turns a success into -1 with class 8 (a changed block) or 9 at
    // location; a failure reported before stays the one reported.
    int16_t Release(int16_t result, int16_t location);
    // Releases a changed block and writes it at once (the new blocks that
    // extend a file, the control block); 1 or -1 as ReleaseChanged.
    int16_t WriteNow();

private:
    PinnedBlock(BlockFile* file, uint8_t* data) : file_(file), data_(data) {}
    // Releases without looking at the result (a path that already fails).
    void Drop();

    BlockFile* file_ = nullptr;
    uint8_t* data_ = nullptr;
    bool changed_ = false;
};

}  // namespace kestrin
