// Several processes changing one nodelist at once, beside a process that
// keeps looking nodes up and holding searches open: each changer keeps a
// model of the calls that reported success, and afterwards the files pass
// the checker and agree with every model, also after a rebuild and a
// compaction (a deletion that reported success never comes back, a change
// that reported failure left nothing behind).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "kestrin.h"
#include "kestrin/tools.h"
#include "platform/file.h"
#include "tests/library/sample_set.h"
#include "tests/support/test_support.h"

namespace kestrin {
namespace {

using Address = std::tuple<int, int, int>;

// One address as a changer last saw it: live tells whether the last call that reported success
// left the node present, and phone and sysop hold what that call wrote. A default entry is not
// live and has an empty phone and sysop, which is how the new net's nodes start.
struct ModelEntry {
    bool live = false;
    std::string phone;
    std::string sysop;
};
using Model = std::map<Address, ModelEntry>;

// Number of changer processes, and also the stride that splits the existing nodes among them, so
// no address is owned by two changers.
constexpr int kChangers = 4;

class ConcurrentChanges : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixture's files are built fresh in the temporary directory before each test, and
        // every process forked later works on these same paths.
        files_ = CompileSampleSet(dir_, dir_.Path(), 400, 21);
        ASSERT_FALSE(files_.data.empty());
        DataFileReader data;
        ASSERT_TRUE(data.Open(files_.data, {true, 1 << 16}));
        DataRecordView view;
        // Collects every entry whose Node is not 0 and that lacks FlagPoint, each as a live model
        // entry carrying the phone and sysop name read from the data file.
        while (data.Next(view) == DataRecordReader::Step::Record)
            if (view.record.Node != 0 && !(view.record.Flags & FlagPoint))
                existing_.push_back({{view.record.Zone, view.record.Net, view.record.Node},
                                     {true, view.record.Phone, view.record.SysopName}});
        // With more than 200 entries, each of the four changers owns at least 50 existing nodes;
        // with 201 entries, changer 0 gets 51 and the rest 50.
        ASSERT_GT(existing_.size(), 200u);
    }

    NodeRequest Request(NodeRecord& r, int16_t options = 0) {
        return NodeRequest{
            files_.nodeIndex.c_str(), files_.sysopIndex.c_str(), files_.data.c_str(), &r, 0, options, nullptr};
    }
    // Clearing out first keeps fields left from an earlier use out of the lookup. On ResultOk, out
    // holds the stored record, including the DataOffset the sysop check compares against.
    int Find(const Address& a, NodeRecord& out) {
        out = NodeRecord{};
        out.Zone = static_cast<int16_t>(std::get<0>(a));
        out.Net = static_cast<int16_t>(std::get<1>(a));
        out.Node = static_cast<int16_t>(std::get<2>(a));
        NodeRequest q = Request(out);
        return V7FindNode(&q);
    }
    // Returns the DataOffset of every match of a sysop search in the order found, or an empty list
    // when the first search fails; V7FindClose is reached only after a successful first search.
    std::vector<int32_t> SysopOffsets(const std::string& name) {
        NodeRecord r{};
        std::snprintf(r.SysopName, sizeof r.SysopName, "%s", name.c_str());
        NodeRequest q = Request(r);
        std::vector<int32_t> offsets;
        if (V7FindFirstSysOp(&q) != ResultOk) return offsets;
        do offsets.push_back(r.DataOffset);
        while (V7FindNext(&q) == ResultOk);
        V7FindClose(&q);
        return offsets;
    }

