/*
 * Caches fixed-size blocks of files in buffer pools, each pool keeping its buffers on a
 * least-to-most-recently-used list and in two hash maps: one from file handle and block number,
 * one from the buffer's data address. Callers pin a block with GetBlock or NewBlock and unpin it
 * with ReleaseBlock or ReleaseChanged; dirty buffers reach the file on reuse, flush, close or pool
 * destruction. A change is bracketed by BeginChangeImages and then EndChangeImages or
 * UndoChangeImages: meanwhile each block inside the old file length keeps its first-pinned image,
 * and writes wait for ReleaseWrites. Every public call first checks that its file and pool are
 * registered in the engine state.
 */
#include "library/engine/block.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "library/engine/engine_state.h"

namespace kestrin {
namespace {

// A pool pointer not in the engine's list, destroyed or never created, is refused here instead of
// followed.
bool PoolKnown(const BufferPool* pool) {
    for (const auto& p : Engine().pools)
        if (p.get() == pool) return true;
    return false;
}

bool FileKnown(const BlockFile* file) {
    for (const auto& f : Engine().blockFiles)
        if (f.get() == file) return true;
    return false;
}

// The two list checks every block call makes.
bool CheckLists(const BlockFile* file) {
    // The file is checked first because the pool is only reached through file->pool, which must
    // not be read from an unknown file.
    if (!FileKnown(file)) {
        SetBlockError(BlockErrFileUnknown);
        return false;
    }
    if (!PoolKnown(file->pool)) {
        SetBlockError(BlockErrPoolUnknown);
        return false;
    }
    return true;
}

// When b is the first or last buffer, the pool's list ends are moved past it; its own links are
// cleared so a later LinkMostRecent or LinkLeastRecent starts clean.
void Unlink(BufferPool* pool, BlockBuffer* b) {
    if (b->prev)
        b->prev->next = b->next;
    else
        pool->leastRecent = b->next;
    if (b->next)
        b->next->prev = b->prev;
    else
        pool->mostRecent = b->prev;
    b->next = b->prev = nullptr;
}

void LinkMostRecent(BufferPool* pool, BlockBuffer* b) {
    b->prev = pool->mostRecent;
    b->next = nullptr;
    if (pool->mostRecent)
        pool->mostRecent->next = b;
    else
        pool->leastRecent = b;
    pool->mostRecent = b;
}

// New buffers go to the least recent end, so TakeFreeBuffer, which walks from there, uses them
// before any buffer holding a block.
void LinkLeastRecent(BufferPool* pool, BlockBuffer* b) {
    b->next = pool->leastRecent;
    b->prev = nullptr;
    if (pool->leastRecent)
        pool->leastRecent->prev = b;
    else
        pool->mostRecent = b;
    pool->leastRecent = b;
}

void MoveToMostRecent(BufferPool* pool, BlockBuffer* b) {
    if (pool->mostRecent == b) return;
    Unlink(pool, b);
    LinkMostRecent(pool, b);
}

// The block's offset is blockNumber times the buffer's size, for example block 3 of 512-byte
// blocks at byte 1536.
bool WriteBuffer(BlockBuffer* b) {
    if (!b->file) return false;
    // Records that the change reached the file, so UndoChangeImages knows the kept images must be
    // written back.
    if (b->file->change.active) b->file->change.wroteAny = true;
    int64_t offset = static_cast<int64_t>(b->blockNumber) * b->size;
    return b->file->file.WriteAt(offset, std::span<const uint8_t>(b->data.get(), static_cast<size_t>(b->size)));
}

// The handle fills the high 32 bits and the block the low 32: handle 3, block 7 gives
// 0x0000000300000007. Casting the block through uint32_t keeps a negative number from spilling
// sign bits into the handle's half.
uint64_t HeldKey(int32_t handle, int32_t block) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(handle)) << 32) | static_cast<uint32_t>(block);
}

uint64_t DataKey(const uint8_t* data) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(data)); }

// The held entry is erased before the fields are reset, because its key is built from them.
// Clearing dirty drops any unwritten content.
void Empty(BlockBuffer* b) {
    if (b->fileHandle != -1 && b->file) b->file->pool->held.Erase(HeldKey(b->fileHandle, b->blockNumber));
    b->verified = false;
    b->fileHandle = -1;
    b->blockNumber = -1;
    b->file = nullptr;
    b->dirty = false;
}

