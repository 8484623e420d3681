// Changes meeting a damaged node index: a block that fails the format's
// checks, or one met twice on one descent, makes the change refuse with the
// write error and leaves all three files as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "common/byte_fields.h"
#include "kestrin.h"
#include "kestrin/tools.h"
#include "tests/library/sample_set.h"
#include "tests/support/test_support.h"

namespace kestrin {
namespace {

// Fixture over a compiled sample set of 1200 nodes (seed 13): it keeps the intact node index
// bytes, reads the block size and root block from the index header, and picks first_, the lowest
// non-point address an update accepts, and added_, a free address just above it.
class DamagedIndex : public ::testing::Test {
protected:
    void SetUp() override {
        files_ = CompileSampleSet(dir_, dir_.Path(), 1200, 13);
        ASSERT_FALSE(files_.data.empty());
        intact_ = testing_support::ReadBytes(files_.nodeIndex);
        blockSize_ = common::LoadS16(intact_.data());
        root_ = common::LoadS32(intact_.data() + 2);
        // The damage cases below need a root, a child and a grandchild, so the header's 16-bit
        // value at offset 22 must be at least 3.
        ASSERT_GE(common::LoadS16(intact_.data() + 22), 3) << "a tree of three levels at least";
        // The lowest address of a node an update accepts, and a free address
        // just above it: both lead into the leftmost subtree of the index.
        DataFileReader data;
        ASSERT_TRUE(data.Open(files_.data));
        DataRecordView view;
        std::set<std::tuple<int, int, int>> taken;
        bool have = false;
        auto key = [](const NodeRecord& r) { return std::make_tuple(+r.Zone, +r.Net, +r.Node); };
        while (data.Next(view) == DataRecordReader::Step::Record) {
            const NodeRecord& r = view.record;
            if (r.Flags & FlagPoint) continue;
            taken.insert(key(r));
            // Mirrors what an update accepts: node 0 only as a host, a non-empty phone and a baud
            // that is a positive multiple of 300.
            bool updatable = (r.Node != 0 || (r.Flags & FlagHost)) && r.Phone[0] && r.Baud >= 300 && r.Baud % 300 == 0;
            // Unary plus in key promotes the fields to int, so tuples compare as whole numbers.
            if (updatable && (!have || key(r) < key(first_))) first_ = r, have = true;
        }
        ASSERT_TRUE(have);
        added_ = NodeRecord{};
        added_.Zone = first_.Zone;
        added_.Net = first_.Net;
        added_.Node = first_.Node;
        while (taken.count(key(added_))) ++added_.Node;
        added_.Baud = 9600;
        std::strcpy(added_.SysopName, "Dora Damage");
        std::strcpy(added_.Phone, "1-2-3");
        ASSERT_EQ(V7Initialize(), 1);
    }
    void TearDown() override { V7Finish(); }

    // Multiplies in size_t so a large block number cannot overflow int, e.g. block 3 of 512-byte
    // blocks at offset 12 is byte 1548.
    size_t At(int32_t block, int offset) const {
        return static_cast<size_t>(block) * static_cast<size_t>(blockSize_) + static_cast<size_t>(offset);
    }
    // Reads the intact bytes, so block numbers stay right after a case damages its own copy.
    int32_t FirstChildOf(int32_t block) const { return common::LoadS32(intact_.data() + At(block, 0)); }
    NodeRequest Request(NodeRecord& r, int16_t options = 0) {
        return NodeRequest{
            files_.nodeIndex.c_str(), files_.sysopIndex.c_str(), files_.data.c_str(), &r, 0, options, nullptr};
    }

