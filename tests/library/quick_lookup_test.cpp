// V7FindNode's quick path (one descent read on the stack, nothing of the
// engine's open files or pool) against the full path through the engine:
// on an intact set both give every record the data file holds, and on sets
// damaged at random places they give the same answer to every lookup, so
// the quick path never answers where the full path would fail, nor fails
// where it would answer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kestrin.h"
#include "kestrin/tools.h"
#include "library/api/search_context.h"
#include "library/engine/format.h"
#include "platform/file.h"
#include "tests/library/sample_set.h"
#include "tests/support/test_support.h"

using namespace kestrin;

namespace {

struct Answer {
    int result = -1;
    NodeRecord record{};
    bool operator==(const Answer& other) const {
        return result == other.result && std::memcmp(&record, &other.record, sizeof record) == 0;
    }
};

std::string Describe(const Answer& a) {
    return "result " + std::to_string(a.result) + " " + AddressText(a.record) + " at " +
           std::to_string(a.record.DataOffset) + " \"" + a.record.SysopName + "\"";
}

class QuickLookup : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::mkdir(Nl().c_str(), 0755), 0);
        files_ = CompileSampleSet(dir_, Nl(), 700, 13);
        ASSERT_FALSE(files_.data.empty());
        ASSERT_EQ(V7Initialize(), 1);
        DataFileReader reader;
        ASSERT_TRUE(reader.Open(files_.data, {.skipDeleted = true}));
        DataRecordView view;
        while (reader.Next(view) == DataRecordReader::Step::Record) records_.push_back(view.record);
        ASSERT_GT(records_.size(), 600u);
        index_ = testing_support::ReadBytes(files_.nodeIndex);
        data_ = testing_support::ReadBytes(files_.data);
    }
    void TearDown() override {
        platform::FaultInjection::Reset();
        SetQuickLookups(true);
        V7Finish();
    }

    std::string Nl() const { return dir_.File("nl"); }

    // A lookup of the address of key, by the quick path where it answers
    // (quick) or by the full path alone.
    Answer Find(const NodeRecord& key, bool quick, const std::string& nodeIndex = {}) {
        SetQuickLookups(quick);
        Answer a;
        a.record.Zone = key.Zone;
        a.record.Net = key.Net;
        a.record.Node = key.Node;
        if (key.Flags & FlagPoint) {
            a.record.Flags = FlagPoint;
            a.record.HubNode = key.HubNode;
        }
        std::string index = nodeIndex.empty() ? files_.nodeIndex : nodeIndex;
        NodeRequest q{index.c_str(), files_.sysopIndex.c_str(), files_.data.c_str(), &a.record, 0, 0, nullptr};
        a.result = V7FindNode(&q);
        return a;
    }

    // The result of a quick-path lookup made in a child process, or -1 when
    // it has not come within two seconds.
    int FindInChild(const NodeRecord& key) {
        pid_t child = ::fork();
        if (child == 0) ::_exit(Find(key, true).result);
        int status = 0;
        for (int waited = 0; waited < 200; ++waited) {
            if (::waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            ::usleep(10000);
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return -1;
    }

    // Addresses to look up: records of the set, and addresses beside them
    // that no record has (the next node number, a point of a node, a net
    // and a zone that do not exist).
    std::vector<NodeRecord> Questions(std::mt19937& rng, size_t count) {
        std::vector<NodeRecord> out;
        std::uniform_int_distribution<size_t> pick(0, records_.size() - 1);
        for (size_t i = 0; i < count; ++i) {
            NodeRecord r = records_[pick(rng)];
            switch (rng() % 8) {
                case 0:
                    r.Node = static_cast<int16_t>(r.Node + 1 + static_cast<int>(rng() % 3));
                    break;
                case 1:
                    r.Flags ^= FlagPoint;
                    r.HubNode = static_cast<int16_t>(1 + rng() % 40);
                    break;
                case 2:
                    r.Net = static_cast<int16_t>(30000 + rng() % 100);
                    break;
                case 3:
                    r.Zone = static_cast<int16_t>(rng() % 2 ? 0 : 32000);
                    break;
                default:
                    break;  // a record of the set
            }
            out.push_back(r);
        }
        return out;
    }

    // Puts the pristine files back and damages one of them: a few bytes set
    // to random values (the control block's among them now and then), a
    // field of the index's control block changed with its parity made to
    // match, or the file cut short.
    std::string Damage(std::mt19937& rng) {
        EXPECT_TRUE(testing_support::WriteBytes(files_.nodeIndex, index_));
        EXPECT_TRUE(testing_support::WriteBytes(files_.data, data_));
        bool index = rng() % 4 != 0;
        std::vector<uint8_t> bytes = index ? index_ : data_;
        std::string what = index ? "index" : "data";
        if (index && rng() % 6 == 0) {
            ControlBlock control = DecodeControl(bytes.data());
            int32_t change = static_cast<int32_t>(rng() % 5) - 2;
            switch (rng() % 3) {
                case 0:
                    control.rootBlock += change;
                    break;
                case 1:
                    control.highBlock = static_cast<int32_t>(rng() % static_cast<uint32_t>(control.highBlock + 2));
                    break;
                default:
                    control.levels = static_cast<int16_t>(control.levels + change);
                    break;
            }
            EncodeControl(control, bytes.data());
            StoreControlParity(bytes.data());
            what += " control " + std::to_string(control.rootBlock) + " " + std::to_string(control.highBlock) + " " +
                    std::to_string(control.levels);
        } else if (rng() % 10 == 0) {
            bytes.resize(rng() % bytes.size());
            what += " cut to " + std::to_string(bytes.size());
        } else {
            int flips = 1 + static_cast<int>(rng() % 4);
            for (int i = 0; i < flips; ++i) {
                size_t at = rng() % 5 == 0 ? rng() % 36 : rng() % bytes.size();
                bytes[at] = static_cast<uint8_t>(rng());
                what += " " + std::to_string(at);
            }
        }
        EXPECT_TRUE(testing_support::WriteBytes(index ? files_.nodeIndex : files_.data, bytes));
        return what;
    }

    testing_support::TempDir dir_;
    NodelistFiles files_;
    std::vector<NodeRecord> records_;  // the live records, as the data file gives them
    std::vector<uint8_t> index_, data_;
};

TEST_F(QuickLookup, EveryRecordOfAnIntactSetIsFoundAndNothingElse) {
    for (const NodeRecord& want : records_) {
        Answer quick = Find(want, true);
        ASSERT_EQ(quick.result, ResultOk) << AddressText(want);
        ASSERT_EQ(std::memcmp(&quick.record, &want, sizeof want), 0) << AddressText(want);
        ASSERT_EQ(quick, Find(want, false)) << AddressText(want);
    }
    std::mt19937 rng(5);
    int absent = 0;
    for (const NodeRecord& key : Questions(rng, 2000)) {
        Answer quick = Find(key, true);
        ASSERT_EQ(quick, Find(key, false)) << AddressText(key);
        if (quick.result == ResultNodeNotFound) ++absent;
    }
    EXPECT_GT(absent, 500);
}

TEST_F(QuickLookup, DamagedSetsGetTheFullPathsAnswers) {
    std::mt19937 rng(20270414);
    int failures = 0, answers = 0;
    for (int round = 0; round < 400; ++round) {
        std::string damage = Damage(rng);
        for (const NodeRecord& key : Questions(rng, 25)) {
            Answer quick = Find(key, true);
            Answer full = Find(key, false);
            ASSERT_EQ(quick, full) << "round " << round << ", damage " << damage << ", " << AddressText(key)
                                   << ": quick " << Describe(quick) << ", full " << Describe(full);
            if (quick.result == ResultOk || quick.result == ResultNodeNotFound)
                ++answers;
            else
                ++failures;
        }
    }
    // The damage reached both kinds of outcome.
    EXPECT_GT(failures, 200);
    EXPECT_GT(answers, 5000);
}

// Where the quick path cannot answer, the call is made by the full path,
// with its answers: a name in another letter case, an index this process
// holds open, an injected failure at every call the lookup makes.
TEST_F(QuickLookup, CallsTheQuickPathCannotAnswerGetTheFullPathsAnswers) {
    const NodeRecord& want = records_[records_.size() / 2];
    const std::string lower = Nl() + "/nodex.ndx";
    ASSERT_EQ(std::rename(files_.nodeIndex.c_str(), lower.c_str()), 0);
    Answer found = Find(want, true);
    EXPECT_EQ(found.result, ResultOk);
    EXPECT_EQ(std::memcmp(&found.record, &want, sizeof want), 0);
    ASSERT_EQ(std::rename(lower.c_str(), files_.nodeIndex.c_str()), 0);

    NodeRecord open{};
    NodeRequest held{files_.nodeIndex.c_str(), files_.sysopIndex.c_str(), files_.data.c_str(), &open, 0, 0, nullptr};
    ASSERT_EQ(V7OpenIndex(&held), ResultOk);
    EXPECT_EQ(Find(want, true), Find(want, false));
    EXPECT_EQ(Find(want, true).result, ResultOk);
    V7CloseIndex(&held);

    // A FIFO or a directory in a file's place is refused at once, with the
    // result code of the file, not waited on.
    for (const std::string* file : {&files_.nodeIndex, &files_.data}) {
        for (bool fifo : {true, false}) {
            SCOPED_TRACE(*file + (fifo ? " a FIFO" : " a directory"));
            ASSERT_EQ(std::rename(file->c_str(), (*file + ".kept").c_str()), 0);
            ASSERT_EQ(fifo ? ::mkfifo(file->c_str(), 0644) : ::mkdir(file->c_str(), 0755), 0);
            EXPECT_EQ(FindInChild(want), file == &files_.nodeIndex ? ResultNodeIndexOpen : ResultDataOpen);
            ASSERT_EQ(fifo ? ::unlink(file->c_str()) : ::rmdir(file->c_str()), 0);
            ASSERT_EQ(std::rename((*file + ".kept").c_str(), file->c_str()), 0);
        }
    }

    for (auto point : {platform::FaultPoint::Open, platform::FaultPoint::Read}) {
        for (long n = 1; n <= 8; ++n) {
            SCOPED_TRACE("fault " + std::to_string(static_cast<int>(point)) + " at call " + std::to_string(n));
            platform::FaultInjection::FailAt(point, n);
            Answer quick = Find(want, true);
            platform::FaultInjection::FailAt(point, n);
            Answer full = Find(want, false);
            platform::FaultInjection::Reset();
            EXPECT_EQ(quick, full) << Describe(quick) << " / " << Describe(full);
        }
    }
}

}  // namespace
