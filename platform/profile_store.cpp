#include "platform/profile_store.h"

#include <cstdlib>

#include "platform/directory.h"

namespace platform {
namespace {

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

bool ValidName(std::string_view name) { return name.find_first_of("\t\r\n") == std::string_view::npos; }

}  // namespace

std::string ProfileStore::DefaultPath() {
    const char* env = std::getenv("ORV_INI");
    return env && *env ? std::string(env) : std::string("ORV.INI");
}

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
    if (!ValidName(application) || !ValidName(key) || application.empty() || key.empty()) return false;
    std::vector<ProfileLine> lines;
    ReadLines(path_, lines);  // a missing file is an empty profile
    static const char kHex[] = "0123456789ABCDEF";
    std::string newLine = std::string(application) + "\t" + std::string(key) + "\t";
    for (uint8_t b : value) {
        newLine += kHex[b >> 4];
        newLine += kHex[b & 15];
    }
    std::string out;
    bool placed = false;
    for (auto& line : lines) {
        if (line.parsed && line.application == application && line.key == key) {
            if (placed) continue;  // drop older duplicates
            out += newLine;
            placed = true;
        } else {
            out += line.raw;
        }
        out += '\n';
    }
    if (!placed) out += newLine + "\n";
    return WriteFileAtomically(path_, std::span(reinterpret_cast<const uint8_t*>(out.data()), out.size()));
}

}  // namespace platform
