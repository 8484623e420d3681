// Search and traversal: IndexFind and IndexNext against an in-memory model on
// trees of many shapes, the edge cases of leaf boundaries and duplicates, and
// damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "library/engine/block.h"
#include "library/engine/engine.h"
#include "library/engine/engine_state.h"
#include "library/engine/format.h"
#include "tests/support/test_support.h"
#include "tests/support/tree_builder.h"

using namespace kestrin;
using testing_support::Pair;
using testing_support::TempDir;
using testing_support::TreeShape;

namespace {

// Views the string's own bytes as the unsigned bytes the engine calls take; nothing is copied, so
// the pointer is valid only while the string lives and is unchanged.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
// Key lengths go to the engine as int16_t, so a key must be shorter than 32768 bytes; the longest
// key in these tests is 70.
int16_t Len(const std::string& s) { return static_cast<int16_t>(s.size()); }

class EngineSearch : public ::testing::Test {
protected:
    // Each test starts from a freshly initialised engine, and initialisation must report 1.
    void SetUp() override { ASSERT_EQ(IndexInit(0, 0), 1); }
    // Fault injection is cleared first so no injected failure outlives a test. The pin count is
    // then checked before IndexFinish, so an operation that kept a buffer pinned is caught in the
    // test that caused it.
    void TearDown() override {
        platform::FaultInjection::Reset();
        EXPECT_EQ(PinnedBufferCount(), 0);
        IndexFinish();
    }
    // The build result is only EXPECTed, so IndexOpen still runs on a failed build. Callers must
    // check the returned cursor for null where that matters.
    IndexCursor* Build(const std::vector<Pair>& pairs, TreeShape shape, CompareFunction compare,
                       const std::string& name = "t.ndx") {
        std::string path = dir.File(name);
        EXPECT_TRUE(testing_support::BuildIndexFile(path, pairs, shape));
        return IndexOpen(platform::Access::ReadWrite, platform::Share::DenyNone, path, compare);
    }
    TempDir dir;
};

// The model's answer to IndexFind: the first entry not less than the key.
struct Expected {
    // 2 for an entry equal to the key, 3 when the first entry not less than the key is greater,
    // and -3 when every entry is less.
    int16_t result;
    // Position of the landed entry in the sorted pairs; pairs.size() when the result is -3.
    size_t index;
};
// A linear scan, so pairs must already be sorted in an order consistent with compare. A compare of
// 0 counts as a match even when the compare treats a prefix as equal. Example: pairs {a, c} and
// key b give compare(b,a)>0, then compare(b,c)<0, so the answer is {3, 1}.
Expected ModelFind(const std::vector<Pair>& pairs, CompareFunction compare, const std::string& key) {
    for (size_t i = 0; i < pairs.size(); ++i) {
        int16_t c = compare(Bytes(key), Len(key), Bytes(pairs[i].key), Len(pairs[i].key));
        if (c <= 0) return {static_cast<int16_t>(c == 0 ? 2 : 3), i};
    }
    return {-3, pairs.size()};
}

// Entries whose keys compare equal are ordered by ascending dataRef. This tie rule matches the
// engine's order, as EqualSysopTextsComeInDataRefOrder checks.
void SortPairs(std::vector<Pair>& pairs, CompareFunction order) {
    std::sort(pairs.begin(), pairs.end(), [order](const Pair& a, const Pair& b) {
        int16_t c = order(Bytes(a.key), Len(a.key), Bytes(b.key), Len(b.key));
        return c != 0 ? c < 0 : a.dataRef < b.dataRef;
    });
}

// The pools make prefixes (Smit, Smith, Smithers), case variants and repeated names common. An
// empty given name yields the bare surname.
std::string RandomName(std::mt19937& rng) {
    static const char* surnames[] = {"Smith", "SMITH", "Smithers", "Smit", "Adams", "allen", "Allen", "O'Brien"};
    static const char* given[] = {"John", "JOHN", "Jo", "Ann", "Judy", "J", ""};
    // The moduli 8 and 7 are the sizes of the two pools.
    std::string s = surnames[rng() % 8];
    std::string g = given[rng() % 7];
    return g.empty() ? s : s + ", " + g;
}

// Every query of the model lands where the engine lands, on trees of many
// shapes, for node keys (6 and 8 bytes, 4-byte prefixes) and sysop names with
// prefixes, case differences and duplicates.
TEST_F(EngineSearch, FindAndNextAgreeWithTheModel) {
    // Even seeds build sysop-name trees and odd seeds build node-key trees. Each seed builds its
    // own tree of random size and shape.
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        bool sysop = seed % 2 == 0;
        CompareFunction compare = sysop ? SysopKeyCompare : NodeKeyCompare;
        std::vector<Pair> pairs;
        // Counts run from 0 to 399, so some trees are empty.
        int count = static_cast<int>(rng() % 400);
        for (int i = 0; i < count; ++i) {
            int32_t ref = static_cast<int32_t>(rng() % 100000);  // 0 included: the first record
            if (sysop) {
                pairs.push_back({RandomName(rng), ref});
            } else {
                int zone = 1 + static_cast<int>(rng() % 3), net = static_cast<int>(rng() % 5),
                    node = static_cast<int>(rng() % 20);
                // Two draws in three are node keys; the third is a point key with point 1 to 4.
                pairs.push_back({rng() % 3
                                     ? testing_support::NodeKeyText(zone, net, node)
                                     : testing_support::PointKeyText(zone, net, node, 1 + static_cast<int>(rng() % 4)),
                                 ref});
            }
        }
        // Pairs are sorted in the storage order tied to this compare, which the model needs.
        // Unique then drops only exact key-and-ref repeats, so equal keys with different refs all
        // stay.
        SortPairs(pairs, StorageOrderOf(compare));
        pairs.erase(std::unique(pairs.begin(), pairs.end(),
                                [](const Pair& a, const Pair& b) { return a.key == b.key && a.dataRef == b.dataRef; }),
                    pairs.end());
        // The block size is 256 when seed is a multiple of 3 and 512 otherwise, the leaf capacity
        // is 1 to 12, the next field is 2 to 7, and the flag is set on every fourth seed. When a
        // build fails, leafCapacity is halved until the build succeeds.
        TreeShape shape{seed % 3 ? 512 : 256, 1 + static_cast<int>(rng() % 12), 2 + static_cast<int>(rng() % 6),
                        seed % 4 == 0};
        while (!testing_support::BuildIndexFile(dir.File("t.ndx"), pairs, shape)) shape.leafCapacity /= 2;
        IndexCursor* c = IndexOpen(platform::Access::ReadWrite, platform::Share::DenyNone, dir.File("t.ndx"), compare);
        ASSERT_NE(c, nullptr);

        // The same cursor serves all 200 queries, so each find must reposition it whatever the
        // last query left.
        for (int q = 0; q < 200; ++q) {
            std::string key;
            if (sysop) {
                key = RandomName(rng);
                // One sysop query in three is cut to a random length from 0 up to its full size,
                // which tests prefix searches.
                if (rng() % 3 == 0) key.resize(rng() % (key.size() + 1));
            } else {
                // Three queries in four are point keys, and their point may be 0. The rest are
                // node keys of node 0.
                key =
                    rng() % 4
                        ? testing_support::PointKeyText(1 + static_cast<int>(rng() % 3), static_cast<int>(rng() % 5),
                                                        static_cast<int>(rng() % 20), static_cast<int>(rng() % 5))
                        : testing_support::NodeKeyText(1 + static_cast<int>(rng() % 3), static_cast<int>(rng() % 5), 0);
                // Half the node queries keep 6 bytes, a quarter 8 and a quarter 4, matching the
                // key forms named above.
                key.resize(rng() % 2 ? 6 : (rng() % 2 ? 8 : 4));
            }
            Expected want = ModelFind(pairs, compare, key);
            // A sentinel that shows whether IndexFind writes ref when it finds nothing.
            int32_t ref = -7;
            int16_t got = IndexFind(c, Bytes(key), Len(key), &ref);
            ASSERT_EQ(got, want.result) << "query " << q;
            // On -3 the ref must be untouched, and the cursor is left past the end, so IndexNext
            // also gives -3.
            if (got == -3) {
                EXPECT_EQ(ref, -7);
                EXPECT_EQ(IndexNext(c, &ref), -3);
                continue;
            }
            ASSERT_EQ(ref, pairs[want.index].dataRef);
            // Walk on a few entries; the texts are the model's.
            for (size_t i = want.index + 1; i < std::min(pairs.size(), want.index + 6); ++i) {
                // At most five following entries are checked, and the walk stops at the model's
                // end. This walk crosses leaf boundaries whenever the landed entry is near the end
                // of its leaf.
                ASSERT_EQ(IndexNext(c, &ref), 1);
                ASSERT_EQ(ref, pairs[i].dataRef);
                uint8_t text[64];
                // Only key.size() bytes are compared, so the check does not depend on a terminator
                // after the text.
                ASSERT_EQ(IndexKeyText(c, text, sizeof text), 1);
                ASSERT_EQ(std::string(reinterpret_cast<char*>(text), pairs[i].key.size()), pairs[i].key);
            }
        }
        // A fresh cursor walks everything in order.
        IndexCursor* walk =
            IndexOpen(platform::Access::ReadWrite, platform::Share::DenyNone, dir.File("t.ndx"), compare);
        // No find has run on this cursor, so the first IndexNext must yield the first entry in the
        // tree.
        int32_t ref = 0;
        for (const Pair& p : pairs) {
            ASSERT_EQ(IndexNext(walk, &ref), 1);
            ASSERT_EQ(ref, p.dataRef);
        }
        EXPECT_EQ(IndexNext(walk, &ref), -3);
        // A cursor past the end stays there; repeated calls keep returning -3.
        EXPECT_EQ(IndexNext(walk, &ref), -3);
        EXPECT_EQ(IndexClose(walk), 1);
        EXPECT_EQ(IndexClose(c), 1);
    }
}

