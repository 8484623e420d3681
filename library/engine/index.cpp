// Engine life, open files and cursors: IndexInit, IndexFinish, IndexOpen,
// IndexFlush, IndexClose and the buffer settings.
//
// One IndexFileEntry exists per open path and is shared by every cursor on
// it; it holds the file's control block, which is read once when the path is
// first opened and written back (with its parity) at every flush, which
// happens whenever a cursor is closed. A file opened read-only is never
// written: nothing in it can have changed.
#include <algorithm>
#include <cstring>
#include <new>

#include "library/engine/engine_state.h"
#include "library/engine/pinned_block.h"

namespace kestrin {

EngineState& Engine() {
    static EngineState state;
    return state;
}

IndexErrorState LastIndexError() { return Engine().error; }

int16_t CheckCursor(const IndexCursor* cursor) {
    EngineState& e = Engine();
    auto cursorIt = std::find_if(e.cursors.begin(), e.cursors.end(),
                                 [cursor](const std::unique_ptr<IndexCursor>& c) { return c.get() == cursor; });
    if (cursor == nullptr || cursorIt == e.cursors.end()) return Fail(ErrCursor, 10);
    auto fileIt = std::find_if(e.files.begin(), e.files.end(),
                               [cursor](const std::unique_ptr<IndexFileEntry>& f) { return f.get() == cursor->file; });
    if (fileIt == e.files.end()) return Fail(ErrFileEntry, 10);
    return 1;
}

uint8_t* GetNode(IndexFileEntry* file, int32_t block, int16_t location) {
    if (!BlockInRange(file, block)) {
        Fail(ErrCorruptBlock, location);
        return nullptr;
    }
    BlockBuffer* buffer = GetBlockBuffer(file->blockFile, block);
    if (!buffer) {
        Fail(ErrGetBlock, location);
        return nullptr;
    }
    uint8_t* data = buffer->data.get();
    // A free block is not a node, whatever the engine did to it.
    if (LoadS32(data) == 0) {
        ReleaseBlock(file->blockFile, data);
        Fail(ErrFreeBlockInTree, location);
        return nullptr;
    }
    // A node is checked once when it comes in from the file; the engine's
    // own changes keep it well formed.
    if (!buffer->verified) {
        if (!NodeIsWellFormed(data, file->blockFile->blockSize)) {
            ReleaseBlock(file->blockFile, data);
            Fail(ErrCorruptBlock, location);
            return nullptr;
        }
        buffer->verified = true;
    }
    return data;
}

int16_t IndexInit(int16_t count, int16_t size) {
    BeginOperation(OpInit);
    EngineState& e = Engine();
    if (e.pool) return Fail(ErrInitialised, 4);
    if (count == 0) count = 5;
    if (size == 0) size = 512;
    if (count < 4) count = 4;
    if (size < kControlBlockMinSize) size = 512;
    BufferPool* pool = CreatePool(count, size);
    if (!pool) return Fail(ErrNoMemory, 4);
    e.pool = pool;
    e.bufferCount = count;
    e.bufferSize = size;
    return 1;
}

int16_t IndexBufferCount() {
    BeginOperation(OpBufferCount);
    return Engine().bufferCount;
}

int16_t IndexBufferSize() {
    BeginOperation(OpBufferSize);
    return Engine().bufferSize;
}

int16_t IndexAddBuffers(int16_t count) {
    BeginOperation(OpAddBuffers);
    EngineState& e = Engine();
    if (!e.pool) {
        Fail(ErrNotInitialised, 4);
        return 0;
    }
    if (count <= 0) return 0;
    int16_t added = AddBuffers(e.pool, count);
    if (added < count) Fail(ErrNoMemory, 4);
    e.bufferCount = static_cast<int16_t>(e.bufferCount + added);
    return added;
}

int16_t IndexRemoveBuffers(int16_t count) {
    BeginOperation(OpRemoveBuffers);
    EngineState& e = Engine();
    if (!e.pool) {
        Fail(ErrNotInitialised, 4);
        return 0;
    }
    count = std::min<int16_t>(count, static_cast<int16_t>(e.bufferCount - 4));
    if (count <= 0) return 0;
    int16_t removed = RemoveBuffers(e.pool, count);
    e.bufferCount = static_cast<int16_t>(e.bufferCount - removed);
    return removed;
}

namespace {

void EraseCursor(IndexCursor* cursor) {
    auto& list = Engine().cursors;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [cursor](const std::unique_ptr<IndexCursor>& c) { return c.get() == cursor; }),
               list.end());
}

