/*
 * Wraps POSIX directory and file calls for the outbound tools. It covers listings by readdir with
 * fstatat, ASCII case folding for name matches, and whole or partial reads relative to an open
 * directory. It also replaces a file by writing a temporary file and renaming it over the old one.
 * DirCloser and FdCloser close what each call opened on every return path. DirectoryHandle holds
 * the directory descriptor that the *At functions take. WriteFileAtomically consults the failure
 * injection points of platform/file before each step, so tests can make any step fail.
 */
#include "platform/directory.h"

#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// Only A to Z are folded; every other byte, including UTF-8, compares as it is.
char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Closes a DIR stream at scope end.
struct DirCloser {
    DIR* dir;
    ~DirCloser() {
        if (dir) ::closedir(dir);
    }
};

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

// write may take fewer bytes than asked, so the loop writes the rest and retries after EINTR.
bool WriteAll(int fd, std::span<const uint8_t> bytes) {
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

}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

std::string ToLowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = FoldAscii(c);
    return out;
}

std::string ToUpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

bool StatNormalFile(const std::string& path, DirEntry& out) {
    struct stat st;
    // stat follows symbolic links, so a link to a regular file reports its target's size and
    // times.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    out.isDirectory = false;
    out.size = st.st_size;
    out.lastWrite = st.st_mtime;
    out.lastAccess = st.st_atime;
    return true;
}

