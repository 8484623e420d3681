// The maintenance calls under an injected failure (an input/output error or
// a full disk) at every read, write, open, sync, truncation and removal they
// make: a call that reports a failure leaves all three files as they were
// (a change is whole or not at all), a call that reports success has made
// its change, and the files pass the checker either way.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "kestrin.h"
#include "kestrin/tools.h"
#include "platform/file.h"
#include "tests/library/sample_set.h"
#include "tests/support/test_support.h"

namespace kestrin {
namespace {

using platform::FaultPoint;
using Snapshot = std::map<std::string, testing_support::FileState>;

const FaultPoint kPoints[] = {FaultPoint::Read, FaultPoint::Write,    FaultPoint::Open,   FaultPoint::Create,
                              FaultPoint::Sync, FaultPoint::Truncate, FaultPoint::Unlink, FaultPoint::Rename};

class MaintenanceFaults : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::mkdir(Nl().c_str(), 0755), 0);
        files_ = CompileSampleSet(dir_, Nl(), 400, 9);
        ASSERT_FALSE(files_.data.empty());
        ASSERT_EQ(V7Initialize(), 1);
        before_ = testing_support::SnapshotDirectory(Nl());
    }
    void TearDown() override {
        platform::FaultInjection::Reset();
        V7Finish();
    }

    std::string Nl() const { return dir_.File("nl"); }
    NodeRequest Request(NodeRecord& r, int16_t options = 0) {
        return NodeRequest{
            files_.nodeIndex.c_str(), files_.sysopIndex.c_str(), files_.data.c_str(), &r, 0, options, nullptr};
    }
    int Find(NodeRecord key, NodeRecord& found) {
        found = key;
        NodeRequest q = Request(found);
        return V7FindNode(&q);
    }
    // The first node of the first net of zone 1 (a net's host, as a rule).
    NodeRecord SomeNode() {
        for (int16_t net = 1; net < 30000; ++net) {
            NodeRecord r{};
            r.Zone = 1;
            r.Net = net;
            NodeRequest q = Request(r);
            q.KeyLength = 4;
            if (V7FindFirstNode(&q) != ResultOk) continue;
            V7FindClose(&q);
            return r;
        }
        return NodeRecord{};
    }
    void Restore() {
        for (const auto& [name, state] : testing_support::SnapshotDirectory(Nl()))
            if (!before_.count(name)) std::remove((Nl() + "/" + name).c_str());
        for (const auto& [name, state] : before_)
            ASSERT_TRUE(testing_support::WriteBytes(Nl() + "/" + name, state.bytes));
    }
    bool Same(const std::string& name) const {
        return testing_support::ReadBytes(Nl() + "/" + name) == before_.at(name).bytes;
    }

    // A lookup of an existing node from a child process that waits at most
    // 200 ms for a lock: 0 when it was answered (found or not found), else
    // the result it got.
    int LookupFromAnotherProcess() {
        NodeRecord key = SomeNode();
        pid_t child = ::fork();
        if (child == 0) {
            platform::SetLockWait(std::chrono::milliseconds(200));
            NodeRecord found;
            int result = Find(key, found);
            ::_exit(result == ResultOk || result == ResultNodeNotFound ? 0 : result);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
    }

    // Runs the call clean, then once under each injected failure it can
    // meet, and checks each outcome: a call that reports a failure has left
    // every file of the directory as it was, byte for byte, and nothing
    // beside them (no journal, no temporary); one that reports success has
    // made its change. The files pass the checker either way.
    void RunUnderFaults(const std::function<int()>& call, const std::function<bool()>& changed, int error) {
        Restore();
        platform::FaultInjection::Reset();
        ASSERT_EQ(call(), ResultOk);
        ASSERT_TRUE(changed());
        long counts[std::size(kPoints)];
        for (size_t i = 0; i < std::size(kPoints); ++i) counts[i] = platform::FaultInjection::Count(kPoints[i]);
        int failed = 0, succeeded = 0;
        for (size_t i = 0; i < std::size(kPoints); ++i) {
            for (long n = 1; n <= counts[i]; ++n) {
                SCOPED_TRACE("fault point " + std::to_string(static_cast<int>(kPoints[i])) + ", call " +
                             std::to_string(n));
                Restore();
                platform::FaultInjection::FailAt(kPoints[i], n, error);
                int result = call();
                platform::FaultInjection::Reset();
                // No lock is left behind in this process: another process's
                // lookup is answered at once.
                EXPECT_EQ(LookupFromAnotherProcess(), 0) << "result " << result;
                NodelistCheck check = CheckNodelist(files_);
                EXPECT_TRUE(check.Ok()) << (check.nodeIndex.problems.empty() ? "" : check.nodeIndex.problems[0])
                                        << (check.sysopIndex.problems.empty() ? "" : check.sysopIndex.problems[0]);
                if (result == ResultOk) {
                    ++succeeded;
                    EXPECT_TRUE(changed());
                } else {
                    ++failed;
                    EXPECT_TRUE(testing_support::SnapshotDirectory(Nl()) == before_) << "result " << result;
                    EXPECT_FALSE(changed()) << "result " << result;
                }
            }
        }
        long writes = counts[static_cast<size_t>(FaultPoint::Write)];
        EXPECT_GT(writes, 0);
        EXPECT_GT(failed, 0);
        EXPECT_GT(failed + succeeded, writes);
    }

    testing_support::TempDir dir_;
    NodelistFiles files_;
    Snapshot before_;
};

// A node looked up by its address: found with the phone given, or absent.
struct Expected {
    NodeRecord key;
    const char* phone;  // nullptr: the node is gone
};

TEST_F(MaintenanceFaults, EveryCallIsWholeOrReportsItsFailure) {
    NodeRecord added{};
    added.Zone = 1;
    added.Net = 31000;
    added.Node = 7;
    NodeRecord existing = SomeNode();
    ASSERT_NE(+existing.Zone, 0);
    struct Operation {
        const char* what;
        std::function<int()> call;
        Expected expected;
    };
    const Operation operations[] = {
        {"add",
         [&] {
             NodeRecord r = added;
             r.Baud = 9600;
             std::strcpy(r.SysopName, "Ann Added");
             std::strcpy(r.Phone, "1-2-3");
             NodeRequest q = Request(r, OptAddSysop);
             return V7AddNode(&q);
         },
         {added, "1-2-3"}},
        {"update, the sysop renamed",
         [&] {
             NodeRecord r;
             if (Find(existing, r) != ResultOk) return -100;
             std::strcpy(r.Phone, "9-9-9");
             std::strcpy(r.SysopName, "Renamed Sysop");
             NodeRequest q = Request(r);
             return V7UpdateNode(&q);
         },
         {existing, "9-9-9"}},
        {"remove",
         [&] {
             NodeRecord r;
             if (Find(existing, r) != ResultOk) return -100;
             return RemoveNode(files_, r);
         },
         {existing, nullptr}},
    };
    // An input/output error, and a full disk.
    for (int error : {EIO, ENOSPC})
        for (const Operation& op : operations) {
            SCOPED_TRACE(std::string(op.what) + (error == ENOSPC ? ", disk full" : ", I/O error"));
            RunUnderFaults(
                op.call,
                [&] {
                    NodeRecord found;
                    int result = Find(op.expected.key, found);
                    if (!op.expected.phone) return result == ResultNodeNotFound;
                    return result == ResultOk && std::strcmp(found.Phone, op.expected.phone) == 0;
                },
                error);
        }
}

}  // namespace
}  // namespace kestrin
