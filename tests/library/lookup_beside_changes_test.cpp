// A lookup holds one shared lock, on the node index, for the whole set: it
// still waits for a change another process is making and sees it whole,
// and a lookup or change that waited for a replacement of the set (a
// compile) works on the new files, not on the old ones whose names are gone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kestrin.h"
#include "kestrin/tools.h"
#include "library/api/file_set_change.h"
#include "library/api/maintenance.h"
#include "tests/library/sample_set.h"
#include "tests/support/test_support.h"

namespace kestrin {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kHold = std::chrono::milliseconds(400);

// Runs work in a child process; returns once the child has called ready
// (its locks are held then). The child ends when work returns.
pid_t InChild(const std::function<bool(const std::function<void()>& ready)>& work) {
    int pipe[2];
    if (::pipe(pipe) != 0) return -1;
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        bool signalled = false;
        auto ready = [&] { signalled = ::write(pipe[1], "y", 1) == 1; };
        bool ok = work(ready);
        if (!signalled) ready();
        ::_exit(ok ? 0 : 1);
    }
    ::close(pipe[1]);
    char c = 0;
    bool got = ::read(pipe[0], &c, 1) == 1;
    ::close(pipe[0]);
    return got ? child : -1;
}

int Exit(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The live records of a set, in file order.
std::vector<NodeRecord> Records(const NodelistFiles& files) {
    std::vector<NodeRecord> records;
    DataFileReader reader;
    EXPECT_TRUE(reader.Open(files.data));
    DataRecordView view;
    while (reader.Next(view) == DataRecordReader::Step::Record)
        if (!view.Deleted()) records.push_back(view.record);
    return records;
}

class LookupBesideChanges : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::mkdir(dir_.File("nl").c_str(), 0755), 0);
        files_ = CompileSampleSet(dir_, dir_.File("nl"), 300, 17);
        ASSERT_FALSE(files_.data.empty());
        ASSERT_EQ(V7Initialize(), 1);
    }
    void TearDown() override { V7Finish(); }

    // V7FindNode on the set: the result, the record and how long it took.
    int Find(NodeRecord& r, Clock::duration& took) {
        NodeRequest q{files_.nodeIndex.c_str(), files_.sysopIndex.c_str(), files_.data.c_str(), &r, 0, 0, nullptr};
        auto start = Clock::now();
        int result = V7FindNode(&q);
        took = Clock::now() - start;
        return result;
    }

    testing_support::TempDir dir_;
    NodelistFiles files_;
};

// A change in another process holds the node index: a lookup started in
// the middle of it waits for its end and finds the changed record whole
// (updated: the new record; deleted: no record), never the old one.
TEST_F(LookupBesideChanges, ALookupWaitsForAChangeAndSeesItWhole) {
    std::vector<NodeRecord> records = Records(files_);
    ASSERT_GT(records.size(), 20u);
    for (size_t i : {size_t{3}, size_t{11}, size_t{19}}) {
        const bool deleting = i == 11;
        NodeRecord target = records[i];
        NodeRecord changed = target;
        std::snprintf(changed.Phone, sizeof changed.Phone, "9-999-%zu", i);
        pid_t child = InChild([&](const std::function<void()>& ready) {
            FileSetChange change(files_,
                                 FileSetChange::NodeIndex | FileSetChange::SysopIndex | FileSetChange::DataWrites);
            if (change.Open() != 0) return false;
            NodeRecord r = changed;
            if (deleting ? RemoveNodeIn(change, r) != ResultOk : UpdateNodeIn(change, r) != ResultOk) return false;
            ready();
            ::usleep(static_cast<useconds_t>(std::chrono::microseconds(kHold).count()));
            return change.Commit() == ResultOk;
        });
        ASSERT_GT(child, 0);
        NodeRecord r{};
        r.Zone = target.Zone, r.Net = target.Net, r.Node = target.Node, r.Flags = target.Flags;
        r.HubNode = target.HubNode;
        Clock::duration took{};
        int result = Find(r, took);
        EXPECT_EQ(Exit(child), 0);
        EXPECT_GE(took, kHold / 2) << "the lookup did not wait for the change";
        if (deleting) {
            EXPECT_EQ(result, ResultNodeNotFound);
        } else {
            ASSERT_EQ(result, ResultOk);
            EXPECT_STREQ(r.Phone, changed.Phone);
            EXPECT_NE(r.DataOffset, target.DataOffset);
        }
    }
}

