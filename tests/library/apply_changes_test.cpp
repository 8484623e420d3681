// A list's changes applied all or nothing: under an injected failure at any
// file call the set is the old one byte for byte (or, when the call reports
// success, the new one), and a process killed at any moment while it
// applies them leaves the old set or the new one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kestrin.h"
#include "kestrin/tools.h"
#include "platform/file.h"
#include "tests/library/sample_set.h"
#include "tests/support/test_support.h"

namespace kestrin {
namespace {

using Snapshot = std::map<std::string, testing_support::FileState>;

class ApplyChanges : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::mkdir(Nl().c_str(), 0755), 0);
        files_ = CompileSampleSet(dir_, Nl(), 500, 17);
        ASSERT_FALSE(files_.data.empty());
        // Every fifth record deleted, every seventh updated, and a few
        // additions.
        DataFileReader data;
        ASSERT_TRUE(data.Open(files_.data, {true, 1 << 16}));
        DataRecordView view;
        for (int i = 0; data.Next(view) == DataRecordReader::Step::Record; ++i) {
            NodeRecord r = view.record;
            if (i % 5 == 0) {
                changes_.push_back({NodelistChange::Kind::Delete, r, 0, i});
            } else if (i % 7 == 0 && r.Phone[0] && r.Baud >= 300 && r.Baud % 300 == 0 &&
                       (r.Node != 0 || (r.Flags & FlagHost))) {
                std::snprintf(r.Phone, sizeof r.Phone, "7-000-%d", i);
                changes_.push_back({NodelistChange::Kind::Update, r, 0, i});
            }
        }
        for (int16_t node = 1; node <= 20; ++node) {
            NodeRecord r{};
            r.Zone = 1;
            r.Net = 30001;
            r.Node = node;
            r.Baud = 9600;
            std::strcpy(r.SysopName, "Ada Applied");
            std::strcpy(r.Phone, "1-2-3");
            changes_.push_back({NodelistChange::Kind::Add, r, 0, 1000 + node});
        }
        ASSERT_EQ(V7Initialize(), 1);
        old_ = testing_support::SnapshotDirectory(Nl());
    }
    void TearDown() override {
        platform::FaultInjection::Reset();
        V7Finish();
    }

    std::string Nl() const { return dir_.File("nl"); }
    void Restore(const Snapshot& snapshot) {
        for (const auto& [name, state] : testing_support::SnapshotDirectory(Nl()))
            if (!snapshot.count(name)) std::remove((Nl() + "/" + name).c_str());
        for (const auto& [name, state] : snapshot)
            ASSERT_TRUE(testing_support::WriteBytes(Nl() + "/" + name, state.bytes));
    }
    // The set as the files hold it: the three files' bytes.
    std::map<std::string, std::vector<uint8_t>> Set() {
        std::map<std::string, std::vector<uint8_t>> set;
        for (const char* name : {"NODEX.DAT", "NODEX.NDX", "SYSOP.NDX"})
            set[name] = testing_support::ReadBytes(Nl() + "/" + name);
        return set;
    }
    std::map<std::string, std::vector<uint8_t>> SetOf(const Snapshot& snapshot) {
        std::map<std::string, std::vector<uint8_t>> set;
        for (const char* name : {"NODEX.DAT", "NODEX.NDX", "SYSOP.NDX"}) set[name] = snapshot.at(name).bytes;
        return set;
    }

    // Every pair of both indexes, in order.
    std::vector<std::pair<std::string, int32_t>> Entries() {
        std::vector<std::pair<std::string, int32_t>> all;
        for (const std::string& path : {files_.nodeIndex, files_.sysopIndex}) {
            CheckResult r = CheckIndex(path, {path == files_.nodeIndex ? IndexKind::Node : IndexKind::Sysop, "", 5});
            all.emplace_back(path, static_cast<int32_t>(r.entries));
        }
        NodeRecord r{};
        r.Zone = 1;
        for (int16_t net : {int16_t{1}, int16_t{30001}}) {
            r.Net = net;
            NodeRequest q{files_.nodeIndex.c_str(), files_.sysopIndex.c_str(), files_.data.c_str(), &r, 4, 0, nullptr};
            if (V7FindFirstNode(&q) == ResultOk) {
                do all.emplace_back(AddressText(r), r.DataOffset);
                while (V7FindNext(&q) == ResultOk);
                V7FindClose(&q);
            }
        }
        return all;
    }

    testing_support::TempDir dir_;
    NodelistFiles files_;
    std::vector<NodelistChange> changes_;
    Snapshot old_;
};

