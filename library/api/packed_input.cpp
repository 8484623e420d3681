/*
 * Reads a list file and, when its first bytes mark a zip archive, swaps them for the contents of
 * the single regular entry inside. ReadListFile reads the whole file, tests it with LooksLikeZip,
 * and hands archives to Unpack. Unpack drives libarchive over the in-memory bytes, and
 * ArchiveCloser frees the reader on every return. Each failure leaves a message that starts with
 * the path.
 */
#include "library/api/packed_input.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/directory.h"

namespace kestrin {

namespace {

// Lets unique_ptr free the reader, so each early return in Unpack releases it without explicit
// cleanup.
struct ArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};

std::string ArchiveError(archive* a) {
    const char* text = archive_error_string(a);
    // archive_error_string can return null when no message is set, so a fixed text stands in.
    return text ? text : "damaged archive";
}

// Unpacks the one file of the archive in packed.
bool Unpack(const std::string& path, std::span<const uint8_t> packed, std::vector<uint8_t>& out, std::string& error,
            size_t limit) {
    std::unique_ptr<archive, ArchiveCloser> reader(archive_read_new());
    if (!reader) {
        error = path + ": out of memory";
        return false;
    }
    // Only the zip format is enabled, so bytes in any other archive format fail at open.
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_memory(reader.get(), packed.data(), packed.size()) != ARCHIVE_OK) {
        error = path + ": " + ArchiveError(reader.get());
        return false;
    }
    bool found = false;
    archive_entry* entry = nullptr;
    for (;;) {
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        // A warning still yields a usable header, so only worse statuses abort.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            error = path + ": " + ArchiveError(reader.get());
            return false;
        }
        // Directory entries are skipped so they never count toward the one-file rule.
        if (archive_entry_filetype(entry) == AE_IFDIR) continue;
        const char* name = archive_entry_pathname(entry);
        if (found) {
            error = path + ": the archive holds more than one file (" + (name ? name : "?") + ")";
            return false;
        }
        found = true;
        // Drops anything the caller left in out, so it ends up holding just this entry's bytes.
        out.clear();
        uint8_t buffer[65536];
        for (;;) {
            la_ssize_t n = archive_read_data(reader.get(), buffer, sizeof buffer);
            if (n == 0) break;
            if (n < 0) {
                error = path + ": " + ArchiveError(reader.get());
                return false;
            }
            // Checked before inserting, so out never grows past limit; with the default 256 MiB
            // limit the message reads "256 MiB".
            if (out.size() + static_cast<size_t>(n) > limit) {
                error = path + ": the file in the archive unpacks to more than " + std::to_string(limit >> 20) + " MiB";
                return false;
            }
            out.insert(out.end(), buffer, buffer + n);
        }
    }
    if (!found) {
        error = path + ": the archive holds no file";
        return false;
    }
    return true;
}

}  // namespace

bool LooksLikeZip(std::span<const uint8_t> bytes) {
    static constexpr uint8_t kLocalHeader[] = {'P', 'K', 3, 4};
    static constexpr uint8_t kEmptyArchive[] = {'P', 'K', 5, 6};
    auto starts = [&](std::span<const uint8_t> magic) {
        return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
    };
    // The empty-archive signature also counts as zip, so such a file reaches Unpack and fails as
    // holding no file instead of being returned as raw bytes.
    return starts(kLocalHeader) || starts(kEmptyArchive);
}

bool ReadListFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error, size_t limit) {
    std::vector<uint8_t> raw;
    if (!platform::ReadWholeFile(path, raw)) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // Anything not starting like a zip is handed back unchanged, moved rather than copied.
    if (!LooksLikeZip(raw)) {
        bytes = std::move(raw);
        return true;
    }
    return Unpack(path, raw, bytes, error, limit);
}

}  // namespace kestrin