    // One changing process: adds, updates and removes the nodes it owns
    // (every kChangers-th node of the list and a net of its own), writing
    // the model of what succeeded to a file. Returns the exit status.
    int RunChanger(int k, int calls) {
        // Exit status 3 marks a failed initialization and 4 a failed model or log write, so the
        // parent's status message tells them apart.
        if (V7Initialize() != 1) return 3;
        Model model;
        // Existing entry i belongs to changer i % kChangers; for example, changer 2 owns indices
        // 2, 6, 10 and so on, plus nodes 1 to 25 of net 20002, none of them live at first.
        for (size_t i = static_cast<size_t>(k); i < existing_.size(); i += kChangers)
            model[existing_[i].first] = existing_[i].second;
        for (int node = 1; node <= 25; ++node) model[{1, 20000 + k, node}] = ModelEntry{};
        std::vector<Address> owned;
        // The owned list is fixed, so each call picks uniformly among all owned addresses whether
        // live or not; the per-changer seed makes a run repeatable.
        for (const auto& [a, e] : model) owned.push_back(a);
        std::mt19937 rng(static_cast<uint32_t>(1000 + k));
        const char* names[] = {"Ann Added", "Bob Busy", "Cleo Change", "Dan Delete"};
        std::ofstream log(dir_.File("errors." + std::to_string(k)));
        int busy = 0;
        for (int call = 0; call < calls; ++call) {
            const Address a = owned[rng() % owned.size()];
            ModelEntry& e = model[a];
            char phone[16];
            // For example, changer 1 drawing 42 writes "9-1-0042".
            std::snprintf(phone, sizeof phone, "9-%d-%04u", k, static_cast<unsigned>(rng() % 10000));
            int result = 0;
            // A node that is not live is added with OptAddSysop, since the final check finds every
            // live node through its sysop as well. The model changes only on ResultOk, so a failed
            // add leaves the entry not live.
            if (!e.live) {
                NodeRecord r{};
                r.Zone = static_cast<int16_t>(std::get<0>(a));
                r.Net = static_cast<int16_t>(std::get<1>(a));
                r.Node = static_cast<int16_t>(std::get<2>(a));
                r.Baud = 9600;
                std::snprintf(r.SysopName, sizeof r.SysopName, "%s", names[rng() % 4]);
                std::snprintf(r.Phone, sizeof r.Phone, "%s", phone);
                NodeRequest q = Request(r, OptAddSysop);
                result = V7AddNode(&q);
                // The entry takes r.SysopName rather than the source name, so it holds exactly the
                // bytes snprintf stored in the record field.
                if (result == ResultOk) e = {true, phone, r.SysopName};
            } else {
                NodeRecord r;
                // A live node is looked up first so that the update or the removal starts from the
                // stored record, not from a record built from scratch.
                result = Find(a, r);
                if (result == ResultOk) {
                    // About half of the calls update the phone, and about a third of those also
                    // change the sysop; the other half remove the node.
                    if (rng() % 2) {
                        std::snprintf(r.Phone, sizeof r.Phone, "%s", phone);
                        if (rng() % 3 == 0) std::snprintf(r.SysopName, sizeof r.SysopName, "%s", names[rng() % 4]);
                        NodeRequest q = Request(r);
                        result = V7UpdateNode(&q);
                        if (result == ResultOk) e = {true, phone, r.SysopName};
                    } else {
                        result = RemoveNode(files_, r);
                        // Only live is cleared; the old phone and sysop stay in the model file,
                        // and the final check asks only that the node is not found.
                        if (result == ResultOk) e.live = false;
                    }
                } else if (result == ResultNodeNotFound) {
                    // A node that the model holds as live must be found; other lookup failures
                    // fall through to the check below.
                    log << "call " << call << ": a node of the model is not found\n";
                }
            }
            // A change may fail only because the files stayed busy past the
            // wait; anything else is a fault.
            if (result == ResultNodeIndexOpen || result == ResultSysopIndexOpen || result == ResultDataOpen) {
                // Busy results are counted, and nothing fails on them.
                ++busy;
            } else if (result != ResultOk) {
                log << "call " << call << ": result " << result << "\n";
            }
        }
        V7Finish();
        std::ofstream out(dir_.File("model." + std::to_string(k)));
        for (const auto& [a, e] : model)
            out << std::get<0>(a) << ' ' << std::get<1>(a) << ' ' << std::get<2>(a) << ' ' << e.live << ' '
                << (e.phone.empty() ? "-" : e.phone) << ' ' << e.sysop << '\n';
        // The model is written after V7Finish, and the exit status reports whether both the model
        // file and the error log were written without error.
        return out.good() && log.good() ? 0 : 4;
    }

    // The reader: lookups and searches held open for a moment, until the
    // stop file appears.
    int RunReader() {
        if (V7Initialize() != 1) return 3;
        std::mt19937 rng(77);
        while (!platform::FileExists(dir_.File("stop"))) {
            NodeRecord r;
            // Lookup results are ignored: the reader exists only to load the files while the
            // changers write.
            Find(existing_[rng() % existing_.size()].first, r);
            NodeRecord s{};
            s.Zone = 1;
            s.Net = static_cast<int16_t>(std::get<1>(existing_[rng() % existing_.size()].first));
            NodeRequest q = Request(s);
            q.KeyLength = 4;
            // The search is held open across up to three V7FindNext calls with short pauses, so
            // that changes land while a search is in progress.
            if (V7FindFirstNode(&q) == ResultOk) {
                for (int i = 0; i < 3 && V7FindNext(&q) == ResultOk; ++i) ::usleep(500);
                V7FindClose(&q);
            }
        }
        V7Finish();
        return 0;
    }

