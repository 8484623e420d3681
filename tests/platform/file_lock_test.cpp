// Share modes: opens of one process never refuse each other; another process
// is kept out by an exclusive open and keeps an exclusive open out.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Opens path in a child process; true when the open succeeded there.
bool OpensInOtherProcess(const std::string& path, Share share) {
    pid_t child = ::fork();
    if (child == 0) {
        File f;
        ::_exit(f.Open(path, With(share)) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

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