TEST_F(EngineSearch, EmptyIndexReadsNoBlock) {
    // An empty pair list and a default shape give an index with no entries.
    IndexCursor* c = Build({}, {}, NodeKeyCompare);
    ASSERT_NE(c, nullptr);
    // Every block read from the first would fail. Reads() being 0 afterwards shows no call even
    // tried to read a block.
    platform::FaultInjection::FailReadsFrom(1);
    std::string key = testing_support::NodeKeyText(1, 2, 3);
    int32_t ref = 99;
    EXPECT_EQ(IndexFind(c, Bytes(key), 6, &ref), -3);
    EXPECT_EQ(ref, 99);
    EXPECT_EQ(IndexNext(c, &ref), -3);
    int16_t length = 0;
    EXPECT_EQ(IndexKeyLength(c, &length), -3);
    EXPECT_EQ(platform::FaultInjection::Reads(), 0);
    // Faults are cleared before closing, so the close runs without them.
    platform::FaultInjection::Reset();
    EXPECT_EQ(IndexClose(c), 1);
}

TEST_F(EngineSearch, LeafBoundariesAndDuplicates) {
    // Leaves of three: [a/1 b/2 c/3] [c/4 d/5 f/6] [g/7]
    std::vector<Pair> pairs = {{"a", 1}, {"b", 2}, {"c", 3}, {"c", 4}, {"d", 5}, {"f", 6}, {"g", 7}};
    // Leaf capacity 3 splits the duplicate c entries across the first two leaves.
    IndexCursor* c = Build(pairs, {512, 3, 2, false}, DefaultKeyCompare);
    ASSERT_NE(c, nullptr);
    int32_t ref = 0;
    // e is absent, so the search lands on the next greater entry, f/6, with result 3.
    EXPECT_EQ(IndexFind(c, Bytes("e"), 1, &ref), 3);
    EXPECT_EQ(ref, 6);
    // Of the two c entries, the search must land on the first, c/3, which ends the first leaf.
    EXPECT_EQ(IndexFind(c, Bytes("c"), 1, &ref), 2);
    EXPECT_EQ(ref, 3);
    EXPECT_EQ(IndexNext(c, &ref), 1);
    EXPECT_EQ(ref, 4);  // the duplicate that starts the next leaf
    // z is above every key, so the result is -3 and the cursor is left past the end.
    EXPECT_EQ(IndexFind(c, Bytes("z"), 1, &ref), -3);
    EXPECT_EQ(IndexNext(c, &ref), -3);
    EXPECT_EQ(IndexClose(c), 1);

    // A duplicate run whose first member starts a leaf: the search lands on it.
    std::vector<Pair> run = {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"d", 5}, {"d", 6}};
    // Here the leaves are [a b c] and [d d d], so the first d starts the second leaf and the
    // search must not land past it.
    c = Build(run, {512, 3, 2, false}, DefaultKeyCompare, "run.ndx");
    EXPECT_EQ(IndexFind(c, Bytes("d"), 1, &ref), 2);
    EXPECT_EQ(ref, 4);
    EXPECT_EQ(IndexClose(c), 1);
}

