// The one replacement of a nodelist's files, as compile, rebuild and compact
// use it: the old files' permissions and group, the locks taken first, and
// a failure at any step leaving the old set as it was.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>

#include "kestrin.h"
#include "kestrin/tools.h"
#include "platform/file.h"
#include "tests/support/test_support.h"
#include "tools/kestrin/sample_nodelist.h"

namespace kestrin {
namespace {

using testing_support::FileState;
using testing_support::SnapshotDirectory;
using Snapshot = std::map<std::string, FileState>;

const char* const kSetNames[] = {"NODEX.DAT", "NODEX.NDX", "SYSOP.NDX"};

void WriteSample(const std::string& list, const std::string& points, uint32_t seed) {
    SampleOptions options;
    options.nodes = 300;
    options.points = 20;
    options.seed = seed;
    std::ostringstream nodelist, pointlist;
    WriteSampleNodelist(options, nodelist, &pointlist);
    std::string a = nodelist.str(), b = pointlist.str();
    ASSERT_TRUE(testing_support::WriteBytes(list, std::vector<uint8_t>(a.begin(), a.end())));
    ASSERT_TRUE(testing_support::WriteBytes(points, std::vector<uint8_t>(b.begin(), b.end())));
}

// Puts a directory back to a snapshot: its files with their bytes and
// modes, and nothing else.
void Restore(const std::string& dir, const Snapshot& snapshot) {
    for (const auto& [name, state] : SnapshotDirectory(dir))
        if (!snapshot.count(name)) {
            ASSERT_EQ(std::remove((dir + "/" + name).c_str()), 0) << name;
        }
    for (const auto& [name, state] : snapshot) {
        std::string path = dir + "/" + name;
        ASSERT_TRUE(testing_support::WriteBytes(path, state.bytes));
        ASSERT_EQ(::chmod(path.c_str(), state.mode), 0);
    }
}

class FileSet : public ::testing::Test {
protected:
    void SetUp() override {
        WriteSample(dir_.File("old.txt"), dir_.File("old.pts"), 3);
        WriteSample(dir_.File("new.txt"), dir_.File("new.pts"), 4);
        ASSERT_EQ(::mkdir(Nl().c_str(), 0755), 0);
        ASSERT_TRUE(Compile("old").ok);
        // A held file is waited for a short time here (the bounded wait
        // itself is shown by the maintenance tests).
        wait_ = platform::LockWait();
        platform::SetLockWait(std::chrono::milliseconds(200));
    }
    void TearDown() override {
        platform::FaultInjection::Reset();
        platform::SetLockWait(wait_);
    }

    std::string Nl() const { return dir_.File("nl"); }
    NodelistFiles Files() const { return NodelistFilesIn(Nl()); }
    CompileResult Compile(const std::string& list) {
        CompileOptions options;
        options.nodelistPath = dir_.File(list + ".txt");
        options.pointlistPath = dir_.File(list + ".pts");
        options.outDir = Nl();
        return CompileNodelist(options);
    }

