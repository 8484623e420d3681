// Damaged data files: rebuild salvages every record that reads whole, names
// each damaged range and indexes no garbage; compact refuses the damage
// unless told to drop it; the checker names the damage.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kestrin.h"
#include "kestrin/tools.h"
#include "tests/library/sample_set.h"
#include "tests/support/test_support.h"

namespace kestrin {
namespace {

struct Original {
    int32_t offset;
    size_t length;
    NodeRecord record;
};

class DamagedData : public ::testing::Test {
protected:
    void SetUp() override {
        files_ = CompileSampleSet(dir_, dir_.Path(), 300, 11);
        ASSERT_FALSE(files_.data.empty());
        intact_ = testing_support::ReadBytes(files_.data);
        DataFileReader data;
        ASSERT_TRUE(data.Open(files_.data));
        DataRecordView view;
        while (data.Next(view) == DataRecordReader::Step::Record)
            records_.push_back({view.offset, view.bytes.size(), view.record});
        ASSERT_GT(records_.size(), 250u);
        ASSERT_EQ(V7Initialize(), 1);
    }
    void TearDown() override { V7Finish(); }

    int Find(const NodeRecord& want, NodeRecord& out) {
        out = NodeRecord{};
        out.Zone = want.Zone, out.Net = want.Net, out.Node = want.Node;
        if (want.Flags & FlagPoint) out.Flags = FlagPoint, out.HubNode = want.HubNode;
        NodeRequest q{files_.nodeIndex.c_str(), files_.sysopIndex.c_str(), files_.data.c_str(), &out, 0, 0, nullptr};
        return V7FindNode(&q);
    }

    testing_support::TempDir dir_;
    NodelistFiles files_;
    std::vector<uint8_t> intact_;
    std::vector<Original> records_;
};

TEST_F(DamagedData, RebuildSalvagesEveryWholeRecordAndNamesEachDamagedRange) {
    const Original& middle = records_[records_.size() / 2];
    const Original& other = records_[records_.size() / 4];
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t maxLost;  // records of the list that may be lost with the damage
        size_t ranges;
        int64_t damagedBytes;  // the bytes of all ranges, when known exactly (else 0)
    };
    std::vector<Case> cases;
    {
        // One bad length byte: the phone length of a record in the middle.
        auto bytes = intact_;
        bytes[static_cast<size_t>(middle.offset) + 15] += 37;
        cases.push_back({"a phone length byte 37 too high", bytes, 2, 1, 0});
    }
    {
        auto bytes = intact_;
        bytes[static_cast<size_t>(middle.offset) + 20] = 0xF0;
        cases.push_back({"a packed length byte overwritten", bytes, 2, 1, 0});
    }
    {
        // Bytes that are no record in two places; every record is still whole.
        auto bytes = intact_;
        std::vector<uint8_t> junk(41);
        for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(0xA5 ^ (i * 29));
        bytes.insert(bytes.begin() + middle.offset, junk.begin(), junk.end());
        bytes.insert(bytes.begin() + other.offset, junk.begin(), junk.begin() + 13);
        cases.push_back({"garbage in two places", bytes, 0, 2, 41 + 13});
    }
    {
        // The last record cut short.
        auto bytes = intact_;
        bytes.resize(bytes.size() - 5);
        cases.push_back({"the last record cut short", bytes, 1, 1, static_cast<int64_t>(records_.back().length) - 5});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(testing_support::WriteBytes(files_.data, c.bytes));
        RebuildResult r = RebuildNodelist(files_, RebuildMode::Rebuild);
        ASSERT_EQ(r.code, 0) << r.error;
        EXPECT_EQ(r.damaged.size(), c.ranges);
        int64_t damagedBytes = 0;
        for (const auto& range : r.damaged) {
            EXPECT_GT(range.length, 0);
            EXPECT_LE(range.offset + range.length, static_cast<int64_t>(c.bytes.size()));
            damagedBytes += range.length;
        }
        if (c.damagedBytes) {
            EXPECT_EQ(damagedBytes, c.damagedBytes);
        }
        // Every record found is one of the list as it was (no garbage), and
        // all but the few the damage took are found.
        size_t lost = 0;
        for (const Original& o : records_) {
            NodeRecord found;
            int result = Find(o.record, found);
            if (result == ResultOk) {
                EXPECT_STREQ(found.Phone, o.record.Phone) << AddressText(o.record);
            } else {
                ++lost;
            }
        }
        EXPECT_LE(lost, c.maxLost);
        EXPECT_LE(static_cast<size_t>(r.nodes), records_.size());
        EXPECT_EQ(static_cast<size_t>(r.nodes), records_.size() - lost);
        // The checker names the damage, and nothing else.
        NodelistCheck check = CheckNodelist(files_);
        ASSERT_FALSE(check.nodeIndex.problems.empty());
        for (const std::string& problem : check.nodeIndex.problems)
            EXPECT_NE(problem.find("the data file is damaged"), std::string::npos) << problem;
        EXPECT_EQ(check.nodeIndex.problems.size(), c.ranges);

        // Compact refuses to drop the damage unless told; told, it keeps
        // what rebuild salvaged.
        auto before = testing_support::SnapshotDirectory(dir_.Path());
        RebuildResult refused = RebuildNodelist(files_, RebuildMode::Compact);
        EXPECT_NE(refused.code, 0);
        EXPECT_NE(refused.error.find("damaged"), std::string::npos) << refused.error;
        EXPECT_TRUE(testing_support::SnapshotDirectory(dir_.Path()) == before);
        RebuildResult dropped = RebuildNodelist(files_, RebuildMode::Compact, {true});
        ASSERT_EQ(dropped.code, 0) << dropped.error;
        EXPECT_EQ(dropped.nodes, r.nodes);
        EXPECT_EQ(dropped.damaged.size(), c.ranges);
        EXPECT_TRUE(CheckNodelist(files_).Ok());
        // Back to the intact set for the next case.
        ASSERT_TRUE(testing_support::WriteBytes(files_.data, intact_));
        ASSERT_EQ(RebuildNodelist(files_, RebuildMode::Rebuild).code, 0);
        ASSERT_TRUE(CheckNodelist(files_).Ok());
    }
}

}  // namespace
}  // namespace kestrin