void EraseFileEntry(IndexFileEntry* entry) {
    auto& list = Engine().files;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [entry](const std::unique_ptr<IndexFileEntry>& f) { return f.get() == entry; }),
               list.end());
}

// Reads block 0 into the entry after checking its parity (invariant 12). A
// file carrying the change mark is refused: a change was interrupted while
// it wrote the file.
int16_t ReadControlBlock(IndexFileEntry* entry) {
    PinnedBlock block = PinnedBlock::Control(entry);
    if (!block) return Fail(ErrGetBlock, 7);
    if (!ControlParityMatches(block.Data())) return Fail(ErrParity, 7);
    if (HasChangeMark(block.Data(), entry->blockFile->blockSize)) return Fail(ErrInterruptedChange, 7);
    entry->control = DecodeControl(block.Data());
    entry->controlOnDisk = entry->control;
    entry->markedOnDisk = false;
    return block.Release(1, 7);
}

// A later open of a path this process has open already: the file is not
// opened again, but an exclusive open raises the process's lock on it for
// as long as the cursor lives (a change never works beside another
// process's reader). false when the lock cannot be had.
bool HoldForSharing(IndexCursor* cursor, platform::Share share) {
    if (share == platform::Share::DenyNone) return true;
    platform::OpenOptions options;
    options.access = platform::Access::ReadOnly;
    options.share = share;
    options.resolveCase = false;
    auto hold = std::make_unique<platform::File>();
    if (!hold->Open(cursor->file->blockFile->file.Path(), options)) return false;
    cursor->exclusiveHold = std::move(hold);
    return true;
}

}  // namespace

IndexCursor* IndexOpen(platform::Access access, platform::Share share, std::string_view path, CompareFunction compare) {
    BeginOperation(OpOpen);
    ClearError();
    EngineState& e = Engine();
    if (!compare) compare = DefaultKeyCompare;
    if (!e.pool) {
        Fail(ErrNotInitialised, 2);
        return nullptr;
    }

    IndexFileEntry* entry = nullptr;
    for (const auto& f : e.files)
        if (f->path == path) entry = f.get();
    bool created = false;
    if (!entry) {
        std::unique_ptr<IndexFileEntry> fresh(new (std::nothrow) IndexFileEntry);
        if (!fresh) {
            Fail(ErrNoMemory, 6);
            return nullptr;
        }
        fresh->path = std::string(path);
        entry = fresh.get();
        e.files.push_back(std::move(fresh));
        created = true;
    }

    std::unique_ptr<IndexCursor> cursor(new (std::nothrow) IndexCursor);
    if (!cursor) {
        if (created) EraseFileEntry(entry);
        Fail(ErrNoMemory, 11);
        return nullptr;
    }
    cursor->file = entry;
    cursor->compare = compare;
    IndexCursor* raw = cursor.get();
    e.cursors.push_back(std::move(cursor));

    if (entry->openCount > 0 && !HoldForSharing(raw, share)) {
        EraseCursor(raw);
        Fail(ErrOpenFailed, 2);
        return nullptr;
    }
    if (entry->openCount == 0) {
        platform::OpenOptions options;
        options.access = access;
        options.share = share;
        // A file the user may not write is opened read-only whatever the
        // share mode (also for root, who could open it for writing): a
        // lookup reads it, and a change is refused at its beginning.
        options.readOnlyFallback = access == platform::Access::ReadWrite;
        // An open that waited for a replacement of the set reads the new
        // file, not the old one whose name is gone.
        options.reopenIfRemoved = true;
        entry->blockFile = OpenBlockFile(path, options, e.pool);
        if (!entry->blockFile) {
            int16_t errorClass = BlockErrorValue() == BlockErrBlockSize ? ErrBlockSize : ErrOpenFailed;
            EraseCursor(raw);
            EraseFileEntry(entry);
            Fail(errorClass, 2);
            return nullptr;
        }
        if (ReadControlBlock(entry) != 1) {
            IndexErrorState failure = e.error;
            CloseBlockFile(entry->blockFile);
            EraseCursor(raw);
            EraseFileEntry(entry);
            e.error.errorClass = failure.errorClass;
            e.error.errorLocation = failure.errorLocation;
            return nullptr;
        }
    }
    ++entry->openCount;
    return raw;
}