    testing_support::TempDir dir_;
    NodelistFiles files_;
    std::vector<uint8_t> intact_;
    int16_t blockSize_ = 0;
    int32_t root_ = 0;
    NodeRecord first_{}, added_{};
};

TEST_F(DamagedIndex, ChangesRefuseAndChangeNothing) {
    const int32_t child = FirstChildOf(root_);  // the leftmost node of the level below the root
    const int32_t grandchild = FirstChildOf(child);
    // The header's 32-bit value at offset 6; the beyond-the-file case points 50 blocks past it.
    const int32_t high = common::LoadS32(intact_.data() + 6);
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const Case cases[] = {
        {"the root's FirstChild is the root",
         [&](std::vector<uint8_t>& b) { common::StoreS32(b.data() + At(root_, 0), root_); }},
        {"a child's FirstChild is the root (a cycle)",
         [&](std::vector<uint8_t>& b) { common::StoreS32(b.data() + At(child, 0), root_); }},
        {"a child's FirstChild is itself",
         [&](std::vector<uint8_t>& b) { common::StoreS32(b.data() + At(child, 0), child); }},
        {"a FirstChild beyond the file",
         [&](std::vector<uint8_t>& b) { common::StoreS32(b.data() + At(child, 0), high + 50); }},
        {"an entry count beyond the block",
         [&](std::vector<uint8_t>& b) { common::StoreS16(b.data() + At(child, 12), 4000); }},
        {"a leaf made an index node",
         [&](std::vector<uint8_t>& b) { common::StoreS32(b.data() + At(grandchild, 0), grandchild); }},
    };
    // On the intact files the three changes go through (and are taken back).
    {
        // Proves the add succeeds on intact files, so each refusal below comes from the damage;
        // the index is rewritten afterwards so every case starts from the same bytes.
        NodeRecord added = added_;
        NodeRequest add = Request(added, OptAddSysop);
        ASSERT_EQ(V7AddNode(&add), ResultOk);
        ASSERT_EQ(RemoveNode(files_, added), ResultOk);
        ASSERT_TRUE(testing_support::WriteBytes(files_.nodeIndex, intact_));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages a fresh copy of the intact index, so damage never piles up across
        // cases.
        std::vector<uint8_t> damaged = intact_;
        c.damage(damaged);
        ASSERT_TRUE(testing_support::WriteBytes(files_.nodeIndex, damaged));
        // The snapshot covers the whole directory, so a write to any of the three files fails the
        // comparison.
        const auto before = testing_support::SnapshotDirectory(dir_.Path());

        NodeRecord added = added_;
        NodeRequest add = Request(added, OptAddSysop);
        EXPECT_EQ(V7AddNode(&add), ResultNodeIndexWrite);
        NodeRecord gone = first_;
        NodeRequest del = Request(gone);
        // Delete refuses with its own result, ResultNodeDelete, where add and update give
        // ResultNodeIndexWrite.
        EXPECT_EQ(V7DeleteNode(&del), ResultNodeDelete);
        NodeRecord changed = first_;
        std::strcpy(changed.Phone, "9-9-9");
        NodeRequest update = Request(changed);
        EXPECT_EQ(V7UpdateNode(&update), ResultNodeIndexWrite);
        // Compared only after all three changes, so any one of them writing shows here.
        EXPECT_TRUE(testing_support::SnapshotDirectory(dir_.Path()) == before) << "a refused change wrote";
    }
}

}  // namespace
}  // namespace kestrin

namespace kestrin {
namespace {

// Blocks past HighBlock (a change killed after it grew the file) are space
// only: changes go on, the checker warns, and a compaction reclaims them.
TEST_F(DamagedIndex, BlocksBeyondTheTreeAreSpaceOnly) {
    // Two whole blocks of 0x5A filler past the end stand in for blocks a killed change left
    // behind.
    std::vector<uint8_t> grown = intact_;
    grown.insert(grown.end(), 2 * static_cast<size_t>(blockSize_), 0x5A);
    ASSERT_TRUE(testing_support::WriteBytes(files_.nodeIndex, grown));
    NodelistCheck check = CheckNodelist(files_);
    // The extra blocks are a warning, not a problem, so the check still passes.
    EXPECT_TRUE(check.Ok());
    ASSERT_EQ(check.nodeIndex.warnings.size(), 1u);
    EXPECT_NE(check.nodeIndex.warnings[0].find("space only"), std::string::npos);
    NodeRecord added = added_;
    NodeRequest add = Request(added, OptAddSysop);
    EXPECT_EQ(V7AddNode(&add), ResultOk);
    EXPECT_TRUE(CheckNodelist(files_).Ok());
    // Compaction rewrites the index without the trailing blocks, which clears the warning while
    // the added node stays findable.
    RebuildResult compacted = RebuildNodelist(files_, RebuildMode::Compact);
    ASSERT_EQ(compacted.code, 0) << compacted.error;
    check = CheckNodelist(files_);
    EXPECT_TRUE(check.Ok());
    EXPECT_TRUE(check.nodeIndex.warnings.empty());
    NodeRecord found = added_;
    NodeRequest q = Request(found);
    EXPECT_EQ(V7FindNode(&q), ResultOk);
}

}  // namespace
}  // namespace kestrin
