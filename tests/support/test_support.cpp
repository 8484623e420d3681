/*
 * Implements the shared test helpers: a temporary directory made with mkdtemp and removed on
 * destruction, lookup of the shared real-world data, whole-file byte reads and writes, directory
 * snapshots for comparing files, and deflated zip writing through libarchive. The helpers hold no
 * shared state and can be called in any order; SnapshotDirectory uses ReadBytes for each regular
 * file, and every other helper stands alone.
 */
#include "tests/support/test_support.h"

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp fills in the six trailing X characters
    // in place, so the pattern is copied into a writable, NUL-terminated buffer first.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kestrin-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // Failure throws, so a constructed TempDir always has its directory.
    if (!::mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor; any
    // failure is ignored.
    std::filesystem::remove_all(path_, ec);
}

std::string SharedDataDir() {
    std::string dir = KESTRIN_SHARED_DATA_DIR;
    // The KESTRIN_SHARED_DATA environment variable overrides the built-in directory. The README.md
    // probe decides whether the data is really there: if it is missing the result is "", and
    // REQUIRE_SHARED_DATA then skips the test.
    if (const char* env = std::getenv("KESTRIN_SHARED_DATA")) dir = env;
    struct stat st;
    if (::stat((dir + "/README.md").c_str(), &st) != 0) return "";
    return dir;
}

bool CopyFile(const std::string& from, const std::string& to) {
    std::error_code ec;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return false;
    // Owner read and write are added to the copy, so a read-only source still gives a file the
    // tools can change. A failure here is ignored, and the copy still counts as done.
    std::filesystem::permissions(to, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ec);
    return true;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file gives an empty vector rather than an error.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::map<std::string, FileState> SnapshotDirectory(const std::string& dir) {
    std::map<std::string, FileState> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        struct stat st;
        // lstat records a symbolic link as itself, not its target. An entry that disappears
        // between the listing and lstat is skipped.
        if (::lstat(entry.path().c_str(), &st) != 0) continue;
        FileState& file = files[entry.path().filename().string()];
        // Only the permission, setuid, setgid and sticky bits are kept, and the file-type bits are
        // dropped. Non-regular entries keep empty bytes.
        file.mode = st.st_mode & 07777;
        file.group = st.st_gid;
        if (S_ISREG(st.st_mode)) file.bytes = ReadBytes(entry.path().string());
    }
    return files;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // False when the file could not be opened or the write failed.
    return static_cast<bool>(out);
}

bool WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& files) {
    archive* writer = archive_write_new();
    if (!writer) return false;
    // The setup calls short-circuit: if any of them fails, ok stays false and the loop below
    // writes no entries.
    bool ok = archive_write_set_format_zip(writer) == ARCHIVE_OK &&
              archive_write_zip_set_compression_deflate(writer) == ARCHIVE_OK &&
              archive_write_open_filename(writer, path.c_str()) == ARCHIVE_OK;
    for (const auto& [name, bytes] : files) {
        if (!ok) break;
        archive_entry* entry = archive_entry_new();
        bool directory = !name.empty() && name.back() == '/';
        archive_entry_set_pathname(entry, name.c_str());
        archive_entry_set_filetype(entry, directory ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry, directory ? 0755 : 0644);
        // libarchive needs each entry's size in its header before the data; a directory entry
        // carries no data.
        archive_entry_set_size(entry, directory ? 0 : static_cast<la_int64_t>(bytes.size()));
        ok = archive_write_header(writer, entry) == ARCHIVE_OK &&
             (directory ||
              archive_write_data(writer, bytes.data(), bytes.size()) == static_cast<la_ssize_t>(bytes.size()));
        archive_entry_free(entry);
    }
    // Close runs even after an earlier failure, so the writer is finished either way. It is
    // evaluated before ok so that a false ok cannot skip it.
    ok = archive_write_close(writer) == ARCHIVE_OK && ok;
    archive_write_free(writer);
    return ok;
}

}  // namespace testing_support
