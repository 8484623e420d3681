// Failing writes, renames and removals at every step of the operations that
// change the outbound: whatever step fails, every destination's files are
// left as they were before the operation or as they are after it, never a
// mix, and no temporary file stays behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "outbound/core/asked.h"
#include "platform/outbound_fs.h"
#include "tests/outbound/outbound_fixture.h"

namespace orv_test {
namespace {

// A packet: 58-byte header, messages, two-byte end marker.
std::string Packet(const std::string& messages) { return std::string(58, 'H') + messages + std::string(2, '\0'); }

// Every file below the root by destination: the name up to its first '.'
// (so a destination's lists, packets and requests go together), then the
// relative path and the content. Our own busy flags are left out: one
// whose removal failed stays as a stale flag, which is what a flag is for.
using Group = std::map<std::string, std::string>;
using Snapshot = std::map<std::string, Group>;

// Declared ahead of Scenario because its std::function members take a Faults& before the class is
// defined.
class Faults;

// A named operation: build lays out the files it starts from and run performs it; Check calls
// build again before every attempt, so build must give the same tree each time.
struct Scenario {
    const char* name;
    std::function<void(Faults&)> build;
    // Runs the operation on a fresh manager.
    std::function<void(Faults&)> run;
};

// Re-exports OutboundTree's protected helpers as public so the scenario lambdas, which are not
// members, can reach them through a Faults&.
class Faults : public OutboundTree {
public:
    // What the scenarios build and run with.
    using OutboundTree::Item;
    using OutboundTree::Manager;
    using OutboundTree::Mkdir;
    using OutboundTree::Root;
    using OutboundTree::Write;

protected:
    // The send, request, re-address and poll scenarios target 250/18, 250/19 and the point
    // 2:250/17.3, so all three are registered with the lookup.
    void SetUp() override {
        lookup_.Add({2, 250, 18, 0});
        lookup_.Add({2, 250, 19, 0});
        lookup_.Add({2, 250, 17, 3});
    }
    // Disarms fault injection so a failing step armed in one test cannot reach the next.
    void TearDown() override { platform::OutboundFaults::Reset(); }

    // Walks the whole root and groups its regular files by destination; entries named with a
    // leading '.' are collected in strays, and strays accumulate across calls until Check clears
    // them.
    Snapshot Take(std::vector<std::string>* strays) {
        Snapshot snapshot;
        for (auto& entry : std::filesystem::recursive_directory_iterator(Root())) {
            std::string name = entry.path().filename().string();
            // Checked before the regular-file test, so a leftover dot-named directory counts as a
            // stray too.
            if (name[0] == '.') strays->push_back(entry.path().string());
            if (!entry.is_regular_file()) continue;
            std::string lower = name;
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // The test runs on the lowercased name, so "00FA0014.BSY" is skipped as well as
            // "00fa0014.bsy".
            if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".bsy") == 0) continue;
            std::string relative = std::filesystem::relative(entry.path(), Root()).string();
            // The key is lowercased, so "out/00FA0012.FLO" and "out/00fa0012.out" share the group
            // "00fa0012"; a name without '.' keys on the whole name, since find returns npos. The
            // relative path keeps its case, so a renamed file shows as a change.
            snapshot[lower.substr(0, lower.find('.'))][relative] = Read(relative);
        }
        return snapshot;
    }

    // Wipes the root and recreates the out directory so every attempt starts from identical files;
    // the sink is cleared after build so the run sees only its own messages and the default
    // answers.
    void Rebuild(const Scenario& scenario) {
        Reset();
        std::filesystem::remove_all(Root());
        std::filesystem::create_directories(Out());
        scenario.build(*this);
        sink_.Clear();
        sink_.answers.clear();
    }

