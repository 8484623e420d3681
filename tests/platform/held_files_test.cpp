// Busy flags and temporaries that never outlive their process's work, whose
// a flag is, and changes in the outbound that never follow a symbolic link
// out of it. The signal tests run in a child process that is really sent
// the signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/busy_flags.h"
#include "platform/held_files.h"
#include "platform/outbound_fs.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void Write(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

pid_t EndedProcess() {
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// Runs body in a child process that holds a busy flag and a temporary
// beside a list of dir, and that then ends as the body makes it end; the
// parent learns through a pipe when the child holds them. The child's
// status.
template <typename Body>
int InChildHolding(const std::string& dir, Body body, int keepIgnored = 0) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        // As a terminal's user starts it (the test may run with some ignored).
        for (int signal : {SIGINT, SIGTERM, SIGHUP})
            if (signal != keepIgnored) ::signal(signal, SIG_DFL);
        platform::held_files::InstallSignalHandlers();
        auto out = platform::OutboundDir::Open(dir);
        auto flag = platform::HeldFlag::Take(out, "00fa0012.bsy");
        if (!flag) ::_exit(90);
        body(out, ready[1]);
        ::_exit(91);  // a body that returns: not what the test wanted
    }
    ::close(ready[1]);
    char byte;
    EXPECT_EQ(::read(ready[0], &byte, 1), 1);  // the child holds its flag
    ::close(ready[0]);
    return child;
}

int WaitFor(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

class HeldFiles : public ::testing::Test {
protected:
    testing_support::TempDir tmp_;
    std::string Out() const { return tmp_.Path(); }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(Out())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// SIGINT, SIGTERM and SIGHUP while a flag is held: it goes, and the process
// ends by the signal as it would have without the handler.
TEST_F(HeldFiles, EverySignalThatEndsTheProcessTakesItsFlag) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        pid_t child = InChildHolding(Out(), [](platform::OutboundDir&, int ready) {
            char byte = 1;
            [[maybe_unused]] ssize_t n = ::write(ready, &byte, 1);
            for (;;) ::pause();
        });
        EXPECT_EQ(Names(), (std::vector<std::string>{"00fa0012.bsy"}));
        EXPECT_EQ(Read(Out() + "/00fa0012.bsy"), std::to_string(child) + "\n");
        ::kill(child, signal);
        int status = WaitFor(child);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_TRUE(Names().empty()) << ::testing::PrintToString(Names());
    }
}

// A signal ignored when the process started (nohup) stays ignored.
TEST_F(HeldFiles, AnIgnoredSignalStaysIgnored) {
    ::signal(SIGHUP, SIG_IGN);  // inherited by the child, as from nohup
    pid_t child = InChildHolding(
        Out(),
        [](platform::OutboundDir&, int ready) {
            char byte = 1;
            [[maybe_unused]] ssize_t n = ::write(ready, &byte, 1);
            for (;;) ::pause();
        },
        SIGHUP);
    ::signal(SIGHUP, SIG_DFL);
    ::kill(child, SIGHUP);
    ::usleep(100000);
    EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), 0) << "the ignored SIGHUP ended the process";
    EXPECT_EQ(Names(), (std::vector<std::string>{"00fa0012.bsy"}));
    ::kill(child, SIGTERM);
    EXPECT_EQ(WTERMSIG(WaitFor(child)), SIGTERM);
    EXPECT_TRUE(Names().empty());
}

// exit() from anywhere (a library that gives up, the X connection lost)
// takes the flag too; a child made by fork() that exits does not take its
// parent's.
TEST_F(HeldFiles, ExitTakesTheFlagButAForkedChildLeavesItsParents) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t exiting = ::fork();
    if (exiting == 0) {
        auto out = platform::OutboundDir::Open(Out());
        auto flag = platform::HeldFlag::Take(out, "00fa0013.bsy");
        pid_t grandchild = ::fork();
        if (grandchild == 0) std::exit(0);  // the grandchild inherits the table, not the flag
        ::waitpid(grandchild, nullptr, 0);
        struct stat st;
        char byte = ::fstatat(out.Fd(), "00fa0013.bsy", &st, 0) == 0 ? 1 : 0;
        [[maybe_unused]] ssize_t n = ::write(ready[1], &byte, 1);
        std::exit(0);  // the flag object is never destroyed: exit() takes the file
    }
    ::close(ready[1]);
    char byte = 0;
    EXPECT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(byte, 1) << "the grandchild's exit took its parent's flag";
    int status = WaitFor(exiting);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(Names().empty()) << ::testing::PrintToString(Names());
}