std::unique_ptr<BlockBuffer> MakeBuffer(int16_t size);
void LinkLeastRecentBuffer(BufferPool* pool, std::unique_ptr<BlockBuffer> b);

// The least recently used unpinned buffer, written back if dirty; a buffer
// whose write fails stays dirty and the walk goes on. A changed block whose
// writes are held (a change not yet committed) is never written here: when
// only such buffers are left, the pool grows by one (mayGrow) to hold the
// change until its commit.
BlockBuffer* TakeFreeBuffer(BufferPool* pool, bool mayGrow = true) {
    // Set when a skipped buffer was held back, since only that case lets the pool grow. A failed
    // write sets BlockErrIo, but if no buffer is found afterwards the error becomes
    // BlockErrNoBuffer.
    bool held = false;
    for (BlockBuffer* b = pool->leastRecent; b; b = b->next) {
        if (b->pinCount != 0) continue;
        if (HeldBack(b)) {
            held = true;
            continue;
        }
        if (b->dirty) {
            if (!WriteBuffer(b)) {
                SetBlockError(BlockErrIo);
                continue;
            }
        }
        Empty(b);
        return b;
    }
    // The grown buffer is counted in extra so ShrinkToSize can give it back, and is returned
    // unassigned; the caller assigns it.
    if (held && mayGrow) {
        std::unique_ptr<BlockBuffer> fresh = MakeBuffer(pool->bufferSize);
        if (fresh) {
            BlockBuffer* raw = fresh.get();
            LinkLeastRecentBuffer(pool, std::move(fresh));
            ++pool->extra;
            return raw;
        }
        SetBlockError(BlockErrNoMemory);
        return nullptr;
    }
    SetBlockError(BlockErrNoBuffer);
    return nullptr;
}

// Gives back the buffers a held change made the pool grow by, as far as
// they are free again.
void ShrinkToSize(BufferPool* pool) {
    // RemoveBuffers may free fewer than asked while buffers stay pinned or held: with extra 3 and
    // one buffer freed, extra becomes 2 and the rest waits for a later shrink.
    if (pool->extra > 0) pool->extra = static_cast<int16_t>(pool->extra - RemoveBuffers(pool, pool->extra));
}

BlockBuffer* FindBuffer(BufferPool* pool, int32_t handle, int32_t block) {
    return pool->held.Find(HeldKey(handle, block));
}

BlockBuffer* FindByData(BufferPool* pool, const uint8_t* data) { return pool->byData.Find(DataKey(data)); }

// The buffer's size comes from the file, which may be smaller than the pool's buffers; verified is
// cleared for the new block.
void Assign(BlockFile* file, BlockBuffer* b, int32_t block) {
    b->fileHandle = file->file.Handle();
    b->blockNumber = block;
    b->size = file->blockSize;
    b->file = file;
    b->dirty = false;
    b->verified = false;
    file->pool->held.Put(HeldKey(b->fileHandle, block), b);
}

// Allocation failure gives nullptr instead of an exception; the data starts zero-filled.
std::unique_ptr<BlockBuffer> MakeBuffer(int16_t size) {
    std::unique_ptr<BlockBuffer> b(new (std::nothrow) BlockBuffer);
    if (!b) return nullptr;
    b->data.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
    if (!b->data) return nullptr;
    std::memset(b->data.get(), 0, static_cast<size_t>(size));
    return b;
}

// pool->buffers owns the buffer; the list and byData hold raw pointers into it, valid until
// RemoveBuffers or the pool's destruction.
void LinkLeastRecentBuffer(BufferPool* pool, std::unique_ptr<BlockBuffer> b) {
    LinkLeastRecent(pool, b.get());
    pool->byData.Put(DataKey(b->data.get()), b.get());
    pool->buffers.push_back(std::move(b));
}

int16_t g_blockError = 0;

}  // namespace