    // Runs the scenario once without faults, then with its k-th step failing
    // for every k the operation reaches.
    void Check(const Scenario& scenario) {
        SCOPED_TRACE(scenario.name);
        std::vector<std::string> strays;
        Rebuild(scenario);
        Snapshot before = Take(&strays);
        // Reset right before the clean run, so Steps counts only what this run reaches.
        platform::OutboundFaults::Reset();
        scenario.run(*this);
        long steps = platform::OutboundFaults::Steps();
        Snapshot after = Take(&strays);
        // Without a change every outcome would equal before, and the loop below would prove
        // nothing.
        ASSERT_NE(before, after) << "the operation changed nothing";
        ASSERT_GT(steps, 0);
        // Each destination the operation changes is left as it was by some failing step.
        std::map<std::string, int> keptAsBefore;
        for (auto& [destination, files] : after)
            if (!before.count(destination) || before.at(destination) != files) keptAsBefore[destination] = 0;
        // Attempt k fails the k-th step. The loop ends at the first k the operation no longer
        // reaches; with five steps, k = 1 to 5 fail and k = 6 runs clean.
        for (long k = 1;; ++k) {
            Rebuild(scenario);
            // Called before the fault is armed, so whatever the manager does on first use cannot
            // take up the counted steps.
            Manager();
            platform::OutboundFaults::FailStep(k);
            scenario.run(*this);
            bool triggered = platform::OutboundFaults::Triggered();
            platform::OutboundFaults::Reset();
            Snapshot now = Take(&strays);
            for (auto& [destination, files] : now) {
                // Each destination must match its before or its after group as a whole; a list
                // merge that wrote the target but kept the source fits neither.
                bool asBefore = before.count(destination) && before.at(destination) == files;
                bool asAfter = after.count(destination) && after.at(destination) == files;
                EXPECT_TRUE(asBefore || asAfter) << "step " << k << " left " << destination << " half done";
            }
            // A destination may vanish only if the clean run removed it too.
            for (auto& [destination, files] : before) {
                if (!now.count(destination)) {
                    EXPECT_FALSE(after.count(destination)) << "step " << k << " lost " << destination;
                }
            }
            // For a destination that existed before, a run counts if it is identical; for one the
            // operation creates, a run counts if it is still absent. The bool adds 0 or 1.
            for (auto& [destination, count] : keptAsBefore)
                count += before.count(destination)
                             ? now.count(destination) && now.at(destination) == before.at(destination)
                             : !now.count(destination);
            // gtest streams the message only when the expectation fails, so front() is read only
            // on a non-empty list.
            EXPECT_TRUE(strays.empty()) << "step " << k << " left " << strays.front();
            strays.clear();
            // An untriggered fault means the run was clean and must reproduce the first clean
            // result exactly.
            if (!triggered) {
                EXPECT_EQ(now, after) << "a run without a fault differs";
                break;
            }
            // Caps the loop if a fault keeps triggering.
            ASSERT_LT(k, 200);
        }
        // At least one failing step must come before each destination's change; otherwise the
        // faults never hit the steps before a commit.
        for (auto& [destination, count] : keptAsBefore)
            EXPECT_GT(count, 0) << "no failing step left " << destination << " as it was";
    }
};

