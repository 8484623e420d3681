// The nodelist compiler: text nodelist in, data file and two indexes out.
#include "library/api/nodelist_compiler.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "kestrin.h"
#include "library/api/record.h"
#include "library/engine/bulk_load.h"
#include "library/engine/engine.h"
#include "library/engine/format.h"

namespace kestrin {

namespace {

constexpr int kMinBaud = 300;
constexpr int kMaxBaud = 76500;  // BaudCode 255

char FoldAscii(uint8_t c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(static_cast<uint8_t>(a[i])) != FoldAscii(static_cast<uint8_t>(b[i]))) return false;
    return true;
}

// A decimal number without sign within 0..max; nothing else.
std::optional<int> ParseNumber(std::string_view s, int max) {
    s = Trim(s);
    if (s.empty() || s.size() > 9) return std::nullopt;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v > max) return std::nullopt;
    return v;
}

std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (true) {
        size_t comma = line.find(',', start);
        if (comma == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, comma - start));
        start = comma + 1;
    }
}

// A name field: underscores stand for blanks; cut to the field's capacity.
void SetName(char* field, size_t capacity, std::string_view text) {
    size_t n = std::min(text.size(), capacity - 1);
    for (size_t i = 0; i < n; ++i) field[i] = text[i] == '_' ? ' ' : text[i];
    field[n] = '\0';
}

void SetPlain(char* field, size_t capacity, std::string_view text) {
    size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

std::string AddressText(int zone, int net, int node, int point) {
    std::string s = std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node);
    if (point > 0) s += "." + std::to_string(point);
    return s;
}

uint64_t AddressId(int zone, int net, int node, int point) {
    return (static_cast<uint64_t>(zone) << 48) | (static_cast<uint64_t>(net) << 32) |
           (static_cast<uint64_t>(node) << 16) | static_cast<uint64_t>(point);
}

// Fills the record's texts, baud and flags from fields 2.. of an entry and
// sets baudCode; false (with a warning) when the baud field is not a number.
bool FillEntry(const std::vector<std::string_view>& fields, const std::string& file, int64_t line, NodeRecord& r,
               int& baudCode, std::vector<CompileWarning>& warnings) {
    std::optional<int> baud = ParseNumber(fields[6], 1000000);
    if (!baud) {
        warnings.push_back(CompileWarning{
            file, line, "baud rate '" + std::string(Trim(fields[6])) + "' is not a number; line skipped"});
        return false;
    }
    int valid = std::clamp((*baud + 150) / 300 * 300, kMinBaud, kMaxBaud);
    if (valid != *baud)
        warnings.push_back(CompileWarning{
            file, line, "baud rate " + std::to_string(*baud) + " is not valid; " + std::to_string(valid) + " is used"});
    baudCode = valid / 300;
    // NodeRecord.Baud is 16 bits; the data record gets the full code.
    r.Baud = static_cast<uint16_t>(std::min(valid, 65400));
    SetName(r.SystemName, sizeof r.SystemName, fields[2]);
    SetName(r.Location, sizeof r.Location, fields[3]);
    SetName(r.SysopName, sizeof r.SysopName, fields[4]);
    SetPlain(r.Phone, sizeof r.Phone, fields[5]);
    for (size_t i = 7; i < fields.size(); ++i)
        if (EqualsNoCase(Trim(fields[i]), "CM")) r.Flags |= FlagCM;
    return true;
}

// Reads lines of either ending; a trailing CR and an end-of-file mark
// (Ctrl-Z) are dropped.
class LineReader {
public:
    explicit LineReader(const std::string& path) : in_(path, std::ios::binary) {}
    bool IsOpen() const { return in_.is_open(); }
    bool Next(std::string& line) {
        if (!std::getline(in_, line)) return false;
        ++number_;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t eof = line.find('\x1a');
        if (eof != std::string::npos) line.erase(eof);
        return true;
    }
    bool Failed() const { return in_.bad(); }
    int64_t Number() const { return number_; }

private:
    std::ifstream in_;
    int64_t number_ = 0;
};

// Removes the temporary files of a compile that did not finish.
class TemporaryFiles {
public:
    ~TemporaryFiles() {
        std::error_code ec;
        for (const std::string& p : paths_) std::filesystem::remove(p, ec);
    }
    std::string Add(const std::string& finalPath) {
        paths_.push_back(finalPath + ".kestrin-tmp");
        return paths_.back();
    }
    // The files now have their final names; nothing is left to remove.
    void Release() { paths_.clear(); }

private:
    std::vector<std::string> paths_;
};