// Open addressing with linear probing over a power-of-two table; an empty slot ends the probe. The
// loop ends because Put keeps at least half the slots empty.
BlockBuffer* HeldBlocks::Find(uint64_t key) const {
    if (slots_.empty()) return nullptr;
    const size_t mask = slots_.size() - 1;
    for (size_t i = Home(key);; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (!slot.buffer) return nullptr;
        if (slot.key == key) return slot.buffer;
    }
}

void HeldBlocks::Put(uint64_t key, BlockBuffer* buffer) {
    // Growth comes before the table would pass half full: with 16 slots the ninth entry grows it
    // to 32. An empty table grows to 16 on its first Put.
    if ((used_ + 1) * 2 > slots_.size()) Grow();
    const size_t mask = slots_.size() - 1;
    for (size_t i = Home(key);; i = (i + 1) & mask) {
        Slot& slot = slots_[i];
        if (!slot.buffer) {
            slot = Slot{key, buffer};
            ++used_;
            return;
        }
        // A key already present gets the new buffer and the count stays the same.
        if (slot.key == key) {
            slot.buffer = buffer;
            return;
        }
    }
}

void HeldBlocks::Erase(uint64_t key) {
    if (slots_.empty()) return;
    const size_t mask = slots_.size() - 1;
    size_t hole = Home(key);
    while (slots_[hole].buffer && slots_[hole].key != key) hole = (hole + 1) & mask;
    if (!slots_[hole].buffer) return;
    slots_[hole].buffer = nullptr;
    --used_;
    // The entries after the hole that could not sit in their home slot move
    // back into it, so that no search stops short of them.
    for (size_t next = (hole + 1) & mask; slots_[next].buffer; next = (next + 1) & mask) {
        size_t home = Home(slots_[next].key);
        // An entry stays if its home lies cyclically in (hole, next], as a probe from home still
        // reaches it; otherwise it moves into the hole. With 16 slots, hole 5 and next 7: home 6
        // stays, home 4 moves. Wrapped, hole 14 and next 1: home 15 or 0 stays.
        bool stays = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
        if (stays) continue;
        slots_[hole] = slots_[next];
        slots_[next].buffer = nullptr;
        hole = next;
    }
}

// Doubles the table, at least 16 slots, and reinserts every entry. shift_ becomes 64 minus log2 of
// the size, 60 for 16 slots.
void HeldBlocks::Grow() {
    std::vector<Slot> old = std::move(slots_);
    size_t size = std::max<size_t>(16, old.size() * 2);
    slots_.assign(size, Slot{});
    shift_ = 64 - std::countr_zero(size);
    used_ = 0;
    for (const Slot& slot : old)
        if (slot.buffer) Put(slot.key, slot.buffer);
}

int16_t BlockErrorValue() { return g_blockError; }
// The value is kept both here and in the engine's error state, and BlockErrorValue reads it back.
void SetBlockError(int16_t value) {
    g_blockError = value;
    Engine().error.blockError = value;
}

// The pool is registered before its buffers are made; if fewer than count can be allocated,
// pop_back removes it again and destroys it with its buffers.
BufferPool* CreatePool(int16_t count, int16_t size) {
    std::unique_ptr<BufferPool> pool(new (std::nothrow) BufferPool);
    if (!pool) {
        SetBlockError(BlockErrNoMemory);
        return nullptr;
    }
    pool->bufferSize = size;
    BufferPool* raw = pool.get();
    Engine().pools.push_back(std::move(pool));
    if (AddBuffers(raw, count) < count) {
        Engine().pools.pop_back();
        SetBlockError(BlockErrNoMemory);
        return nullptr;
    }
    return raw;
}

// Stops at the first allocation failure and returns the number actually added.
int16_t AddBuffers(BufferPool* pool, int16_t count) {
    int16_t added = 0;
    for (; added < count; ++added) {
        std::unique_ptr<BlockBuffer> b = MakeBuffer(pool->bufferSize);
        if (!b) break;
        LinkLeastRecentBuffer(pool, std::move(b));
    }
    return added;
}

