#include "tests/support/test_support.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kestrin-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string SharedDataDir() {
    std::string dir = KESTRIN_SHARED_DATA_DIR;
    if (const char* env = std::getenv("KESTRIN_SHARED_DATA")) dir = env;
    struct stat st;
    if (::stat((dir + "/README.md").c_str(), &st) != 0) return "";
    return dir;
}

bool CopyFile(const std::string& from, const std::string& to) {
    std::error_code ec;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return false;
    std::filesystem::permissions(to, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ec);
    return true;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::map<std::string, FileState> SnapshotDirectory(const std::string& dir) {
    std::map<std::string, FileState> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        struct stat st;
        if (::lstat(entry.path().c_str(), &st) != 0) continue;
        FileState& file = files[entry.path().filename().string()];
        file.mode = st.st_mode & 07777;
        file.group = st.st_gid;
        if (S_ISREG(st.st_mode)) file.bytes = ReadBytes(entry.path().string());
    }
    return files;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace testing_support
