// The block layer: open block files and the least-recently-used buffer pool.
//
// Every tree operation reads and writes blocks only through here. A block is
// identified by (BlockFile, block number). GetBlock and NewBlock hand out a
// pinned buffer; every one of them is handed back with exactly one
// ReleaseBlock or ReleaseChanged. A pinned buffer is never reused, and a
// dirty buffer is never dropped unwritten: it is written when its buffer is
// taken for another block, at a flush, or when the pool is destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file.h"

namespace kestrin {

struct BufferPool;

struct BlockBuffer {
    BlockBuffer* next = nullptr;  // toward the most recently used end
    BlockBuffer* prev = nullptr;  // toward the least recently used end
    int16_t pinCount = 0;
    int32_t fileHandle = -1;  // -1: holds nothing
    int32_t blockNumber = -1;
    int16_t size = 0;
    bool dirty = false;
    struct BlockFile* file = nullptr;  // the file whose block it holds
    // The node in it has passed the format's checks since it was read; the
    // engine's own changes keep it well formed.
    bool verified = false;
    std::unique_ptr<uint8_t[]> data;
};

// What a change of a file is taken back to (invariant 15): the content of
// every block the change touched, as it was when the change began, and the
// file's size then. Kept from BeginChange to the flush that ends the change.
// While holdWrites is set nothing of the file is written: its changed blocks
// stay in the pool (which grows rather than write one out), so the change
// reaches the file only when it is committed, after whatever the caller
// keeps to take it back (a journal) is safe.
struct ChangeImages {
    bool active = false;
    bool holdWrites = false;
    bool wroteAny = false;  // a write of the file since the change began
    int64_t size = 0;
    std::unordered_map<int32_t, std::vector<uint8_t>> blocks;
};

struct BlockFile {
    platform::File file;
    BufferPool* pool = nullptr;
    int16_t blockSize = 0;
    ChangeImages change;
};

// A key to the buffer it stands for ((file handle, block) to the buffer
// holding that block, say): open addressing with linear probing, kept at
// most half full. Buffers change blocks with every block read, so the table
// neither allocates nor frees then.
class HeldBlocks {
public:
    BlockBuffer* Find(uint64_t key) const;
    void Put(uint64_t key, BlockBuffer* buffer);
    void Erase(uint64_t key);

private:
    struct Slot {
        uint64_t key = 0;
        BlockBuffer* buffer = nullptr;  // nullptr: the slot is free
    };
    size_t Home(uint64_t key) const { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_); }
    void Grow();

    std::vector<Slot> slots_;
    size_t used_ = 0;
    int shift_ = 64;
};

struct BufferPool {
    BlockBuffer* leastRecent = nullptr;
    BlockBuffer* mostRecent = nullptr;
    int16_t bufferSize = 0;
    // Buffers added beyond the pool's size to hold the changed blocks of a
    // change whose writes are held; removed again when the change ends.
    int16_t extra = 0;
    std::vector<std::unique_ptr<BlockBuffer>> buffers;  // ownership only
    // Lookups that stay fast in a large pool: (file handle, block) to the
    // buffer holding it, and data pointer to its buffer.
    HeldBlocks held;
    HeldBlocks byData;  // keyed by the data pointer's value
};

// BlockError values.
enum BlockErrorCode : int16_t {
    BlockErrNone = 0,
    BlockErrPoolUnknown = 1,
    BlockErrNoMemory = 2,
    BlockErrNoBuffer = 3,
    BlockErrIo = 4,
    BlockErrPinned = 6,
    BlockErrBlockSize = 7,
    BlockErrFileUnknown = 8,
};

// Creates the pool with count buffers of size bytes; nullptr (BlockError 2)
// when not all could be made.
BufferPool* CreatePool(int16_t count, int16_t size);
// Writes every dirty buffer and frees the pool; -1 when a write failed.
int16_t DestroyPool(BufferPool* pool);
// Adds up to count fresh buffers at the least recently used end; returns the
// number added.
int16_t AddBuffers(BufferPool* pool, int16_t count);
// Removes up to count unpinned buffers (written back first if dirty).
int16_t RemoveBuffers(BufferPool* pool, int16_t count);

uint8_t* GetBlock(BlockFile* file, int32_t block);
// The same, giving the buffer (for the node checks made once per read).
BlockBuffer* GetBlockBuffer(BlockFile* file, int32_t block);
uint8_t* NewBlock(BlockFile* file, int32_t block);
int16_t ReleaseBlock(BlockFile* file, const uint8_t* data);
int16_t ReleaseChanged(BlockFile* file, uint8_t* data, bool writeNow);
int16_t FlushFileBlocks(BlockFile* file);
// Writes the pinned block holding data at once, whether or not the file's
// change holds its writes (the change mark of a commit); the buffer is then
// clean. 1 or -1.
int16_t WriteBlockNow(BlockFile* file, uint8_t* data);

// Starts keeping the images of a change of the file: its dirty blocks are
// written first, so that every block is as on disk when the change begins.
// From then on its writes are held until ReleaseWrites. -1 when that write
// fails.
int16_t BeginChangeImages(BlockFile* file);
// Lets the change's writes go to the file (the commit has begun).
void ReleaseWrites(BlockFile* file);
// Ends the change: it reached the disk whole.
void EndChangeImages(BlockFile* file);
// Takes the change back: the file's buffers are dropped unwritten and, where
// anything of the change was written, every block the change touched is
// written back as it was and the file is cut to its old size. -1 when a
// write or the cut fails (the file may then hold part of the change).
int16_t UndoChangeImages(BlockFile* file);
// True when the buffer holds a changed block the file's change has not
// written yet.
inline bool HeldBack(const BlockBuffer* b) { return b->dirty && b->file && b->file->change.holdWrites; }

// Opens a block file and reads its BlockSize; nullptr on failure with
// BlockError 4 (open or read) or 7 (block size larger than the buffers).
BlockFile* OpenBlockFile(std::string_view path, const platform::OpenOptions& options, BufferPool* pool);
int16_t CloseBlockFile(BlockFile* file);

int16_t BlockErrorValue();
void SetBlockError(int16_t value);

// Pins held right now over all buffers (tests check that operations leave
// none behind).
int PinnedBufferCount();

}  // namespace kestrin