namespace {

// Writes the control block from the entry's copy, with its parity (keeps
// invariant 12), and takes the change mark away.
bool WriteControlBlock(IndexFileEntry* entry, bool& failed, bool keepMark = false) {
    PinnedBlock block = PinnedBlock::Control(entry);
    if (!block) {
        FailFirst(ErrGetBlock, 8, failed);
        return false;
    }
    EncodeControl(entry->control, block.Data());
    StoreControlParity(block.Data());
    keepMark = keepMark && CanCarryChangeMark(entry->blockFile->blockSize);
    if (keepMark)
        std::memcpy(block.Data() + kChangeMarkOffset, kChangeMark, sizeof kChangeMark);
    else if (HasChangeMark(block.Data(), entry->blockFile->blockSize))
        std::memset(block.Data() + kChangeMarkOffset, 0, sizeof kChangeMark);
    if (block.WriteNow() != 1) {
        FailFirst(ErrReleaseChanged, 8, failed);
        return false;
    }
    entry->controlOnDisk = entry->control;
    entry->markedOnDisk = keepMark;
    return true;
}

// Takes the open change of the file back: its blocks, its control block
// and its cursors as they were when it began.
int16_t TakeBackChange(IndexFileEntry* entry) {
    BlockFile* f = entry->blockFile;
    if (!f->change.active) return 1;
    bool wrote = f->change.wroteAny;
    int16_t result = UndoChangeImages(f);
    entry->control = entry->controlBeforeChange;
    // What was written went back with the images, the control block's
    // among them; a file that could not be put back is written whole at the
    // next flush.
    if (wrote) {
        entry->controlOnDisk = result == 1 ? entry->controlBeforeChange : ControlBlock{};
        entry->markedOnDisk = result != 1;
    }
    for (const CursorPlace& place : entry->cursorsBeforeChange) {
        if (CheckCursor(place.cursor) != 1 || place.cursor->file != entry) continue;
        place.cursor->state = place.state;
        place.cursor->block = place.block;
        place.cursor->entry = place.entry;
    }
    entry->cursorsBeforeChange.clear();
    return result;
}

// Takes a cursor out of the lists and, with the last cursor of its file,
// the file too (without a flush: the caller has flushed, or writes nothing).
int16_t ForgetCursor(IndexCursor* cursor, bool& failed) {
    IndexFileEntry* entry = cursor->file;
    EraseCursor(cursor);
    if (--entry->openCount == 0) {
        if (CloseBlockFile(entry->blockFile) != 1) FailFirst(ErrCloseFile, 18, failed);
        EraseFileEntry(entry);
    }
    return failed ? -1 : 1;
}

}  // namespace

namespace {

// A change is made only on a file whose control block agrees with the file:
// the tree's blocks within HighBlock, HighBlock within the file (a change
// would otherwise append a block behind a hole), a level count a tree can
// have.
bool ControlFitsFile(IndexFileEntry* entry) {
    const ControlBlock& c = entry->control;
    int64_t size = entry->blockFile->file.Size();
    auto inRange = [&](int32_t b) { return b >= 0 && b <= c.highBlock; };
    return size >= 0 && c.highBlock >= 0 && (static_cast<int64_t>(c.highBlock) + 1) * c.blockSize <= size &&
           inRange(c.rootBlock) && inRange(c.firstLeaf) && inRange(c.lastLeaf) && inRange(c.freeHead) &&
           c.levels >= 0 && c.levels <= 64 && (c.rootBlock == 0) == (c.levels == 0);
}

}  // namespace