class Compiler {
public:
    explicit Compiler(const CompileOptions& options, CompileResult& result) : options_(options), result_(result) {}

    bool Run();

private:
    void Warn(const std::string& file, int64_t line, std::string text) {
        result_.warnings.push_back(CompileWarning{file, line, std::move(text)});
    }
    bool ReadNodelist();
    bool ReadPointlist();
    bool Emit(NodeRecord& r, int baudCode, const std::string& file, int64_t line);
    bool WriteIndexes();

    const CompileOptions& options_;
    CompileResult& result_;
    std::ofstream data_;
    std::string dataTemp_, nodeTemp_, sysopTemp_;
    int64_t offset_ = 0;
    int baudCode_ = 0;  // of the entry being filled
    std::vector<IndexPair> nodePairs_;
    std::vector<IndexPair> sysopPairs_;
    std::unordered_set<uint64_t> seen_;
};

bool Compiler::Emit(NodeRecord& r, int baudCode, const std::string& file, int64_t line) {
    int point = (r.Flags & FlagPoint) ? r.HubNode : 0;
    if (!seen_.insert(AddressId(r.Zone, r.Net, r.Node, point)).second) {
        Warn(file, line, "address " + AddressText(r.Zone, r.Net, r.Node, point) + " appears again; line skipped");
        return true;
    }
    std::array<uint8_t, kRecordMaxSize> bytes{};
    int length = BuildDataRecord(r, bytes);
    bytes[21] = static_cast<uint8_t>(baudCode);
    if (offset_ + length > INT32_MAX) {
        result_.error = "the data file would grow past 2 GiB";
        return false;
    }
    data_.write(reinterpret_cast<const char*>(bytes.data()), length);
    if (!data_) {
        result_.error = "cannot write " + dataTemp_ + ": " + std::strerror(errno);
        return false;
    }
    int32_t dataRef = static_cast<int32_t>(offset_);
    offset_ += length;

    std::string key(point ? 8 : 6, '\0');
    uint8_t* k = reinterpret_cast<uint8_t*>(key.data());
    StoreS16(k + 0, r.Zone);
    StoreS16(k + 2, r.Net);
    StoreS16(k + 4, r.Node);
    if (point) StoreS16(k + 6, static_cast<int16_t>(point));
    nodePairs_.push_back(IndexPair{std::move(key), dataRef});

    std::string sysopKey = SysopKeyOfStoredName(r.SysopName);
    if (Trim(sysopKey).empty() || sysopKey == ", ") {
        Warn(file, line, "no sysop name; the entry has no sysop index entry");
    } else {
        sysopPairs_.push_back(IndexPair{std::move(sysopKey), dataRef});
    }
    ++result_.nodes;
    if (point) ++result_.points;
    return true;
}

bool Compiler::ReadNodelist() {
    const std::string& file = options_.nodelistPath;
    LineReader in(file);
    if (!in.IsOpen()) {
        result_.error = "cannot open the nodelist " + file + ": " + std::strerror(errno);
        return false;
    }
    NodelistLineParser parser(file, options_.keepDown);
    std::string line;
    while (in.Next(line)) {
        NodelistEntry entry;
        if (!parser.Parse(line, in.Number(), entry, result_.warnings)) continue;
        if (!Emit(entry.record, entry.baudCode, file, entry.line)) return false;
    }
    if (in.Failed()) {
        result_.error = "cannot read the nodelist " + file;
        return false;
    }
    return true;
}