TEST_F(EngineSearch, EqualSysopTextsComeInDataRefOrder) {
    std::vector<Pair> pairs = {{"Smith, John", 100}, {"Smith, John", 500}, {"Smith, John", 900}};
    // Leaves of two spread the three equal texts over two leaves.
    IndexCursor* c = Build(pairs, {512, 2, 2, true}, SysopKeyCompare);
    int32_t ref = 0;
    // A lowercase query matches the mixed-case stored text with result 2, so this compare ignores
    // case here.
    EXPECT_EQ(IndexFind(c, Bytes("smith, john"), 11, &ref), 2);
    EXPECT_EQ(ref, 100);
    EXPECT_EQ(IndexNext(c, &ref), 1);
    EXPECT_EQ(ref, 500);
    EXPECT_EQ(IndexNext(c, &ref), 1);
    EXPECT_EQ(ref, 900);
    EXPECT_EQ(IndexNext(c, &ref), -3);
    EXPECT_EQ(IndexClose(c), 1);
}

TEST_F(EngineSearch, KeyTextCopiesWhatFits) {
    std::string longKey(70, 'X');
    std::vector<Pair> pairs = {{std::string(25, 'A'), 1}, {longKey, 2}};
    IndexCursor* c = Build(pairs, {512, 4, 2, false}, DefaultKeyCompare);
    // One byte more than the 60 passed, so buffer[60] acts as a guard that must stay 0xEE.
    uint8_t buffer[61];
    std::memset(buffer, 0xEE, sizeof buffer);
    int32_t ref = 0;
    ASSERT_EQ(IndexNext(c, &ref), 1);
    // The 25-byte key fits in 60 bytes, so its terminator lands at index 25.
    EXPECT_EQ(IndexKeyText(c, buffer, 60), 1);
    EXPECT_EQ(buffer[24], 'A');
    EXPECT_EQ(buffer[25], 0);
    ASSERT_EQ(IndexNext(c, &ref), 1);
    std::memset(buffer, 0xEE, sizeof buffer);
    // The 70-byte key does not fit, so exactly 60 bytes are copied with no terminator, and the
    // call still returns 1.
    EXPECT_EQ(IndexKeyText(c, buffer, 60), 1);
    EXPECT_EQ(buffer[59], 'X');
    EXPECT_EQ(buffer[60], 0xEE);  // no terminator written past the buffer
    int16_t length = 0;
    // IndexKeyLength gives the full stored length, not the amount copied.
    EXPECT_EQ(IndexKeyLength(c, &length), 1);
    EXPECT_EQ(length, 70);
    EXPECT_EQ(IndexClose(c), 1);
}

