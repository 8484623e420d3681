// A process changing a nodelist killed (SIGKILL) at a random moment, again
// and again: additions, updates, removals, rebuilds and compactions. After
// each kill the next reader puts the files right, the checker passes, every
// node the changer did not touch is there as it was, and each node it
// touched is as its last reported change left it, or as the change it was
// killed in would have left it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kestrin.h"
#include "kestrin/tools.h"
#include "tests/library/sample_set.h"
#include "tests/support/test_support.h"

namespace kestrin {
namespace {

constexpr int16_t kNet = 20001;
constexpr int kNodes = 12;

class KilledChanges : public ::testing::Test {
protected:
    void SetUp() override {
        files_ = CompileSampleSet(dir_, dir_.Path(), 300, 5);
        ASSERT_FALSE(files_.data.empty());
        DataFileReader data;
        ASSERT_TRUE(data.Open(files_.data, {true, 1 << 16}));
        DataRecordView view;
        while (data.Next(view) == DataRecordReader::Step::Record)
            if (!(view.record.Flags & FlagPoint)) untouched_.push_back(view.record);
    }

    NodeRequest Request(NodeRecord& r, int16_t options = 0) {
        return NodeRequest{
            files_.nodeIndex.c_str(), files_.sysopIndex.c_str(), files_.data.c_str(), &r, 0, options, nullptr};
    }
    int Find(int16_t net, int16_t node, NodeRecord& out) {
        out = NodeRecord{};
        out.Zone = 1;
        out.Net = net;
        out.Node = node;
        NodeRequest q = Request(out);
        return V7FindNode(&q);
    }

    // The changer: endless changes of its own net, each announced on out
    // before it is made ("B node state") and confirmed after it reported
    // success ("E"); a state is the phone, or "-" for a removed node.
    [[noreturn]] void RunChanger(int out, uint32_t seed) {
        if (V7Initialize() != 1) ::_exit(3);
        std::mt19937 rng(seed);
        auto say = [&](const std::string& line) {
            if (::write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(4);
        };
        for (int call = 0;; ++call) {
            int16_t node = static_cast<int16_t>(1 + rng() % kNodes);
            char phone[24];
            std::snprintf(phone, sizeof phone, "5-%d-%u", call % 100000, static_cast<unsigned>(rng() % 1000));
            unsigned dice = static_cast<unsigned>(rng() % 10);
            if (dice == 0) {
                RebuildNodelist(files_, rng() % 2 ? RebuildMode::Rebuild : RebuildMode::Compact);
                continue;
            }
            NodeRecord r;
            int found = Find(kNet, node, r);
            int result = -1;
            if (found == ResultNodeNotFound) {
                r = NodeRecord{};
                r.Zone = 1;
                r.Net = kNet;
                r.Node = node;
                r.Baud = 9600;
                std::snprintf(r.SysopName, sizeof r.SysopName, "Kim Killed");
                std::snprintf(r.Phone, sizeof r.Phone, "%s", phone);
                say("B " + std::to_string(node) + " " + phone + "\n");
                NodeRequest q = Request(r, OptAddSysop);
                result = V7AddNode(&q);
            } else if (found == ResultOk && dice < 6) {
                std::snprintf(r.Phone, sizeof r.Phone, "%s", phone);
                say("B " + std::to_string(node) + " " + phone + "\n");
                NodeRequest q = Request(r);
                result = V7UpdateNode(&q);
            } else if (found == ResultOk) {
                say("B " + std::to_string(node) + " -\n");
                result = RemoveNode(files_, r);
            } else {
                continue;
            }
            say(result == ResultOk ? "E\n" : "F\n");
        }
    }

    testing_support::TempDir dir_;
    NodelistFiles files_;
    std::vector<NodeRecord> untouched_;
};

TEST_F(KilledChanges, AKillAtAnyMomentLeavesTheOldStateOrTheNew) {
    const char* env = std::getenv("KESTRIN_KILL_ROUNDS");
    const int rounds = env ? std::atoi(env) : 25;
    std::mt19937 rng(99);
    // For each node of the changer's net: the state its last confirmed
    // change left ("-" removed, else the phone).
    std::map<int, std::string> confirmed;
    for (int node = 1; node <= kNodes; ++node) confirmed[node] = "-";
    int checkedRounds = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        pid_t child = ::fork();
        if (child == 0) {
            ::close(pipe[0]);
            RunChanger(pipe[1], static_cast<uint32_t>(round));
        }
        ::close(pipe[1]);
        ::usleep(static_cast<useconds_t>(2000 + rng() % 40000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the changer ended by itself: " << status;
        std::string said;
        char buffer[4096];
        for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, static_cast<size_t>(got));
        ::close(pipe[0]);
        // The change it was killed in, if any: its node and state.
        int pendingNode = 0;
        std::string pendingState;
        std::istringstream lines(said);
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("B ")) {
                std::istringstream fields(line.substr(2));
                fields >> pendingNode >> pendingState;
            } else if (line == "E" || line == "F") {
                if (line == "E") confirmed[pendingNode] = pendingState;
                pendingNode = 0;
            }
        }

        ASSERT_EQ(V7Initialize(), 1);
        // The first lookups of each index put right what the kill left.
        NodeRecord probe;
        Find(untouched_[0].Net, untouched_[0].Node, probe);
        NodeRecord sysop{};
        std::snprintf(sysop.SysopName, sizeof sysop.SysopName, "Kim Killed");
        NodeRequest q = Request(sysop);
        if (V7FindFirstSysOp(&q) == ResultOk) V7FindClose(&q);
        NodelistCheck check = CheckNodelist(files_);
        ASSERT_TRUE(check.Ok()) << (check.nodeIndex.problems.empty() ? "" : check.nodeIndex.problems[0])
                                << (check.sysopIndex.problems.empty() ? "" : check.sysopIndex.problems[0]);
        for (const NodeRecord& old : untouched_) {
            NodeRecord r;
            ASSERT_EQ(Find(old.Net, old.Node, r), ResultOk) << old.Net << "/" << old.Node << " was lost";
            ASSERT_STREQ(r.Phone, old.Phone);
        }
        for (auto& [node, state] : confirmed) {
            NodeRecord r;
            int found = Find(kNet, static_cast<int16_t>(node), r);
            std::string now = found == ResultOk ? r.Phone : found == ResultNodeNotFound ? "-" : "error";
            if (node == pendingNode && now == pendingState) state = now;  // the change it was killed in went through
            EXPECT_EQ(now, state) << "node " << node << (node == pendingNode ? " (killed in its change)" : "");
        }
        // What the kill left under the library's names (a compaction's
        // temporary data file, a journal whose renames never began) goes
        // with the next change, here a rebuild, and a change after it works.
        RebuildResult rebuilt = RebuildNodelist(files_, RebuildMode::Rebuild);
        ASSERT_EQ(rebuilt.code, 0) << rebuilt.error;
        std::set<std::string> names;
        for (const auto& [name, state] : testing_support::SnapshotDirectory(dir_.Path())) names.insert(name);
        EXPECT_EQ(names, (std::set<std::string>{"NODEX.DAT", "NODEX.NDX", "SYSOP.NDX", "list.txt"}));
        NodeRecord same;
        ASSERT_EQ(Find(untouched_[0].Net, untouched_[0].Node, same), ResultOk);
        NodeRequest update = Request(same);
        ASSERT_EQ(V7UpdateNode(&update), ResultOk);
        V7Finish();
        ++checkedRounds;
    }
    EXPECT_EQ(checkedRounds, rounds);
}

}  // namespace
}  // namespace kestrin
