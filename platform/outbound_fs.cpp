#include "platform/outbound_fs.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/directory.h"

namespace platform {
namespace {

struct FaultState {
    std::atomic<long> steps{0};
    std::atomic<long> failAt{0};
    std::atomic<bool> triggered{false};
};

FaultState& Faults() {
    static FaultState state;
    return state;
}

// Counts one step that changes a file; true (errno EIO) when it is the one
// armed to fail.
bool StepFails() {
    long n = ++Faults().steps;
    long at = Faults().failAt.load();
    if (at <= 0 || n != at) return false;
    Faults().triggered = true;
    errno = EIO;
    return true;
}

// A descriptor closed at scope end.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// open() as a step: an open that creates or writes can fail.
int OpenStep(const char* path, int flags, mode_t mode = 0644) {
    if (StepFails()) return -1;
    return ::open(path, flags | O_CLOEXEC | O_NONBLOCK, mode);
}

// Writes all of bytes; as an injected fault, half of them and then EIO.
bool WriteAll(int fd, std::string_view bytes) {
    if (StepFails()) {
        [[maybe_unused]] ssize_t n = ::write(fd, bytes.data(), bytes.size() / 2);
        errno = EIO;
        return false;
    }
    size_t done = 0;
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

bool UnlinkStep(const std::string& path) {
    if (StepFails()) return false;
    return ::unlink(path.c_str()) == 0;
}

bool TruncateStep(int fd, int64_t size) {
    if (StepFails()) return false;
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

bool IsRegular(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// The directory is synced so that a rename in it survives a crash; a
// failure here cannot undo the rename and is not reported.
void SyncDirectoryOf(const std::string& path) {
    Fd dir(::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd >= 0) ::fsync(dir.fd);
}

// A temporary file beside path (a dot-file, which no scan lists), written
// and synced; its name, or "" when it could not be made.
std::string WriteTemporaryBeside(const std::string& path, std::string_view bytes, mode_t mode) {
    std::string pattern = DirectoryOf(path) + "/." + NameOf(path) + ".tmpXXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (StepFails()) return "";
    int fd = ::mkstemp(buffer.data());
    if (fd < 0) return "";
    std::string temp(buffer.data());
    Fd closer(fd);
    ::fchmod(fd, mode);
    if (!WriteAll(fd, bytes) || !SyncStep(fd)) {
        ::unlink(temp.c_str());
        return "";
    }
    return temp;
}

// Links from to to (which must not exist) and removes from; on a failed
// removal the new name goes again, so the file keeps exactly one name.
bool LinkAndRemove(const std::string& from, const std::string& to) {
    if (StepFails() || ::link(from.c_str(), to.c_str()) != 0) return false;
    if (!UnlinkStep(from)) {
        int saved = errno;
        ::unlink(to.c_str());
        errno = saved;
        return false;
    }
    return true;
}

// Renames from to to unless to exists, in one step where the file system
// can; errno EXDEV when they lie on different file systems.
bool RenameStep(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
    if (StepFails()) return false;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
#endif
    // File systems without renameat2: a hard link fails on an existing name.
    return LinkAndRemove(from, to);
}

}  // namespace

bool AppendToFile(const std::string& path, std::string_view bytes, bool startOnNewLine, int64_t* sizeBefore) {
    bool created = false;
    int fd = OpenStep(path.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) {
        fd = OpenStep(path.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CREAT | O_EXCL);
        created = fd >= 0;
    }
    Fd f(fd);
    if (f.fd < 0 || !IsRegular(f.fd)) return false;
    struct stat st;
    if (::fstat(f.fd, &st) != 0) return false;
    int64_t before = created ? -1 : st.st_size;
    if (sizeBefore) *sizeBefore = before;
    std::string out;
    if (startOnNewLine && st.st_size > 0) {
        char last = 0;
        if (::pread(f.fd, &last, 1, st.st_size - 1) != 1) return false;
        if (last != '\n') out += '\n';
    }
    out.append(bytes);
    if (WriteAll(f.fd, out) && SyncStep(f.fd)) return true;
    int saved = errno;
    if (created)
        UnlinkStep(path);
    else
        TruncateStep(f.fd, st.st_size);
    errno = saved;
    return false;
}

bool UndoAppend(const std::string& path, int64_t sizeBefore) {
    if (sizeBefore < 0) return UnlinkStep(path);
    Fd f(OpenStep(path.c_str(), O_WRONLY | O_NOFOLLOW));
    if (f.fd < 0 || !IsRegular(f.fd)) return false;
    return TruncateStep(f.fd, sizeBefore) && SyncStep(f.fd);
}

bool CreateIfAbsent(const std::string& path) {
    Fd f(OpenStep(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW));
    return f.fd >= 0 && IsRegular(f.fd);
}

bool CreateExclusive(const std::string& path, std::string_view content) {
    Fd f(OpenStep(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW));
    if (f.fd < 0) return false;
    if (!content.empty() && !WriteAll(f.fd, content)) {
        int saved = errno;
        ::unlink(path.c_str());
        errno = saved;
        return false;
    }
    return true;
}

bool ReplaceFile(const std::string& path, std::span<const uint8_t> bytes) {
    // Keep the permissions of the file being replaced (not of a link's target).
    struct stat st;
    mode_t mode = ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? (st.st_mode & 07777) : 0644;
    std::string temp =
        WriteTemporaryBeside(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), mode);
    if (temp.empty()) return false;
    if (StepFails() || ::rename(temp.c_str(), path.c_str()) != 0) {
        int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        return false;
    }
    SyncDirectoryOf(path);
    return true;
}

bool MoveNoReplace(const std::string& from, const std::string& to) {
    if (RenameStep(from, to)) {
        SyncDirectoryOf(to);
        return true;
    }
    if (errno != EXDEV) return false;
    // Another file system: a synced copy under a temporary name takes the
    // new name before the old one goes.
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(from, bytes)) return false;
    std::string temp =
        WriteTemporaryBeside(to, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 0644);
    if (temp.empty()) return false;
    if (!LinkAndRemove(temp, to)) {
        ::unlink(temp.c_str());
        return false;
    }
    if (!UnlinkStep(from)) {
        int saved = errno;
        ::unlink(to.c_str());
        errno = saved;
        return false;
    }
    SyncDirectoryOf(to);
    return true;
}

bool RemoveFile(const std::string& path) { return UnlinkStep(path); }

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::optional<int64_t> RegularFileSize(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return st.st_size;
}

std::string AbsolutePath(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string out = real;
    std::free(real);
    return out;
}

bool LeadsInside(const std::string& root, const std::string& path) {
    auto resolve = [](const std::string& p) -> std::optional<std::string> {
        char* real = ::realpath(p.c_str(), nullptr);
        if (!real) return std::nullopt;
        std::string out = real;
        std::free(real);
        return out;
    };
    auto realRoot = resolve(root);
    auto real = resolve(path);
    if (!realRoot || !real) return false;
    if (realRoot->back() != '/') *realRoot += '/';
    return real->size() > realRoot->size() && real->compare(0, realRoot->size(), *realRoot) == 0;
}

std::string DirectoryOf(std::string_view path) {
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

std::string NameOf(std::string_view path) {
    size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool MakeDirectories(const std::string& path) {
    if (path.empty() || IsDirectory(path)) return true;
    std::string parent = DirectoryOf(path);
    if (parent != path && !MakeDirectories(parent)) return false;
    if (StepFails()) return false;
    return ::mkdir(path.c_str(), 0755) == 0 || (errno == EEXIST && IsDirectory(path));
}

bool MakeDirectoryLike(const std::string& path, const std::string& model) {
    struct stat like;
    if (::stat(model.c_str(), &like) != 0) return false;
    if (IsDirectory(path)) return true;
    if (StepFails()) return false;
    if (::mkdir(path.c_str(), like.st_mode & 07777) != 0) return errno == EEXIST && IsDirectory(path);
    // The umask took its bits and mkdir drops the set-group bit: set them as
    // the model has them; the group too, for a shared outbound.
    [[maybe_unused]] int ignored = ::chown(path.c_str(), static_cast<uid_t>(-1), like.st_gid);
    ::chmod(path.c_str(), like.st_mode & 07777);
    return true;
}

void OutboundFaults::FailStep(long nth) {
    Faults().steps = 0;
    Faults().triggered = false;
    Faults().failAt = nth;
}

void OutboundFaults::Reset() { FailStep(0); }

long OutboundFaults::Steps() { return Faults().steps; }

bool OutboundFaults::Triggered() { return Faults().triggered; }

}  // namespace platform
