// Whose a busy flag is. The mailers write their process id into a flag, as
// text, and so do we; a flag whose process is gone is stale: no session or
// program holds the node any more, but every mailer still refuses it.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>

namespace platform {

enum class FlagOwner {
    Running,  // its process runs (or is this process, which holds the flag)
    Gone,     // stale: its process no longer runs on this machine
    Unknown,  // it names no process (empty, or not a number)
};

struct BusyFlagState {
    FlagOwner owner = FlagOwner::Unknown;
    pid_t pid = 0;
};

// Whether process pid, named by a file last written at fileTime, still runs.
// A process id is used again once its process is gone: a process that
// started after the file was last written cannot have written it, so the
// file's process is gone too. Our own id is ours only while heldByUs (a
// flag left by an earlier process that had our id is stale).
FlagOwner OwnerOf(pid_t pid, time_t fileTime, bool heldByUs);

// The state of the busy flag name in the directory dirFd (read without
// following a symbolic link; one that cannot be read names no process).
BusyFlagState InspectBusyFlag(int dirFd, const std::string& name);

// The start time of process pid (seconds since 1970), or -1 when unknown.
time_t ProcessStartTime(pid_t pid);

}  // namespace platform
