#include "platform/held_files.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform::held_files {
namespace {

constexpr int kSlots = 64;

struct Slot {
    // Written only with the signals blocked and the mutex held; read by the
    // handlers, which run with them blocked too (sa_mask), so a handler
    // sees each entry either whole or unused.
    volatile sig_atomic_t used = 0;
    int dirFd = -1;
    pid_t owner = 0;  // a child made by fork() inherits the table, not the files
    dev_t device = 0;
    ino_t inode = 0;
    char name[NAME_MAX + 1] = {};
};

Slot g_slots[kSlots];
pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
std::atomic<bool> g_atExitInstalled{false};

void FillMask(sigset_t& set) {
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
}

void RemoveAtExit() { RemoveAll(); }

void OnSignal(int signal) {
    int saved = errno;
    RemoveAll();
    // End as the signal would have: its default action, delivered again
    // once this handler returns and the mask is restored.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
    errno = saved;
}

}  // namespace

SignalsBlocked::SignalsBlocked() {
    sigset_t set;
    FillMask(set);
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

SignalsBlocked::~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

int Register(int dirFd, std::string_view name) {
    if (name.empty() || name.size() > NAME_MAX || name.find('/') != std::string_view::npos) return -1;
    struct stat st;
    char buffer[NAME_MAX + 1];
    std::memcpy(buffer, name.data(), name.size());
    buffer[name.size()] = '\0';
    if (::fstatat(dirFd, buffer, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    int fd = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (!g_atExitInstalled.exchange(true)) std::atexit(RemoveAtExit);
    SignalsBlocked blocked;
    pthread_mutex_lock(&g_mutex);
    int found = -1;
    for (int i = 0; i < kSlots; ++i) {
        if (g_slots[i].used) continue;
        Slot& slot = g_slots[i];
        slot.dirFd = fd;
        slot.owner = ::getpid();
        slot.device = st.st_dev;
        slot.inode = st.st_ino;
        std::memcpy(slot.name, buffer, name.size() + 1);
        slot.used = 1;
        found = i;
        break;
    }
    pthread_mutex_unlock(&g_mutex);
    if (found < 0) ::close(fd);
    return found;
}

namespace {

// Removes the file of a slot when it is still the file registered.
// Async-signal-safe.
bool RemoveFileOf(const Slot& slot) {
    struct stat st;
    if (::fstatat(slot.dirFd, slot.name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (st.st_dev != slot.device || st.st_ino != slot.inode) return true;  // no longer ours
    return ::unlinkat(slot.dirFd, slot.name, 0) == 0 || errno == ENOENT;
}

// Takes a slot out of the table, removing its file first when remove is set.
bool Release(int index, bool remove) {
    if (index < 0 || index >= kSlots) return false;
    SignalsBlocked blocked;
    pthread_mutex_lock(&g_mutex);
    Slot& slot = g_slots[index];
    bool removed = false;
    if (slot.used) {
        removed = !remove || RemoveFileOf(slot);
        slot.used = 0;
        ::close(slot.dirFd);
        slot.dirFd = -1;
    }
    pthread_mutex_unlock(&g_mutex);
    return removed;
}

}  // namespace

bool RemoveRegistered(int slot) { return Release(slot, true); }

void Forget(int slot) { Release(slot, false); }

bool IsHeld(dev_t device, ino_t inode) {
    SignalsBlocked blocked;
    pthread_mutex_lock(&g_mutex);
    bool held = false;
    for (auto& slot : g_slots)
        if (slot.used && slot.owner == ::getpid() && slot.device == device && slot.inode == inode) held = true;
    pthread_mutex_unlock(&g_mutex);
    return held;
}

void RemoveAll() {
    pid_t self = ::getpid();
    for (auto& slot : g_slots) {
        if (!slot.used || slot.owner != self) continue;
        RemoveFileOf(slot);
        slot.used = 0;
    }
}

void InstallSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    FillMask(action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal the process was started with ignored (nohup, a background
        // job of a shell) stays ignored: it does not end the process.
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
}

}  // namespace platform::held_files
