// The B+-tree index engine: the one header the library's API layer uses.
//
// A caller opens an index file by path with a compare function and gets an
// IndexCursor; every later operation names the cursor. Operations return 1
// for success and -1 for failure (other values as documented) and leave the
// details of a failure in the per-process error state (LastIndexError).
//
// The engine keeps all its state in per-process variables and has no locks:
// it must be entered by one thread at a time. The library's exported calls
// take one process-wide lock around every call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file.h"

namespace kestrin {

// Compares key text a (the key searched for or being entered) with b (a
// stored text); -1, 0 or 1.
using CompareFunction = int16_t (*)(const uint8_t* a, int16_t lengthA, const uint8_t* b, int16_t lengthB);

// Zone, net, node and (8-byte keys) point as signed 16-bit numbers. A key of
// 4 bytes or less equals every key of its net; a 6-byte node key sorts
// before the 8-byte keys of its points.
int16_t NodeKeyCompare(const uint8_t* a, int16_t lengthA, const uint8_t* b, int16_t lengthB);

// Sysop names, ASCII letters without regard to case (folded to lower case,
// so "[" and the other characters between 'Z' and 'a' sort before letters). a ends at its length or
// at a zero byte; when it ends without a difference the result is 0, so a
// search text equals every stored text it begins ("Smith" finds
// "Smith, John").
int16_t SysopKeyCompare(const uint8_t* a, int16_t lengthA, const uint8_t* b, int16_t lengthB);

// The order in which sysop pairs are stored: SysopKeyCompare without the
// prefix rule (a text that begins a longer one sorts first). It is total, so
// the matches of a prefix search form one run.
int16_t SysopKeyOrder(const uint8_t* a, int16_t lengthA, const uint8_t* b, int16_t lengthB);

// Bytes without regard to ASCII letter case; the shorter text is less.
int16_t DefaultKeyCompare(const uint8_t* a, int16_t lengthA, const uint8_t* b, int16_t lengthB);

// The total order used to store pairs of a file opened with compare: the
// same function for every compare but SysopKeyCompare, whose storage order
// is SysopKeyOrder.
CompareFunction StorageOrderOf(CompareFunction compare);

struct IndexCursor;

// Error classes and operation codes of the error state.
enum ErrorClassCode : int16_t {
    ErrNone = 0,
    ErrOpenFailed = 2,
    ErrNotInitialised = 3,
    ErrInitialised = 4,
    ErrNoMemory = 5,
    ErrGetBlock = 6,
    ErrNewBlock = 7,
    ErrReleaseChanged = 8,
    ErrReleaseBlock = 9,
    ErrFlushBlocks = 10,
    ErrCloseFile = 11,
    ErrParity = 12,
    ErrBlockSize = 13,
    ErrFileEntry = 14,
    ErrCursor = 15,
    ErrEntryRange = 16,
    ErrDuplicateKey = 17,
    ErrDuplicatePair = 18,
    ErrEmptyTree = 19,
    ErrFreeBlockInTree = 20,
    ErrPairMissing = 21,
    // A block read from the file fails the format's checks (entry count,
    // text offsets or lengths out of range, a cycle, a link beyond the file).
    ErrCorruptBlock = 22,
    // The file carries the change mark: a change was interrupted while it
    // wrote the file, which stays refused until its journal has put it back.
    ErrInterruptedChange = 23,
};

struct IndexErrorState {
    int16_t operationCode = 0;
    int16_t errorClass = 0;
    int16_t errorLocation = 0;
    int16_t blockError = 0;
};

IndexErrorState LastIndexError();

// Engine life: a pool of count buffers of size bytes (0 and 0 give 5 of 512).
int16_t IndexInit(int16_t count, int16_t size);
int16_t IndexFinish();
int16_t IndexBufferCount();
int16_t IndexBufferSize();
int16_t IndexAddBuffers(int16_t count);
int16_t IndexRemoveBuffers(int16_t count);

// Opens path (a later open of the same path text shares the open file, and
// an exclusive open raises the process's lock on it to exclusive for as long
// as its cursor lives); returns the cursor or nullptr. A file the user may
// not write is opened read-only (IndexBeginChange then refuses a change). A file left marked by an
// interrupted change is refused (class 23) until it has been put back.
IndexCursor* IndexOpen(platform::Access access, platform::Share share, std::string_view path, CompareFunction compare);
int16_t IndexFlush(IndexCursor* cursor);
int16_t IndexClose(IndexCursor* cursor);

// A change of the file a cursor is open on is whole or not at all
// (invariant 15). From IndexBeginChange on, the engine keeps what the change
// touches as it was and writes nothing of the file: the changed blocks stay
// in the pool until the change is committed. The next flush (IndexFlush,
// IndexClose) commits it, writing it whole, or, when one of its writes
// fails, takes it back before it reports the failure. IndexAbandonChange
// takes it back at once, for an operation that failed part-way. Both 1, or
// -1 when the file could not be put back (it may then hold part of the
// change).
int16_t IndexBeginChange(IndexCursor* cursor);
int16_t IndexAbandonChange(IndexCursor* cursor);

// What taking back the open change of the cursor's file would write: the
// file's size when the change began and the content then of the control
// block and of every block the change has changed since. A caller keeps it
// in a journal while the change is written, so a writer killed half-way can
// be undone. changed is false when the change changed nothing (its commit
// then writes nothing).
struct IndexUndo {
    bool changed = false;
    int16_t blockSize = 0;
    int64_t size = 0;
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> blocks;
};
int16_t IndexChangeUndo(IndexCursor* cursor, IndexUndo& out);
// Writes the open change to the file (its changed blocks, then the control
// block, which keeps the change mark IndexMarkChange put on it) but keeps it
// open, so that it can still be taken back whole (IndexAbandonChange) should
// another file of the same change fail to be written. IndexEndChange then
// lets it go and takes the mark away: from that write on, readers see the
// change. Both 1, or -1 when a write failed (after IndexWriteChange the
// caller takes the change back; a mark IndexEndChange could not take away
// is a mark with no journal, which the next reader clears).
int16_t IndexWriteChange(IndexCursor* cursor);
int16_t IndexEndChange(IndexCursor* cursor);
// The path of the file the cursor is open on, as the system found it.
std::string IndexPathOf(IndexCursor* cursor);
// Puts the change mark in the file's control block and writes it at once:
// the first write of a commit, made once its journal is safe. Readers that
// meet the mark before the commit has ended (it is taken away with the last
// write, the control block's) know the file is not to be trusted. 1 or -1.
int16_t IndexMarkChange(IndexCursor* cursor);
// Closes a cursor without writing anything: a change still open is taken
// back, and the file is closed when no cursor is left on it. For a cursor
// whose IndexClose failed.
void IndexDiscard(IndexCursor* cursor);

// Positions the cursor at the first entry not less than key: 2 equal (by the
// compare function alone), 3 greater, -3 nothing at or after the key, -1
// failure. With 2 or 3 the entry's DataRef is stored.
int16_t IndexFind(IndexCursor* cursor, const uint8_t* key, int16_t length, int32_t* dataRef);
// Steps to the next entry: 1 moved, -3 past the end, -1 failure.
int16_t IndexNext(IndexCursor* cursor, int32_t* dataRef);
// Copies min(TextLength, size) bytes and a terminator when there is room:
// 1, or the cursor's state (-2 not positioned, -3 past the end), or -1.
int16_t IndexKeyText(IndexCursor* cursor, uint8_t* buffer, int16_t size);
int16_t IndexKeyLength(IndexCursor* cursor, int16_t* length);
int16_t IndexDataRef(IndexCursor* cursor, int32_t* dataRef);

// Adds the pair (key text, dataRef): 1 on success, -1 on failure. With
// allowDuplicates false a key whose text equals another entry's is refused
// (class 17); a pair already present is refused (class 18). A key longer than
// a node of the file can hold (its block size, or the pool's buffer size if
// smaller, less 28 bytes) is refused without an error class.
int16_t IndexInsert(IndexCursor* cursor, const uint8_t* text, int16_t length, int32_t dataRef, bool allowDuplicates);

// Removes the pair: 1, or -1 (class 19 empty tree, 21 pair absent, or the
// class of a failing step). Cursors on the pair move to the entry after it.
int16_t IndexDelete(IndexCursor* cursor, const uint8_t* text, int16_t length, int32_t dataRef);

// Replaces the pair (old text, old DataRef) by (new text, new DataRef): in
// place inside one leaf where it can, else by deletion and insertion. 1 or -1
// (class 18 new pair present, 17 duplicate text refused, 21 old pair absent).
int16_t IndexReplace(IndexCursor* cursor, const uint8_t* oldText, int16_t oldLength, int32_t oldDataRef,
                     const uint8_t* newText, int16_t newLength, int32_t newDataRef, bool allowDuplicates);

// A cursor that closes when it goes: IndexClose, and a cursor whose close
// fails is discarded rather than left open (keeps invariant 14 for cursors:
// no path out of a call leaves one behind).
struct CursorCloser {
    void operator()(IndexCursor* cursor) const;
};
using CursorHandle = std::unique_ptr<IndexCursor, CursorCloser>;

// Closes the cursor now: 1, or -1 when the flush failed (a change then taken
// back, invariant 15); the cursor is gone either way.
int16_t CloseCursor(CursorHandle& cursor);

// The control block as the open file entry holds it (for tools and tests).
bool IndexControlOf(IndexCursor* cursor, struct ControlBlock* out);

}  // namespace kestrin
