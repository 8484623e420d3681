// Helpers shared by the tests: temporary directories and the real-world data.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// A fresh directory under $TMPDIR, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The directory of the shared real-world data, or "" when it is absent.
std::string SharedDataDir();

// Copies a file; false on failure.
bool CopyFile(const std::string& from, const std::string& to);

std::vector<uint8_t> ReadBytes(const std::string& path);
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// A file as a test compares it: its bytes, permission bits and group.
struct FileState {
    std::vector<uint8_t> bytes;
    unsigned mode = 0;
    unsigned group = 0;
    friend bool operator==(const FileState&, const FileState&) = default;
};

// Every entry of a directory by name (directories with no bytes).
std::map<std::string, FileState> SnapshotDirectory(const std::string& dir);

// Writes a zip archive (deflated) holding the files given, in order; a name
// ending in '/' is a directory. False on failure.
bool WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace testing_support

// Skips the current test when the shared data is absent.
#define REQUIRE_SHARED_DATA(dir)                                        \
    std::string dir = testing_support::SharedDataDir();                 \
    if (dir.empty())                                                    \
    GTEST_SKIP() << "shared data not found at " KESTRIN_SHARED_DATA_DIR \
                    " (the real nodelists live beside the "             \
                    "checkout)"