int16_t IndexBeginChange(IndexCursor* cursor) {
    if (CheckCursor(cursor) != 1) return -1;
    IndexFileEntry* entry = cursor->file;
    if (entry->blockFile->change.active) return 1;
    if (entry->blockFile->file.IsReadOnly()) return Fail(ErrOpenFailed, 49);
    if (!ControlFitsFile(entry)) return Fail(ErrCorruptBlock, 49);
    if (BeginChangeImages(entry->blockFile) != 1) return Fail(ErrFlushBlocks, 49);
    entry->controlBeforeChange = entry->control;
    entry->cursorsBeforeChange.clear();
    ForEachCursorOfFile(entry, [&](IndexCursor& c) {
        entry->cursorsBeforeChange.push_back(CursorPlace{&c, c.state, c.block, c.entry});
    });
    return 1;
}

int16_t IndexAbandonChange(IndexCursor* cursor) {
    if (CheckCursor(cursor) != 1) return -1;
    return TakeBackChange(cursor->file) == 1 ? 1 : Fail(ErrFlushBlocks, 50);
}

int16_t IndexChangeUndo(IndexCursor* cursor, IndexUndo& out) {
    if (CheckCursor(cursor) != 1) return -1;
    IndexFileEntry* entry = cursor->file;
    BlockFile* f = entry->blockFile;
    out = IndexUndo{};
    out.blockSize = f->blockSize;
    out.size = f->change.active ? f->change.size : f->file.Size();
    std::vector<int32_t> changed;
    int32_t handle = f->file.Handle();
    for (BlockBuffer* b = f->pool->leastRecent; b; b = b->next)
        if (b->fileHandle == handle && b->dirty) changed.push_back(b->blockNumber);
    out.changed = !changed.empty() || !(entry->control == entry->controlOnDisk) || entry->markedOnDisk;
    if (!out.changed) return 1;
    changed.push_back(0);
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    // Nothing of the change is written yet (its writes are held), so a block
    // not kept as an image is read from the file as it still is.
    for (int32_t block : changed) {
        int64_t at = static_cast<int64_t>(block) * f->blockSize;
        if (at >= out.size) continue;  // a new block: taken back by the old size
        auto kept = f->change.blocks.find(block);
        std::vector<uint8_t> image;
        if (kept != f->change.blocks.end()) {
            image = kept->second;
        } else {
            image.resize(static_cast<size_t>(f->blockSize));
            if (!f->file.ReadAt(at, image)) return Fail(ErrGetBlock, 51);
        }
        out.blocks.emplace_back(block, std::move(image));
    }
    return 1;
}

int16_t IndexMarkChange(IndexCursor* cursor) {
    if (CheckCursor(cursor) != 1) return -1;
    IndexFileEntry* entry = cursor->file;
    BlockFile* f = entry->blockFile;
    if (!CanCarryChangeMark(f->blockSize)) return 1;
    PinnedBlock block = PinnedBlock::Control(entry);
    if (!block) return Fail(ErrGetBlock, 52);
    std::memcpy(block.Data() + kChangeMarkOffset, kChangeMark, sizeof kChangeMark);
    if (WriteBlockNow(f, block.Data()) != 1) {
        // The buffer goes back to what the file has.
        std::memset(block.Data() + kChangeMarkOffset, 0, sizeof kChangeMark);
        return Fail(ErrReleaseChanged, 52);
    }
    entry->markedOnDisk = true;
    return block.Release(1, 52);
}

namespace {

// Writes the file's changed blocks and, when it changed or carries the
// change mark, its control block (with the mark still on it when keepMark
// says so); the first failure is recorded.
bool WriteOut(IndexFileEntry* entry, bool keepMark) {
    BlockFile* f = entry->blockFile;
    bool failed = false;
    // The change's writes, held until now, go to the file.
    ReleaseWrites(f);
    if (FlushFileBlocks(f) != 1) FailFirst(ErrFlushBlocks, 49, failed);
    // A file opened read-only has nothing to write back, and a control block
    // nothing changed is not written (a lookup writes nothing).
    if (f->file.IsReadOnly()) return !failed;
    if (!(entry->control == entry->controlOnDisk) || entry->markedOnDisk) WriteControlBlock(entry, failed, keepMark);
    return !failed;
}

void EndChange(IndexFileEntry* entry) {
    EndChangeImages(entry->blockFile);
    entry->cursorsBeforeChange.clear();
}

}  // namespace

