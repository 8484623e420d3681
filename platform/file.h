// Files as the nodelist library and the outbound tools see them: opened with
// an access and a share mode, read and written at explicit offsets.
//
// Share modes are advisory flock() locks: a shared open takes a shared lock,
// an exclusive (or deny-writers) open an exclusive one. A lock another
// process holds in a conflicting mode is waited for a bounded time
// (LockWait, a few seconds), so a lookup meeting a change, or a change
// meeting a lookup, waits for the other instead of failing at once; only
// when the time is up does the open fail, as share modes did on the system
// this code was born on. The locks keep processes apart: the opens of one
// process share one lock per file (raised to exclusive while any of them
// asks for it), so that, say, an addition made while a search of the same
// process holds the data file open is not refused by that search.
//
// Every call that reads or changes a file goes through here, so tests can
// inject failures: the n-th read, write, open, create, sync, rename,
// truncation, removal or link from now on fails (see FaultInjection), which
// is how the error paths of the engine and of every writer are driven.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {

enum class Access { ReadOnly, ReadWrite, WriteOnly };
enum class Share { DenyNone, DenyWrite, Exclusive };

struct OpenOptions {
    Access access = Access::ReadWrite;
    Share share = Share::DenyNone;
    // A file the user may read but not write is opened read-only instead of
    // failing (lookups on a nodelist in a read-only directory).
    bool readOnlyFallback = false;
    bool create = false;           // create the file if it does not exist
    bool exclusiveCreate = false;  // with create: fail with EEXIST when it exists
    bool truncate = false;         // truncate an existing file to length 0
    // Permission bits of a file the open creates; the umask applies.
    uint32_t createMode = 0644;
    // Resolve the name part case-insensitively when the exact name does not
    // exist (nodelist compilers on Linux write NODEX.ndx).
    bool resolveCase = true;
    // Once the lock is had, make sure the name still leads to the file that
    // was opened, and open it again when another process replaced the file
    // meanwhile (a reader that waited for a replacement to end reads the new
    // file, not the old one).
    bool reopenIfReplaced = false;
    // The cheap form of the same for files that are only ever replaced
    // whole (a nodelist's files): once the lock is had, a file that has no
    // name left (another process renamed a new file over it, and let go of
    // the lock, while this open waited) is opened again by its name.
    bool reopenIfRemoved = false;
    // Take no lock at all, for a read-only open whose caller holds a lock
    // that stands for this file (a lookup's shared lock on the node index
    // keeps out every change of the set). The file is then not asked
    // whether it is a regular one: IsRegularFile tells when a read fails.
    bool unlocked = false;
    // Fail at once when the lock is held elsewhere, without waiting.
    bool noWait = false;
};

// How long an open waits for a lock another process holds: 5 seconds, or
// the milliseconds in the environment variable KESTRIN_LOCK_WAIT_MS.
std::chrono::milliseconds LockWait();
// Sets it for this process (tests shorten it).
void SetLockWait(std::chrono::milliseconds wait);

// What the system says of an open file.
struct FileInfo {
    int64_t size = 0;
    uint32_t mode = 0;   // permission bits (and set-id bits)
    uint32_t group = 0;  // owning group
    uint64_t device = 0, inode = 0;
};

class File {
public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens path; on failure returns false and the errno value stays in
    // LastError(). An open whose lock cannot be had within LockWait() fails
    // with EWOULDBLOCK.
    bool Open(std::string_view path, const OpenOptions& options);
    void Close();

    bool IsOpen() const { return fd_ >= 0; }
    // True when the file is open without write access (asked for, or the
    // read-only fallback was taken).
    bool IsReadOnly() const { return readOnly_; }
    int Handle() const { return fd_; }
    int LastError() const { return lastError_; }
    const std::string& Path() const { return path_; }

    // Reads exactly out.size() bytes at offset; false on error or end of file.
    bool ReadAt(int64_t offset, std::span<uint8_t> out);
    // Reads up to out.size() bytes at offset; returns the count, -1 on error.
    int64_t ReadSomeAt(int64_t offset, std::span<uint8_t> out);
    // Writes exactly data.size() bytes at offset.
    bool WriteAt(int64_t offset, std::span<const uint8_t> data);
    // Size in bytes, -1 on error.
    int64_t Size();
    bool Info(FileInfo& out);
    // True when the open file is a regular file (an unlocked open does not
    // check it).
    bool IsRegularFile();
    // Writes the file's data to the disk.
    bool Sync();
    // Cuts (or extends) the file to size bytes.
    bool Truncate(int64_t size);
    // Gives the file the permission bits of another and, where the system
    // lets this process, its group (a nodelist directory shared by a group
    // keeps its files writable for the group).
    bool MatchPermissions(const FileInfo& other);

private:
    // One open and lock; replaced says the name leads to another file by
    // the time the lock was had (reopenIfReplaced).
    bool OpenOnce(std::string_view path, const OpenOptions& options, bool& replaced);
    void ReleaseLock();