int16_t RemoveBuffers(BufferPool* pool, int16_t count) {
    int16_t removed = 0;
    for (; removed < count; ++removed) {
        // mayGrow is false so removing never grows the pool; dirty free buffers are written by
        // TakeFreeBuffer before they go.
        BlockBuffer* b = TakeFreeBuffer(pool, false);
        if (!b) break;
        Unlink(pool, b);
        pool->byData.Erase(DataKey(b->data.get()));
        auto it = std::find_if(pool->buffers.begin(), pool->buffers.end(),
                               [b](const std::unique_ptr<BlockBuffer>& p) { return p.get() == b; });
        // Erasing the owning pointer frees the buffer and its data.
        pool->buffers.erase(it);
    }
    return removed;
}

// Every dirty buffer is tried, pinned or held back; the pool is destroyed even when a write fails,
// and the result is then -1.
int16_t DestroyPool(BufferPool* pool) {
    bool failed = false;
    for (BlockBuffer* b = pool->leastRecent; b; b = b->next) {
        if (b->dirty && !WriteBuffer(b)) {
            SetBlockError(BlockErrIo);
            failed = true;
        }
    }
    auto& pools = Engine().pools;
    pools.erase(std::remove_if(pools.begin(), pools.end(),
                               [pool](const std::unique_ptr<BufferPool>& p) { return p.get() == pool; }),
                pools.end());
    return failed ? -1 : 1;
}

// Keeps the image of a block the first time a change pins it, before the
// change can touch it (invariant 15). The buffer is clean then: a change
// begins with the file's dirty blocks written.
void KeepImage(BlockFile* file, const BlockBuffer* b, int32_t block) {
    ChangeImages& change = file->change;
    // Blocks starting at or past the old length are not kept, as undo truncates the file back to
    // that length.
    if (!change.active || static_cast<int64_t>(block) * file->blockSize >= change.size) return;
    // Only the first pin in a change keeps an image; later pins may see changed data.
    if (change.blocks.count(block)) return;
    const uint8_t* data = b->data.get();
    change.blocks.emplace(block, std::vector<uint8_t>(data, data + file->blockSize));
}

// A cached block is pinned without reading; otherwise a free buffer is read from block times
// blockSize. A negative block not in the cache is refused. A failed read leaves the taken buffer
// empty.
BlockBuffer* GetBlockBuffer(BlockFile* file, int32_t block) {
    if (!CheckLists(file)) return nullptr;
    BufferPool* pool = file->pool;
    BlockBuffer* b = FindBuffer(pool, file->file.Handle(), block);
    if (!b) {
        if (block < 0) {
            SetBlockError(BlockErrIo);
            return nullptr;
        }
        b = TakeFreeBuffer(pool);
        if (!b) return nullptr;
        int64_t offset = static_cast<int64_t>(block) * file->blockSize;
        if (!file->file.ReadAt(offset, std::span<uint8_t>(b->data.get(), static_cast<size_t>(file->blockSize)))) {
            SetBlockError(BlockErrIo);
            return nullptr;
        }
        Assign(file, b, block);
    }
    KeepImage(file, b, block);
    ++b->pinCount;
    MoveToMostRecent(pool, b);
    return b;
}

// The pinned block's data, or nullptr with the block error set.
uint8_t* GetBlock(BlockFile* file, int32_t block) {
    BlockBuffer* b = GetBlockBuffer(file, block);
    return b ? b->data.get() : nullptr;
}

// Gives a zero-filled, pinned block without reading it from the file.
uint8_t* NewBlock(BlockFile* file, int32_t block) {
    if (!CheckLists(file)) return nullptr;
    BufferPool* pool = file->pool;
    // A stale copy of the block must not survive beside the new one.
    if (BlockBuffer* old = FindBuffer(pool, file->file.Handle(), block)) {
        if (old->pinCount != 0) {
            SetBlockError(BlockErrPinned);
            return nullptr;
        }
        // The old copy is dropped even when dirty, so its unwritten content is lost.
        Empty(old);
    }
    BlockBuffer* b = TakeFreeBuffer(pool);
    if (!b) return nullptr;
    // A new block inside the file's old length (bytes past HighBlock) is
    // kept as it was too, so that taking the change back restores it.
    const ChangeImages& change = file->change;
    // The old bytes are read only so KeepImage has them; they are zeroed just after.
    if (change.active && static_cast<int64_t>(block) * file->blockSize < change.size) {
        if (!file->file.ReadAt(static_cast<int64_t>(block) * file->blockSize,
                               std::span<uint8_t>(b->data.get(), static_cast<size_t>(file->blockSize)))) {
            SetBlockError(BlockErrIo);
            return nullptr;
        }
        KeepImage(file, b, block);
    }
    // The whole pool buffer is zeroed, not just blockSize bytes.
    std::memset(b->data.get(), 0, static_cast<size_t>(pool->bufferSize));
    Assign(file, b, block);
    ++b->pinCount;
    MoveToMostRecent(pool, b);
    return b->data.get();
}

