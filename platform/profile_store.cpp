/*
 * Reads and rewrites a text profile of values keyed by application and key. Every nonblank line
 * becomes a ProfileLine that keeps its raw text, so lines that fail to parse survive a rewrite
 * unchanged. Query keeps the last matching line. Write checks the names, creates the directory,
 * takes ProfileLock, rereads the file under the lock, swaps in its own values and passes the whole
 * text to ReplaceFile.
 */
#include "platform/profile_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/directory.h"
#include "platform/outbound_fs.h"

namespace platform {
namespace {

// Application, key and value are set only when parsed is true; raw is what Write copies back for
// lines it does not replace.
struct ProfileLine {
    std::string raw;  // the line as read, without its line end
    bool parsed = false;
    std::string application, key;
    std::vector<uint8_t> value;
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Splits at the first two tabs and decodes the rest as hex in either case; any failure leaves
// parsed false. For example "App\tKey\t0aFF" gives App, Key and bytes 0x0A 0xFF, while an
// odd-length tail or a line with only one tab stays unparsed.
ProfileLine ParseLine(std::string_view text) {
    ProfileLine line;
    line.raw = std::string(text);
    size_t tab1 = text.find('\t');
    if (tab1 == std::string_view::npos) return line;
    size_t tab2 = text.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos) return line;
    std::string_view hex = text.substr(tab2 + 1);
    if (hex.size() % 2 != 0) return line;
    std::vector<uint8_t> value;
    value.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) return line;
        value.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    line.application = std::string(text.substr(0, tab1));
    line.key = std::string(text.substr(tab1 + 1, tab2 - tab1 - 1));
    line.value = std::move(value);
    line.parsed = true;
    return line;
}

// Appends to lines rather than replacing them, and returns false only when the file cannot be
// read. LF and CRLF ends are both accepted, blank lines are dropped, and a last line without a
// newline is still taken.
bool ReadLines(const std::string& path, std::vector<ProfileLine>& lines) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) return false;
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) lines.push_back(ParseLine(line));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return true;
}

bool ValidName(std::string_view name) {
    return !name.empty() && name.find_first_of("\t\r\n") == std::string_view::npos;
}

// Writes two upper-case hex digits per byte, so 0xAF becomes "AF".
std::string FormatLine(const ProfileValue& v) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string line = v.application + "\t" + v.key + "\t";
    for (uint8_t b : v.value) {
        line += kHex[b >> 4];
        line += kHex[b & 15];
    }
    return line;
}

// The profile's advisory lock, held while the object lives. Writers wait
// for each other a bounded time: a write is a few milliseconds.
class ProfileLock {
public:
    // A failed open or a timeout leaves Held false. A busy lock is retried every 2 ms for up to 10
    // seconds, and any other error gives up at once. O_NOFOLLOW refuses a lock path that is a
    // symbolic link.
    explicit ProfileLock(const std::string& profilePath)
        : fd_(::open((profilePath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644)) {
        if (fd_ < 0) return;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() > deadline) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        held_ = true;
    }
    ~ProfileLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;
    bool Held() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

}  // namespace

// XDG_CONFIG_HOME counts only when it is an absolute path: with HOME=/home/u and no
// XDG_CONFIG_HOME set, the result is /home/u/.config/kestrin/ORV.INI.
std::string ProfileStore::Locate(std::string_view option) {
    if (!option.empty()) return std::string(option);
    if (const char* env = std::getenv("ORV_INI"); env && *env) return env;
    if (RegularFileSize("ORV.INI")) return "ORV.INI";
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        config = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        config = std::string(home) + "/.config";
    else
        return "ORV.INI";  // no home: the current directory, as the original did
    return config + "/kestrin/ORV.INI";
}

// A missing or unreadable file gives nullopt, the same as a missing key.
std::optional<std::vector<uint8_t>> ProfileStore::Query(std::string_view application, std::string_view key) const {
    std::vector<ProfileLine> lines;
    if (!ReadLines(path_, lines)) return std::nullopt;
    // The last line for a key wins, as it would after a rewrite.
    std::optional<std::vector<uint8_t>> found;
    for (auto& line : lines)
        if (line.parsed && line.application == application && line.key == key) found = line.value;
    return found;
}

std::optional<size_t> ProfileStore::QuerySize(std::string_view application, std::string_view key) const {
    auto value = Query(application, key);
    if (!value) return std::nullopt;
    return value->size();
}

bool ProfileStore::Write(std::string_view application, std::string_view key, std::span<const uint8_t> value) {
    ProfileValue one{std::string(application), std::string(key), {value.begin(), value.end()}};
    return Write(std::span(&one, 1));
}

// Every name is checked before the disk is touched, so one bad name writes nothing. The directory
// must exist before the lock file beside the profile can be created.
bool ProfileStore::Write(std::span<const ProfileValue> values) {
    for (auto& v : values)
        if (!ValidName(v.application) || !ValidName(v.key)) return false;
    if (!MakeDirectories(DirectoryOf(path_))) return false;
    ProfileLock lock(path_);
    if (!lock.Held()) return false;
    // Read inside the lock: what another program wrote a moment ago stays.
    std::vector<ProfileLine> lines;
    ReadLines(path_, lines);  // a missing file is an empty profile
    // placed[i] marks that values[i] has taken the place of the first line of its key, so it is
    // neither written twice nor appended again.
    std::vector<bool> placed(values.size(), false);
    std::string out;
    for (auto& line : lines) {
        size_t index = values.size();
        for (size_t i = 0; i < values.size() && line.parsed; ++i)
            if (line.application == values[i].application && line.key == values[i].key) index = i;
        if (index == values.size()) {
            // Unparsed lines never match, so they are copied as they were, each ending in LF.
            // Lines "A\tk\t01", "junk", "A\tk\t02" and a write of A/k = FF give "A\tk\tFF",
            // "junk".
            out += line.raw + "\n";
        } else if (!placed[index]) {
            out += FormatLine(values[index]) + "\n";
            placed[index] = true;
        }  // an older duplicate of a key written now is dropped
    }
    for (size_t i = 0; i < values.size(); ++i)
        if (!placed[i]) out += FormatLine(values[i]) + "\n";
    // The lock is held until lock is destroyed after ReplaceFile returns, so the replacement
    // happens inside it.
    return ReplaceFile(path_, std::span(reinterpret_cast<const uint8_t*>(out.data()), out.size()));
}

}  // namespace platform
