// Whole-file changes of the outbound tools and the profile store: append,
// create, replace, move and remove, each either done or not done.
//
// Every change these programs make to the outbound tree (and to the profile
// file) goes through here, so a test can make any single step fail (see
// OutboundFaults) and check that the tree is left as it was before the
// operation or as it is after it, never a mix.
//
// Only regular files are written: a FIFO or device put in a file's place is
// never opened for writing (the opens do not block and the type is checked).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// Appends bytes to path, creating it (0644) when absent. With startOnNewLine
// a non-empty file whose last byte is not a line end gets one first, so an
// appended line never runs into the file's last line. A failed write cuts
// the file back to its size before the append. sizeBefore, when given, is
// set to that size (-1 when the append created the file), for UndoAppend.
bool AppendToFile(const std::string& path, std::string_view bytes, bool startOnNewLine, int64_t* sizeBefore = nullptr);

// Undoes an append: cuts path back to sizeBefore, or removes it when the
// append created it (sizeBefore -1).
bool UndoAppend(const std::string& path, int64_t sizeBefore);

// Creates an empty file when path does not exist; an existing regular file
// is left as it is.
bool CreateIfAbsent(const std::string& path);

// Creates path, which must not exist, holding content. False (errno EEXIST)
// when it exists: how busy flags are taken.
bool CreateExclusive(const std::string& path, std::string_view content);

// Replaces the content of path atomically: a temporary file beside it is
// written, synced and renamed over it, keeping the permissions of the file
// replaced (0644 for a new one); readers see the old or the new content.
bool ReplaceFile(const std::string& path, std::span<const uint8_t> bytes);

// Moves from to to unless to exists; false (to untouched, from in place)
// otherwise. Across file systems the file is copied under a temporary name,
// synced, moved into place and only then removed at from.
bool MoveNoReplace(const std::string& from, const std::string& to);

// Removes a file (not a directory).
bool RemoveFile(const std::string& path);

// True when both paths name the same existing file.
bool SameFile(const std::string& a, const std::string& b);

// Size of the regular file at path, nullopt when there is none.
std::optional<int64_t> RegularFileSize(const std::string& path);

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

// Creates the directory path (its parent must exist) with the permissions
// and, where it may, the group of the directory model; an existing directory
// is left as it is.
bool MakeDirectoryLike(const std::string& path, const std::string& model);

// Failure injection for tests. From the moment it is armed, every step that
// changes a file counts: an open that creates or writes, a write, a sync, a
// rename or link, a removal, a truncation. The step whose number (1-based)
// equals the armed value fails with EIO; a failing write first writes half
// of its bytes, as a full disk does. Rollbacks are steps too. 0 disarms.
struct OutboundFaults {
    static void FailStep(long nth);
    static void Reset();
    // Steps counted since the last FailStep or Reset.
    static long Steps();
    // True when the armed step was reached (and failed).
    static bool Triggered();
};

}  // namespace platform