    testing_support::TempDir dir_;
    std::chrono::milliseconds wait_{0};
};

TEST_F(FileSet, NewFilesTakeThePermissionsAndGroupOfTheOldOnes) {
    // A nodelist directory shared by a group: 664, and (where this process
    // may give it) another group.
    bool root = ::geteuid() == 0;
    for (const char* name : kSetNames) {
        std::string path = Nl() + "/" + name;
        ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
        if (root) {
            ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(-1), 4242), 0);
        }
    }
    struct Step {
        const char* what;
        std::function<bool()> run;
    };
    const Step steps[] = {
        {"compile", [&] { return Compile("new").ok; }},
        {"rebuild", [&] { return RebuildNodelist(Files(), RebuildMode::Rebuild).code == 0; }},
        {"compact", [&] { return RebuildNodelist(Files(), RebuildMode::Compact).code == 0; }},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(step.run()) << step.what;
        Snapshot after = SnapshotDirectory(Nl());
        EXPECT_EQ(after.size(), 3u) << step.what << ": nothing but the set is left";
        for (const char* name : kSetNames) {
            EXPECT_EQ(after[name].mode, 0664u) << step.what << " " << name;
            if (root) {
                EXPECT_EQ(after[name].group, 4242u) << step.what << " " << name;
            }
        }
    }
    // Files with no predecessor get the umask's default.
    std::string fresh = dir_.File("fresh");
    ASSERT_EQ(::mkdir(fresh.c_str(), 0755), 0);
    mode_t old = ::umask(027);
    CompileOptions options;
    options.nodelistPath = dir_.File("new.txt");
    options.outDir = fresh;
    CompileResult r = CompileNodelist(options);
    ::umask(old);
    ASSERT_TRUE(r.ok) << r.error;
    for (const auto& [name, state] : SnapshotDirectory(fresh)) EXPECT_EQ(state.mode, 0640u) << name;
}

// Runs a child process that holds path open (a shared open, as a lookup
// does) until the returned function is called.
std::function<void()> HoldInAnotherProcess(const std::string& path) {
    int ready[2], done[2];
    if (::pipe(ready) != 0 || ::pipe(done) != 0) return [] {};
    pid_t child = ::fork();
    if (child == 0) {
        platform::File held;
        platform::OpenOptions options;
        options.share = platform::Share::DenyNone;
        char c = held.Open(path, options) ? 'y' : 'n';
        ssize_t w = ::write(ready[1], &c, 1);
        ssize_t r = ::read(done[0], &c, 1);
        ::_exit(w == 1 && r >= 0 ? 0 : 1);
    }
    char c = 0;
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y') << "the other process could not open " << path;
    return [=] {
        char go = 'g';
        EXPECT_EQ(::write(done[1], &go, 1), 1);
        int status = 0;
        ::waitpid(child, &status, 0);
        for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
    };
}

TEST_F(FileSet, EveryReplacementWaitsForTheFilesToBeFree) {
    for (const char* name : kSetNames) {
        SCOPED_TRACE(name);
        Snapshot before = SnapshotDirectory(Nl());
        std::function<void()> release = HoldInAnotherProcess(Nl() + "/" + name);
        CompileResult compiled = Compile("new");
        EXPECT_FALSE(compiled.ok);
        EXPECT_NE(compiled.error.find("another process has it open"), std::string::npos) << compiled.error;
        for (RebuildMode mode : {RebuildMode::Rebuild, RebuildMode::Compact}) {
            RebuildResult r = RebuildNodelist(Files(), mode);
            EXPECT_NE(r.code, 0);
            EXPECT_NE(r.error.find("another process has it open"), std::string::npos) << r.error;
        }
        EXPECT_EQ(SnapshotDirectory(Nl()), before);
        release();
    }
    EXPECT_TRUE(Compile("new").ok);
}

// A temporary file that another process is writing refuses the
// replacement; one left by a run that did not finish is replaced.
TEST_F(FileSet, TemporaryFilesOfOtherRunsAreKeptApart) {
    std::string temporary = Nl() + "/NODEX.NDX.kestrin-tmp";
    ASSERT_TRUE(testing_support::WriteBytes(temporary, {1, 2, 3}));
    std::function<void()> release = HoldInAnotherProcess(temporary);
    CompileResult busy = Compile("new");
    EXPECT_FALSE(busy.ok);
    EXPECT_NE(busy.error.find("another process has it open"), std::string::npos) << busy.error;
    release();
    CompileResult r = Compile("new");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(SnapshotDirectory(Nl()).size(), 3u);
}

