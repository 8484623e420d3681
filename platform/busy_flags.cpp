/*
 * Decides from a busy flag's content whether the process it names still runs. InspectBusyFlag
 * reads the process id from the flag file and passes it to OwnerOf, together with the file's
 * modification time and whether this process holds the flag. OwnerOf probes the process with kill.
 * When the process exists, OwnerOf compares its start time from ProcessStartTime with the file
 * time. ProcessStartTime reads the process's start in clock ticks from /proc/<pid>/stat and adds
 * the boot time it gets through ProcStatField.
 */
#include "platform/busy_flags.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/held_files.h"

namespace platform {
namespace {

// The first line of /proc/stat that begins with key, its number after the key.
long long ProcStatField(std::string_view key) {
    FILE* file = std::fopen("/proc/stat", "re");
    // The result is -1 when /proc/stat cannot be opened or no line begins with key. The "e" in the
    // mode asks for close-on-exec.
    if (!file) return -1;
    char line[256];
    long long value = -1;
    while (std::fgets(line, sizeof line, file)) {
        std::string_view text(line);
        if (text.substr(0, key.size()) != key) continue;
        text.remove_prefix(key.size());
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        // A number that does not parse leaves value at -1, which callers treat as unknown.
        std::from_chars(text.data(), text.data() + text.size(), value);
        break;
    }
    std::fclose(file);
    return value;
}

}  // namespace

time_t ProcessStartTime(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* file = std::fopen(path, "re");
    if (!file) return -1;
    char buffer[1024];
    // A single read of at most 1023 bytes. A stat line cut short before field 22 ends in -1 below.
    size_t count = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    std::string_view text(buffer, count);
    // The command name in parentheses may hold spaces and parentheses: the
    // fields follow its last ')'. The start time is field 22, the 20th after it.
    size_t close = text.rfind(')');
    if (close == std::string_view::npos) return -1;
    text.remove_prefix(close + 1);
    // Each pass skips one field: text starts at a space, and the next space after it ends that
    // field. The nineteen passes for fields 3 to 21 leave text at the space before field 22.
    for (int field = 3; field < 22; ++field) {
        size_t space = text.find(' ', 1);
        if (space == std::string_view::npos) return -1;
        text.remove_prefix(space);
    }
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    unsigned long long ticks = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ticks);
    if (error != std::errc()) return -1;
    long long boot = ProcStatField("btime");
    long perSecond = ::sysconf(_SC_CLK_TCK);
    if (boot < 0 || perSecond <= 0) return -1;
    // Ticks since boot, divided by ticks per second, are added to the boot time. With btime 1000,
    // 250000 ticks and 100 ticks per second, the start is 3500.
    return static_cast<time_t>(boot + static_cast<long long>(ticks / static_cast<unsigned long long>(perSecond)));
}

FlagOwner OwnerOf(pid_t pid, time_t fileTime, bool heldByUs) {
    if (pid <= 0) return FlagOwner::Unknown;
    if (pid == ::getpid()) return heldByUs ? FlagOwner::Running : FlagOwner::Gone;
    // Only ESRCH proves the process is gone; any other failure goes on to the start-time check.
    if (::kill(pid, 0) != 0 && errno == ESRCH) return FlagOwner::Gone;
    // It runs (EPERM: as another user): but is it the process that wrote the file?
    time_t started = ProcessStartTime(pid);
    // One second of slack covers the whole seconds that both times are cut to. A file written at
    // 1000 with a start at 1001 still runs; a start at 1002 is gone. An unknown start time (-1)
    // leaves the process running.
    if (started >= 0 && started > fileTime + 1) return FlagOwner::Gone;
    return FlagOwner::Running;
}

BusyFlagState InspectBusyFlag(int dirFd, const std::string& name) {
    BusyFlagState state;
    // O_NOFOLLOW makes a symbolic link fail to open, and O_NONBLOCK keeps a FIFO from blocking the
    // open. Either case leaves the owner Unknown with pid 0.
    int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return state;
    struct stat st;
    char text[32];
    ssize_t count = -1;
    // Only the first 32 bytes are read, which is room for the id and its line end.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) count = ::read(fd, text, sizeof text);
    ::close(fd);
    if (count <= 0) return state;
    std::string_view content(text, static_cast<size_t>(count));
    while (!content.empty() && (content.front() == ' ' || content.front() == '\t')) content.remove_prefix(1);
    long long pid = 0;
    auto [end, error] = std::from_chars(content.data(), content.data() + content.size(), pid);
    // The id must be positive and at most 0x3FFFFFFF; anything else names no process.
    if (error != std::errc() || pid <= 0 || pid > 0x3FFFFFFF) return state;
    // Digits, then the end of the text or of its line: the mailers' form.
    std::string_view rest(end, static_cast<size_t>(content.data() + content.size() - end));
    // So "1234\n" and "1234 " are accepted, while "1234abc" names no process.
    if (!rest.empty() && rest.front() != '\n' && rest.front() != '\r' && rest.front() != ' ') return state;
    state.pid = static_cast<pid_t>(pid);
    // Whether held_files lists the flag's device and inode becomes heldByUs.
    state.owner = OwnerOf(state.pid, st.st_mtime, held_files::IsHeld(st.st_dev, st.st_ino));
    return state;
}

}  // namespace platform