TEST_F(EngineSearch, AnEntryWithDataRefZeroDoesNotHideTheMatchesBeforeIt) {
    // The record at offset 0 of a data file has DataRef 0; a prefix search
    // must still land on the first match, whichever entry the halving meets.
    std::vector<Pair> pairs = {{"Adams, Al", 7}, {"Smith, Ann", 900}, {"Smith, John", 0}, {"Smythe, Al", 5}};
    IndexCursor* c = Build(pairs, {512, 8, 2, false}, SysopKeyCompare);
    int32_t ref = -1;
    // The two-byte prefix Sm matches the three middle entries, and the search must land on the
    // first of them, ref 900.
    EXPECT_EQ(IndexFind(c, Bytes("Sm"), 2, &ref), 2);
    EXPECT_EQ(ref, 900);
    EXPECT_EQ(IndexNext(c, &ref), 1);
    EXPECT_EQ(ref, 0);
    EXPECT_EQ(IndexNext(c, &ref), 1);
    EXPECT_EQ(ref, 5);
    EXPECT_EQ(IndexClose(c), 1);
}

TEST_F(EngineSearch, ReadFailuresAreReportedWithClassAndLocation) {
    std::vector<Pair> pairs;
    for (int i = 1; i <= 50; ++i) pairs.push_back({testing_support::NodeKeyText(1, 1, i), i});
    // Fifty keys in leaves of four give a tree with inner levels above the leaves.
    IndexCursor* c = Build(pairs, {512, 4, 3, false}, NodeKeyCompare);
    // The control block is cached; the first read is the root.
    platform::FaultInjection::FailRead(1);
    std::string key = testing_support::NodeKeyText(1, 1, 30);
    int32_t ref = 0;
    // The failed root read makes the find return -1. The error record keeps the class, location
    // and operation code that these checks pin.
    EXPECT_EQ(IndexFind(c, Bytes(key), 6, &ref), -1);
    EXPECT_EQ(LastIndexError().errorClass, ErrGetBlock);
    EXPECT_EQ(LastIndexError().errorLocation, 20);
    EXPECT_EQ(LastIndexError().operationCode, 17);
    platform::FaultInjection::Reset();
    // After the fault is cleared, the same cursor finds the key again, so a failed read leaves it
    // usable.
    EXPECT_EQ(IndexFind(c, Bytes(key), 6, &ref), 2);
    EXPECT_EQ(ref, 30);
    EXPECT_EQ(IndexClose(c), 1);
}