// Changes made through data are not marked dirty here; ReleaseChanged does that. An unknown
// pointer or an unpinned buffer gives -1.
int16_t ReleaseBlock(BlockFile* file, const uint8_t* data) {
    if (!CheckLists(file)) return -1;
    BlockBuffer* b = FindByData(file->pool, data);
    if (!b || b->pinCount <= 0) return -1;
    --b->pinCount;
    MoveToMostRecent(file->pool, b);
    return 1;
}

int16_t ReleaseChanged(BlockFile* file, uint8_t* data, bool writeNow) {
    if (!CheckLists(file)) return -1;
    BlockBuffer* b = FindByData(file->pool, data);
    if (!b || b->pinCount <= 0) return -1;
    --b->pinCount;
    // A change whose writes are held writes nothing now; its commit does.
    if (writeNow && !file->change.holdWrites) {
        if (!WriteBuffer(b)) {
            SetBlockError(BlockErrIo);
            b->dirty = true;  // a later flush tries again
            return -1;
        }
        b->dirty = false;
    } else {
        b->dirty = true;
    }
    MoveToMostRecent(file->pool, b);
    return 1;
}

// Writes a pinned block without unpinning it, even while a change holds writes.
int16_t WriteBlockNow(BlockFile* file, uint8_t* data) {
    if (!CheckLists(file)) return -1;
    BlockBuffer* b = FindByData(file->pool, data);
    if (!b || b->pinCount <= 0) return -1;
    if (!WriteBuffer(b)) {
        SetBlockError(BlockErrIo);
        return -1;
    }
    b->dirty = false;
    return 1;
}

// Held-back buffers are skipped; the walk goes on after a failed write and returns -1 if any
// failed.
int16_t FlushFileBlocks(BlockFile* file) {
    if (!CheckLists(file)) return -1;
    bool failed = false;
    int32_t handle = file->file.Handle();
    for (BlockBuffer* b = file->pool->leastRecent; b; b = b->next) {
        if (b->fileHandle != handle || !b->dirty || HeldBack(b)) continue;
        if (WriteBuffer(b)) {
            b->dirty = false;
        } else {
            SetBlockError(BlockErrIo);
            failed = true;
        }
    }
    return failed ? -1 : 1;
}

// A call during an active change returns 1 without resetting it. Flushing first makes every kept
// image that of a clean block, and size records the length undo truncates to.
int16_t BeginChangeImages(BlockFile* file) {
    if (!CheckLists(file)) return -1;
    if (file->change.active) return 1;
    if (FlushFileBlocks(file) != 1) return -1;
    int64_t size = file->file.Size();
    if (size < 0) return -1;
    file->change.blocks.clear();
    file->change.size = size;
    file->change.active = true;
    file->change.holdWrites = true;
    file->change.wroteAny = false;
    return 1;
}

// Lets ReleaseChanged write through again while images are still kept.
void ReleaseWrites(BlockFile* file) { file->change.holdWrites = false; }

// Drops the kept images and gives back buffers the held change added.
void EndChangeImages(BlockFile* file) {
    file->change.active = false;
    file->change.holdWrites = false;
    file->change.blocks.clear();
    ShrinkToSize(file->pool);
}