bool Compiler::ReadPointlist() {
    const std::string& file = options_.pointlistPath;
    LineReader in(file);
    if (!in.IsOpen()) {
        result_.error = "cannot open the point list " + file + ": " + std::strerror(errno);
        return false;
    }
    bool boss = false;
    int zone = 0, net = 0, node = 0;
    std::string line;
    while (in.Next(line)) {
        std::string_view text = Trim(line);
        if (text.empty() || text.front() == ';') continue;
        int64_t n = in.Number();
        std::vector<std::string_view> fields = SplitFields(text);
        std::string_view keyword = Trim(fields[0]);
        if (EqualsNoCase(keyword, "Boss")) {
            // Boss,zone:net/node
            boss = false;
            std::string_view a = fields.size() >= 2 ? Trim(fields[1]) : std::string_view();
            size_t colon = a.find(':'), slash = a.find('/');
            if (colon == std::string_view::npos || slash == std::string_view::npos || slash < colon) {
                Warn(file, n, "bad Boss address '" + std::string(a) + "'; its points are skipped");
                continue;
            }
            auto z = ParseNumber(a.substr(0, colon), 32767);
            auto t = ParseNumber(a.substr(colon + 1, slash - colon - 1), 32767);
            auto f = ParseNumber(a.substr(slash + 1), 32767);
            if (!z || !t || !f || *z == 0) {
                Warn(file, n, "bad Boss address '" + std::string(a) + "'; its points are skipped");
                continue;
            }
            zone = *z;
            net = *t;
            node = *f;
            boss = true;
            continue;
        }
        if (fields.size() < 7) {
            Warn(file, n, "too few fields; line skipped");
            continue;
        }
        bool down = EqualsNoCase(keyword, "Down");
        if (!(keyword.empty() || down || EqualsNoCase(keyword, "Point") || EqualsNoCase(keyword, "Pvt") ||
              EqualsNoCase(keyword, "Hold"))) {
            Warn(file, n, "unknown keyword '" + std::string(keyword) + "' in a point list; line skipped");
            continue;
        }
        if (!boss) {
            Warn(file, n, "point entry outside a Boss section; line skipped");
            continue;
        }
        std::optional<int> point = ParseNumber(fields[1], 32767);
        if (!point || *point == 0) {
            Warn(file, n, "bad point number '" + std::string(Trim(fields[1])) + "'; line skipped");
            continue;
        }
        NodeRecord r;
        std::memset(&r, 0, sizeof r);
        r.Zone = static_cast<int16_t>(zone);
        r.Net = static_cast<int16_t>(net);
        r.Node = static_cast<int16_t>(node);
        r.HubNode = static_cast<int16_t>(*point);
        r.Flags = FlagPoint;
        if (!FillEntry(fields, file, n, r, baudCode_, result_.warnings)) continue;
        if (down && !options_.keepDown) continue;
        if (!Emit(r, baudCode_, file, n)) return false;
    }
    if (in.Failed()) {
        result_.error = "cannot read the point list " + file;
        return false;
    }
    return true;
}

bool Compiler::WriteIndexes() {
    auto less = [](CompareFunction order) {
        return [order](const IndexPair& a, const IndexPair& b) {
            int c = order(reinterpret_cast<const uint8_t*>(a.key.data()), static_cast<int16_t>(a.key.size()),
                          reinterpret_cast<const uint8_t*>(b.key.data()), static_cast<int16_t>(b.key.size()));
            return c != 0 ? c < 0 : a.dataRef < b.dataRef;
        };
    };
    std::sort(nodePairs_.begin(), nodePairs_.end(), less(NodeKeyCompare));
    std::sort(sysopPairs_.begin(), sysopPairs_.end(), less(SysopKeyOrder));
    std::string error;
    if (!BulkLoadIndex(nodeTemp_, nodePairs_, NodeKeyCompare, options_.blockSize, error) ||
        !BulkLoadIndex(sysopTemp_, sysopPairs_, SysopKeyOrder, options_.blockSize, error)) {
        result_.error = error;
        return false;
    }
    result_.sysops = static_cast<int64_t>(sysopPairs_.size());
    return true;
}

bool Compiler::Run() {
    const std::string& name = options_.name;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos) {
        result_.error = "the nodelist name '" + name + "' is not a plain file name";
        return false;
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(options_.outDir, ec)) {
        result_.error = "the output directory " + options_.outDir + " does not exist";
        return false;
    }
    result_.dataPath = options_.outDir + "/" + name + ".DAT";
    result_.nodeIndexPath = options_.outDir + "/" + name + ".NDX";
    result_.sysopIndexPath = options_.outDir + "/SYSOP.NDX";
    TemporaryFiles temporaries;
    dataTemp_ = temporaries.Add(result_.dataPath);
    nodeTemp_ = temporaries.Add(result_.nodeIndexPath);
    sysopTemp_ = temporaries.Add(result_.sysopIndexPath);

    data_.open(dataTemp_, std::ios::binary | std::ios::trunc);
    if (!data_) {
        result_.error = "cannot create " + dataTemp_ + ": " + std::strerror(errno);
        return false;
    }
    if (!ReadNodelist()) return false;
    if (!options_.pointlistPath.empty() && !ReadPointlist()) return false;
    data_.flush();
    data_.close();
    if (!data_) {
        result_.error = "cannot write " + dataTemp_;
        return false;
    }
    result_.dataBytes = offset_;
    if (!WriteIndexes()) return false;

    // The data file goes first: until the indexes follow, the old indexes
    // still point into it, which is the window every replacement of a
    // three-file set has; each single file is always whole.
    for (auto [from, to] : {std::pair{dataTemp_, result_.dataPath}, std::pair{nodeTemp_, result_.nodeIndexPath},
                            std::pair{sysopTemp_, result_.sysopIndexPath}}) {
        if (std::rename(from.c_str(), to.c_str()) != 0) {
            result_.error = "cannot rename " + from + " to " + to + ": " + std::strerror(errno);
            return false;
        }
    }
    temporaries.Release();
    return true;
}

}  // namespace

