/*
 * Thin POSIX wrappers for the outbound operations: each opens what it needs, does one job and
 * closes on every return through the Fd holder. Appending and creating refuse anything but a
 * regular file. Copying writes a new file and removes it again on failure. Renaming never
 * overwrites an existing name.
 */
#include "outbound/core/file_ops.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/directory.h"

namespace orv {
namespace {

// Owns one descriptor and closes it when the scope ends; copying is deleted so no descriptor is
// closed twice.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// Loops because write may write fewer bytes than asked; an interrupted call is retried, and any
// other error stops with false.
bool WriteAll(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Only regular files are outbound files (never a FIFO or device in their place).
bool IsRegular(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool AppendToFile(const std::string& path, std::string_view bytes, bool startOnNewLine) {
    // O_NONBLOCK keeps the open from waiting on a FIFO, which IsRegular then rejects.
    Fd f(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644));
    if (f.fd < 0 || !IsRegular(f.fd)) return false;
    if (startOnNewLine) {
        struct stat st;
        if (::fstat(f.fd, &st) != 0) return false;
        // Example: a file holding "A\nB" has size 3, and the byte at 2 is 'B', so a line end is
        // written before the new bytes. An empty file gets none.
        if (st.st_size > 0) {
            char last = 0;
            if (::pread(f.fd, &last, 1, st.st_size - 1) != 1) return false;
            if (last != '\n' && !WriteAll(f.fd, "\n", 1)) return false;
        }
    }
    return WriteAll(f.fd, bytes.data(), bytes.size());
}

bool CreateIfAbsent(const std::string& path) {
    Fd f(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644));
    return f.fd >= 0 && IsRegular(f.fd);
}

bool CopyToNewFile(const std::string& from, const std::string& to) {
    std::vector<uint8_t> bytes;
    if (!platform::ReadWholeFile(from, bytes)) return false;
    bool ok;
    {
        // O_EXCL makes the copy fail instead of overwriting an existing file.
        Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
        if (out.fd < 0) return false;
        ok = WriteAll(out.fd, reinterpret_cast<const char*>(bytes.data()), bytes.size()) && ::fsync(out.fd) == 0;
    }
    // The descriptor is closed by this point; a partial copy is removed.
    if (!ok) ::unlink(to.c_str());
    return ok;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // Only an unsupported call falls back; any other error, such as an existing target, is
    // returned.
    if (errno != EINVAL && errno != ENOSYS) return false;
#endif
    // File systems without renameat2: a hard link fails on an existing name.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace orv
