#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {
namespace {

constexpr int kFaultPoints = static_cast<int>(FaultPoint::Link) + 1;

struct FaultState {
    std::atomic<long> calls[kFaultPoints] = {};
    std::atomic<long> armed[kFaultPoints] = {};
    std::atomic<bool> from[kFaultPoints] = {};
    std::atomic<int> error[kFaultPoints] = {};
};

FaultState& Faults() {
    static FaultState state;
    return state;
}

// Sets errno to the armed error when the call is to fail.
bool Injected(FaultPoint point) {
    if (!FaultInjection::Hit(point)) return false;
    errno = Faults().error[static_cast<size_t>(point)].load();
    return true;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// The process's locks, one per file. The lock lives on the descriptor of
// the first open; only when a second open of the same file comes along is
// that descriptor duplicated, so that the lock outlives whichever of them
// closes first.
struct ProcessLock {
    int anchorFd = -1;  // the first open's descriptor, holding the lock
    int lockFd = -1;    // its duplicate, once a second open shares the lock
    int shared = 0;
    int exclusive = 0;
    bool exclusiveHeld = false;
    int LockDescriptor() const { return lockFd >= 0 ? lockFd : anchorFd; }
};

// The table and its mutex live as long as the process: a file still open
// when the process ends (an engine's file closed by a static destructor)
// releases its lock through them, whatever the order of destruction.
std::mutex& LockTableMutex() {
    static auto* m = new std::mutex;
    return *m;
}

std::map<std::pair<uint64_t, uint64_t>, ProcessLock>& LockTable();

// A forked child is another process: it starts without the parent's locks
// (closing its copies of their descriptors leaves the parent's intact).
void LockTableBeforeFork() { LockTableMutex().lock(); }
void LockTableInParent() { LockTableMutex().unlock(); }
void ForgetLocksInChild() {
    for (auto& [key, lock] : LockTable())
        if (lock.lockFd >= 0) ::close(lock.lockFd);
    LockTable().clear();
    LockTableMutex().unlock();
}

std::map<std::pair<uint64_t, uint64_t>, ProcessLock>& LockTable() {
    static auto* table = new std::map<std::pair<uint64_t, uint64_t>, ProcessLock>;
    static bool once = (::pthread_atfork(LockTableBeforeFork, LockTableInParent, ForgetLocksInChild), true);
    static_cast<void>(once);
    return *table;
}

// Reads up to out.size() bytes at offset, across short reads and
// interruptions: the count (short only at the end of the file), or -1 with
// errno set.
int64_t ReadFully(int fd, int64_t offset, std::span<uint8_t> out) {
    size_t done = 0;
    while (done < out.size()) {
        ssize_t n =
            ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

// The size of the open file, -1 on error.
int64_t SizeOf(int fd) {
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

int FlockNoWait(int fd, int op) {
    while (::flock(fd, op | LOCK_NB) != 0) {
        if (errno != EINTR) return -1;
    }
    return 0;
}

// One attempt at the process's lock on the file of fd in the mode asked
// for: 0, or the errno value when another process holds the file in a
// conflicting mode (EWOULDBLOCK) or the lock cannot be taken.
int TryProcessLock(int fd, const struct stat& st, bool exclusive) {
    std::lock_guard<std::mutex> hold(LockTableMutex());
    auto key = std::make_pair(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
    auto& table = LockTable();
    auto it = table.find(key);
    if (it == table.end()) {
        if (FlockNoWait(fd, exclusive ? LOCK_EX : LOCK_SH) != 0) return errno;
        ProcessLock lock;
        lock.anchorFd = fd;
        lock.exclusiveHeld = exclusive;
        (exclusive ? lock.exclusive : lock.shared) = 1;
        table.emplace(key, lock);
        return 0;
    }
    ProcessLock& lock = it->second;
    if (lock.lockFd < 0) {
        lock.lockFd = ::fcntl(lock.anchorFd, F_DUPFD_CLOEXEC, 0);
        if (lock.lockFd < 0) return errno;
    }
    if (exclusive && !lock.exclusiveHeld) {
        if (FlockNoWait(lock.lockFd, LOCK_EX) != 0) {
            int error = errno;
            // A conversion that fails has let go of the shared lock the
            // process's other opens rely on: it is taken again at once (and,
            // should another process have slipped in, as soon as it is
            // free).
            auto deadline = std::chrono::steady_clock::now() + 2 * LockWait();
            while (FlockNoWait(lock.lockFd, LOCK_SH) != 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return error;
        }
        lock.exclusiveHeld = true;
    }
    ++(exclusive ? lock.exclusive : lock.shared);
    return 0;
}

// Enters a lock the descriptor took itself as the process's lock on its
// file: false when the process holds the file already (its opens share one
// lock, so the descriptor's own has to go).
bool AdoptOwnLock(int fd, const struct stat& st, bool exclusive) {
    std::lock_guard<std::mutex> hold(LockTableMutex());
    auto key = std::make_pair(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
    auto& table = LockTable();
    if (table.count(key) != 0) return false;
    ProcessLock lock;
    lock.anchorFd = fd;
    lock.exclusiveHeld = exclusive;
    (exclusive ? lock.exclusive : lock.shared) = 1;
    table.emplace(key, lock);
    return true;
}

// Takes the process's lock, waiting up to LockWait() (or not at all) while
// another process holds the file in a conflicting mode.
int AcquireProcessLock(int fd, const struct stat& st, bool exclusive, bool wait) {
    auto deadline = std::chrono::steady_clock::now() + LockWait();
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        int error = TryProcessLock(fd, st, exclusive);
        if (error != EWOULDBLOCK || !wait || std::chrono::steady_clock::now() >= deadline) return error;
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(10));
    }
}

void ReleaseProcessLock(uint64_t device, uint64_t inode, bool exclusive) {
    std::lock_guard<std::mutex> hold(LockTableMutex());
    auto& table = LockTable();
    auto it = table.find(std::make_pair(device, inode));
    if (it == table.end()) return;
    ProcessLock& lock = it->second;
    --(exclusive ? lock.exclusive : lock.shared);
    if (lock.shared + lock.exclusive <= 0) {
        if (lock.lockFd >= 0) ::close(lock.lockFd);
        table.erase(it);
    } else if (lock.exclusive == 0 && lock.exclusiveHeld) {
        FlockNoWait(lock.LockDescriptor(), LOCK_SH);
        lock.exclusiveHeld = false;
    }
}

}  // namespace

namespace {

std::atomic<long long>& LockWaitMilliseconds() {
    static std::atomic<long long> wait = [] {
        const char* text = std::getenv("KESTRIN_LOCK_WAIT_MS");
        char* end = nullptr;
        long long value = text ? std::strtoll(text, &end, 10) : -1;
        return text && end != text && *end == '\0' && value >= 0 ? value : 5000LL;
    }();
    return wait;
}

}  // namespace

std::chrono::milliseconds LockWait() { return std::chrono::milliseconds(LockWaitMilliseconds().load()); }

void SetLockWait(std::chrono::milliseconds wait) { LockWaitMilliseconds() = wait.count(); }

std::string ResolvePathCase(std::string_view path) {
    std::string exact(path);
    struct stat st;
    if (::lstat(exact.c_str(), &st) == 0) return exact;
    size_t slash = exact.rfind('/');
    std::string dir = slash == std::string::npos ? "." : exact.substr(0, slash == 0 ? 1 : slash);
    std::string name = slash == std::string::npos ? exact : exact.substr(slash + 1);
    if (name.empty()) return exact;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return exact;
    std::string found;
    int matches = 0;
    while (dirent* e = ::readdir(d)) {
        if (EqualsIgnoreCase(e->d_name, name)) {
            found = e->d_name;
            ++matches;
        }
    }
    ::closedir(d);
    // Two names that differ only in case leave the choice to the caller.
    if (matches != 1) return exact;
    if (slash == std::string::npos) return found;
    return exact.substr(0, slash + 1) + found;
}

bool FileExists(std::string_view path) {
    struct stat st;
    std::string resolved = ResolvePathCase(path);
    return ::stat(resolved.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

File::~File() { Close(); }

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      readOnly_(other.readOnly_),
      exclusive_(other.exclusive_),
      locked_(std::exchange(other.locked_, false)),
      lockDevice_(other.lockDevice_),
      lockInode_(other.lockInode_),
      lastError_(other.lastError_),
      path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        readOnly_ = other.readOnly_;
        exclusive_ = other.exclusive_;
        locked_ = std::exchange(other.locked_, false);
        lockDevice_ = other.lockDevice_;
        lockInode_ = other.lockInode_;
        lastError_ = other.lastError_;
        path_ = std::move(other.path_);
    }
    return *this;
}

bool File::Open(std::string_view path, const OpenOptions& options) {
    Close();
    lastError_ = 0;
    if (Injected(FaultPoint::Open) || (options.create && Injected(FaultPoint::Create))) {
        lastError_ = errno;
        return false;
    }
    // A file replaced while this open waited for its lock is opened again,
    // a few times at most (each replacement has to take the lock in turn).
    for (int attempt = 0; attempt < 8; ++attempt) {
        bool replaced = false;
        if (!OpenOnce(path, options, replaced)) return false;
        if (!replaced) return true;
        Close();
    }
    lastError_ = EWOULDBLOCK;
    return false;
}

bool File::OpenOnce(std::string_view path, const OpenOptions& options, bool& replaced) {
    std::string resolved(path);
    int flags = O_CLOEXEC;
    bool readOnly = false;
    switch (options.access) {
        case Access::ReadOnly:
            flags |= O_RDONLY;
            readOnly = true;
            break;
        case Access::ReadWrite:
            flags |= O_RDWR;
            break;
        case Access::WriteOnly:
            flags |= O_WRONLY;
            break;
    }
    if (options.create) flags |= O_CREAT;
    if (options.create && options.exclusiveCreate) flags |= O_EXCL;
    if (options.truncate) flags |= O_TRUNC;
    // Without the lock's check that it is a regular file, an open must not
    // wait on a FIFO or take a terminal.
    if (options.unlocked && options.access == Access::ReadOnly) flags |= O_NONBLOCK | O_NOCTTY;
    const int readOnlyFlags = (flags & ~(O_RDWR | O_WRONLY | O_TRUNC | O_CREAT)) | O_RDONLY;

    // The designed name is tried as it stands; only when it does not exist is
    // the directory searched for it in another letter case.
    const mode_t mode = static_cast<mode_t>(options.createMode & 07777);
    int fd = ::open(resolved.c_str(), flags, mode);
    if (fd < 0 && errno == ENOENT && options.resolveCase) {
        std::string other = ResolvePathCase(path);
        if (other != resolved) {
            resolved = std::move(other);
            fd = ::open(resolved.c_str(), flags, mode);
        }
    }
    if (fd < 0 && options.readOnlyFallback && !readOnly && (errno == EACCES || errno == EROFS)) {
        readOnly = true;
        fd = ::open(resolved.c_str(), readOnlyFlags);
    }
    if (fd < 0) {
        lastError_ = errno;
        return false;
    }
    if (options.unlocked && readOnly) {
        fd_ = fd;
        readOnly_ = true;
        locked_ = false;
        path_ = std::move(resolved);
        return true;
    }
    // The lock is tried on the new descriptor at once: the first open of a
    // file in this process (the common case) then holds it itself. When the
    // process has the file open already, or another process holds it, the
    // process's lock is taken through its table instead.
    const bool exclusive = options.share != Share::DenyNone;
    bool ownLock = FlockNoWait(fd, exclusive ? LOCK_EX : LOCK_SH) == 0;
    if (!ownLock && errno != EWOULDBLOCK) {
        lastError_ = errno;
        ::close(fd);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        lastError_ = errno;
        ::close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        lastError_ = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return false;
    }
    // A file without any write permission bit is one the user may not write,
    // even for root: with the fallback it is used read-only and never written.
    if (options.readOnlyFallback && (st.st_mode & 0222) == 0) readOnly = true;
    if (ownLock && !AdoptOwnLock(fd, st, exclusive)) {
        FlockNoWait(fd, LOCK_UN);
        ownLock = false;
    }
    if (!ownLock) {
        if (int error = AcquireProcessLock(fd, st, exclusive, !options.noWait)) {
            lastError_ = error;
            ::close(fd);
            return false;
        }
    }
    exclusive_ = exclusive;
    locked_ = true;
    lockDevice_ = static_cast<uint64_t>(st.st_dev);
    lockInode_ = static_cast<uint64_t>(st.st_ino);
    fd_ = fd;
    readOnly_ = readOnly;
    path_ = std::move(resolved);
    // What the file's names were before a wait for the lock says nothing of
    // them after it.
    if (options.reopenIfRemoved && !ownLock && ::fstat(fd, &st) != 0) {
        lastError_ = errno;
        Close();
        return false;
    }
    replaced = options.reopenIfRemoved && st.st_nlink == 0;
    if (options.reopenIfReplaced && !replaced) {
        struct stat now;
        replaced = ::stat(path_.c_str(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino;
    }
    return true;
}

bool File::IsRegularFile() {
    struct stat st;
    return fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
}

void File::ReleaseLock() {
    if (locked_) ReleaseProcessLock(lockDevice_, lockInode_, exclusive_);
    locked_ = false;
}

void File::Close() {
    if (fd_ >= 0) {
        // The lock is released before the descriptor closes: a lock that
        // lives on this descriptor alone goes with it either way.
        ReleaseLock();
        ::close(fd_);
        fd_ = -1;
    }
    readOnly_ = false;
}

int64_t File::ReadSomeAt(int64_t offset, std::span<uint8_t> out) {
    if (Injected(FaultPoint::Read)) {
        lastError_ = errno;
        return -1;
    }
    if (fd_ < 0 || offset < 0) {
        lastError_ = EBADF;
        return -1;
    }
    int64_t got = ReadFully(fd_, offset, out);
    if (got < 0) lastError_ = errno;
    return got;
}

bool File::ReadAt(int64_t offset, std::span<uint8_t> out) {
    int64_t n = ReadSomeAt(offset, out);
    if (n < 0) return false;
    if (static_cast<size_t>(n) != out.size()) {
        lastError_ = EIO;
        return false;
    }
    return true;
}

bool File::WriteAt(int64_t offset, std::span<const uint8_t> data) {
    if (readOnly_) {
        lastError_ = EBADF;
        return false;
    }
    if (Injected(FaultPoint::Write)) {
        lastError_ = errno;
        return false;
    }
    if (fd_ < 0 || offset < 0) {
        lastError_ = EBADF;
        return false;
    }
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done,
                             static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (n < 0) {
            if (errno == EINTR) continue;
            lastError_ = errno;
            return false;
        }
        if (n == 0) {
            lastError_ = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool QuickFile::OpenReadOnly(const char* path, int extraFlags) {
    Close();
    if (path == nullptr || FaultInjection::AnyArmed()) return false;
    FaultInjection::Hit(FaultPoint::Open);  // counted; nothing is armed
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC | extraFlags);
    return fd_ >= 0;
}

// Opened read-only, a FIFO would wait for a writer and a terminal become
// the controlling one before the checks could turn them away.
bool QuickFile::OpenShared(const char* path) {
    if (!OpenReadOnly(path, O_NONBLOCK | O_NOCTTY)) return false;
    struct stat st;
    if (FlockNoWait(fd_, LOCK_SH) != 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink == 0) {
        Close();
        return false;
    }
    sizeAtOpen_ = static_cast<int64_t>(st.st_size);
    return true;
}

bool QuickFile::OpenUnlocked(const char* path) { return OpenReadOnly(path, O_NONBLOCK | O_NOCTTY); }

void QuickFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    sizeAtOpen_ = -1;
}

int64_t QuickFile::ReadSomeAt(int64_t offset, std::span<uint8_t> out) {
    if (fd_ < 0 || offset < 0 || Injected(FaultPoint::Read)) return -1;
    return ReadFully(fd_, offset, out);
}

int64_t QuickFile::Size() { return SizeOf(fd_); }

int64_t File::Size() { return SizeOf(fd_); }

bool File::Info(FileInfo& out) {
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
        lastError_ = fd_ < 0 ? EBADF : errno;
        return false;
    }
    out.size = static_cast<int64_t>(st.st_size);
    out.mode = static_cast<uint32_t>(st.st_mode & 07777);
    out.group = static_cast<uint32_t>(st.st_gid);
    out.device = static_cast<uint64_t>(st.st_dev);
    out.inode = static_cast<uint64_t>(st.st_ino);
    return true;
}

bool File::Sync() {
    if (Injected(FaultPoint::Sync) || fd_ < 0 || ::fsync(fd_) != 0) {
        lastError_ = fd_ < 0 ? EBADF : errno;
        return false;
    }
    return true;
}

bool File::Truncate(int64_t size) {
    if (readOnly_ || fd_ < 0 || size < 0) {
        lastError_ = EBADF;
        return false;
    }
    if (Injected(FaultPoint::Truncate)) {
        lastError_ = errno;
        return false;
    }
    while (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
        if (errno == EINTR) continue;
        lastError_ = errno;
        return false;
    }
    return true;
}

bool File::MatchPermissions(const FileInfo& other) {
    if (fd_ < 0) {
        lastError_ = EBADF;
        return false;
    }
    // The group first: a change of group may clear the set-group-id bit,
    // which the mode then sets again. A group this process may not give
    // (it is not a member) leaves the file in its own group.
    if (::fchown(fd_, static_cast<uid_t>(-1), static_cast<gid_t>(other.group)) != 0 && errno != EPERM) {
        lastError_ = errno;
        return false;
    }
    if (::fchmod(fd_, static_cast<mode_t>(other.mode & 07777)) != 0) {
        lastError_ = errno;
        return false;
    }
    return true;
}

int RenameFile(const std::string& from, const std::string& to) {
    if (Injected(FaultPoint::Rename)) return errno;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int RemoveFile(const std::string& path) {
    if (Injected(FaultPoint::Unlink)) return errno;
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int LinkFile(const std::string& existing, const std::string& newPath) {
    if (Injected(FaultPoint::Link)) return errno;
    return ::link(existing.c_str(), newPath.c_str()) == 0 ? 0 : errno;
}

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

int SyncDirectory(const std::string& dir) {
    if (Injected(FaultPoint::Sync)) return errno;
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

void FaultInjection::FailAt(FaultPoint point, long nth, int error) {
    auto i = static_cast<size_t>(point);
    Faults().calls[i] = 0;
    Faults().from[i] = false;
    Faults().error[i] = error;
    Faults().armed[i] = nth;
}

void FaultInjection::FailFrom(FaultPoint point, long nth, int error) {
    auto i = static_cast<size_t>(point);
    Faults().calls[i] = 0;
    Faults().from[i] = true;
    Faults().error[i] = error;
    Faults().armed[i] = nth;
}

long FaultInjection::Count(FaultPoint point) { return Faults().calls[static_cast<size_t>(point)]; }

void FaultInjection::Reset() {
    for (int i = 0; i < kFaultPoints; ++i) {
        Faults().armed[i] = 0;
        Faults().from[i] = false;
        Faults().calls[i] = 0;
    }
}

bool FaultInjection::AnyArmed() {
    for (int i = 0; i < kFaultPoints; ++i)
        if (Faults().armed[i].load() > 0) return true;
    return false;
}

bool FaultInjection::Hit(FaultPoint point) {
    auto i = static_cast<size_t>(point);
    long n = ++Faults().calls[i];
    long at = Faults().armed[i].load();
    if (at <= 0) return false;
    return Faults().from[i] ? n >= at : n == at;
}

}  // namespace platform