    int fd_ = -1;
    bool readOnly_ = false;
    bool exclusive_ = false;
    bool locked_ = false;  // holds (a share of) the process's lock on the file
    uint64_t lockDevice_ = 0, lockInode_ = 0;
    int lastError_ = 0;
    std::string path_;
};

// A file opened for one short read-only look (a lookup's few reads), beside
// the process's other opens of it rather than through them: its shared lock
// lives on its own descriptor and goes with the close. It never waits and
// never searches for a name: when the plain open, the lock or the checks do
// not succeed at once, the open says no and the caller takes the full open
// (File), which waits for a lock, resolves letter case, falls back to
// read-only access and tells the failures apart. While a test has any
// failure armed it says no at once, so that injected failures meet the full
// open as before; its opens and reads are counted like File's.
class QuickFile {
public:
    QuickFile() = default;
    ~QuickFile() { Close(); }
    QuickFile(const QuickFile&) = delete;
    QuickFile& operator=(const QuickFile&) = delete;

    // Opens path read-only with a shared lock had at once: true when the
    // lock was had and the file is a regular one that still has a name (a
    // file another process renamed a new one over is no longer the file).
    bool OpenShared(const char* path);
    // Opens path read-only without a lock, for a file the lock on another
    // file stands for; it is not asked whether it is a regular file (a read
    // of anything else fails).
    bool OpenUnlocked(const char* path);
    void Close();

    // The size the file had when OpenShared checked it.
    int64_t SizeAtOpen() const { return sizeAtOpen_; }
    // Reads up to out.size() bytes at offset; returns the count, -1 on error.
    int64_t ReadSomeAt(int64_t offset, std::span<uint8_t> out);
    // Size in bytes now, -1 on error.
    int64_t Size();

private:
    bool OpenReadOnly(const char* path, int extraFlags);

    int fd_ = -1;
    int64_t sizeAtOpen_ = -1;
};

// The path to open for a designed name: the path itself when it exists, else
// the one entry of its directory whose name matches the name part without
// regard to ASCII letter case, else the path unchanged.
std::string ResolvePathCase(std::string_view path);

// True when a regular file exists at path (after case resolution).
bool FileExists(std::string_view path);

// Changes of names. Each returns 0, or the errno value of the failure.
int RenameFile(const std::string& from, const std::string& to);
int RemoveFile(const std::string& path);
// Makes newPath a second name of the file at existing.
int LinkFile(const std::string& existing, const std::string& newPath);
// Writes the directory's entries to the disk, so that a rename in it lasts.
int SyncDirectory(const std::string& dir);
// The directory part of a path ("." for a bare name, "/" for one in the root).
std::string DirectoryOf(const std::string& path);

// The kinds of call a test can make fail. An open that may create the file
// counts as an Open and as a Create; Sync counts file and directory syncs.
enum class FaultPoint { Read, Write, Open, Create, Sync, Rename, Truncate, Unlink, Link };

// Failure injection for tests. Counts the calls of each kind from the moment
// it is armed (or reset); the call whose number (1-based) equals the armed
// value fails with the error given (EIO unless said otherwise; ENOSPC makes
// a full disk). 0 disarms.
struct FaultInjection {
    static void FailAt(FaultPoint point, long nth, int error = EIO);
    // That call and every later one of its kind fail, until Reset.
    static void FailFrom(FaultPoint point, long nth, int error = EIO);
    // Calls of the kind since it was last armed or reset.
    static long Count(FaultPoint point);
    static void Reset();
    // True when this call of the kind is to fail; platform code asks it at
    // each call it makes to the system.
    static bool Hit(FaultPoint point);
    // True when a failure of any kind is armed.
    static bool AnyArmed();

    static void FailRead(long nth) { FailAt(FaultPoint::Read, nth); }
    static void FailWrite(long nth) { FailAt(FaultPoint::Write, nth); }
    static void FailOpen(long nth) { FailAt(FaultPoint::Open, nth); }
    static void FailReadsFrom(long nth) { FailFrom(FaultPoint::Read, nth); }
    static void FailWritesFrom(long nth) { FailFrom(FaultPoint::Write, nth); }
    static long Reads() { return Count(FaultPoint::Read); }
    static long Writes() { return Count(FaultPoint::Write); }
};

}  // namespace platform
