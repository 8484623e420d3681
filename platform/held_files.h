// Files a process makes in the outbound that must never outlive its work:
// its busy flags and the temporaries of its rewrites.
//
// Each is registered the moment it is made and forgotten when its owner
// removes it (or renames a temporary into place). What is still registered
// is removed on every other way out: by the handlers of SIGINT, SIGTERM and
// SIGHUP (which then end the process as the signal would have), and at
// exit(). A file is registered by an open descriptor of its directory and
// its name, so the removal follows no path that may have changed since.
//
// The registry is a fixed table: the handlers use only async-signal-safe
// calls (unlinkat, getpid) on it, and a change of the table happens with
// those signals blocked, so a handler never meets a half-made entry.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string_view>

namespace platform::held_files {

// Blocks SIGINT, SIGTERM and SIGHUP for its lifetime (restoring the mask
// the thread had): a file made while it lives is registered before any of
// them can end the process.
class SignalsBlocked {
public:
    SignalsBlocked();
    ~SignalsBlocked();
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t saved_;  // the thread's mask before
};

// Registers the file name of the directory dirFd (whose descriptor is
// duplicated); the slot, or -1 when the table is full or name too long.
// Call it with the signals blocked, right after the file was made.
int Register(int dirFd, std::string_view name);

// Removes a registered file, when it is still the file registered (not a
// file of another program that took the name since), and forgets it; false
// when the removal failed (it is forgotten all the same).
bool RemoveRegistered(int slot);

// Forgets a registered file without removing it (a temporary renamed into
// place, a flag whose removal its owner does itself).
void Forget(int slot);

// True when the file with this device and inode is one this process holds.
bool IsHeld(dev_t device, ino_t inode);

// Removes every registered file of this process. Async-signal-safe.
void RemoveAll();

// Installs the handlers of SIGINT, SIGTERM and SIGHUP that remove the
// registered files and end the process by the signal; a signal the process
// was started with ignored stays ignored. For programs whose main flow is
// not an event loop that ends on its own (orvctl).
void InstallSignalHandlers();

}  // namespace platform::held_files
