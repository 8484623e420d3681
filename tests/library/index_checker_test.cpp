// The index checker passes sound trees and catches each planted corruption.
#include <gtest/gtest.h>

#include <functional>

#include "kestrin/tools.h"
#include "library/engine/format.h"
#include "tests/support/test_support.h"
#include "tests/support/tree_builder.h"

using namespace kestrin;
using testing_support::Pair;
using testing_support::TempDir;

namespace {

// Joins every problem the checker reported, one per line, so that a failed expectation prints them
// all.
std::string Joined(const CheckResult& r) {
    std::string all;
    for (const auto& p : r.problems) all += p + "\n";
    return all;
}

// Builds node indexes of 0, 1, 7 and 300 keys from the same key pattern. For each one, the checker
// must report no problem and count exactly as many entries as were built.
TEST(IndexChecker, SoundTreesPass) {
    TempDir dir;
    for (int count : {0, 1, 7, 300}) {
        std::vector<Pair> pairs;
        // For i = 23 this passes 2, 2 and 4 to NodeKeyText and stores the value 33.
        for (int i = 0; i < count; ++i) pairs.push_back({testing_support::NodeKeyText(2, i / 10, i % 10 + 1), 10 + i});
        std::string path = dir.File("n.ndx");
        // The 256 is the block size; block n starts at byte n * 256. The fixture below uses the
        // same option layout with 4 and 3 for leaf and child counts.
        ASSERT_TRUE(testing_support::BuildIndexFile(path, pairs, {256, 5, 3, false}));
        CheckResult r = CheckIndex(path, {IndexKind::Node, "", 50});
        EXPECT_TRUE(r.Ok()) << count << "\n" << Joined(r);
        EXPECT_EQ(r.entries, count);
    }
    // Equal sysop texts may share one copy.
    std::vector<Pair> names = {{"Adams, Al", 5}, {"Smith, Jo", 1}, {"Smith, John", 3}, {"Smith, John", 4}};
    std::string path = dir.File("s.ndx");
    // The last option is true here, unlike for the node indexes, so the two equal "Smith, John"
    // texts may be stored once.
    ASSERT_TRUE(testing_support::BuildIndexFile(path, names, {512, 8, 3, true}));
    CheckResult r = CheckIndex(path, {IndexKind::Sysop, "", 50});
    EXPECT_TRUE(r.Ok()) << Joined(r);
}

TEST(IndexChecker, CatchesEachPlantedCorruption) {
    TempDir dir;
    std::vector<Pair> pairs;
    // The values run from 100 to 159, so the fourth key (i = 3) holds 103, the value planted in
    // the separator case below.
    for (int i = 0; i < 60; ++i) pairs.push_back({testing_support::NodeKeyText(1, 1, i + 1), 100 + i});
    std::string good = dir.File("good.ndx");
    // Leaves of 4 (blocks 1..15), index nodes of 3 children above them (16..20,
    // 21..22), root 23.
    ASSERT_TRUE(testing_support::BuildIndexFile(good, pairs, {256, 4, 3, false}));
    auto bytes = testing_support::ReadBytes(good);
    // Block 0 holds the control fields the plants overwrite at byte offsets 6, 10, 14, 18 and 22.
    // Each of those plants then calls StoreControlParity so that the checker gets past the parity
    // test and reports the field itself.
    auto block = [&](std::vector<uint8_t>& b, int n) { return NodeView(b.data() + n * 256, 256); };

    struct Plant {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* expect;  // a word of the problem text
    };
    std::vector<Plant> plants = {
        {"parity", [](auto& b) { b[25] ^= 1; }, "parity"},
        {"levels",
         [](auto& b) {
             // The fixture's tree has four levels (leaves, 16..20, 21..22, root 23), so 2
             // disagrees with the blocks.
             StoreS16(b.data() + 22, 2);
             StoreControlParity(b.data());
         },
         "level"},
        {"first leaf",
         [](auto& b) {
             // The first leaf is block 1.
             StoreS32(b.data() + 10, 2);
             StoreControlParity(b.data());
         },
         "FirstLeaf"},
        {"last leaf",
         [](auto& b) {
             // The last leaf is block 15.
             StoreS32(b.data() + 14, 3);
             StoreControlParity(b.data());
         },
         "LastLeaf"},
        {"high block",
         [](auto& b) {
             // The file ends after block 23.
             StoreS32(b.data() + 6, 99);
             StoreControlParity(b.data());
         },
         "HighBlock"},
        {"leaf chain", [&](auto& b) { block(b, 2).SetNextBlock(4); }, "NextBlock"},
        {"index chain", [&](auto& b) { block(b, 16).SetNextBlock(0); }, "NextBlock"},
        {"pair order",
         [&](auto& b) {
             NodeView n = block(b, 3);
             StoreS16(n.Data() + n.TextOffset(1) + 4, 0);
         },
         "order"},
        {"order across leaves",
         [&](auto& b) {
             NodeView n = block(b, 4);
             StoreS16(n.Data() + n.TextOffset(0) + 4, 1);
         },
         "larger"},
        {"separator too large",
         [&](auto& b) {
             NodeView n = block(b, 16);
             uint8_t* node = n.Data() + n.TextOffset(0) + 4;
             StoreS16(node, static_cast<int16_t>(LoadS16(node) + 1));  // past the first pair of its subtree
         },
         "larger than the first"},
        {"separator too small",
         [&](auto& b) {
             NodeView n = block(b, 16);
             StoreS16(n.Data() + n.TextOffset(0) + 4, 4);  // the last pair of the first leaf
             // Together with the key written above, this makes the separator equal to the first
             // leaf's last pair (i = 3), so it is not larger than what lies to its left.
             n.SetDataRef(0, 103);
         },
         "not larger"},
        {"text layout", [&](auto& b) { block(b, 1).SetTextOffset(1, block(b, 1).TextOffset(2)); }, "text"},
        {"shared copy leaving bytes no entry owns",
         [&](auto& b) { block(b, 1).SetTextOffset(1, block(b, 1).TextOffset(0)); }, "expected at"},
        {"shared copy of a different length",
         [&](auto& b) {
             NodeView n = block(b, 1);
             n.SetTextOffset(1, n.TextOffset(0));
             // Pair 1 now points at pair 0's bytes but claims a different length.
             n.SetTextLength(1, 4);
         },
         "shares"},
        {"entry count", [&](auto& b) { block(b, 5).SetEntryCount(400); }, "malformed"},
        {"free block in tree", [&](auto& b) { block(b, 6).SetFirstChild(0); }, "free block"},
        {"free chain loop",
         [&](auto& b) {
             std::vector<uint8_t> extra(256, 0);
             // Block 24 is appended, and the fields at offsets 6 and 18 are set to 24 so that
             // block 24 is reachable. Its PrevBlock then leads straight back to itself.
             NodeView(extra.data(), 256).SetPrevBlock(24);  // itself
             b.insert(b.end(), extra.begin(), extra.end());
             StoreS32(b.data() + 6, 24);
             StoreS32(b.data() + 18, 24);
             StoreControlParity(b.data());
         },
         "loops"},
        {"a tree block beyond HighBlock",
         [](auto& b) {
             // Root block 23 is now past HighBlock.
             StoreS32(b.data() + 6, 22);
             StoreControlParity(b.data());
         },
         "beyond HighBlock"},
    };
    // Every block number planted above assumes this 24-block shape.
    ASSERT_EQ(bytes.size(), 24u * 256) << "the fixture's shape changed";
    for (const Plant& p : plants) {
        SCOPED_TRACE(p.what);
        // Each plant damages a fresh copy, so only one corruption is present per check.
        auto damaged = bytes;
        p.damage(damaged);
        std::string path = dir.File("bad.ndx");
        ASSERT_TRUE(testing_support::WriteBytes(path, damaged));
        CheckResult r = CheckIndex(path, {IndexKind::Node, "", 50});
        ASSERT_FALSE(r.Ok());
        EXPECT_NE(Joined(r).find(p.expect), std::string::npos) << Joined(r);
    }
    // What the searches and changes cope with is a warning: a block no one
    // reaches, inside HighBlock or beyond it (a change killed after it grew
    // the file), is space only; a separator whose text is the first pair's
    // but whose DataRef is larger is how another compiler files runs of
    // equal texts, and the searches and changes walk such a run.
    struct Tolerated {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
        const char* expect;  // a word of the warning
        int64_t count;       // findings
    };
    const Tolerated tolerated[] = {
        {"a lost block inside HighBlock",
         [](auto& b) {
             // The zeroed block 24 falls inside HighBlock, yet nothing in the tree points at it.
             b.insert(b.end(), 256, 0);
             StoreS32(b.data() + 6, 24);
             StoreControlParity(b.data());
         },
         "space only", 1},
        {"two blocks beyond HighBlock", [](auto& b) { b.insert(b.end(), 2 * 256, 0x5A); }, "space only", 2},
        {"a separator larger only by its DataRef", [&](auto& b) { block(b, 16).SetDataRef(0, 9999); },
         "not in DataRef order", 1},
    };
    for (const Tolerated& t : tolerated) {
        SCOPED_TRACE(t.what);
        auto changed = bytes;
        t.change(changed);
        std::string path = dir.File("tolerated.ndx");
        ASSERT_TRUE(testing_support::WriteBytes(path, changed));
        CheckResult r = CheckIndex(path, {IndexKind::Node, "", 50});
        EXPECT_TRUE(r.Ok()) << Joined(r);
        EXPECT_EQ(r.warningCount, t.count);
        // Both blocks of the second case are counted in warningCount but reported in a single
        // warning line.
        ASSERT_EQ(r.warnings.size(), 1u);
        EXPECT_NE(r.warnings[0].find(t.expect), std::string::npos) << r.warnings[0];
    }
}

TEST(IndexChecker, RealNodeIndexFromAnotherCompilerPasses) {
    REQUIRE_SHARED_DATA(shared);
    CheckResult r =
        CheckIndex(shared + "/v7/fastlst-362/NODEX.NDX", {IndexKind::Node, shared + "/v7/fastlst-362/NODEX.DAT", 20});
    EXPECT_TRUE(r.Ok()) << Joined(r);
    // The expected values are fixed to that one file: four levels and 32771 entries.
    EXPECT_EQ(r.levels, 4);
    EXPECT_EQ(r.entries, 32771);
}

}  // namespace
