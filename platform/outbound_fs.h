// Whole-file changes of the outbound tools and the profile store: append,
// create, replace, move and remove, each either done or not done.
//
// Every change these programs make to the outbound tree (and to the profile
// file) goes through here, so a test can make any single step fail (see
// OutboundFaults) and check that the tree is left as it was before the
// operation or as it is after it, never a mix.
//
// The outbound is shared with whoever may write it, so a change never
// follows a symbolic link out of it: a file is changed by its name in an
// opened directory (OutboundDir), never by a path, and a name that is a
// link is changed only where the link leads to a file inside the tree.
// Only regular files are written: a FIFO or device put in a file's place is
// never opened for writing (the opens do not block and the type is checked).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A directory of the outbound tree opened for changes. The root of the tree
// is the directory the operator configured (the outbound shown, the base
// outbound or a zone's directory beside it) and is opened as it is named; a
// point directory below it (a name ending in ".pnt") is opened without
// following a symbolic link, unless the link leads to a directory inside
// the root, which is then opened component by component from the root.
class OutboundDir {
public:
    enum class Status {
        Open,
        Missing,       // the directory does not exist (and was not to be made)
        LeadsOutside,  // a symbolic link on the way leads out of the tree
        Failed,        // it could not be opened or made
    };

    // Opens the directory path. With makeLike, a missing directory is made
    // first, with the permissions and group of the directory makeLike.
    static OutboundDir Open(const std::string& path, const std::string& makeLike = {});

    OutboundDir(OutboundDir&& other) noexcept;
    OutboundDir& operator=(OutboundDir&& other) noexcept;
    ~OutboundDir();
    OutboundDir(const OutboundDir&) = delete;
    OutboundDir& operator=(const OutboundDir&) = delete;

    bool IsOpen() const { return status_ == Status::Open; }
    Status GetStatus() const { return status_; }
    int Fd() const { return fd_; }
    const std::string& Path() const { return path_; }
    std::string PathOf(std::string_view name) const;

    // The directory and name that a change of name is made at: name itself
    // when it is no symbolic link; the file a link leads to, when that lies
    // inside the tree (held in target); nullopt (errno ELOOP) when it leads
    // out of the tree, or when the target cannot be opened.
    struct Target {
        int dirFd = -1;
        std::string name;
        std::shared_ptr<OutboundDir> owner;  // the target's directory, when another
    };
    std::optional<Target> Resolve(std::string_view name) const;

private:
    OutboundDir() = default;
    int fd_ = -1;
    std::shared_ptr<int> rootFd_;  // the root, for links that lead inside it
    std::string rootReal_;         // the root with its links resolved, ending in '/'
    std::string path_;
    Status status_ = Status::Failed;
};

// Appends bytes to name, creating it (0644) when absent. With startOnNewLine
// a non-empty file whose last byte is not a line end gets one first, so an
// appended line never runs into the file's last line. A failed write cuts
// the file back to its size before the append. sizeBefore, when given, is
// set to that size (-1 when the append created the file), for UndoAppend.
bool AppendToFile(const OutboundDir& dir, std::string_view name, std::string_view bytes, bool startOnNewLine,
                  int64_t* sizeBefore = nullptr);

// Undoes an append: cuts name back to sizeBefore, or removes it when the
// append created it (sizeBefore -1).
bool UndoAppend(const OutboundDir& dir, std::string_view name, int64_t sizeBefore);

// Creates an empty file when name does not exist; an existing regular file
// is left as it is.
bool CreateIfAbsent(const OutboundDir& dir, std::string_view name);

// A busy flag this process holds: made with an exclusive create, holding
// our process id as text, registered so that no way out of the process
// leaves it behind (platform/held_files.h), removed when the object goes.
class HeldFlag {
public:
    // Takes the flag name; nullopt (errno EEXIST when the name is taken) when
    // it cannot be made.
    static std::optional<HeldFlag> Take(const OutboundDir& dir, std::string_view name);
    HeldFlag(HeldFlag&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
    HeldFlag& operator=(HeldFlag&& other) noexcept;
    ~HeldFlag();
    HeldFlag(const HeldFlag&) = delete;
    HeldFlag& operator=(const HeldFlag&) = delete;
    // Removes the flag now; false when that failed (then it stays, stale).
    bool Release();

private:
    explicit HeldFlag(int slot) : slot_(slot) {}
    int slot_ = -1;
};

// Replaces the content of name atomically: a temporary file beside it is
// written, synced and renamed over it, keeping the permissions of the file
// replaced (0644 for a new one); readers see the old or the new content.
bool ReplaceFile(const OutboundDir& dir, std::string_view name, std::span<const uint8_t> bytes);
// The same for a file outside the outbound (the profile).
bool ReplaceFile(const std::string& path, std::span<const uint8_t> bytes);

// Moves a file to a new name (in the same or another directory) unless the
// new name exists; false (nothing moved) otherwise. Across file systems the
// file is copied under a temporary name, synced, moved into place and only
// then removed at its old name. A symbolic link moves as the link.
bool MoveNoReplace(const OutboundDir& fromDir, std::string_view from, const OutboundDir& toDir, std::string_view to);

// Removes a file (not a directory); a symbolic link goes as the link.
bool RemoveFile(const OutboundDir& dir, std::string_view name);

// Reads a whole regular file (through a link only when it leads inside).
bool ReadWholeFile(const OutboundDir& dir, std::string_view name, std::vector<uint8_t>& out);

// Size of the regular file name, nullopt when there is none.
std::optional<int64_t> RegularFileSize(const OutboundDir& dir, std::string_view name);
// The same for a path outside the outbound (the profile).
std::optional<int64_t> RegularFileSize(const std::string& path);

// True when both names are the same existing file.
bool SameFile(const OutboundDir& a, std::string_view aName, const OutboundDir& b, std::string_view bName);

// The temporaries of the rewrites are dot-files named after the file they
// replace, the writing process and a random part: ".NAME.orv<pid>.XXXXXX".
// The process id of a name of that form, nullopt for any other name.
std::optional<pid_t> TemporaryOwner(std::string_view name);

// The absolute path of an existing file with symbolic links resolved, or
// path itself when it cannot be resolved.
std::string AbsolutePath(const std::string& path);

// True when path, with every symbolic link in it resolved, lies inside the
// directory root (resolved the same way).
bool LeadsInside(const std::string& root, const std::string& path);

// The directory part of a path ("." for a bare name, "/" for one in the root).
std::string DirectoryOf(std::string_view path);
// The name part of a path (after its last '/').
std::string NameOf(std::string_view path);

// Creates a directory and its missing parents (mode 0755 before the umask).
bool MakeDirectories(const std::string& path);

// Failure injection for tests. From the moment it is armed, every step that
// changes a file counts: an open that creates or writes, a write, a sync, a
// rename or link, a removal, a truncation, a directory made. The step whose
// number (1-based) equals the armed value fails with EIO; a failing write
// first writes half of its bytes, as a full disk does. Rollbacks are steps
// too. 0 disarms. An observer, when set, is called at every step before it
// is taken (with its number), so a test can look at the tree right then.
struct OutboundFaults {
    static void FailStep(long nth);
    static void Reset();
    // Steps counted since the last FailStep or Reset.
    static long Steps();
    // True when the armed step was reached (and failed).
    static bool Triggered();
    static void SetObserver(void (*observer)(long step));
};

}  // namespace platform