// Damaged blocks give failures, never a wild read or an endless walk.
TEST_F(EngineSearch, DamagedFilesFailCleanly) {
    std::vector<Pair> pairs;
    // Keys are spread over nets 0 to 6; the sort puts them in the order the node compare needs.
    for (int i = 1; i <= 300; ++i) pairs.push_back({testing_support::NodeKeyText(1, i / 50, i), i});
    SortPairs(pairs, NodeKeyCompare);
    std::string good = dir.File("good.ndx");
    ASSERT_TRUE(testing_support::BuildIndexFile(good, pairs, {256, 6, 3, false}));
    auto bytes = testing_support::ReadBytes(good);
    // The number of whole blocks in the good file, used below to truncate copies.
    const size_t blocks = bytes.size() / 256;

    // Opening may refuse a damaged file, and a null cursor ends that case. Every find must return
    // one of the four known codes. IndexKeyText's result is ignored, since the call only has to
    // return. The walk is capped at 100000 steps and all pins must be released.
    auto exercise = [&](const std::vector<uint8_t>& damaged) {
        std::string path = dir.File("bad.ndx");
        ASSERT_TRUE(testing_support::WriteBytes(path, damaged));
        IndexCursor* c = IndexOpen(platform::Access::ReadWrite, platform::Share::DenyNone, path, NodeKeyCompare);
        if (!c) return;
        int32_t ref;
        for (int q = 0; q < 20; ++q) {
            std::string key = testing_support::NodeKeyText(1, q % 7, q * 15);
            int16_t r = IndexFind(c, Bytes(key), 6, &ref);
            EXPECT_TRUE(r == 2 || r == 3 || r == -3 || r == -1);
            uint8_t text[60];
            IndexKeyText(c, text, sizeof text);
        }
        IndexCursor* walk = IndexOpen(platform::Access::ReadWrite, platform::Share::DenyNone, path, NodeKeyCompare);
        long steps = 0;
        while (IndexNext(walk, &ref) == 1) ASSERT_LT(++steps, 100000) << "walk does not end";
        EXPECT_EQ(PinnedBufferCount(), 0);
        IndexClose(walk);
        IndexClose(c);
    };

    // Planted faults.
    struct Plant {
        const char* what;
        size_t offset;
        std::vector<uint8_t> value;
    };
    // Offsets from 256 address fields in block 1, the block after the control block; offset 2 is
    // inside the control block itself.
    std::vector<Plant> plants = {
        {"entry count far too large", 256 + 12, {0xFF, 0x7F}},
        {"negative entry count in a leaf", 256 + 12, {0xFE, 0xFF}},
        {"text offset beyond the block", 256 + 16, {0xF0, 0x01}},
        {"text length beyond the block", 256 + 18, {0xFF, 0x00}},
        {"text start beyond the block", 256 + 14, {0x00, 0x10}},
        {"leaf chain loops back", 256 + 8, {0x01, 0x00, 0x00, 0x00}},
        {"root beyond the file", 2, {0xFF, 0xFF, 0x00, 0x00}},
    };
    for (const Plant& p : plants) {
        SCOPED_TRACE(p.what);
        auto damaged = bytes;
        std::copy(p.value.begin(), p.value.end(), damaged.begin() + static_cast<long>(p.offset));
        // The control block's parity is recomputed after each plant, so the control block matches
        // the changed bytes.
        StoreControlParity(damaged.data());
        exercise(damaged);
    }
    // A two-leaf cycle in the chain must still end the walk.
    {
        auto damaged = bytes;
        // Block 2's next link is set to point back at block 1.
        NodeView second(damaged.data() + 2 * 256, 256);
        second.SetNextBlock(1);
        exercise(damaged);
    }
    // Random damage anywhere past the control block.
    std::mt19937 rng(12345);
    // Each of 400 rounds overwrites 1 to 8 random bytes at or past offset 256. Every tenth round
    // also truncates the file to between 1 and blocks whole blocks.
    for (int round = 0; round < 400; ++round) {
        auto damaged = bytes;
        int flips = 1 + static_cast<int>(rng() % 8);
        for (int i = 0; i < flips; ++i) {
            size_t at = 256 + rng() % (bytes.size() - 256);
            damaged[at] = static_cast<uint8_t>(rng());
        }
        if (round % 10 == 0) damaged.resize(256 * (1 + rng() % blocks));
        exercise(damaged);
    }
}

}  // namespace