TEST_F(ApplyChanges, AFailureAtAnyStepLeavesTheOldSet) {
    platform::FaultInjection::Reset();
    ApplyResult clean = ApplyNodelistChanges(files_, changes_);
    ASSERT_TRUE(clean.replaced) << clean.error;
    ASSERT_EQ(clean.Count(true), 0);
    ASSERT_GT(clean.deleted, 50);
    ASSERT_GT(clean.updated, 10);
    ASSERT_EQ(clean.added, 20);
    ASSERT_TRUE(CheckNodelist(files_).Ok());
    const Snapshot fresh = testing_support::SnapshotDirectory(Nl());
    const auto freshEntries = Entries();
    ASSERT_EQ(fresh.size(), old_.size()) << "nothing beside the set is left";
    using platform::FaultPoint;
    const FaultPoint points[] = {FaultPoint::Read,   FaultPoint::Write,  FaultPoint::Open,
                                 FaultPoint::Create, FaultPoint::Sync,   FaultPoint::Rename,
                                 FaultPoint::Link,   FaultPoint::Unlink, FaultPoint::Truncate};
    long counts[std::size(points)];
    Restore(old_);
    platform::FaultInjection::Reset();
    ASSERT_TRUE(ApplyNodelistChanges(files_, changes_).replaced);
    for (size_t i = 0; i < std::size(points); ++i) counts[i] = platform::FaultInjection::Count(points[i]);
    int failed = 0;
    for (size_t i = 0; i < std::size(points); ++i) {
        for (long n = 1; n <= counts[i]; ++n) {
            SCOPED_TRACE("fault point " + std::to_string(static_cast<int>(points[i])) + ", call " + std::to_string(n));
            Restore(old_);
            platform::FaultInjection::FailAt(points[i], n, i % 2 ? ENOSPC : EIO);
            ApplyResult r = ApplyNodelistChanges(files_, changes_);
            platform::FaultInjection::Reset();
            if (r.replaced) {
                // The new set: the same data file and, read through the
                // indexes, the same answers (a failed read of a neighbour
                // may have had a node split where it would have shifted).
                auto now = Set();
                EXPECT_TRUE(now.at("NODEX.DAT") == SetOf(fresh).at("NODEX.DAT"));
                EXPECT_EQ(Entries(), freshEntries);
            } else {
                ++failed;
                EXPECT_FALSE(r.error.empty());
                EXPECT_TRUE(Set() == SetOf(old_)) << r.error;
            }
            EXPECT_TRUE(CheckNodelist(files_).Ok());
        }
    }
    EXPECT_GT(failed, 0);
}

TEST_F(ApplyChanges, AKillAtAnyMomentLeavesTheOldSetOrTheNew) {
    ASSERT_TRUE(ApplyNodelistChanges(files_, changes_).replaced);
    const auto fresh = Set();
    const auto old = SetOf(old_);
    std::mt19937 rng(5);
    int sawOld = 0, sawNew = 0;
    const char* env = std::getenv("KESTRIN_KILL_ROUNDS");
    const int rounds = env ? std::atoi(env) : 25;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Restore(old_);
        V7Finish();
        pid_t child = ::fork();
        if (child == 0) {
            if (V7Initialize() != 1) ::_exit(3);
            ApplyResult r = ApplyNodelistChanges(files_, changes_);
            ::_exit(r.replaced ? 0 : 4);
        }
        ::usleep(static_cast<useconds_t>(rng() % 60000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_EQ(V7Initialize(), 1);
        // The next one to take the files (a lookup that meets a mark, or a
        // change) puts right what the kill left.
        RebuildResult settled = RebuildNodelist(files_, RebuildMode::Rebuild);
        ASSERT_EQ(settled.code, 0) << settled.error;
        ASSERT_TRUE(CheckNodelist(files_).Ok());
        auto now = Set();
        // A rebuild writes the indexes anew: compare what the set holds,
        // the data file and the answers.
        bool isOld = now.at("NODEX.DAT") == old.at("NODEX.DAT");
        bool isNew = now.at("NODEX.DAT") == fresh.at("NODEX.DAT");
        EXPECT_TRUE(isOld || isNew) << "the data file is neither the old nor the new one";
        sawOld += isOld;
        sawNew += isNew;
        NodeRecord added{};
        added.Zone = 1, added.Net = 30001, added.Node = 7;
        NodeRequest q{files_.nodeIndex.c_str(), files_.sysopIndex.c_str(), files_.data.c_str(), &added, 0, 0, nullptr};
        EXPECT_EQ(V7FindNode(&q), isNew ? ResultOk : ResultNodeNotFound);
    }
    EXPECT_GT(sawOld + sawNew, 0);
}

}  // namespace
}  // namespace kestrin
