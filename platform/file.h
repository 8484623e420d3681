// Files as the nodelist library and the outbound tools see them: opened with
// an access and a share mode, read and written at explicit offsets.
//
// Share modes are advisory flock() locks taken without waiting: a shared open
// takes a shared lock, an exclusive (or deny-writers) open an exclusive one,
// and a lock that cannot be had makes the open fail, as share modes did on
// the system this code was born on. They keep processes apart: the opens of
// one process share one lock per file (raised to exclusive while any of them
// asks for it), so that, say, an addition made while a search of the same
// process holds the data file open is not refused by that search.
//
// Tests inject failures here: the n-th read, write or open from now on fails
// (see FaultInjection), which is how the engine's error paths are driven.
#pragma once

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
    bool create = false;    // create the file if it does not exist
    bool truncate = false;  // truncate an existing file to length 0
    // Resolve the name part case-insensitively when the exact name does not
    // exist (nodelist compilers on Linux write NODEX.ndx).
    bool resolveCase = true;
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
    // LastError(). An open whose lock cannot be had fails with EWOULDBLOCK.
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
    bool Sync();

private:
    void ReleaseLock();

    int fd_ = -1;
    bool readOnly_ = false;
    bool exclusive_ = false;
    uint64_t lockDevice_ = 0, lockInode_ = 0;
    int lastError_ = 0;
    std::string path_;
};

// The path to open for a designed name: the path itself when it exists, else
// the one entry of its directory whose name matches the name part without
// regard to ASCII letter case, else the path unchanged.
std::string ResolvePathCase(std::string_view path);

// True when a regular file exists at path (after case resolution).
bool FileExists(std::string_view path);

// Failure injection for tests. Counts the reads, writes and opens made
// through File from the moment it is armed; the call whose number (1-based)
// equals the armed value fails with EIO. 0 disarms.
struct FaultInjection {
    static void FailRead(long nth);
    static void FailWrite(long nth);
    static void FailOpen(long nth);
    // Every read (or write) from the n-th on fails, until Reset.
    static void FailReadsFrom(long nth);
    static void FailWritesFrom(long nth);
    static void Reset();
    static long Reads();
    static long Writes();
};

}  // namespace platform
