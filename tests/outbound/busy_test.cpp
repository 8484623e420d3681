// Busy flags beside a running mailer: ours are lower case, hold our process
// id, are held only while the work on their node runs and never strand; a
// flag in any letter case holds its node; a stale flag is shown as such and
// goes only when the operator says so; a busy node's mail is not deleted.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "outbound/core/asked.h"
#include "platform/outbound_fs.h"
#include "tests/outbound/outbound_fixture.h"

namespace orv_test {
namespace {

using S = std::vector<std::string>;

std::string Packet(const std::string& messages) { return std::string(58, 'H') + messages + std::string(2, '\0'); }

// The id of a process that has ended (and, right after, is not used again).
pid_t EndedProcess() {
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// A process that runs for the whole test: the test runner's parent.
pid_t RunningProcess() { return ::getppid(); }

std::string PidText(pid_t pid) { return std::to_string(pid) + "\n"; }

// Every busy flag (any case, .bsy and .csy) of a directory, by name.
std::vector<std::string> FlagsIn(const std::string& dir) {
    std::vector<std::string> flags;
    for (auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        if (lower.size() > 4 && (lower.substr(lower.size() - 4) == ".bsy" || lower.substr(lower.size() - 4) == ".csy"))
            flags.push_back(name);
    }
    std::sort(flags.begin(), flags.end());
    return flags;
}

// What the steps that change files see (a plain function for the hook).
struct StepWatch {
    std::string dir;
    size_t mostFlags = 0;
    std::vector<std::string> flagsAtFirstStep;
    std::string content;
    bool first = true;
};
StepWatch g_watch;
void WatchStep(long) {
    auto flags = FlagsIn(g_watch.dir);
    g_watch.mostFlags = std::max(g_watch.mostFlags, flags.size());
    if (flags.empty()) return;
    if (g_watch.first) {
        g_watch.first = false;
        g_watch.flagsAtFirstStep = flags;
    }
    // Written by the step after the one that made it.
    std::ifstream in(g_watch.dir + "/" + flags[0]);
    std::string content;
    if (std::getline(in, content) && !content.empty()) g_watch.content = content;
}

class BusyFlags : public OutboundTree {
protected:
    void SetUp() override {
        for (uint16_t node = 18; node < 30; ++node) lookup_.Add({2, 250, node, 0});
    }
    void TearDown() override { platform::OutboundFaults::SetObserver(nullptr); }
    void Watch() {
        g_watch = StepWatch{};
        g_watch.dir = Out();
        platform::OutboundFaults::SetObserver(WatchStep);
    }
};

// With the upper-case name setting too, our flag is the name binkd takes
// when it answers a call, 00fa0012.bsy: binkd's exclusive create then fails
// beside ours. It holds our process id, as the mailers' flags hold theirs.
TEST_F(BusyFlags, OurFlagIsLowerCaseAndHoldsOurProcessId) {
    config_.settings.nameCase = orv::NameCase::Upper;
    Watch();
    ASSERT_TRUE(orv::asked::Poll(Manager(), "250/18", orv::FlavorCrash));
    EXPECT_EQ(g_watch.flagsAtFirstStep, (S{"00fa0012.bsy"}));
    EXPECT_EQ(g_watch.content, std::to_string(::getpid()));
    EXPECT_EQ(Names("out"), (S{"00FA0012.clo"}));
}

TEST_F(BusyFlags, AFlagInAnyLetterCaseHoldsItsNode) {
    const char* names[] = {"00FA0012.BSY", "00fa0012.Bsy", "00Fa0012.bsy", "00FA0012.csy", "00fa0012.CSY"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        Write("out/" + std::string(name), PidText(RunningProcess()));
        Reset();
        sink_.Clear();
        EXPECT_FALSE(orv::asked::Poll(Manager(), "250/18", orv::FlavorCrash));
        EXPECT_EQ(sink_.Log(), (S{"YO! Orvane sez...|Node 2:250/18.0 is busy (mailer session in progress)"}));
        EXPECT_EQ(Names("out"), (S{name}));
        std::filesystem::remove(Out() + "/" + name);
    }
}

// 20 nodes cleaned in one run: at no step is more than one flag of ours
// there (each node's is let go when its work ends), and none is left.
TEST_F(BusyFlags, CleanupHoldsOneNodeAtATime) {
    for (int node = 18; node < 38; ++node) {
        char stem[16];
        std::snprintf(stem, sizeof stem, "%04x%04x", 250, node);
        Write("out/" + std::string(stem) + ".$$1", "\x01");
        Write("out/" + std::string(stem) + ".flo", "/nowhere/gone\n/nowhere/also\n");
    }
    Watch();
    ASSERT_TRUE(orv::asked::Cleanup(Manager(), orv::CleanupCommand::All));
    EXPECT_EQ(g_watch.mostFlags, 1u);
    EXPECT_TRUE(Names("out").empty()) << ::testing::PrintToString(Names("out"));
}

// A message shown while a flag is held waits until it is let go: an error
// box must not keep the node from its mailer while the operator is away.
TEST_F(BusyFlags, MessagesWaitUntilTheFlagIsLetGo) {
    ASSERT_EQ(::mkfifo((Out() + "/00fa0012.clo").c_str(), 0644), 0);
    struct Peek : ScriptedSink {
        std::string dir;
        std::vector<size_t> flagsSeen;
        orv::Button Show(const orv::Message& m) override {
            flagsSeen.push_back(FlagsIn(dir).size());
            return ScriptedSink::Show(m);
        }
    } peek;
    peek.dir = Out();
    orv::OutboundManager manager(config_, peek, lookup_);
    manager.Rescan();
    peek.Clear();
    peek.flagsSeen.clear();
    EXPECT_FALSE(orv::asked::Poll(manager, "250/18", orv::FlavorCrash));
    EXPECT_EQ(peek.Log(), (S{"YO! Orvane sez...|Unable to open file"}));
    EXPECT_EQ(peek.flagsSeen, (std::vector<size_t>{0}));
}

// The stale flag of a process that has ended: shown as such, every
// operation on its node refused with a message that says so, removed only
// after its question, and then the node is free again.
TEST_F(BusyFlags, AStaleFlagIsShownRefusedAndRemovedOnlyWhenConfirmed) {
    pid_t ended = EndedProcess();
    Write("out/00fa0012.bsy", PidText(ended));
    Write("out/00fa0012.out", Packet("m"));
    Write("out/00fa0013.bsy", PidText(RunningProcess()));
    S rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "250/18.0|StaleBusy|      " + std::to_string(PidText(ended).size()) +
                           "|00fa0012.bsy (stale: process " + std::to_string(ended) + " no longer runs)");
    EXPECT_EQ(rows[2], "250/19.0|NodeBusy|      " + std::to_string(PidText(RunningProcess()).size()) +
                           "|00fa0013.bsy (process " + std::to_string(RunningProcess()) + ")");
    sink_.Clear();
    EXPECT_FALSE(orv::asked::ChangeFlavor(Manager(), Item("00fa0012.out"), orv::FlavorCrash));
    std::string stale = "Node 2:250/18.0 has a stale busy flag 00fa0012.bsy (process " + std::to_string(ended) +
                        " no longer runs); erase it to go on";
    EXPECT_EQ(sink_.Log(), (S{"Flavor Change Error|" + stale}));
    // Answered No: it stays.
    sink_.Clear();
    sink_.Answer(orv::Button::No);
    EXPECT_FALSE(orv::asked::Erase(Manager(), Item("00fa0012.bsy"), false));
    EXPECT_EQ(sink_.Log(), (S{"Erase File Error|Busy flag 00fa0012.bsy is stale (process " + std::to_string(ended) +
                              " no longer runs). Remove it?"}));
    EXPECT_TRUE(Exists("out/00fa0012.bsy"));
    ASSERT_TRUE(orv::asked::Erase(Manager(), Item("00fa0012.bsy"), true));
    EXPECT_FALSE(Exists("out/00fa0012.bsy"));
    ASSERT_TRUE(orv::asked::ChangeFlavor(Manager(), Item("00fa0012.out"), orv::FlavorCrash));
    EXPECT_EQ(Names("out"), (S{"00fa0012.cut", "00fa0013.bsy"}));
}

// A flag left by an earlier process that had our process id, and one whose
// process id now belongs to a process that started after the flag was
// written, are stale too; a flag that names no process is not.
TEST_F(BusyFlags, ProcessIdsUsedAgainMakeNoFlagLive) {
    Write("out/00fa0012.bsy", PidText(::getpid()));
    Write("out/00fa0013.bsy", PidText(RunningProcess()));
    Write("out/00fa0014.bsy", "");
    struct utimbuf old {
        1000000000, 1000000000
    };  // 2001: before the running process started
    ASSERT_EQ(::utime((Out() + "/00fa0013.bsy").c_str(), &old), 0);
    EXPECT_TRUE(Item("00fa0012.bsy").stale);
    EXPECT_TRUE(Item("00fa0013.bsy").stale);
    EXPECT_FALSE(Item("00fa0014.bsy").stale);
    EXPECT_EQ(Manager().RemoveStaleBusyFlags(), (S{"00fa0012.bsy", "00fa0013.bsy"}));
    EXPECT_EQ(Names("out"), (S{"00fa0014.bsy"}));
}

// binkd holds the node (its flag names its running process): delete-node
// erases nothing, not the flag and not the mail, and says the node is busy;
// the flag cannot be erased by itself either.
TEST_F(BusyFlags, ABusyNodeKeepsItsFlagAndItsMail) {
    Write("out/00fa0012.bsy", PidText(RunningProcess()));
    Write("out/00fa0012.flo", "/a\n");
    Write("out/00fa0012.out", Packet("m"));
    Write("out/00fa0012.hld", "1797131623");
    EXPECT_FALSE(orv::asked::DeleteAllMail(Manager(), "250/18"));
    EXPECT_EQ(sink_.Log(), (S{"ORV is Curious...|ARE YOU SURE?",
                              "Erase File Error|Node 2:250/18.0 is busy (mailer session in progress)"}));
    EXPECT_EQ(Names("out"), (S{"00fa0012.bsy", "00fa0012.flo", "00fa0012.hld", "00fa0012.out"}));
    sink_.Clear();
    EXPECT_FALSE(orv::asked::Erase(Manager(), Item("00fa0012.bsy"), false));
    EXPECT_EQ(sink_.Log(),
              (S{"Erase File Error|Busy flag 00fa0012.bsy belongs to process " + std::to_string(RunningProcess()) +
                 ", which is running (a mailer session with the node); it is not erased"}));
    EXPECT_TRUE(Exists("out/00fa0012.bsy"));
    // Without the flag the mail goes; the mailer's hold stays.
    std::filesystem::remove(Out() + "/00fa0012.bsy");
    Reset();
    sink_.Clear();
    ASSERT_TRUE(orv::asked::DeleteAllMail(Manager(), "250/18"));
    EXPECT_EQ(Names("out"), (S{"00fa0012.hld"}));
}

// A rewrite killed half-way leaves its temporary: the next scan removes it
// when its process is gone, and leaves the one of a running process.
TEST_F(BusyFlags, StaleTemporariesOfOurNamingGo) {
    Mkdir("out/00fa0012.pnt");
    std::string dead = ".00fa0012.flo.orv" + std::to_string(EndedProcess()) + ".a1b2c3";
    std::string live = ".00fa0013.flo.orv" + std::to_string(RunningProcess()) + ".d4e5f6";
    Write("out/" + dead, "half");
    Write("out/" + live, "busy");
    Write("out/00fa0012.pnt/" + dead, "half");
    Write("out/.other.tmp", "not ours");
    Manager();
    EXPECT_EQ(Names("out"), (S{live, ".other.tmp", "00fa0012.pnt"}));
    EXPECT_TRUE(Names("out/00fa0012.pnt").empty());
}

// A list of 3,000 lines naming missing files and 3,000 naming files that
// exist is cleaned in one rewrite, keeping the others in their order.
TEST_F(BusyFlags, MissingLinesOfALongListGoInOneRewrite) {
    Mkdir("files");
    std::string list, kept;
    for (int i = 0; i < 3000; ++i) {
        std::string here = Root() + "/files/f" + std::to_string(i);
        Write("files/f" + std::to_string(i), "x");
        list += "/nowhere/gone" + std::to_string(i) + "\n" + here + "\n";
        kept += here + "\n";
    }
    // And one line of 100 KB, which the list shows as pieces.
    list += std::string(100000, 'z') + "\n";
    Write("out/00fa0012.flo", list);
    Manager();
    platform::OutboundFaults::Reset();
    ASSERT_TRUE(orv::asked::Cleanup(Manager(), orv::CleanupCommand::MissingFiles));
    // Flag, temporary, write, sync, rename, flag: one rewrite.
    EXPECT_LE(platform::OutboundFaults::Steps(), 8);
    EXPECT_EQ(Read("out/00fa0012.flo"), kept);
}

}  // namespace
}  // namespace orv_test