bool ListNormalFiles(const std::string& dir, std::vector<DirEntry>& out, OtherEntries* others) {
    DirCloser d{::opendir(dir.c_str())};
    if (!d.dir) return false;
    int dirFd = ::dirfd(d.dir);
    while (dirent* e = ::readdir(d.dir)) {
        // Dot-names are set aside before any stat, so hidden files such as WriteFileAtomically's
        // temporaries never reach out.
        if (e->d_name[0] == '.') {
            if (others && std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                others->dotNames.emplace_back(e->d_name);
            continue;
        }
        // DT_UNKNOWN comes from file systems that report no type, and DT_LNK may point at a
        // regular file; the stat below settles both. Directories are only examined when others
        // wants them.
        bool wanted =
            e->d_type == DT_REG || e->d_type == DT_UNKNOWN || e->d_type == DT_LNK || (others && e->d_type == DT_DIR);
        if (!wanted) continue;
        struct stat st;
        // Flags of 0 follow the link, so a dangling link, or a name removed since readdir, fails
        // here and is skipped.
        if (::fstatat(dirFd, e->d_name, &st, 0) != 0) continue;
        DirEntry entry;
        entry.name = e->d_name;
        entry.isLink = e->d_type == DT_LNK;
        if (e->d_type == DT_UNKNOWN) {
            struct stat own;
            // With no type from readdir, lstat tells whether the name itself is a link.
            entry.isLink = ::fstatat(dirFd, e->d_name, &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode);
        }
        if (S_ISDIR(st.st_mode)) {
            // A link to a directory also arrives here. With others it lands in directories with
            // isLink set; without others it is dropped.
            if (!others) continue;
            entry.isDirectory = true;
            others->directories.push_back(std::move(entry));
            continue;
        }
        // FIFOs, sockets and devices, whether reached directly or through a link, are dropped.
        if (!S_ISREG(st.st_mode)) continue;
        entry.size = st.st_size;
        entry.lastWrite = st.st_mtime;
        entry.lastAccess = st.st_atime;
        out.push_back(std::move(entry));
    }
    // The result is true even when nothing was listed; only an opendir failure gives false.
    // Entries already in out are kept, and new ones are appended.
    return true;
}

bool ListNames(const std::string& dir, std::vector<std::string>& out) {
    DirCloser d{::opendir(dir.c_str())};
    if (!d.dir) return false;
    while (dirent* e = ::readdir(d.dir)) {
        // Dot-files other than "." and ".." are included, and nothing is typed or stat'ed.
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        out.emplace_back(e->d_name);
    }
    return true;
}

bool ListDirectories(const std::string& parent, std::vector<std::string>& out) {
    DirCloser d{::opendir(parent.c_str())};
    if (!d.dir) return false;
    int dirFd = ::dirfd(d.dir);
    while (dirent* e = ::readdir(d.dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        struct stat st;
        // fstatat follows links, so a link to a directory is listed. A name that cannot be stat'ed
        // is left out.
        if (::fstatat(dirFd, e->d_name, &st, 0) != 0 || !S_ISDIR(st.st_mode)) continue;
        out.emplace_back(e->d_name);
    }
    return true;
}

std::optional<std::string> FindNameIgnoreCase(const std::string& dir, std::string_view name) {
    // An empty name would make the path the directory itself, so it is refused at once.
    if (name.empty()) return std::nullopt;
    std::string exact = (dir.empty() ? std::string(".") : dir) + "/" + std::string(name);
    struct stat st;
    // lstat counts a dangling link as present, so an exact name wins even when the link points
    // nowhere.
    if (::lstat(exact.c_str(), &st) == 0) return std::string(name);
    DirCloser d{::opendir(dir.empty() ? "." : dir.c_str())};
    if (!d.dir) return std::nullopt;
    while (dirent* e = ::readdir(d.dir)) {
        // The first case match in readdir order is returned. Unlike ResolvePathCase, several names
        // that differ only in case do not stop the search.
        if (EqualsIgnoreCase(e->d_name, name)) return std::string(e->d_name);
    }
    return std::nullopt;
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    // stat follows links, so a link to a directory counts.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes) {
    size_t slash = path.rfind('/');
    std::string dir = DirectoryOf(path);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The temporary sits in the same directory, so the rename stays on one file system. Its name
    // begins with a dot, so listings skip it: "out/a.pkt" gives "out/.a.pkt.tmp" plus six
    // characters from mkstemp.
    std::string pattern = dir + "/." + name + ".tmpXXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // A failure injected at open or create stops the call before any file is made.
    if (FaultInjection::Hit(FaultPoint::Open) || FaultInjection::Hit(FaultPoint::Create)) return false;
    // mkstemp rewrites the X's in place, which is why buffer is a mutable copy; temp then holds
    // the real name.
    int fd = ::mkstemp(buffer.data());
    if (fd < 0) return false;
    std::string temp(buffer.data());
    bool ok;
    {
        FdCloser closer{fd};
        // Keep the permissions of the file being replaced.
        struct stat st;
        // mkstemp creates the file readable by its owner only. The mode of the file being replaced
        // is set instead, or 0644 for a new file.
        if (::stat(path.c_str(), &st) == 0)
            ::fchmod(fd, st.st_mode & 07777);
        else
            ::fchmod(fd, 0644);
        // Each step runs only if the one before it succeeded. The fsync puts the content on disk
        // before the rename makes it visible.
        ok = !FaultInjection::Hit(FaultPoint::Write) && WriteAll(fd, bytes) && !FaultInjection::Hit(FaultPoint::Sync) &&
             ::fsync(fd) == 0;
    }
    if (ok) ok = RenameFile(temp, path) == 0;
    if (!ok) {
        // A failed write, sync or rename leaves path as it was and removes the temporary.
        RemoveFile(temp);
        return false;
    }
    // The new content is in place; a directory that cannot be synced only
    // makes the rename less certain to outlive a crash.
    SyncDirectory(dir);
    return true;
}

// If the open fails, fd_ stays -1, Fd() returns -1, and an openat relative to it fails.
DirectoryHandle::DirectoryHandle(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY)) {}

DirectoryHandle::~DirectoryHandle() {
    if (fd_ >= 0) ::close(fd_);
}

long ReadPrefixAt(int dirFd, const std::string& name, std::span<uint8_t> out) {
    // O_NONBLOCK keeps a FIFO from blocking the open; the regular-file check then turns it away.
    FdCloser f{::openat(dirFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (f.fd < 0) return -1;
    struct stat st;
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    size_t done = 0;
    while (done < out.size()) {
        // pread at the running offset retries after EINTR and stops at end of file, so a short
        // file returns fewer bytes than out holds.
        ssize_t n = ::pread(f.fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<long>(done);
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out) { return ReadWholeFileAt(AT_FDCWD, path, out); }

bool ReadWholeFileAt(int dirFd, const std::string& name, std::vector<uint8_t>& out) {
    // Without O_NONBLOCK a FIFO put in a file's place would block the open.
    FdCloser f{::openat(dirFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (f.fd < 0) return false;
    struct stat st;
    if (::fstat(f.fd, &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
        // errno gives the reason: EISDIR for a directory, EINVAL for anything else.
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    // One read of one byte more than fstat promised: a short read of a
    // regular file is its end, a full one means it grew and is read on.
    out.resize(static_cast<size_t>(st.st_size) + 1);
    size_t done = 0;
    for (;;) {
        size_t wanted = out.size() - done;
        ssize_t n = ::read(f.fd, out.data() + done, wanted);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
        if (static_cast<size_t>(n) < wanted) break;
        // Worked example: a 100-byte file fills 100 of 101 bytes and stops. If it has grown to 150
        // bytes, the first read fills all 101, the buffer doubles to 202, and the next read takes
        // the remaining 49.
        out.resize(out.size() * 2);
    }
    out.resize(done);
    return true;
}

}  // namespace platform