    // Merges every changer's model file into one map; the ownership split means no key appears in
    // two files. The sysop is read last with getline because names contain spaces.
    Model ReadModels() {
        Model all;
        for (int k = 0; k < kChangers; ++k) {
            std::ifstream in(dir_.File("model." + std::to_string(k)));
            std::string line;
            while (std::getline(in, line)) {
                std::istringstream fields(line);
                int zone, net, node, live;
                ModelEntry e;
                fields >> zone >> net >> node >> live >> e.phone;
                std::getline(fields >> std::ws, e.sysop);
                e.live = live != 0;
                all[{zone, net, node}] = e;
            }
        }
        return all;
    }

    // The files as the model says: checker passes, every live node found
    // with its phone and under its sysop, every removed node absent.
    void ExpectFilesMatch(const Model& model, const char* when) {
        SCOPED_TRACE(when);
        NodelistCheck check = CheckNodelist(files_);
        // Only the first problem reported for each index is printed.
        EXPECT_TRUE(check.Ok()) << (check.nodeIndex.problems.empty() ? "" : check.nodeIndex.problems[0])
                                << (check.sysopIndex.problems.empty() ? "" : check.sysopIndex.problems[0]);
        // wrong counts entries found when removed or missing when live, and the loop stops once it
        // exceeds 10 to bound the output; phone and sysop mismatches are reported but not counted.
        int wrong = 0;
        for (const auto& [a, e] : model) {
            NodeRecord r;
            int found = Find(a, r);
            std::string where = std::to_string(std::get<1>(a)) + "/" + std::to_string(std::get<2>(a));
            if (!e.live) {
                wrong += found != ResultNodeNotFound;
                EXPECT_EQ(found, ResultNodeNotFound) << where << " was removed";
                continue;
            }
            EXPECT_EQ(found, ResultOk) << where;
            if (found != ResultOk) {
                ++wrong;
                continue;
            }
            EXPECT_EQ(std::string(r.Phone), e.phone) << where;
            auto offsets = SysopOffsets(e.sysop);
            // The node counts as listed under its sysop when its own DataOffset is among the sysop
            // search's matches.
            EXPECT_NE(std::find(offsets.begin(), offsets.end(), r.DataOffset), offsets.end())
                << where << " " << e.sysop;
            if (wrong > 10) break;
        }
    }

    testing_support::TempDir dir_;
    NodelistFiles files_;
    std::vector<std::pair<Address, ModelEntry>> existing_;
};

TEST_F(ConcurrentChanges, EveryChangeThatSucceededStaysAndNoneComesBack) {
    const char* env = std::getenv("KESTRIN_STRESS_CALLS");
    // For example, KESTRIN_STRESS_CALLS=5000 gives 500 calls per changer; a value atoi cannot read
    // gives 0 calls.
    const int calls = env ? std::atoi(env) / 10 : 150;
    pid_t reader = ::fork();
    // _exit ends the child without unwinding, so the fixture's destructors, the TempDir among
    // them, do not run in the child.
    if (reader == 0) ::_exit(RunReader());
    std::vector<pid_t> changers;
    for (int k = 0; k < kChangers; ++k) {
        pid_t child = ::fork();
        if (child == 0) ::_exit(RunChanger(k, calls));
        changers.push_back(child);
    }
    for (pid_t child : changers) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "changer status " << status;
    }
    // The stop file is written only after every changer has been reaped, so the reader runs during
    // all the changes.
    ASSERT_TRUE(testing_support::WriteBytes(dir_.File("stop"), {}));
    int status = 0;
    ::waitpid(reader, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "reader status " << status;
    for (int k = 0; k < kChangers; ++k) {
        auto errors = testing_support::ReadBytes(dir_.File("errors." + std::to_string(k)));
        EXPECT_TRUE(errors.empty()) << "changer " << k << ":\n" << std::string(errors.begin(), errors.end());
    }
    const Model model = ReadModels();
    // More than 200 merged entries shows that the model files were actually read back.
    ASSERT_GT(model.size(), 200u);
    int removed = 0;
    for (const auto& [a, e] : model) removed += !e.live;
    // Entries that are not live include new-net nodes never added as well as successful removals.
    EXPECT_GT(removed, 20);

    // The parent initializes the library only after all children have finished.
    ASSERT_EQ(V7Initialize(), 1);
    ExpectFilesMatch(model, "as the changers left them");
    // The rebuild and then the compaction are each checked against the same model, so neither may
    // bring back a removed node or lose a change.
    RebuildResult rebuilt = RebuildNodelist(files_, RebuildMode::Rebuild);
    ASSERT_EQ(rebuilt.code, 0) << rebuilt.error;
    ExpectFilesMatch(model, "after rebuild");
    RebuildResult compacted = RebuildNodelist(files_, RebuildMode::Compact);
    ASSERT_EQ(compacted.code, 0) << compacted.error;
    ExpectFilesMatch(model, "after compact");
    V7Finish();
}

}  // namespace
}  // namespace kestrin
