/*
 * Carries out the outbound changes declared in the header through descriptors of opened
 * directories, not paths. OutboundDir::Open turns a configured path into a root descriptor plus,
 * for a ".pnt" name, a point directory opened below it; Resolve then maps each file name to the
 * directory descriptor and name a change is made at, following one link step only when it stays
 * under the root. Each step that changes a file first passes StepFails, which counts it in one
 * process-wide FaultState so OutboundFaults can fail exactly one. Rewrites go through a registered
 * temporary beside the target, renamed or linked into place and then forgotten in held_files.
 */
#include "platform/outbound_fs.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <vector>

#include "platform/directory.h"
#include "platform/held_files.h"

namespace platform {
namespace {

// Shared by every step of the process: steps counts since the last FailStep, failAt is the 1-based
// step to fail (0 or less fails none), triggered records that it was reached, and observer sees
// each step number.
struct FaultState {
    std::atomic<long> steps{0};
    std::atomic<long> failAt{0};
    std::atomic<bool> triggered{false};
    std::atomic<void (*)(long)> observer{nullptr};
};

// A function-local static, so the state exists at first use from any step, whatever the order of
// static initialization.
FaultState& Faults() {
    static FaultState state;
    return state;
}

// Counts one step that changes a file; true (errno EIO) when it is the one
// armed to fail.
bool StepFails() {
    // Pre-increment numbers the steps from 1: after FailStep(3) the third call gets n == 3 and
    // fails. The observer is called before the step, whether or not it then fails.
    long n = ++Faults().steps;
    if (auto observer = Faults().observer.load()) observer(n);
    long at = Faults().failAt.load();
    // Only the exact step fails, so every later step, rollbacks included, runs normally.
    if (at <= 0 || n != at) return false;
    Faults().triggered = true;
    errno = EIO;
    return true;
}

// A descriptor closed at scope end.
struct FdCloser {
    int fd = -1;
    explicit FdCloser(int f) : fd(f) {}
    // A negative fd marks a failed open and is not closed, so an openat result can be wrapped
    // before it is checked.
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;
};

// A name as a C string (names hold no NUL; one that does is refused by the
// system calls, as it should be).
std::string Z(std::string_view name) { return std::string(name); }

// openat() as a step: an open that creates or writes can fail.
int OpenStep(int dirFd, const std::string& name, int flags, mode_t mode = 0644) {
    // The fault check comes before the open, so an injected failure makes no file. O_NONBLOCK
    // keeps the open of a FIFO from waiting; O_NOFOLLOW refuses a link at the name with ELOOP.
    if (StepFails()) return -1;
    return ::openat(dirFd, name.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, mode);
}

// Writes all of bytes; as an injected fault, half of them and then EIO.
bool WriteAll(int fd, std::string_view bytes) {
    if (StepFails()) {
        // An injected failure leaves a partly written file: of 10 bytes, 5 are written before EIO
        // is reported.
        [[maybe_unused]] ssize_t n = ::write(fd, bytes.data(), bytes.size() / 2);
        errno = EIO;
        return false;
    }
    size_t done = 0;
    // A short write continues where it stopped and EINTR retries; any other error returns false
    // with write's errno.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool SyncStep(int fd) {
    if (StepFails()) return false;
    return ::fsync(fd) == 0;
}

bool UnlinkStep(int dirFd, const std::string& name) {
    if (StepFails()) return false;
    return ::unlinkat(dirFd, name.c_str(), 0) == 0;
}

bool TruncateStep(int fd, int64_t size) {
    if (StepFails()) return false;
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

// Checked on the descriptor, so it is the type of the file actually opened, not of what the name
// held at an earlier lookup.
bool IsRegular(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Exactly one '/' joins them: "/out" and "/out/" with "a" both give "/out/a".
std::string JoinPathOf(std::string_view dir, std::string_view name) {
    std::string path(dir);
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

// Case-insensitive; a name of just ".pnt" does not count, since something must come before the
// suffix.
bool EndsWithPnt(std::string_view name) {
    return name.size() > 4 && EqualsIgnoreCase(name.substr(name.size() - 4), ".pnt");
}

std::optional<std::string> RealPath(const std::string& path) {
    // Given nullptr, realpath allocates the result with malloc, hence the free after the copy;
    // nullopt when the path cannot be resolved.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return std::nullopt;
    std::string out = real;
    std::free(real);
    return out;
}

// Opens the directory relative (components separated by '/') below rootFd,
// one component at a time without following a link; -1 on failure.
int OpenBelow(int rootFd, std::string_view relative) {
    // Works on a duplicate so each directory left can be closed without closing rootFd. For "a/b"
    // it opens a, closes the duplicate, then opens b below a; empty components from "a//b" are
    // skipped, and a failed open ends the loop with -1.
    int fd = ::fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
    while (fd >= 0 && !relative.empty()) {
        size_t slash = relative.find('/');
        std::string component(relative.substr(0, slash));
        relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
        if (component.empty()) continue;
        int next = ::openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    return fd;
}

// Makes the directory name in dirFd like the directory model: its
// permissions (mkdir drops the set-group bit and the umask takes its bits)
// and, where it may, its group, for a shared outbound.
bool MakeDirectoryLike(int dirFd, const std::string& name, const std::string& model) {
    struct stat like;
    if (::stat(model.c_str(), &like) != 0 || !S_ISDIR(like.st_mode)) return false;
    if (StepFails()) return false;
    // An existing name counts as success and is left untouched. mkdirat's mode is cut by the
    // umask, hence the fchmodat below; the owner is kept (uid -1) and only the group is taken from
    // the model.
    if (::mkdirat(dirFd, name.c_str(), like.st_mode & 07777) != 0) return errno == EEXIST;
    [[maybe_unused]] int ignored = ::fchownat(dirFd, name.c_str(), static_cast<uid_t>(-1), like.st_gid, 0);
    ::fchmodat(dirFd, name.c_str(), like.st_mode & 07777, 0);
    return true;
}

// A temporary file beside name (a dot-file, which no scan lists), written
// and synced; registered while it exists, so that no way out of the
// process leaves it. Its name and registry slot; an empty name on failure.
struct Temporary {
    std::string name;
    int slot = -1;
};

Temporary WriteTemporaryBeside(int dirFd, const std::string& name, std::string_view bytes, mode_t mode) {
    // Mixed into each name so that calls close in time draw different suffixes; a collision is
    // still caught by O_EXCL and retried.
    static std::atomic<unsigned> counter{0};
    // The name is cut to 200 bytes, so the whole name stays well under a 255-byte name limit; the
    // pid part is what TemporaryOwner reads back.
    std::string prefix = "." + name.substr(0, 200) + ".orv" + std::to_string(::getpid()) + ".";
    if (StepFails()) return {};
    for (int attempt = 0; attempt < 100; ++attempt) {
        struct timespec now;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        // Only the low 24 bits are kept, printed as exactly six hex digits, which fill suffix[8]
        // with the NUL.
        unsigned random = static_cast<unsigned>(now.tv_nsec) ^ (counter++ * 2654435761u);
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, "%06x", random & 0xFFFFFF);
        Temporary temp{prefix + suffix, -1};
        int fd;
        {
            // Create and register with the signals blocked, so no handler ends the process between
            // them. 0600 first keeps others from reading a partly written file.
            held_files::SignalsBlocked blocked;
            fd = ::openat(dirFd, temp.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0) temp.slot = held_files::Register(dirFd, temp.name);
        }
        if (fd < 0) {
            // A taken name is retried with a new suffix, up to 100 times; any other error ends at
            // once.
            if (errno == EEXIST) continue;
            return {};
        }
        FdCloser closer(fd);
        ::fchmod(fd, mode);
        // A full registry (slot -1) fails the temporary too. On any failure the name is removed
        // and forgotten, with errno of the failed step kept for the caller.
        if (temp.slot < 0 || !WriteAll(fd, bytes) || !SyncStep(fd)) {
            int saved = errno;
            ::unlinkat(dirFd, temp.name.c_str(), 0);
            held_files::Forget(temp.slot);
            errno = saved;
            return {};
        }
        return temp;
    }
    errno = EEXIST;
    return {};
}

// Removes and forgets a temporary that was not moved into place, without counting a step; errno is
// kept so the caller still reports the original failure.
void DropTemporary(int dirFd, const Temporary& temp) {
    int saved = errno;
    ::unlinkat(dirFd, temp.name.c_str(), 0);
    held_files::Forget(temp.slot);
    errno = saved;
}

// The directory is synced so that a rename in it survives a crash; a
// failure here cannot undo the rename and is not reported.
void SyncDirectory(int dirFd) { ::fsync(dirFd); }

// Links from to to (which must not exist) and removes from; on a failed
// removal the new name goes again, so the file keeps exactly one name.
bool LinkAndRemove(int fromDir, const std::string& from, int toDir, const std::string& to) {
    // linkat fails with EEXIST when to exists, which gives the no-replace rule; after it the file
    // briefly has both names.
    if (StepFails() || ::linkat(fromDir, from.c_str(), toDir, to.c_str(), 0) != 0) return false;
    // When the old name cannot be removed, the new one goes instead, so the file again has only
    // its old name and errno reports the removal failure.
    if (!UnlinkStep(fromDir, from)) {
        int saved = errno;
        ::unlinkat(toDir, to.c_str(), 0);
        errno = saved;
        return false;
    }
    return true;
}

// Renames from to to unless to exists, in one step where the file system
// can; errno EXDEV when they lie on different file systems.
bool RenameStep(int fromDir, const std::string& from, int toDir, const std::string& to) {
#ifdef RENAME_NOREPLACE
    if (StepFails()) return false;
    if (::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // EINVAL or ENOSYS means the flag is not supported here; the link-and-remove way is then
    // tried, counting its own steps after the one counted above.
    if (errno != EINVAL && errno != ENOSYS) return false;
#endif
    // File systems without renameat2: a hard link fails on an existing name.
    return LinkAndRemove(fromDir, from, toDir, to);
}

// Reads a whole regular file without following a link at its name.
bool ReadAll(int dirFd, const std::string& name, std::vector<uint8_t>& out) {
    // O_NONBLOCK keeps the open of a FIFO from waiting; the S_ISREG check then refuses it.
    FdCloser f(::openat(dirFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // One read of one byte more than fstat promised: a short read of a
    // regular file is its end, a full one means it grew and is read on.
    out.resize(static_cast<size_t>(st.st_size) + 1);
    size_t done = 0;
    for (;;) {
        ssize_t n = ::read(f.fd, out.data() + done, out.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
        // With st_size 10 the buffer holds 11: a read of 10 is short and ends the loop; a read of
        // 11 means the file grew, so the buffer doubles to 22 and reading continues at 11.
        if (n == 0 || done < out.size()) break;
        out.resize(out.size() * 2);
    }
    // Cuts off the extra byte and any unused space, leaving exactly the bytes read.
    out.resize(done);
    return true;
}

}  // namespace

OutboundDir OutboundDir::Open(const std::string& path, const std::string& makeLike) {
    OutboundDir dir;
    dir.path_ = path;
    while (dir.path_.size() > 1 && dir.path_.back() == '/') dir.path_.pop_back();
    // A last name ending in ".pnt" is split off: for "/var/out/1234.pnt" the root is "/var/out"
    // and sub is "1234.pnt", opened below it without following a link.
    std::string root = dir.path_, sub;
    if (EndsWithPnt(NameOf(dir.path_)) && DirectoryOf(dir.path_) != dir.path_) {
        root = DirectoryOf(dir.path_);
        sub = NameOf(dir.path_);
    }
    int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Only a missing plain root is made; a point directory's root must already exist.
    if (rootFd < 0 && errno == ENOENT && sub.empty() && !makeLike.empty()) {
        FdCloser parent(::open(DirectoryOf(root).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // A failed make reports EIO, so the status becomes Failed, not Missing; a parent that
        // cannot be opened keeps the open's errno.
        if (parent.fd >= 0 && MakeDirectoryLike(parent.fd, NameOf(root), makeLike))
            rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        else
            errno = parent.fd < 0 ? errno : EIO;
    }
    if (rootFd < 0) {
        dir.status_ = errno == ENOENT ? Status::Missing : Status::Failed;
        return dir;
    }
    // The root descriptor is shared with each OutboundDir that Resolve makes for a link target and
    // is closed when the last owner goes.
    dir.rootFd_ = std::shared_ptr<int>(new int(rootFd), [](int* fd) {
        ::close(*fd);
        delete fd;
    });
    auto real = RealPath(root);
    if (!real) {
        dir.status_ = Status::Failed;
        return dir;
    }
    // The trailing '/' makes prefix tests match whole components: "/out/" is no prefix of
    // "/outer/x".
    dir.rootReal_ = *real == "/" ? *real : *real + "/";
    if (sub.empty()) {
        // fd_ is a separate duplicate because the destructor closes fd_ while the root is closed
        // by its shared owner.
        dir.fd_ = ::fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
        dir.status_ = dir.fd_ >= 0 ? Status::Open : Status::Failed;
        return dir;
    }
    dir.fd_ = ::openat(rootFd, sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir.fd_ < 0 && errno == ENOENT && !makeLike.empty()) {
        if (MakeDirectoryLike(rootFd, sub, makeLike))
            dir.fd_ = ::openat(rootFd, sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        else
            errno = EIO;
    }
    // Only a symbolic link gets a second chance; ELOOP or ENOTDIR from anything else ends as
    // Failed below.
    if (dir.fd_ < 0 && (errno == ELOOP || errno == ENOTDIR)) {
        struct stat st;
        if (::fstatat(rootFd, sub.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
            // A linked point directory: only where it leads inside the root.
            auto target = RealPath(JoinPathOf(root, sub));
            // A link to the root itself resolves to "/out" without the slash and fails this test
            // too.
            if (!target || target->compare(0, dir.rootReal_.size(), dir.rootReal_) != 0) {
                dir.status_ = Status::LeadsOutside;
                return dir;
            }
            // Opened from rootFd component by component, so a link changed after realpath cannot
            // lead the open outside the root.
            dir.fd_ = OpenBelow(rootFd, std::string_view(*target).substr(dir.rootReal_.size()));
            if (dir.fd_ < 0) {
                dir.status_ = Status::LeadsOutside;
                return dir;
            }
        }
    }
    if (dir.fd_ < 0) {
        dir.status_ = errno == ENOENT ? Status::Missing : Status::Failed;
        return dir;
    }
    dir.status_ = Status::Open;
    return dir;
}

OutboundDir::OutboundDir(OutboundDir&& other) noexcept
    : fd_(other.fd_),
      rootFd_(std::move(other.rootFd_)),
      rootReal_(std::move(other.rootReal_)),
      path_(std::move(other.path_)),
      status_(other.status_) {
    // The moved-from object holds no descriptor and reports Failed, so its destructor closes
    // nothing.
    other.fd_ = -1;
    other.status_ = Status::Failed;
}

OutboundDir& OutboundDir::operator=(OutboundDir&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        rootFd_ = std::move(other.rootFd_);
        rootReal_ = std::move(other.rootReal_);
        path_ = std::move(other.path_);
        status_ = other.status_;
        other.fd_ = -1;
        other.status_ = Status::Failed;
    }
    return *this;
}

OutboundDir::~OutboundDir() {
    if (fd_ >= 0) ::close(fd_);
}

std::string OutboundDir::PathOf(std::string_view name) const { return JoinPathOf(path_, name); }

std::optional<OutboundDir::Target> OutboundDir::Resolve(std::string_view name) const {
    // A single name only: a '/' would let a change reach into other directories.
    if (!IsOpen() || name.empty() || name.find('/') != std::string_view::npos) {
        errno = EINVAL;
        return std::nullopt;
    }
    std::string own(name);
    struct stat st;
    // A name that is no link, or does not exist yet, is changed here in this directory, with no
    // owner.
    if (::fstatat(fd_, own.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))
        return Target{fd_, own, nullptr};
    auto real = RealPath(PathOf(name));
    // The target must lie strictly below the root; a dangling link fails realpath and is refused
    // as well.
    if (!real || real->size() <= rootReal_.size() || real->compare(0, rootReal_.size(), rootReal_) != 0) {
        errno = ELOOP;
        return std::nullopt;
    }
    // For target "/out/a/b/f" under root "/out/", relative is "a/b/f": "a/b" is opened from the
    // root and the name is "f"; for "/out/f" the root itself is opened again.
    std::string_view relative = std::string_view(*real).substr(rootReal_.size());
    size_t slash = relative.rfind('/');
    // The new OutboundDir keeps the target's directory open and shares the root, so Target::dirFd
    // stays valid while the Target lives.
    auto owner = std::shared_ptr<OutboundDir>(new OutboundDir);
    owner->rootFd_ = rootFd_;
    owner->rootReal_ = rootReal_;
    owner->path_ = DirectoryOf(*real);
    owner->fd_ = OpenBelow(*rootFd_, slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash));
    if (owner->fd_ < 0) {
        errno = ELOOP;
        return std::nullopt;
    }
    owner->status_ = Status::Open;
    std::string targetName(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
    // A link to a link: only one step is followed.
    if (::fstatat(owner->fd_, targetName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        errno = ELOOP;
        return std::nullopt;
    }
    int fd = owner->fd_;
    return Target{fd, targetName, std::move(owner)};
}

bool AppendToFile(const OutboundDir& dir, std::string_view name, std::string_view bytes, bool startOnNewLine,
                  int64_t* sizeBefore) {
    auto target = dir.Resolve(name);
    if (!target) return false;
    bool created = false;
    // The first open has no O_CREAT, so an existing file is never taken as created. After ENOENT,
    // O_EXCL makes the append fail if another process creates the file in between.
    int fd = OpenStep(target->dirFd, target->name, O_RDWR | O_APPEND);
    if (fd < 0 && errno == ENOENT) {
        fd = OpenStep(target->dirFd, target->name, O_RDWR | O_APPEND | O_CREAT | O_EXCL);
        created = fd >= 0;
    }
    FdCloser f(fd);
    if (f.fd < 0 || !IsRegular(f.fd)) return false;
    struct stat st;
    if (::fstat(f.fd, &st) != 0) return false;
    // -1 marks a file this call created, which UndoAppend removes rather than truncates.
    int64_t before = created ? -1 : st.st_size;
    if (sizeBefore) *sizeBefore = before;
    std::string out;
    if (startOnNewLine && st.st_size > 0) {
        char last = 0;
        // For a file "a\nb" the byte at size-1 is 'b', so a newline goes before bytes; an empty
        // file needs none.
        if (::pread(f.fd, &last, 1, st.st_size - 1) != 1) return false;
        if (last != '\n') out += '\n';
    }
    out.append(bytes);
    if (WriteAll(f.fd, out) && SyncStep(f.fd)) return true;
    int saved = errno;
    // The rollback is a counted step too and its result is not returned; errno keeps the original
    // failure.
    if (created)
        UnlinkStep(target->dirFd, target->name);
    else
        TruncateStep(f.fd, st.st_size);
    errno = saved;
    return false;
}

bool UndoAppend(const OutboundDir& dir, std::string_view name, int64_t sizeBefore) {
    auto target = dir.Resolve(name);
    if (!target) return false;
    if (sizeBefore < 0) return UnlinkStep(target->dirFd, target->name);
    FdCloser f(OpenStep(target->dirFd, target->name, O_WRONLY));
    if (f.fd < 0 || !IsRegular(f.fd)) return false;
    return TruncateStep(f.fd, sizeBefore) && SyncStep(f.fd);
}

bool CreateIfAbsent(const OutboundDir& dir, std::string_view name) {
    auto target = dir.Resolve(name);
    if (!target) return false;
    // Without O_EXCL an existing file opens too, and with nothing written its content stays; a
    // non-regular file fails the check.
    FdCloser f(OpenStep(target->dirFd, target->name, O_WRONLY | O_APPEND | O_CREAT));
    return f.fd >= 0 && IsRegular(f.fd);
}

std::optional<HeldFlag> HeldFlag::Take(const OutboundDir& dir, std::string_view name) {
    if (!dir.IsOpen()) return std::nullopt;
    std::string flag = Z(name);
    std::string content = std::to_string(::getpid()) + "\n";
    int slot = -1;
    {
        // Made and registered with the signals blocked: no signal finds it
        // made but not registered.
        held_files::SignalsBlocked blocked;
        // O_CREAT with O_EXCL fails with EEXIST when anything, a link included, has the name; the
        // name is used directly, not through Resolve.
        FdCloser f(OpenStep(dir.Fd(), flag, O_WRONLY | O_CREAT | O_EXCL));
        if (f.fd < 0) return std::nullopt;
        // Registered only once the pid is written; a failed write or full table removes the flag
        // again.
        if (WriteAll(f.fd, content)) slot = held_files::Register(dir.Fd(), flag);
        if (slot < 0) {
            int saved = errno;
            ::unlinkat(dir.Fd(), flag.c_str(), 0);
            errno = saved;
            return std::nullopt;
        }
    }
    return HeldFlag(slot);
}

HeldFlag& HeldFlag::operator=(HeldFlag&& other) noexcept {
    if (this != &other) {
        Release();
        slot_ = other.slot_;
        other.slot_ = -1;
    }
    return *this;
}

HeldFlag::~HeldFlag() { Release(); }

bool HeldFlag::Release() {
    if (slot_ < 0) return true;
    int slot = slot_;
    // Cleared first, so a second Release or the destructor does nothing whatever happens next.
    slot_ = -1;
    if (StepFails()) {
        // It stays behind as a stale flag (our id, no longer held).
        held_files::Forget(slot);
        return false;
    }
    return held_files::RemoveRegistered(slot);
}

bool ReplaceFile(const OutboundDir& dir, std::string_view name, std::span<const uint8_t> bytes) {
    auto target = dir.Resolve(name);
    if (!target) return false;
    // Keep the permissions of the file being replaced.
    struct stat st;
    // Permissions come from the resolved target without following a further link; a missing or
    // non-regular file gives 0644.
    mode_t mode = ::fstatat(target->dirFd, target->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
                      ? (st.st_mode & 07777)
                      : 0644;
    // The temporary lies in the target's directory, so the rename stays within one file system and
    // replaces the file in one step.
    Temporary temp = WriteTemporaryBeside(
        target->dirFd, target->name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), mode);
    if (temp.name.empty()) return false;
    if (StepFails() || ::renameat(target->dirFd, temp.name.c_str(), target->dirFd, target->name.c_str()) != 0) {
        DropTemporary(target->dirFd, temp);
        return false;
    }
    // Its name is gone after the rename, so it is forgotten; leaving it registered would have exit
    // remove whatever later takes that name.
    held_files::Forget(temp.slot);
    SyncDirectory(target->dirFd);
    return true;
}

bool ReplaceFile(const std::string& path, std::span<const uint8_t> bytes) {
    OutboundDir dir = OutboundDir::Open(DirectoryOf(path));
    return dir.IsOpen() && ReplaceFile(dir, NameOf(path), bytes);
}

bool MoveNoReplace(const OutboundDir& fromDir, std::string_view from, const OutboundDir& toDir, std::string_view to) {
    if (!fromDir.IsOpen() || !toDir.IsOpen()) return false;
    // Names are used as given, not through Resolve, so a link that can be renamed moves as the
    // link.
    std::string fromName = Z(from), toName = Z(to);
    if (RenameStep(fromDir.Fd(), fromName, toDir.Fd(), toName)) {
        SyncDirectory(toDir.Fd());
        return true;
    }
    // Only EXDEV leads to the copy; EEXIST and other errors end here with nothing moved.
    if (errno != EXDEV) return false;
    // Another file system: a synced copy under a temporary name takes the
    // new name before the old one goes.
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(fromDir, from, bytes)) return false;
    Temporary temp = WriteTemporaryBeside(
        toDir.Fd(), toName, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 0644);
    if (temp.name.empty()) return false;
    if (!LinkAndRemove(toDir.Fd(), temp.name, toDir.Fd(), toName)) {
        DropTemporary(toDir.Fd(), temp);
        return false;
    }
    held_files::Forget(temp.slot);
    // The old name goes last; when that fails the copy is removed, so the file never ends under
    // both names.
    if (!UnlinkStep(fromDir.Fd(), fromName)) {
        int saved = errno;
        ::unlinkat(toDir.Fd(), toName.c_str(), 0);
        errno = saved;
        return false;
    }
    SyncDirectory(toDir.Fd());
    return true;
}

bool RemoveFile(const OutboundDir& dir, std::string_view name) {
    if (!dir.IsOpen() || name.empty() || name.find('/') != std::string_view::npos) return false;
    // Not through Resolve: a link is removed itself, never its target.
    return UnlinkStep(dir.Fd(), Z(name));
}

bool ReadWholeFile(const OutboundDir& dir, std::string_view name, std::vector<uint8_t>& out) {
    auto target = dir.Resolve(name);
    return target && ReadAll(target->dirFd, target->name, out);
}

std::optional<int64_t> RegularFileSize(const OutboundDir& dir, std::string_view name) {
    auto target = dir.Resolve(name);
    struct stat st;
    if (!target || ::fstatat(target->dirFd, target->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
        return std::nullopt;
    return st.st_size;
}

std::optional<int64_t> RegularFileSize(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return st.st_size;
}

bool SameFile(const OutboundDir& a, std::string_view aName, const OutboundDir& b, std::string_view bName) {
    struct stat sa, sb;
    if (!a.IsOpen() || !b.IsOpen()) return false;
    // Flag 0 follows links, so a link and its target count as the same file.
    if (::fstatat(a.Fd(), Z(aName).c_str(), &sa, 0) != 0 || ::fstatat(b.Fd(), Z(bName).c_str(), &sb, 0) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::optional<pid_t> TemporaryOwner(std::string_view name) {
    // ".NAME.orv<pid>.XXXXXX"
    if (name.size() < 14 || name[0] != '.') return std::nullopt;
    // For ".f.orv4321.a1b2c3" (17 bytes), randomDot is 10, the dot before "a1b2c3", and pidDot is
    // 2, so the tag is "orv4321".
    size_t randomDot = name.size() - 7;
    if (name[randomDot] != '.') return std::nullopt;
    size_t pidDot = name.rfind('.', randomDot - 1);
    if (pidDot == std::string_view::npos || pidDot == 0) return std::nullopt;
    std::string_view tag = name.substr(pidDot + 1, randomDot - pidDot - 1);
    if (tag.size() < 4 || tag.substr(0, 3) != "orv") return std::nullopt;
    long long pid = 0;
    auto [end, error] = std::from_chars(tag.data() + 3, tag.data() + tag.size(), pid);
    // from_chars must consume the whole tag after "orv"; a zero or negative value is refused.
    if (error != std::errc() || end != tag.data() + tag.size() || pid <= 0) return std::nullopt;
    return static_cast<pid_t>(pid);
}

std::string AbsolutePath(const std::string& path) { return RealPath(path).value_or(path); }

bool LeadsInside(const std::string& root, const std::string& path) {
    auto realRoot = RealPath(root);
    auto real = RealPath(path);
    if (!realRoot || !real) return false;
    // With a trailing '/' the prefix test matches whole components, and the strict length test
    // excludes root itself.
    if (realRoot->back() != '/') *realRoot += '/';
    return real->size() > realRoot->size() && real->compare(0, realRoot->size(), *realRoot) == 0;
}

std::string DirectoryOf(std::string_view path) {
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    // "a/b/c" gives "a/b", "/x" gives "/", "x" gives "."; a trailing slash is not stripped, so
    // "a/b/" gives "a/b".
    return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

std::string NameOf(std::string_view path) {
    size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool MakeDirectories(const std::string& path) {
    if (path.empty() || IsDirectory(path)) return true;
    std::string parent = DirectoryOf(path);
    // Recurses up to the first existing directory, then makes each level on the way back down.
    if (parent != path && !MakeDirectories(parent)) return false;
    if (StepFails()) return false;
    // EEXIST counts only when the name is a directory, so a directory made concurrently is
    // accepted but a file in the way is not.
    return ::mkdir(path.c_str(), 0755) == 0 || (errno == EEXIST && IsDirectory(path));
}

void OutboundFaults::FailStep(long nth) {
    // The count and the triggered flag restart before arming, so nth counts from the next step.
    Faults().steps = 0;
    Faults().triggered = false;
    Faults().failAt = nth;
}

// Reset restarts the count and fails nothing.
void OutboundFaults::Reset() { FailStep(0); }

long OutboundFaults::Steps() { return Faults().steps; }

bool OutboundFaults::Triggered() { return Faults().triggered; }

void OutboundFaults::SetObserver(void (*observer)(long step)) { Faults().observer = observer; }

}  // namespace platform