TEST_F(Faults, EveryStepOfEveryWritingOperation) {
    const Scenario scenarios[] = {
        {"packet merge of a flavor change",
         [](Faults& t) {
             // The destination has both a normal and a hold packet, so changing .out to Hold must
             // merge it into .hut.
             t.Write("out/00fa0012.out", Packet("one"));
             t.Write("out/00fa0012.hut", Packet("two"));
         },
         [](Faults& t) { orv::asked::ChangeFlavor(t.Manager(), t.Item("00fa0012.out"), orv::FlavorHold); }},
        {"list merge of a flavor change",
         [](Faults& t) {
             t.Write("out/00fa0012.flo", "/a\n");
             // The source's last line has no line end, so the merge must add one between the
             // lists.
             t.Write("out/00fa0012.clo", "/b\n/c");
         },
         [](Faults& t) { orv::asked::ChangeFlavor(t.Manager(), t.Item("00fa0012.clo"), orv::FlavorNormal); }},
        {"flavor rename", [](Faults& t) { t.Write("out/00fa0012.out", Packet("one")); },
         [](Faults& t) { orv::asked::ChangeFlavor(t.Manager(), t.Item("00fa0012.out"), orv::FlavorCrash); }},
        {"erase of a line", [](Faults& t) { t.Write("out/00fa0012.flo", "/a\n/b\n/c\n"); },
         [](Faults& t) { orv::asked::Erase(t.Manager(), t.Item("00fa0012.flo:2"), false); }},
        {"erase of a file and its lines",
         [](Faults& t) {
             t.Write("out/00fa0012.flo", "/a\n");
             t.Write("out/00fa0012.out", Packet("x"));
         },
         [](Faults& t) { orv::asked::Erase(t.Manager(), t.Item("00fa0012.flo"), false); }},
        {"send to two nodes",
         [](Faults& t) {
             t.Mkdir("files");
             t.Write("files/x.zip", "x");
             // 00fa0013 is 250/19's list, so the send appends to an existing list for one node and
             // creates a new one for the other.
             t.Write("out/00fa0013.flo", "/old");
         },
         [](Faults& t) {
             orv::FilesSession session(t.Manager(), orv::FilesMode::Send);
             orv::asked::AcceptNode(session, "250/18");
             orv::asked::AcceptNode(session, "250/19");
             std::string file = "#";  // appended: GCC 12 at -O3 warns falsely on "#" + string
             file += t.Root() + "/files/x.zip";
             session.AcceptFile(file);
             session.Run();
         }},
        {"request with the poll it brings", [](Faults&) {},
         [](Faults& t) {
             // Built from nothing, so the request and its poll are both new destinations.
             orv::FilesSession session(t.Manager(), orv::FilesMode::Request);
             orv::asked::AcceptNode(session, "250/18");
             session.AcceptFile("a.zip", "pw");
             session.Run();
         }},
        {"re-address onto an existing packet",
         [](Faults& t) {
             // 250/19's packet is moved onto 250/18, which already has one, so the packets merge.
             t.Write("out/00fa0013.out", Packet("one"));
             t.Write("out/00fa0012.out", Packet("two"));
         },
         [](Faults& t) { orv::asked::Readdress(t.Manager(), t.Item("00fa0013.out"), "250/18"); }},
        {"re-address onto an existing list",
         [](Faults& t) {
             t.Write("out/00fa0013.flo", "/a\n");
             t.Write("out/00fa0012.flo", "/b\n");
         },
         [](Faults& t) { orv::asked::Readdress(t.Manager(), t.Item("00fa0013.flo"), "250/18"); }},
        {"re-address to a new name", [](Faults& t) { t.Write("out/00fa0013.out", Packet("one")); },
         [](Faults& t) { orv::asked::Readdress(t.Manager(), t.Item("00fa0013.out"), "250/18"); }},
        {"un-orphan of a bundle", [](Faults& t) { t.Write("out/0000FFFF.su0", "bundle"); },
         [](Faults& t) {
             orv::asked::Unorphan(t.Manager(), t.Item("0000FFFF.su0"), orv::FlavorChoice{orv::FlavorCrash, "#"});
         }},
        {"poll", [](Faults&) {}, [](Faults& t) { orv::asked::Poll(t.Manager(), "250/18", orv::FlavorCrash); }},
        {"poll of an own point whose directory is made", [](Faults&) {},
         [](Faults& t) { orv::asked::Poll(t.Manager(), "2:250/17.3", orv::FlavorCrash); }},
        {"cleanup of missing lines of two lists",
         [](Faults& t) {
             // Each list also names itself, a file that exists, so the cleanup leaves both lists
             // non-empty.
             t.Write("out/00fa0012.flo", "/gone/a\n/gone/b\n" + t.Root() + "/out/00fa0012.flo\n");
             t.Write("out/00fa0013.flo", "/gone/c\n" + t.Root() + "/out/00fa0013.flo\n");
         },
         [](Faults& t) { orv::asked::Cleanup(t.Manager(), orv::CleanupCommand::MissingFiles); }},
    };
    // SCOPED_TRACE in Check tags every failure with the scenario's name.
    for (auto& scenario : scenarios) Check(scenario);
}

}  // namespace
}  // namespace orv_test