// A signal in the middle of a rewrite: the temporary goes with the flag.
TEST_F(HeldFiles, ATemporaryInTheMiddleOfARewriteGoesWithTheFlag) {
    Write(Out() + "/00fa0012.flo", "/a\n");
    static int g_ready = -1;
    g_ready = -1;
    pid_t child = InChildHolding(Out(), [](platform::OutboundDir& out, int ready) {
        g_ready = ready;
        // Stop at the rename of the rewrite, the temporary written.
        platform::OutboundFaults::SetObserver([](long step) {
            if (step != 4) return;
            char byte = 1;
            [[maybe_unused]] ssize_t n = ::write(g_ready, &byte, 1);
            for (;;) ::pause();
        });
        std::string bytes = "/b\n";
        platform::ReplaceFile(out, "00fa0012.flo",
                              std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    });
    auto names = Names();
    ASSERT_EQ(names.size(), 3u) << ::testing::PrintToString(names);
    EXPECT_EQ(platform::TemporaryOwner(names[0]), child) << names[0];
    ::kill(child, SIGTERM);
    WaitFor(child);
    EXPECT_EQ(Names(), (std::vector<std::string>{"00fa0012.flo"}));
    EXPECT_EQ(Read(Out() + "/00fa0012.flo"), "/a\n");
}

TEST(BusyFlagOwner, ProcessesThatRunOrAreGone) {
    time_t now = ::time(nullptr);
    EXPECT_EQ(platform::OwnerOf(::getppid(), now, false), platform::FlagOwner::Running);
    EXPECT_EQ(platform::OwnerOf(EndedProcess(), now, false), platform::FlagOwner::Gone);
    EXPECT_EQ(platform::OwnerOf(::getpid(), now, true), platform::FlagOwner::Running);
    EXPECT_EQ(platform::OwnerOf(::getpid(), now, false), platform::FlagOwner::Gone);  // an earlier us
    // A running process that started after the file was written did not write it.
    EXPECT_EQ(platform::OwnerOf(::getppid(), 1000000000, false), platform::FlagOwner::Gone);
    EXPECT_EQ(platform::OwnerOf(0, now, false), platform::FlagOwner::Unknown);
    EXPECT_GT(platform::ProcessStartTime(::getpid()), 1000000000);
    EXPECT_LE(platform::ProcessStartTime(::getpid()), now + 1);
}

TEST_F(HeldFiles, WhatAFlagSays) {
    std::string running = std::to_string(::getppid());
    struct Case {
        const char* content;
        platform::FlagOwner owner;
    };
    std::vector<std::pair<std::string, platform::FlagOwner>> cases = {
        {running + "\n", platform::FlagOwner::Running},
        {running, platform::FlagOwner::Running},
        {" " + running + "\r\n", platform::FlagOwner::Running},
        {std::to_string(EndedProcess()) + "\n", platform::FlagOwner::Gone},
        {"", platform::FlagOwner::Unknown},
        {"binkd\n", platform::FlagOwner::Unknown},
        {running + "x\n", platform::FlagOwner::Unknown},
        {"-5\n", platform::FlagOwner::Unknown},
        {"99999999999999999999\n", platform::FlagOwner::Unknown},
    };
    auto dir = platform::OutboundDir::Open(Out());
    for (auto& [content, owner] : cases) {
        Write(Out() + "/f.bsy", content);
        EXPECT_EQ(platform::InspectBusyFlag(dir.Fd(), "f.bsy").owner, owner) << content;
    }
    // Read without following a link.
    fs::remove(Out() + "/f.bsy");
    Write(Out() + "/target", running);
    fs::create_symlink(Out() + "/target", Out() + "/f.bsy");
    EXPECT_EQ(platform::InspectBusyFlag(dir.Fd(), "f.bsy").owner, platform::FlagOwner::Unknown);
}

TEST(TemporaryOwner, OurNamingOnly) {
    EXPECT_EQ(platform::TemporaryOwner(".00fa0012.flo.orv1234.abcdef"), 1234);
    EXPECT_EQ(platform::TemporaryOwner(".a.b.orv7.000000"), 7);
    EXPECT_FALSE(platform::TemporaryOwner("00fa0012.flo.orv1234.abcdef"));
    EXPECT_FALSE(platform::TemporaryOwner(".00fa0012.flo.tmpabcdef"));
    EXPECT_FALSE(platform::TemporaryOwner(".00fa0012.flo.orv.abcdef"));
    EXPECT_FALSE(platform::TemporaryOwner(".00fa0012.flo.orv12x.abcdef"));
    EXPECT_FALSE(platform::TemporaryOwner(".flo.orv1234.abcde"));
}

// The outbound as whoever may write it can shape it: a point directory, a
// list or a packet that is a symbolic link. Nothing is changed through a
// link that leads out of the tree; links inside it are followed.
class Links : public HeldFiles {
protected:
    void SetUp() override {
        fs::create_directories(Out() + "/out");
        fs::create_directories(Out() + "/etc");
        fs::create_directories(Out() + "/out/points");
        Write(Out() + "/etc/passwd", "root\n");
    }
    std::string Outbound() const { return Out() + "/out"; }
};

TEST_F(Links, ALinkedPointDirectoryThatLeadsOutIsRefused) {
    fs::create_directory_symlink(Out() + "/etc", Outbound() + "/00fa0011.pnt");
    auto dir = platform::OutboundDir::Open(Outbound() + "/00fa0011.pnt");
    EXPECT_EQ(dir.GetStatus(), platform::OutboundDir::Status::LeadsOutside);
    EXPECT_FALSE(platform::RemoveFile(dir, "passwd"));
    EXPECT_EQ(Read(Out() + "/etc/passwd"), "root\n");
    // One that leads inside is opened, and changes land where it leads.
    fs::create_directory_symlink(Outbound() + "/points", Outbound() + "/00fa0012.pnt");
    auto inside = platform::OutboundDir::Open(Outbound() + "/00fa0012.pnt");
    ASSERT_TRUE(inside.IsOpen());
    ASSERT_TRUE(platform::CreateIfAbsent(inside, "00000001.flo"));
    EXPECT_TRUE(fs::exists(Outbound() + "/points/00000001.flo"));
    // The root itself is the operator's: opened as it is named.
    fs::create_directory_symlink(Outbound(), Out() + "/linked-out");
    EXPECT_TRUE(platform::OutboundDir::Open(Out() + "/linked-out").IsOpen());
}

TEST_F(Links, ALinkedListThatLeadsOutIsNeitherWrittenNorRead) {
    fs::create_symlink(Out() + "/etc/passwd", Outbound() + "/00fa0012.flo");
    auto dir = platform::OutboundDir::Open(Outbound());
    std::string line = "/x\n";
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(line.data()), line.size());
    errno = 0;
    EXPECT_FALSE(platform::AppendToFile(dir, "00fa0012.flo", line, true));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_FALSE(platform::ReplaceFile(dir, "00fa0012.flo", bytes));
    std::vector<uint8_t> read;
    EXPECT_FALSE(platform::ReadWholeFile(dir, "00fa0012.flo", read));
    EXPECT_FALSE(platform::CreateIfAbsent(dir, "00fa0012.flo"));
    EXPECT_FALSE(platform::UndoAppend(dir, "00fa0012.flo", 0));
    EXPECT_EQ(Read(Out() + "/etc/passwd"), "root\n");
    // Removing the link removes the link, not what it leads to.
    EXPECT_TRUE(platform::RemoveFile(dir, "00fa0012.flo"));
    EXPECT_EQ(Read(Out() + "/etc/passwd"), "root\n");
    // A link to a list inside the tree: the list it leads to is changed, and
    // the link stays a link.
    Write(Outbound() + "/points/real.flo", "/a\n");
    fs::create_symlink(Outbound() + "/points/real.flo", Outbound() + "/00fa0013.flo");
    ASSERT_TRUE(platform::AppendToFile(dir, "00fa0013.flo", line, true));
    ASSERT_TRUE(platform::ReplaceFile(dir, "00fa0013.flo", bytes));
    EXPECT_EQ(Read(Outbound() + "/points/real.flo"), "/x\n");
    EXPECT_TRUE(fs::is_symlink(Outbound() + "/00fa0013.flo"));
}

// A directory is made like the base outbound, group and set-group bit
// included; something else in its place makes the open fail.
TEST_F(Links, DirectoriesAreMadeLikeTheBase) {
    ASSERT_EQ(::chmod(Outbound().c_str(), 02750), 0);
    auto zone = platform::OutboundDir::Open(Out() + "/out.003", Outbound());
    auto points = platform::OutboundDir::Open(Outbound() + "/00fa0011.pnt", Outbound());
    ASSERT_TRUE(zone.IsOpen());
    ASSERT_TRUE(points.IsOpen());
    for (std::string made : {Out() + "/out.003", Outbound() + "/00fa0011.pnt"}) {
        struct stat st;
        ASSERT_EQ(::stat(made.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 02750u) << made;
    }
    Write(Outbound() + "/00fa0012.pnt", "");
    EXPECT_FALSE(platform::OutboundDir::Open(Outbound() + "/00fa0012.pnt", Outbound()).IsOpen());
    EXPECT_EQ(platform::OutboundDir::Open(Outbound() + "/00fa0014.pnt").GetStatus(),
              platform::OutboundDir::Status::Missing);
}

}  // namespace
