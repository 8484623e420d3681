// Directory searches as the outbound tools see them: a readdir over one
// directory, names matched without regard to ASCII letter case, "normal
// files" being regular files that are not dot-files.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct DirEntry {
    std::string name;
    bool isDirectory = false;
    bool isLink = false;  // the name is a symbolic link (to what the other fields describe)
    int64_t size = 0;
    time_t lastWrite = 0;
    time_t lastAccess = 0;
};

bool EqualsIgnoreCase(std::string_view a, std::string_view b);
std::string ToLowerAscii(std::string_view text);
std::string ToUpperAscii(std::string_view text);

// What else a directory search met besides normal files.
struct OtherEntries {
    std::vector<DirEntry> directories;  // directories and links to directories, not dot-names
    std::vector<std::string> dotNames;  // names beginning with '.', but "." and ".."
};

// Every regular, non-dot file of dir with its size and times, in the order
// the file system returns them. False when the directory cannot be read.
// With others, the directories and dot-names met are given there too.
bool ListNormalFiles(const std::string& dir, std::vector<DirEntry>& out, OtherEntries* others = nullptr);

// Names only (no stat) of every entry of dir but "." and "..".
bool ListNames(const std::string& dir, std::vector<std::string>& out);

// Every directory of parent whose name the filter accepts, in the order found.
bool ListDirectories(const std::string& parent, std::vector<std::string>& out);

// Size and times of a regular file at path (no case resolution).
bool StatNormalFile(const std::string& path, DirEntry& out);

// The entry of dir whose name equals name case-insensitively, the exact name
// first; nullopt when there is none.
std::optional<std::string> FindNameIgnoreCase(const std::string& dir, std::string_view name);

// True when path names an existing directory.
bool IsDirectory(const std::string& path);

// Writes bytes to path atomically: a temporary file in the same directory is
// written, synced and renamed over path, so readers see the old or the new
// content and never a half-written file.
bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes);

// Reads a whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out);
// The same for a name in an open directory (dirFd from OpenDirectory).
bool ReadWholeFileAt(int dirFd, const std::string& name, std::vector<uint8_t>& out);

// Reads up to out.size() bytes from the start of a regular file in an open
// directory; returns the count, -1 when it cannot be opened or read.
long ReadPrefixAt(int dirFd, const std::string& name, std::span<uint8_t> out);

// A directory opened for *At calls; closed with the object.
class DirectoryHandle {
public:
    explicit DirectoryHandle(const std::string& path);
    ~DirectoryHandle();
    DirectoryHandle(const DirectoryHandle&) = delete;
    DirectoryHandle& operator=(const DirectoryHandle&) = delete;
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
};

}  // namespace platform
