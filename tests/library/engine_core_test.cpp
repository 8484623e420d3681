// The engine core: initialisation, the buffer pool, opening, flushing and
// closing files, and the error state.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <functional>

#include "library/engine/block.h"
#include "library/engine/engine.h"
#include "library/engine/engine_state.h"
#include "library/engine/format.h"
#include "tests/support/test_support.h"
#include "tests/support/tree_builder.h"

using namespace kestrin;
using testing_support::Pair;
using testing_support::TempDir;

namespace {

// Every test leaves the engine uninitialised for the next one. TearDown clears injected faults
// first, so a finish here is not failed by a test's fault setting. It checks pins and finishes
// only while a pool exists (non-zero buffer size), which skips tests that never called IndexInit
// or already finished.
class EngineCore : public ::testing::Test {
protected:
    void TearDown() override {
        platform::FaultInjection::Reset();
        if (IndexBufferSize() != 0) {
            EXPECT_EQ(PinnedBufferCount(), 0);
            IndexFinish();
        }
    }
    // Opens read-write with no sharing restrictions and the node-key order. The result is nullptr
    // on failure, with the reason in LastIndexError.
    IndexCursor* Open(const std::string& path) {
        return IndexOpen(platform::Access::ReadWrite, platform::Share::DenyNone, path, NodeKeyCompare);
    }
    // Builds NODEX.NDX with count pairs in 512-byte blocks. Key i is NodeKeyText(1, 2, i) with
    // DataRef i * 100, so key 7 maps to 700, which the read-only test looks up.
    std::string SmallIndex(int count = 40) {
        std::vector<Pair> pairs;
        for (int i = 1; i <= count; ++i) pairs.push_back({testing_support::NodeKeyText(1, 2, i), i * 100});
        std::string path = dir.File("NODEX.NDX");
        EXPECT_TRUE(testing_support::BuildIndexFile(path, pairs, {512, 5, 3, false}));
        return path;
    }
    TempDir dir;
};

TEST_F(EngineCore, InitSettings) {
    struct Case {
        int16_t count, size, wantCount, wantSize;
    };
    // Each case is a requested count and size and the values the pool reports. (0, 0) gives 5
    // buffers of 512, (2, 20) is raised to 4 of 512, and (6, 1024) is kept as asked.
    for (Case c : {Case{0, 0, 5, 512}, Case{2, 20, 4, 512}, Case{6, 1024, 6, 1024}}) {
        ASSERT_EQ(IndexInit(c.count, c.size), 1);
        EXPECT_EQ(IndexBufferCount(), c.wantCount);
        EXPECT_EQ(IndexBufferSize(), c.wantSize);
        // A second IndexInit fails and changes nothing.
        EXPECT_EQ(IndexInit(9, 256), -1);
        EXPECT_EQ(LastIndexError().errorClass, ErrInitialised);
        EXPECT_EQ(LastIndexError().errorLocation, 4);
        EXPECT_EQ(IndexBufferCount(), c.wantCount);
        // Each case finishes its pool, so the next IndexInit starts from nothing.
        EXPECT_EQ(IndexFinish(), 1);
    }
    // After the loop no pool exists, so one more finish is refused and reports its own location.
    EXPECT_EQ(IndexFinish(), -1);
    EXPECT_EQ(LastIndexError().errorClass, ErrNotInitialised);
    EXPECT_EQ(LastIndexError().errorLocation, 3);
}

TEST_F(EngineCore, OpenWithoutPoolFails) {
    // No IndexInit in this test, so the open must be refused for want of a pool even though the
    // file is sound.
    std::string path = SmallIndex();
    EXPECT_EQ(Open(path), nullptr);
    EXPECT_EQ(LastIndexError().errorClass, ErrNotInitialised);
    EXPECT_EQ(LastIndexError().errorLocation, 2);
    EXPECT_EQ(LastIndexError().operationCode, 6);
}

TEST_F(EngineCore, RefusedFilesLeaveNothingBehind) {
    ASSERT_EQ(IndexInit(0, 0), 1);
    std::string path = SmallIndex();
    auto bytes = testing_support::ReadBytes(path);

    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        int16_t errorClass, location;
    };
    // Each damage is applied to a fresh copy of a sound file. Offset 0 holds the block size,
    // written with StoreS16, and bytes 24 to 27 hold the parity. A copy cut to 20 bytes is shorter
    // than the control block.
    std::vector<Case> cases = {
        {"block size above the buffers", [](std::vector<uint8_t>& b) { StoreS16(b.data(), 1024); }, ErrBlockSize, 2},
        {"high half of parity set", [](std::vector<uint8_t>& b) { b[26] = 1; }, ErrParity, 7},
        {"parity wrong", [](std::vector<uint8_t>& b) { b[24] ^= 0x40; }, ErrParity, 7},
        {"block size below the control block", [](std::vector<uint8_t>& b) { StoreS16(b.data(), 8); }, ErrOpenFailed,
         2},
        {"truncated control block", [](std::vector<uint8_t>& b) { b.resize(20); }, ErrGetBlock, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Copied each time, so every case damages the pristine bytes and not the previous case's
        // result.
        auto damaged = bytes;
        c.damage(damaged);
        std::string bad = dir.File("bad.ndx");
        ASSERT_TRUE(testing_support::WriteBytes(bad, damaged));
        EXPECT_EQ(Open(bad), nullptr);
        EXPECT_EQ(LastIndexError().errorClass, c.errorClass);
        EXPECT_EQ(LastIndexError().errorLocation, c.location);
        // A refused open must undo any partial registration: no cursor, file or block-file entry
        // may remain.
        EXPECT_TRUE(Engine().cursors.empty());
        EXPECT_TRUE(Engine().files.empty());
        EXPECT_TRUE(Engine().blockFiles.empty());
    }
    // A path that does not exist fails at the open itself.
    EXPECT_EQ(Open(dir.File("missing.ndx")), nullptr);
    EXPECT_EQ(LastIndexError().errorClass, ErrOpenFailed);
}

TEST_F(EngineCore, CursorsOnOnePathShareTheFileAndEveryCloseWritesTheControlBlock) {
    ASSERT_EQ(IndexInit(0, 0), 1);
    std::string path = SmallIndex();
    auto before = testing_support::ReadBytes(path);
    // Spoil block 0 beyond the control fields so that the rewrite shows.
    auto spoiled = before;
    // Offset 100 lies in block 0 beyond the control fields. The rewrite at close leaves that byte
    // alone, but the first 28 bytes must then match the built file exactly.
    spoiled[100] = 0x55;
    ASSERT_TRUE(testing_support::WriteBytes(path, spoiled));

    IndexCursor* a = Open(path);
    IndexCursor* b = Open(path);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(Engine().files.size(), 1u);
    EXPECT_EQ(Engine().blockFiles.size(), 1u);
    // Both cursors hold the same in-memory file object, so the control-block change made through a
    // is also seen by b.
    EXPECT_EQ(a->file, b->file);

    // Changing the in-memory control block shows on disk at the first close.
    a->file->control.freeHead = 0;
    ASSERT_EQ(IndexClose(a), 1);
    // Closing a writes the control block even though b still keeps the underlying file open.
    EXPECT_EQ(Engine().blockFiles.size(), 1u);  // still open for b
    auto after = testing_support::ReadBytes(path);
    EXPECT_TRUE(ControlParityMatches(after.data()));
    EXPECT_EQ(std::memcmp(after.data(), before.data(), 28), 0);
    ASSERT_EQ(IndexClose(b), 1);
    EXPECT_TRUE(Engine().files.empty());
    EXPECT_TRUE(Engine().blockFiles.empty());
    // b is already closed and freed from the engine's lists, so a second close is rejected as a
    // cursor error.
    EXPECT_EQ(IndexClose(b), -1);
    EXPECT_EQ(LastIndexError().errorClass, ErrCursor);
    EXPECT_EQ(LastIndexError().errorLocation, 10);
}

TEST_F(EngineCore, ReadOnlyFileIsSearchedAndNeverWritten) {
    ASSERT_EQ(IndexInit(0, 0), 1);
    std::string path = SmallIndex();
    // The file is made read-only on disk, yet opening it with ReadWrite access is still expected
    // to succeed.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    IndexCursor* c = Open(path);
    ASSERT_NE(c, nullptr);
    // Any write after this point would fail and would be counted. Writes() being 0 at the end
    // proves the search and the close wrote nothing.
    platform::FaultInjection::FailWritesFrom(1);  // any write would now fail
    int32_t ref = 0;
    std::string key = testing_support::NodeKeyText(1, 2, 7);
    EXPECT_EQ(IndexFind(c, reinterpret_cast<const uint8_t*>(key.data()), 6, &ref), 2);
    EXPECT_EQ(ref, 700);
    EXPECT_EQ(IndexClose(c), 1);
    EXPECT_EQ(platform::FaultInjection::Writes(), 0);
}

TEST_F(EngineCore, PoolIsLeastRecentlyUsedAndNeverReusesAPinnedBuffer) {
    // A pool of four buffers: pinning blocks 1 to 4 uses every buffer, so a fifth block has
    // nowhere to go.
    ASSERT_EQ(IndexInit(4, 512), 1);
    std::string path = SmallIndex();
    IndexCursor* c = Open(path);
    ASSERT_NE(c, nullptr);
    BlockFile* f = c->file->blockFile;
    uint8_t* held[4];
    for (int i = 0; i < 4; ++i) ASSERT_NE(held[i] = GetBlock(f, i + 1), nullptr);
    EXPECT_EQ(GetBlock(f, 5), nullptr);
    EXPECT_EQ(BlockErrorValue(), BlockErrNoBuffer);
    // A block already in a pinned buffer is found again and pinned twice.
    EXPECT_EQ(GetBlock(f, 2), held[1]);
    // Block 2 was pinned twice, so it needs this release and the one in the loop before its buffer
    // is free.
    EXPECT_EQ(ReleaseBlock(f, held[1]), 1);
    for (uint8_t* h : held) EXPECT_EQ(ReleaseBlock(f, h), 1);
    EXPECT_EQ(ReleaseBlock(f, held[0]), -1);  // not pinned any more

    // Blocks 1..4 are cached, 1 least recently used: reading 5 evicts 1.
    uint8_t* five = GetBlock(f, 5);
    ASSERT_NE(five, nullptr);
    ReleaseBlock(f, five);
    // The read counter shows whether a GetBlock was served from the pool or from disk.
    long reads = platform::FaultInjection::Reads();
    uint8_t* two = GetBlock(f, 2);
    EXPECT_EQ(platform::FaultInjection::Reads(), reads);  // cached
    ReleaseBlock(f, two);
    uint8_t* one = GetBlock(f, 1);
    EXPECT_EQ(platform::FaultInjection::Reads(), reads + 1);  // evicted earlier
    ReleaseBlock(f, one);
    EXPECT_EQ(IndexClose(c), 1);
}

TEST_F(EngineCore, AddAndRemoveBuffers) {
    // Before IndexInit there is no pool to grow, so nothing is added.
    EXPECT_EQ(IndexAddBuffers(3), 0);
    EXPECT_EQ(LastIndexError().errorClass, ErrNotInitialised);
    ASSERT_EQ(IndexInit(0, 0), 1);
    EXPECT_EQ(IndexAddBuffers(3), 3);
    EXPECT_EQ(IndexBufferCount(), 8);
    // The pool stands at 8. Asking to remove 100 removes only 4, so the pool never drops below 4,
    // the same floor InitSettings shows when 2 is raised to 4.
    EXPECT_EQ(IndexRemoveBuffers(100), 4);
    EXPECT_EQ(IndexBufferCount(), 4);
    // At the floor a further removal removes nothing and is reported with its own operation code.
    EXPECT_EQ(IndexRemoveBuffers(1), 0);
    EXPECT_EQ(LastIndexError().operationCode, 24);
}

TEST_F(EngineCore, FinishClosesOpenCursorsNewestFirst) {
    ASSERT_EQ(IndexInit(0, 0), 1);
    std::string path = SmallIndex();
    std::string other = dir.File("other.ndx");
    testing_support::CopyFile(path, other);
    // Two cursors share path's file and one is on the copy, so finishing must close three cursors
    // and two files.
    ASSERT_NE(Open(path), nullptr);
    ASSERT_NE(Open(other), nullptr);
    ASSERT_NE(Open(path), nullptr);
    EXPECT_EQ(IndexFinish(), 1);
    EXPECT_TRUE(Engine().cursors.empty());
    EXPECT_TRUE(Engine().files.empty());
    EXPECT_TRUE(Engine().blockFiles.empty());
    // A buffer size of 0 means the pool is gone, the same state the fixture tests before
    // finishing.
    EXPECT_EQ(IndexBufferSize(), 0);
}

TEST_F(EngineCore, FailedFlushKeepsTheCursorOpenAndTheNextFlushWrites) {
    ASSERT_EQ(IndexInit(0, 0), 1);
    std::string path = SmallIndex();
    IndexCursor* c = Open(path);
    ASSERT_NE(c, nullptr);
    // Dirty a leaf so the flush has a block to write before the control block,
    // and change the control block, which is written only when it changed.
    BlockFile* f = c->file->blockFile;
    // Pins block 1, overwrites the first entry's DataRef at offset 16 + 4, and releases the block
    // marked changed. The leaf is then dirty, and the next flush or close must write it.
    auto setLeaf = [&](int32_t dataRef) {
        uint8_t* leaf = GetBlock(f, 1);
        ASSERT_NE(leaf, nullptr);
        StoreS32(leaf + 16 + 4, dataRef);  // first entry's DataRef
        ASSERT_EQ(ReleaseChanged(f, leaf, false), 1);
    };
    setLeaf(4242);
    ControlBlock original = c->file->control;
    ++c->file->control.freeHead;

    // The second write fails: the leaf is written first and succeeds, then the changed control
    // block fails. The close returns -1 and keeps the cursor registered.
    platform::FaultInjection::FailWrite(2);  // the leaf goes through, the control block fails
    EXPECT_EQ(IndexClose(c), -1);
    EXPECT_EQ(LastIndexError().errorClass, ErrReleaseChanged);
    EXPECT_EQ(LastIndexError().errorLocation, 8);
    EXPECT_EQ(Engine().cursors.size(), 1u);

    // A new DataRef re-dirties the leaf. This time the leaf's write fails, and the control block
    // is still written, as the freeHead read back from disk shows.
    setLeaf(4343);
    platform::FaultInjection::FailWrite(1);  // the leaf fails, the control block goes through
    EXPECT_EQ(IndexFlush(c), -1);
    EXPECT_EQ(LastIndexError().errorClass, ErrFlushBlocks);
    EXPECT_EQ(LastIndexError().errorLocation, 49);
    EXPECT_EQ(DecodeControl(testing_support::ReadBytes(path).data()).freeHead, original.freeHead + 1);

    platform::FaultInjection::Reset();
    // With faults cleared, the close writes the leaf still held dirty. Block 1 starts at file
    // offset 512, so its first DataRef lies at 512 + 16 + 4.
    EXPECT_EQ(IndexClose(c), 1);
    auto bytes = testing_support::ReadBytes(path);
    EXPECT_EQ(LoadS32(bytes.data() + 512 + 16 + 4), 4343);
}

TEST_F(EngineCore, DirtyBufferIsWrittenWhenEvicted) {
    ASSERT_EQ(IndexInit(4, 512), 1);
    std::string path = SmallIndex();
    IndexCursor* c = Open(path);
    BlockFile* f = c->file->blockFile;
    uint8_t* leaf = GetBlock(f, 1);
    StoreS32(leaf + 16 + 4, 777);
    ReleaseChanged(f, leaf, false);
    // Six distinct blocks pass through four buffers. Reading block 5 reuses the buffer of block 1,
    // the oldest, so block 1 must be written out before the close.
    for (int b = 2; b <= 6; ++b) ReleaseBlock(f, GetBlock(f, b));
    auto bytes = testing_support::ReadBytes(path);
    EXPECT_EQ(LoadS32(bytes.data() + 512 + 16 + 4), 777);
    EXPECT_EQ(IndexClose(c), 1);
}

}  // namespace