// Another process replaces the whole set (as compile does) while a lookup,
// and then a change, of this process waits for it: the lookup answers from
// the new set and the change lands in it (before, the lookup read the old
// node index with the new data file, and the change went into the old
// files, lost with them).
TEST_F(LookupBesideChanges, ALookupOrChangeThatWaitedForAReplacementUsesTheNewSet) {
    testing_support::TempDir other;
    ASSERT_EQ(::mkdir(other.File("nl").c_str(), 0755), 0);
    NodelistFiles next = CompileSampleSet(other, other.File("nl"), 300, 23);
    ASSERT_FALSE(next.data.empty());
    // A node of the next set that this one does not have.
    std::vector<NodeRecord> now = Records(files_), later = Records(next);
    auto has = [&](const NodeRecord& r) {
        for (const NodeRecord& x : now)
            if (x.Zone == r.Zone && x.Net == r.Net && x.Node == r.Node && x.Flags == r.Flags && x.HubNode == r.HubNode)
                return true;
        return false;
    };
    const NodeRecord* fresh = nullptr;
    for (const NodeRecord& r : later)
        if (!has(r) && !(r.Flags & FlagPoint)) fresh = fresh ? fresh : &r;
    ASSERT_NE(fresh, nullptr);
    auto replace = [&](const std::function<void()>& ready) {
        FileSetReplacement set(files_, true);
        if (!set.Lock()) return false;
        ready();
        ::usleep(static_cast<useconds_t>(std::chrono::microseconds(kHold).count()));
        using Member = FileSetReplacement::Member;
        for (auto [member, path] : {std::pair{Member::Data, next.data}, std::pair{Member::NodeIndex, next.nodeIndex},
                                    std::pair{Member::SysopIndex, next.sysopIndex}})
            if (!set.Create(member) || !set.WriteAt(member, 0, testing_support::ReadBytes(path))) return false;
        return set.Commit();
    };

    pid_t child = InChild(replace);
    ASSERT_GT(child, 0);
    NodeRecord r{};
    r.Zone = fresh->Zone, r.Net = fresh->Net, r.Node = fresh->Node;
    Clock::duration took{};
    EXPECT_EQ(Find(r, took), ResultOk);
    EXPECT_EQ(Exit(child), 0);
    EXPECT_GE(took, kHold / 2);
    EXPECT_STREQ(r.SysopName, fresh->SysopName);
    EXPECT_EQ(r.DataOffset, fresh->DataOffset);

    // The files are the next set's now; replaced once more by them while an
    // update waits, the update is in the set afterwards.
    child = InChild(replace);
    ASSERT_GT(child, 0);
    NodeRecord update = *fresh;
    std::snprintf(update.Phone, sizeof update.Phone, "9-888-777");
    NodeRequest q{files_.nodeIndex.c_str(), files_.sysopIndex.c_str(), files_.data.c_str(), &update, 0, 0, nullptr};
    EXPECT_EQ(V7UpdateNode(&q), ResultOk);
    EXPECT_EQ(Exit(child), 0);
    r = NodeRecord{};
    r.Zone = fresh->Zone, r.Net = fresh->Net, r.Node = fresh->Node;
    ASSERT_EQ(Find(r, took), ResultOk);
    EXPECT_STREQ(r.Phone, "9-888-777");
    CheckResult check = CheckIndex(files_.nodeIndex, {IndexKind::Node, files_.data, 5});
    EXPECT_TRUE(check.Ok()) << (check.problems.empty() ? "" : check.problems.front());
}

}  // namespace
}  // namespace kestrin