// The outcome of an operation under an injected failure: a reported
// failure leaves the directory exactly as it was; a success (the failure
// hit a step that can go wrong without harm) leaves the new set.
void ExpectWhole(bool ok, const Snapshot& before, const Snapshot& expected, const Snapshot& after,
                 platform::FaultPoint point) {
    if (!ok) {
        EXPECT_TRUE(after == before) << "a failed replacement changed the directory";
        return;
    }
    for (const char* name : kSetNames) EXPECT_TRUE(after.at(name) == expected.at(name)) << name;
    for (const auto& [name, state] : after) {
        bool inSet = expected.count(name) != 0;
        // Only a failed removal of an old file's second name, or of the
        // journal of the finished renames, leaves it (the next change that
        // takes the files removes both).
        bool leftBackup = point == platform::FaultPoint::Unlink &&
                          (name.ends_with(".kestrin-old") || name.ends_with(".kestrin-journal"));
        EXPECT_TRUE(inSet || leftBackup) << name << " left behind";
    }
}

TEST_F(FileSet, AFailureAtAnyStepLeavesTheOldSet) {
    // Changes first, so that rebuild and compact have something to do.
    ASSERT_EQ(V7Initialize(), 1);
    NodelistFiles files = Files();
    NodeRecord r{};
    r.Zone = 1;
    r.Net = 9999;
    r.Node = 1;
    r.Baud = 9600;
    std::strcpy(r.SysopName, "Ann Added");
    std::strcpy(r.Phone, "1-2-3");
    NodeRequest add{files.nodeIndex.c_str(), files.sysopIndex.c_str(), files.data.c_str(), &r, 0, OptAddSysop, nullptr};
    ASSERT_EQ(V7AddNode(&add), ResultOk);
    std::strcpy(r.Phone, "4-5-6");
    ASSERT_EQ(V7UpdateNode(&add), ResultOk);
    V7Finish();
    const Snapshot before = SnapshotDirectory(Nl());

    struct Operation {
        const char* what;
        std::function<bool()> run;
    };
    const Operation operations[] = {
        {"compile", [&] { return Compile("new").ok; }},
        {"rebuild", [&] { return RebuildNodelist(files, RebuildMode::Rebuild).code == 0; }},
        {"compact", [&] { return RebuildNodelist(files, RebuildMode::Compact).code == 0; }},
    };
    using platform::FaultPoint;
    const FaultPoint points[] = {FaultPoint::Read,   FaultPoint::Write,    FaultPoint::Open,
                                 FaultPoint::Create, FaultPoint::Sync,     FaultPoint::Rename,
                                 FaultPoint::Unlink, FaultPoint::Truncate, FaultPoint::Link};
    for (const Operation& op : operations) {
        SCOPED_TRACE(op.what);
        Restore(Nl(), before);
        platform::FaultInjection::Reset();
        ASSERT_TRUE(op.run());
        long counts[std::size(points)];
        for (size_t i = 0; i < std::size(points); ++i) counts[i] = platform::FaultInjection::Count(points[i]);
        const Snapshot expected = SnapshotDirectory(Nl());
        ASSERT_NE(expected, before);
        int failures = 0;
        for (size_t i = 0; i < std::size(points); ++i) {
            for (long n = 1; n <= counts[i]; ++n) {
                SCOPED_TRACE("fault point " + std::to_string(i) + ", call " + std::to_string(n));
                Restore(Nl(), before);
                platform::FaultInjection::FailAt(points[i], n);
                bool ok = op.run();
                platform::FaultInjection::Reset();
                failures += ok ? 0 : 1;
                ExpectWhole(ok, before, expected, SnapshotDirectory(Nl()), points[i]);
            }
        }
        // Every write, sync, rename, link and create of the replacement is
        // one that makes it fail.
        long mustFail = 0;
        for (size_t i = 0; i < std::size(points); ++i)
            if (points[i] == FaultPoint::Write || points[i] == FaultPoint::Sync || points[i] == FaultPoint::Rename ||
                points[i] == FaultPoint::Link || points[i] == FaultPoint::Create)
                mustFail += counts[i];
        EXPECT_GE(failures, mustFail);
        EXPECT_GT(mustFail, 0);
    }
}

}  // namespace
}  // namespace kestrin