bool NodelistLineParser::Parse(std::string_view line, int64_t n, NodelistEntry& entry,
                               std::vector<CompileWarning>& warnings) {
    const std::string& file = file_;
    std::string_view text = Trim(line);
    if (text.empty() || text.front() == ';') return false;
    auto warn = [&](std::string message) { warnings.push_back(CompileWarning{file, n, std::move(message)}); };
    std::vector<std::string_view> fields = SplitFields(text);
    if (fields.size() < 7) {
        warn("too few fields; line skipped");
        return false;
    }
    std::string_view keyword = Trim(fields[0]);
    std::optional<int> number = ParseNumber(fields[1], 32767);
    if (!number || *number == 0) {
        warn("bad number '" + std::string(Trim(fields[1])) + "'; line skipped");
        return false;
    }
    NodeRecord r;
    std::memset(&r, 0, sizeof r);
    bool down = false;
    if (EqualsNoCase(keyword, "Zone")) {
        zone_ = net_ = *number;
        hub_ = 0;
        r.Flags = FlagZone;
    } else if (EqualsNoCase(keyword, "Region")) {
        net_ = *number;
        hub_ = 0;
        r.Flags = FlagRegion;
    } else if (EqualsNoCase(keyword, "Host")) {
        net_ = *number;
        hub_ = 0;
        r.Flags = FlagHost;
    } else if (EqualsNoCase(keyword, "Hub")) {
        hub_ = *number;
        r.Flags = FlagHub;
    } else if (keyword.empty() || EqualsNoCase(keyword, "Pvt") || EqualsNoCase(keyword, "Hold")) {
    } else if (EqualsNoCase(keyword, "Down")) {
        down = true;
    } else {
        warn("unknown keyword '" + std::string(keyword) + "'; line skipped");
        return false;
    }
    if (zone_ == 0) {
        warn("entry before the first Zone line; line skipped");
        return false;
    }
    bool coordinator = r.Flags & (FlagZone | FlagRegion | FlagHost);
    r.Zone = static_cast<int16_t>(zone_);
    r.Net = static_cast<int16_t>(net_);
    r.Node = static_cast<int16_t>(coordinator ? 0 : *number);
    r.HubNode = static_cast<int16_t>(coordinator ? 0 : hub_);
    int baudCode = 0;
    if (!FillEntry(fields, file, n, r, baudCode, warnings)) return false;
    if (down && !keepDown_) return false;
    entry.record = r;
    entry.baudCode = baudCode;
    entry.line = n;
    return true;
}

std::vector<NodelistEntry> NodelistRecords(std::span<const std::string> lines, const std::string& file, bool keepDown,
                                           std::vector<CompileWarning>& warnings) {
    std::vector<NodelistEntry> entries;
    std::unordered_set<uint64_t> seen;
    NodelistLineParser parser(file, keepDown);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        size_t eof = line.find('\x1a');
        if (eof != std::string_view::npos) line = line.substr(0, eof);
        NodelistEntry entry;
        int64_t number = static_cast<int64_t>(i) + 1;
        if (!parser.Parse(line, number, entry, warnings)) continue;
        const NodeRecord& r = entry.record;
        int point = (r.Flags & FlagPoint) ? r.HubNode : 0;
        if (!seen.insert(AddressId(r.Zone, r.Net, r.Node, point)).second) {
            warnings.push_back(CompileWarning{
                file, number, "address " + AddressText(r.Zone, r.Net, r.Node, point) + " appears again; line skipped"});
            continue;
        }
        entries.push_back(entry);
    }
    return entries;
}

CompileResult CompileNodelist(const CompileOptions& options) {
    CompileResult result;
    Compiler compiler(options, result);
    result.ok = compiler.Run();
    return result;
}

}  // namespace kestrin