// Every buffer of the file is emptied, dropping uncommitted content, and pins are forced to 0.
// Without an active change nothing happens and the result is 1.
int16_t UndoChangeImages(BlockFile* file) {
    if (!CheckLists(file)) return -1;
    ChangeImages& change = file->change;
    if (!change.active) return 1;
    bool failed = false;
    int32_t handle = file->file.Handle();
    for (BlockBuffer* b = file->pool->leastRecent; b; b = b->next) {
        if (b->fileHandle != handle) continue;
        if (b->pinCount != 0) failed = true;  // no operation returns holding a pin (invariant 14)
        b->pinCount = 0;
        Empty(b);
    }
    // A change none of whose writes reached the file is gone with its
    // buffers; one that wrote is written back.
    if (change.wroteAny) {
        for (const auto& [block, image] : change.blocks)
            if (!file->file.WriteAt(static_cast<int64_t>(block) * file->blockSize, image)) failed = true;
        int64_t now = file->file.Size();
        // A failed size query or truncation also counts as failure.
        if (now < 0 || (now > change.size && !file->file.Truncate(change.size))) failed = true;
    }
    EndChangeImages(file);
    if (failed) SetBlockError(BlockErrIo);
    return failed ? -1 : 1;
}

BlockFile* OpenBlockFile(std::string_view path, const platform::OpenOptions& options, BufferPool* pool) {
    std::unique_ptr<BlockFile> f(new (std::nothrow) BlockFile);
    if (!f) {
        SetBlockError(BlockErrNoMemory);
        return nullptr;
    }
    if (!f->file.Open(path, options)) {
        SetBlockError(BlockErrIo);
        return nullptr;
    }
    // The block size is the file's first two bytes. They are read together
    // with the rest of the control block into a free buffer, which then
    // holds block 0, so opening a file costs one read.
    BlockBuffer* first = TakeFreeBuffer(pool);
    // Used only when no free buffer exists, so that just the two size bytes are read.
    uint8_t sizeBytes[2];
    int64_t got =
        first ? f->file.ReadSomeAt(0, std::span<uint8_t>(first->data.get(), static_cast<size_t>(pool->bufferSize)))
              : (f->file.ReadAt(0, sizeBytes) ? 2 : -1);
    // A file shorter than two bytes cannot hold a block size.
    if (got < 2) {
        SetBlockError(BlockErrIo);
        return nullptr;
    }
    int16_t blockSize = LoadS16(first ? first->data.get() : sizeBytes);
    if (blockSize > pool->bufferSize) {
        SetBlockError(BlockErrBlockSize);
        return nullptr;
    }
    // A block must hold the control block; anything smaller is not a file of
    // this format (and a zero or negative size would make every offset 0).
    if (blockSize < kControlBlockMinSize) {
        SetBlockError(BlockErrIo);
        return nullptr;
    }
    f->pool = pool;
    f->blockSize = blockSize;
    BlockFile* raw = f.get();
    Engine().blockFiles.push_back(std::move(f));
    // The buffer becomes block 0 only when a whole block was read; otherwise it stays empty.
    if (first && got >= blockSize) Assign(raw, first, 0);
    return raw;
}

// When the flush fails, every buffer of the file is emptied and its dirty content lost, and -1 is
// returned. Pinned buffers have their pins forced to 0.
int16_t CloseBlockFile(BlockFile* file) {
    if (!CheckLists(file)) return -1;
    int16_t result = 1;
    int32_t handle = file->file.Handle();
    bool flushed = FlushFileBlocks(file) == 1;
    for (BlockBuffer* b = file->pool->leastRecent; b; b = b->next) {
        if (b->fileHandle != handle) continue;
        if (!flushed) {
            Empty(b);
            continue;
        }
        if (b->pinCount != 0) {
            SetBlockError(BlockErrPinned);
            result = -1;
            // No buffer keeps the handle of a closed file: the pin holder
            // loses its block, which no operation of this system leaves.
            b->pinCount = 0;
        }
        Empty(b);
    }
    file->file.Close();
    auto& files = Engine().blockFiles;
    files.erase(std::remove_if(files.begin(), files.end(),
                               [file](const std::unique_ptr<BlockFile>& f) { return f.get() == file; }),
                files.end());
    if (!flushed) return -1;
    // The block error is cleared only when the close fully succeeded.
    if (result == 1) SetBlockError(BlockErrNone);
    return result;
}

// Sums pins over every pool; 0 when no caller holds a block.
int PinnedBufferCount() {
    int pins = 0;
    for (const auto& pool : Engine().pools)
        for (const auto& b : pool->buffers) pins += b->pinCount;
    return pins;
}

}  // namespace kestrin
