// Share modes: opens of one process never refuse each other; another process
// is kept out by an exclusive open and keeps an exclusive open out, for a
// bounded wait; a process that ends with files still open ends cleanly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "library/engine/engine.h"
#include "platform/file.h"
#include "tests/support/test_support.h"

namespace {

using platform::Access;
using platform::File;
using platform::OpenOptions;
using platform::Share;

OpenOptions With(Share share) {
    OpenOptions o;
    o.access = Access::ReadWrite;
    o.share = share;
    return o;
}

// Opens path in a child process without waiting for its lock; true when
// the open succeeded there.
bool OpensInOtherProcess(const std::string& path, Share share) {
    pid_t child = ::fork();
    if (child == 0) {
        OpenOptions options = With(share);
        options.noWait = true;
        File f;
        ::_exit(f.Open(path, options) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A child that holds path in the share mode for the time given, then ends;
// the parent learns through the pipe when the child has it.
pid_t HoldInOtherProcess(const std::string& path, Share share, std::chrono::milliseconds hold) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    pid_t child = ::fork();
    if (child == 0) {
        File f;
        char c = f.Open(path, With(share)) ? 'y' : 'n';
        if (::write(ready[1], &c, 1) != 1) ::_exit(2);
        ::usleep(static_cast<useconds_t>(hold.count() * 1000));
        ::_exit(0);
    }
    char c = 0;
    bool held = ::read(ready[0], &c, 1) == 1 && c == 'y';
    ::close(ready[0]);
    ::close(ready[1]);
    return held ? child : -1;
}

int WaitFor(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class LockWaitScope {
public:
    explicit LockWaitScope(std::chrono::milliseconds wait) : saved_(platform::LockWait()) {
        platform::SetLockWait(wait);
    }
    ~LockWaitScope() { platform::SetLockWait(saved_); }

private:
    std::chrono::milliseconds saved_;
};

TEST(FileLocks, ShareModesKeepProcessesApartButNotOpensOfOneProcess) {
    testing_support::TempDir dir;
    std::string path = dir.File("NODEX.DAT");
    ASSERT_TRUE(testing_support::WriteBytes(path, {1, 2, 3}));

    File search;
    ASSERT_TRUE(search.Open(path, With(Share::DenyNone)));
    EXPECT_TRUE(OpensInOtherProcess(path, Share::DenyNone));
    EXPECT_FALSE(OpensInOtherProcess(path, Share::Exclusive));
    {
        // An addition in the same process while the search holds the file.
        File append;
        ASSERT_TRUE(append.Open(path, With(Share::DenyWrite)));
        EXPECT_FALSE(OpensInOtherProcess(path, Share::DenyNone));
        File another;
        EXPECT_TRUE(another.Open(path, With(Share::DenyNone)));
    }
    // The exclusive open is gone: other processes may share again.
    EXPECT_TRUE(OpensInOtherProcess(path, Share::DenyNone));
    EXPECT_FALSE(OpensInOtherProcess(path, Share::Exclusive));
    search.Close();
    EXPECT_TRUE(OpensInOtherProcess(path, Share::Exclusive));

    // A file moved to a new owner keeps its lock until that one closes.
    File first;
    ASSERT_TRUE(first.Open(path, With(Share::Exclusive)));
    File moved(std::move(first));
    EXPECT_FALSE(OpensInOtherProcess(path, Share::DenyNone));
    moved.Close();
    EXPECT_TRUE(OpensInOtherProcess(path, Share::DenyNone));
}

// An open that meets a conflicting lock waits for it a bounded time: it
// gets the file when the other process lets go within that time, and fails
// when the time is up.
TEST(FileLocks, AConflictingLockIsWaitedForABoundedTime) {
    testing_support::TempDir dir;
    std::string path = dir.File("NODEX.NDX");
    ASSERT_TRUE(testing_support::WriteBytes(path, {1, 2, 3}));
    LockWaitScope wait(std::chrono::milliseconds(3000));
    pid_t holder = HoldInOtherProcess(path, Share::Exclusive, std::chrono::milliseconds(300));
    ASSERT_GT(holder, 0);
    auto start = std::chrono::steady_clock::now();
    File lookup;
    EXPECT_TRUE(lookup.Open(path, With(Share::DenyNone)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    lookup.Close();
    EXPECT_EQ(WaitFor(holder), 0);

    platform::SetLockWait(std::chrono::milliseconds(200));
    holder = HoldInOtherProcess(path, Share::DenyNone, std::chrono::milliseconds(2000));
    ASSERT_GT(holder, 0);
    start = std::chrono::steady_clock::now();
    File change;
    EXPECT_FALSE(change.Open(path, With(Share::Exclusive)));
    EXPECT_EQ(change.LastError(), EWOULDBLOCK);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(150));
    EXPECT_LT(waited, std::chrono::milliseconds(1500));
    ::kill(holder, SIGKILL);
    WaitFor(holder);
}

// A process that holds a file shared (an open search) and fails to raise its
// lock to exclusive (another process reads the file too) keeps its shared
// lock: a third process still cannot take the file exclusively.
TEST(FileLocks, AFailedRaiseKeepsTheSharedLock) {
    testing_support::TempDir dir;
    std::string path = dir.File("NODEX.DAT");
    ASSERT_TRUE(testing_support::WriteBytes(path, {1, 2, 3}));
    LockWaitScope wait(std::chrono::milliseconds(100));
    File search;
    ASSERT_TRUE(search.Open(path, With(Share::DenyNone)));
    pid_t reader = HoldInOtherProcess(path, Share::DenyNone, std::chrono::milliseconds(400));
    ASSERT_GT(reader, 0);
    File change;
    EXPECT_FALSE(change.Open(path, With(Share::Exclusive)));
    EXPECT_EQ(WaitFor(reader), 0);
    EXPECT_FALSE(OpensInOtherProcess(path, Share::Exclusive));
    EXPECT_TRUE(OpensInOtherProcess(path, Share::DenyNone));
    search.Close();
    EXPECT_TRUE(OpensInOtherProcess(path, Share::Exclusive));
}

// A process that ends with an index still open (its static state torn down
// in whatever order) ends cleanly; under the address sanitizer a use of the
// lock table after its destruction would end it with an error.
TEST(FileLocks, AProcessMayEndWithAnIndexOpen) {
    testing_support::TempDir dir;
    std::string path = dir.File("EMPTY.NDX");
    std::vector<uint8_t> control(512, 0);
    control[1] = 2;  // BlockSize 512
    control[24] = 0;
    control[25] = 2;  // parity: the XOR of the words is 0x0200
    ASSERT_TRUE(testing_support::WriteBytes(path, control));
    pid_t child = ::fork();
    if (child == 0) {
        if (kestrin::IndexInit(0, 0) != 1) ::_exit(3);
        if (!kestrin::IndexOpen(platform::Access::ReadWrite, Share::DenyNone, path, kestrin::NodeKeyCompare))
            ::_exit(4);
        std::exit(0);
    }
    EXPECT_EQ(WaitFor(child), 0);
}

TEST(FileLocks, NamesAreFoundInAnyLetterCase) {
    testing_support::TempDir dir;
    ASSERT_TRUE(testing_support::WriteBytes(dir.File("NODEX.ndx"), {1}));
    File f;
    OpenOptions o = With(Share::DenyNone);
    EXPECT_TRUE(f.Open(dir.File("NODEX.NDX"), o));
    EXPECT_EQ(f.Path(), dir.File("NODEX.ndx"));
    o.resolveCase = false;
    File exact;
    EXPECT_FALSE(exact.Open(dir.File("NODEX.NDX"), o));
}

}  // namespace

// A quick open takes its shared lock at once or not at all, and opens only
// a regular file that still has a name; a file it holds keeps an exclusive
// open of another process out until it closes.
TEST(QuickFile, OpensAtOnceOnlyARegularFileThatHasANameAndIsFree) {
    testing_support::TempDir dir;
    const std::string path = dir.File("NODEX.NDX");
    ASSERT_TRUE(testing_support::WriteBytes(path, std::vector<uint8_t>(100, 7)));

    struct Case {
        const char* what;
        std::string path;
        bool opens;
    };
    int unlinked = ::open(dir.File("gone").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(unlinked, 0);
    ASSERT_EQ(::unlink(dir.File("gone").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0644), 0);
    const Case cases[] = {
        {"a regular file", path, true},
        {"a missing name", dir.File("NODEX.ndx"), false},  // no letter case search
        {"a directory", dir.Path(), false},
        {"a FIFO (at once)", dir.File("fifo"), false},
        {"a file without a name", "/proc/self/fd/" + std::to_string(unlinked), false},
    };
    for (const Case& c : cases) {
        platform::QuickFile f;
        EXPECT_EQ(f.OpenShared(c.path.c_str()), c.opens) << c.what;
    }
    ::close(unlinked);

    platform::QuickFile held;
    ASSERT_TRUE(held.OpenShared(path.c_str()));
    EXPECT_EQ(held.SizeAtOpen(), 100);
    uint8_t bytes[8] = {};
    EXPECT_EQ(held.ReadSomeAt(96, bytes), 4);
    EXPECT_TRUE(OpensInOtherProcess(path, Share::DenyNone));
    EXPECT_FALSE(OpensInOtherProcess(path, Share::Exclusive));
    held.Close();
    EXPECT_TRUE(OpensInOtherProcess(path, Share::Exclusive));

    // An exclusive open elsewhere makes the quick open say no at once.
    pid_t child = ::fork();
    if (child == 0) {
        File f;
        OpenOptions options = With(Share::Exclusive);
        if (!f.Open(path, options)) ::_exit(1);
        ::sleep(3);
        ::_exit(0);
    }
    auto start = std::chrono::steady_clock::now();
    bool refused = false;
    while (!refused && std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
        platform::QuickFile f;
        refused = !f.OpenShared(path.c_str());
    }
    EXPECT_TRUE(refused);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
}