int16_t IndexWriteChange(IndexCursor* cursor) {
    BeginOperation(OpFlush);
    ClearError();
    if (CheckCursor(cursor) != 1) return -1;
    // A file the change marked keeps the mark until IndexEndChange.
    return WriteOut(cursor->file, cursor->file->markedOnDisk) ? 1 : -1;
}

int16_t IndexEndChange(IndexCursor* cursor) {
    if (CheckCursor(cursor) != 1) return -1;
    IndexFileEntry* entry = cursor->file;
    EndChange(entry);
    bool failed = false;
    if (entry->markedOnDisk && !entry->blockFile->file.IsReadOnly()) WriteControlBlock(entry, failed);
    return failed ? -1 : 1;
}

std::string IndexPathOf(IndexCursor* cursor) {
    if (CheckCursor(cursor) != 1) return std::string();
    return cursor->file->blockFile->file.Path();
}

int16_t IndexFlush(IndexCursor* cursor) {
    BeginOperation(OpFlush);
    ClearError();
    if (CheckCursor(cursor) != 1) return -1;
    IndexFileEntry* entry = cursor->file;
    bool written = WriteOut(entry, false);
    if (entry->blockFile->file.IsReadOnly()) return written ? 1 : -1;
    // The flush ends an open change: written whole, or taken back
    // (invariant 15).
    if (!written) {
        TakeBackChange(entry);
        return -1;
    }
    EndChange(entry);
    return 1;
}

int16_t IndexClose(IndexCursor* cursor) {
    BeginOperation(OpClose);
    ClearError();
    if (CheckCursor(cursor) != 1) return -1;
    if (IndexFlush(cursor) != 1) {
        Engine().error.operationCode = OpClose;
        return -1;
    }
    BeginOperation(OpClose);
    bool failed = false;
    return ForgetCursor(cursor, failed);
}

void IndexDiscard(IndexCursor* cursor) {
    if (CheckCursor(cursor) != 1) return;
    IndexFileEntry* entry = cursor->file;
    TakeBackChange(entry);
    if (entry->openCount == 1) {
        // Nothing of this file is written any more: its buffers go as they
        // are (a change was taken back above; what else is dirty could not
        // be written).
        int32_t handle = entry->blockFile->file.Handle();
        for (BlockBuffer* b = entry->blockFile->pool->leastRecent; b; b = b->next)
            if (b->fileHandle == handle) b->dirty = false;
    }
    bool failed = false;
    ForgetCursor(cursor, failed);
}

void CursorCloser::operator()(IndexCursor* cursor) const {
    if (cursor && IndexClose(cursor) != 1) IndexDiscard(cursor);
}

int16_t CloseCursor(CursorHandle& cursor) {
    IndexCursor* raw = cursor.release();
    if (!raw) return -1;
    if (IndexClose(raw) == 1) return 1;
    IndexErrorState failure = LastIndexError();
    IndexDiscard(raw);
    Engine().error = failure;
    return -1;
}

int16_t IndexFinish() {
    BeginOperation(OpFinish);
    ClearError();
    EngineState& e = Engine();
    if (!e.pool) return Fail(ErrNotInitialised, 3);
    while (!e.cursors.empty()) {
        if (IndexClose(e.cursors.back().get()) != 1) {
            e.error.operationCode = OpFinish;
            return -1;
        }
    }
    BeginOperation(OpFinish);
    int16_t result = DestroyPool(e.pool);
    e.pool = nullptr;
    e.bufferCount = 0;
    e.bufferSize = 0;
    if (result != 1) return Fail(ErrInitialised, 5);
    return 1;
}

bool IndexControlOf(IndexCursor* cursor, ControlBlock* out) {
    if (CheckCursor(cursor) != 1 || !out) return false;
    *out = cursor->file->control;
    return true;
}

}  // namespace kestrin
