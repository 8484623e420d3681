// kestrin add / update / delete: node maintenance through the library's four
// calls; rebuild and compact: both indexes made anew from the data file;
// apply-diff: a week's difference file brought into the V7 files.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <unordered_map>
#include <string>
#include <tuple>
#include <vector>

#include "kestrin.h"
#include "library/api/nodelist_compiler.h"
#include "library/api/nodelist_diff.h"
#include "library/api/record.h"
#include "library/engine/bulk_load.h"
#include "library/engine/engine.h"
#include "platform/file.h"
#include "tools/kestrin/cli.h"

namespace kestrin_cli {

namespace {

const char* kFieldsHelp =
    "fields:\n"
    "  --system TEXT    system name (33 characters at most)\n"
    "  --sysop NAME     sysop name (25)\n"
    "  --location TEXT  location (29)\n"
    "  --phone TEXT     phone (39)\n"
    "  --password TEXT  session password (8)\n"
    "  --baud N         modem speed, a multiple of 300\n"
    "  --hub N          the node's hub (not for a point, whose number is in ADDR)\n"
    "  --call-cost N  --user-cost N  --modem N\n"
    "  --flags LIST     comma-separated of zone, region, host, hub, cm; \"\" for none\n"
    "common options: --dir DIR (default .), --name NODEX, --json\n";

// Fills a text field from an option; false when the text does not fit.
bool SetText(const Arguments& a, const char* option, char* field, size_t capacity, std::string& error) {
    if (!a.Has(option)) return true;
    std::string text = a.Get(option, "");
    if (text.size() > capacity - 1 || text.find('\0') != std::string::npos) {
        error = std::string(option) + " takes at most " + std::to_string(capacity - 1) + " characters";
        return false;
    }
    std::memset(field, 0, capacity);
    std::memcpy(field, text.data(), text.size());
    return true;
}

bool SetNumber(const Arguments& a, const char* option, long min, long max, long& out, std::string& error) {
    if (!a.Has(option)) return true;
    std::string text = a.Get(option, "");
    size_t digits = text.rfind('-', 0) == 0 ? 1 : 0;
    bool ok =
        text.size() > digits && text.size() <= 7 && text.find_first_not_of("0123456789", digits) == std::string::npos;
    long value = ok ? std::stol(text) : 0;
    if (!ok || value < min || value > max) {
        error =
            std::string(option) + " takes a whole number from " + std::to_string(min) + " to " + std::to_string(max);
        return false;
    }
    out = value;
    return true;
}

// Applies the field options to r; false with a message on a bad value.
bool ApplyFields(const Arguments& a, NodeRecord& r, std::string& error) {
    if (!SetText(a, "--system", r.SystemName, sizeof r.SystemName, error) ||
        !SetText(a, "--sysop", r.SysopName, sizeof r.SysopName, error) ||
        !SetText(a, "--location", r.Location, sizeof r.Location, error) ||
        !SetText(a, "--phone", r.Phone, sizeof r.Phone, error) ||
        !SetText(a, "--password", r.Password, sizeof r.Password, error))
        return false;
    long value = 0;
    if (a.Has("--baud")) {
        if (!SetNumber(a, "--baud", 0, 65535, value, error)) return false;
        r.Baud = static_cast<uint16_t>(value);
    }
    if (a.Has("--hub")) {
        if (r.Flags & FlagPoint) {
            error = "--hub is not for a point: its HubNode is its point number";
            return false;
        }
        if (!SetNumber(a, "--hub", 0, 32767, value, error)) return false;
        r.HubNode = static_cast<int16_t>(value);
    }
    if (a.Has("--call-cost")) {
        if (!SetNumber(a, "--call-cost", -32768, 32767, value, error)) return false;
        r.CallCost = static_cast<int16_t>(value);
    }
    if (a.Has("--user-cost")) {
        if (!SetNumber(a, "--user-cost", -32768, 32767, value, error)) return false;
        r.UserCost = static_cast<int16_t>(value);
    }
    if (a.Has("--modem")) {
        if (!SetNumber(a, "--modem", 0, 255, value, error)) return false;
        r.ModemType = static_cast<uint8_t>(value);
    }
    if (a.Has("--flags")) {
        uint16_t flags = r.Flags & FlagPoint;
        std::string list = a.Get("--flags", "");
        size_t start = 0;
        while (start <= list.size() && !list.empty()) {
            size_t comma = list.find(',', start);
            std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            static const std::map<std::string, uint16_t> names = {
                {"zone", FlagZone}, {"region", FlagRegion}, {"host", FlagHost}, {"hub", FlagHub}, {"cm", FlagCM}};
            auto it = names.find(name);
            if (it == names.end()) {
                error = "--flags: unknown flag '" + name + "' (zone, region, host, hub, cm)";
                return false;
            }
            flags |= it->second;
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        r.Flags = flags;
    }
    return true;
}

NodeRequest RequestFor(const Nodelist& files, NodeRecord& record) {
    return NodeRequest{files.nodeIndex.c_str(), files.sysopIndex.c_str(), files.data.c_str(), &record, 0, 0, nullptr};
}

// Looks the node of key up; the library's result.
int Find(const Nodelist& files, const NodeRecord& key, NodeRecord& found) {
    found = key;
    NodeRequest request = RequestFor(files, found);
    return V7FindNode(&request);
}

// Deletes the node and then its sysop entry, as the editor does. A node
// without a sysop entry (added without one) is no failure.
int DeleteNodeAndSysop(const Nodelist& files, NodeRecord& record) {
    NodeRequest request = RequestFor(files, record);
    if (int deleted = V7DeleteNode(&request)) return deleted;
    int sysop = V7DeleteSysOp(&request);
    return sysop == ResultSysopDelete ? ResultOk : sysop;
}

// Holds V7Initialize for a command's lifetime.
class Library {
public:
    Library() : ready_(V7Initialize() != 0) {}
    ~Library() {
        if (ready_) V7Finish();
    }
    bool Ready() const { return ready_; }

private:
    bool ready_;
};

std::optional<NodeRecord> AddressArgument(const Arguments& a, const char* what, const char* help, int& status) {
    if (a.positional.size() != 1) {
        status = Usage(std::string(what) + " takes one address", help);
        return std::nullopt;
    }
    std::optional<NodeRecord> key = ParseAddress(a.positional[0], false);
    if (!key) status = Usage("not an address: " + a.positional[0], help);
    return key;
}

}  // namespace

int CommandAdd(const Arguments& a) {
    static const char* help =
        "usage: kestrin add ZONE:NET/NODE[.POINT] --sysop NAME --phone P --baud N [fields] [--add-sysop]\n"
        "  appends the record to the data file and enters it in the node index; with --add-sysop\n"
        "  the sysop is entered in the sysop index too. A coordinator is node 0 with --flags zone,\n"
        "  region or host.\n";
    if (a.Has("--help")) return std::cout << help << kFieldsHelp, 0;
    int status = 0;
    std::optional<NodeRecord> key = AddressArgument(a, "add", help, status);
    if (!key) return status;
    NodeRecord record = *key;
    std::string error;
    if (!ApplyFields(a, record, error)) return Usage(error, help);
    Nodelist files = NodelistOf(a);
    Library library;
    if (!library.Ready()) return Fail(ResultNodeIndexOpen);
    NodeRecord existing;
    if (Find(files, *key, existing) == ResultOk) {
        std::cerr << "kestrin: " << AddressOf(*key) << " is in the nodelist already (kestrin update changes it)\n";
        return kExitFailure;
    }
    NodeRequest request = RequestFor(files, record);
    request.Options = a.Has("--add-sysop") ? OptAddSysop : 0;
    if (int result = V7AddNode(&request)) return Fail(result);
    // Shown as the data file gives it back (a full stop packs as a blank).
    NodeRecord stored;
    PrintRecord(Find(files, *key, stored) == ResultOk ? stored : record, a.Has("--json"));
    return 0;
}

int CommandUpdate(const Arguments& a) {
    static const char* help =
        "usage: kestrin update ZONE:NET/NODE[.POINT] [fields]\n"
        "  looks the node up, changes the given fields and writes the new version; the node's\n"
        "  sysop entry follows it (to the new name when --sysop changes it)\n";
    if (a.Has("--help")) return std::cout << help << kFieldsHelp, 0;
    int status = 0;
    std::optional<NodeRecord> key = AddressArgument(a, "update", help, status);
    if (!key) return status;
    Nodelist files = NodelistOf(a);
    Library library;
    if (!library.Ready()) return Fail(ResultNodeIndexOpen);
    NodeRecord record;
    if (int found = Find(files, *key, record)) return Fail(found);
    std::string error;
    if (!ApplyFields(a, record, error)) return Usage(error, help);
    NodeRequest request = RequestFor(files, record);
    if (int result = V7UpdateNode(&request)) return Fail(result);
    NodeRecord stored;
    PrintRecord(Find(files, *key, stored) == ResultOk ? stored : record, a.Has("--json"));
    return 0;
}

int CommandDelete(const Arguments& a) {
    static const char* help =
        "usage: kestrin delete ZONE:NET/NODE[.POINT] [--dir DIR] [--name NODEX]\n"
        "  removes the node from the node index and its entry from the sysop index, and marks its\n"
        "  record deleted in the data file\n";
    if (a.Has("--help")) return std::cout << help, 0;
    int status = 0;
    std::optional<NodeRecord> key = AddressArgument(a, "delete", help, status);
    if (!key) return status;
    Nodelist files = NodelistOf(a);
    Library library;
    if (!library.Ready()) return Fail(ResultNodeIndexOpen);
    NodeRecord record;
    if (int found = Find(files, *key, record)) return Fail(found);
    if (int result = DeleteNodeAndSysop(files, record)) return Fail(result);
    std::cout << "deleted " << AddressOf(record) << " (record at offset " << record.DataOffset << ")\n";
    return 0;
}

namespace {

// The index files made anew from the records of a data file.
class Rebuilder {
public:
    Rebuilder(const Nodelist& files, bool compact) : compact_(compact) {
        data_ = platform::ResolvePathCase(files.data);
        nodeIndex_ = platform::ResolvePathCase(files.nodeIndex);
        sysopIndex_ = platform::ResolvePathCase(files.sysopIndex);
    }
    ~Rebuilder() {
        std::error_code ec;
        for (const std::string& path : temporaries_) std::filesystem::remove(path, ec);
    }
    int Run();

private:
    struct Live {
        int32_t offset;
        int32_t length;
        NodeRecord record;
    };
    bool Lock(platform::File& file, const std::string& path, bool mustExist);
    bool ReadRecords();
    std::string Temporary(const std::string& path) {
        temporaries_.push_back(path + ".kestrin-tmp");
        return temporaries_.back();
    }

    bool compact_;
    std::string data_, nodeIndex_, sysopIndex_;
    std::vector<std::string> temporaries_;
    std::vector<uint8_t> bytes_;
    std::vector<Live> live_;
    int64_t deleted_ = 0, superseded_ = 0;
};

// Opens the file only to hold it: no other process may use it meanwhile.
bool Rebuilder::Lock(platform::File& file, const std::string& path, bool mustExist) {
    if (!mustExist && !platform::FileExists(path)) return true;
    platform::OpenOptions options;
    options.access = platform::Access::ReadOnly;
    options.share = platform::Share::Exclusive;
    if (file.Open(path, options)) return true;
    std::cerr << "kestrin: cannot have " << path << " to itself: "
              << (file.LastError() == EWOULDBLOCK ? "another process has it open" : std::strerror(file.LastError()))
              << "\n";
    return false;
}

bool Rebuilder::ReadRecords() {
    platform::File data;
    platform::OpenOptions options;
    options.access = platform::Access::ReadOnly;
    if (!data.Open(data_, options)) return false;
    int64_t size = data.Size();
    if (size < 0 || size > INT32_MAX) {
        std::cerr << "kestrin: " << data_ << " is larger than a data file can be\n";
        return false;
    }
    bytes_.resize(static_cast<size_t>(size));
    if (size > 0 && !data.ReadAt(0, bytes_)) {
        std::cerr << "kestrin: " << ResultText(ResultDataRead) << "\n";
        return false;
    }
    // Node key (zone, net, node, point as one number) -> index in live_, one
    // table for nodes and one for points.
    std::unordered_map<uint64_t, size_t> byKey[2];
    byKey[0].reserve(static_cast<size_t>(size / 48));
    int64_t offset = 0;
    while (offset < size) {
        std::span<const uint8_t> rest(bytes_.data() + offset, static_cast<size_t>(size - offset));
        int length = rest.size() >= static_cast<size_t>(kestrin::kRecordHeaderSize)
                         ? kestrin::RecordLength(rest.first(kestrin::kRecordHeaderSize))
                         : -1;
        NodeRecord r;
        if (length < 0 || static_cast<size_t>(length) > rest.size() ||
            !kestrin::DecodeNodeRecord(rest.first(static_cast<size_t>(length)), static_cast<int32_t>(offset), r)) {
            std::cerr << "kestrin: " << ResultText(ResultDataRead) << ": the record at offset " << offset
                      << " is cut short (" << (size - offset) << " bytes left); nothing was changed\n";
            return false;
        }
        if (r.Zone == kestrin::kDeletedZone) {
            ++deleted_;
        } else {
            bool point = (r.Flags & FlagPoint) != 0;
            uint64_t key = (static_cast<uint64_t>(static_cast<uint16_t>(r.Zone)) << 48) |
                           (static_cast<uint64_t>(static_cast<uint16_t>(r.Net)) << 32) |
                           (static_cast<uint64_t>(static_cast<uint16_t>(r.Node)) << 16) |
                           (point ? static_cast<uint64_t>(static_cast<uint16_t>(r.HubNode)) : 0);
            auto [it, fresh] = byKey[point ? 1 : 0].emplace(key, live_.size());
            if (!fresh) {
                Live& earlier = live_[it->second];
                std::cout << "left out: " << AddressOf(earlier.record) << " at offset " << earlier.offset
                          << ", a later record at offset " << offset << " has the same address\n";
                earlier.offset = -1;
                ++superseded_;
                it->second = live_.size();
            }
            live_.push_back(Live{static_cast<int32_t>(offset), length, r});
        }
        offset += length;
    }
    std::erase_if(live_, [](const Live& l) { return l.offset < 0; });
    return true;
}

int Rebuilder::Run() {
    platform::File dataLock, nodeLock, sysopLock;
    if (!platform::FileExists(data_)) return Fail(ResultDataOpen);
    if (!Lock(dataLock, data_, true)) return Fail(ResultDataOpen);
    if (!Lock(nodeLock, nodeIndex_, false)) return Fail(ResultNodeIndexOpen);
    if (!Lock(sysopLock, sysopIndex_, false)) return Fail(ResultSysopIndexOpen);
    if (!ReadRecords()) return kExitFailure;

    // With compact the kept records are copied as they are stored, in file
    // order, to a new data file; their new offsets go in the indexes.
    std::string dataTemp;
    if (compact_) {
        dataTemp = Temporary(data_);
        std::ofstream out(dataTemp, std::ios::binary | std::ios::trunc);
        int64_t written = 0;
        for (Live& l : live_) {
            out.write(reinterpret_cast<const char*>(bytes_.data() + l.offset), l.length);
            l.record.DataOffset = l.offset = static_cast<int32_t>(written);
            written += l.length;
        }
        out.flush();
        if (!out) {
            std::cerr << "kestrin: " << ResultText(ResultDataWrite) << ": " << dataTemp << ": " << std::strerror(errno)
                      << "; nothing was changed\n";
            return kExitFailure;
        }
    }

    // Both key lists are sorted on keys made once per record that compare as
    // plain numbers and bytes, in the order the indexes keep: node keys by
    // zone, net and node (signed), a node before its points; sysop keys by
    // their letters without regard to case; then DataRef.
    struct NodeSort {
        uint64_t number;
        uint32_t point;  // 0 for a node, else 1 << 16 | the point number
        int32_t dataRef;
        size_t live;
    };
    struct SysopSort {
        std::string folded;
        int32_t dataRef;
        std::string key;
    };
    auto biased = [](int16_t v) { return static_cast<uint64_t>(static_cast<uint16_t>(v) ^ 0x8000u); };
    std::vector<NodeSort> nodeOrder;
    std::vector<SysopSort> sysopOrder;
    nodeOrder.reserve(live_.size());
    sysopOrder.reserve(live_.size());
    for (size_t i = 0; i < live_.size(); ++i) {
        const NodeRecord& r = live_[i].record;
        bool point = (r.Flags & FlagPoint) != 0;
        nodeOrder.push_back(NodeSort{biased(r.Zone) << 32 | biased(r.Net) << 16 | biased(r.Node),
                                     point ? (1u << 16 | static_cast<uint32_t>(biased(r.HubNode))) : 0u,
                                     live_[i].offset, i});
        // The record's name is already as the data file gives it back.
        std::string sysop = kestrin::MakeSysopKey(std::string_view(r.SysopName, strnlen(r.SysopName, sizeof r.SysopName)));
        if (sysop.find_first_not_of(" ,") == std::string::npos) continue;
        std::string folded = sysop;
        for (char& c : folded)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        sysopOrder.push_back(SysopSort{std::move(folded), live_[i].offset, std::move(sysop)});
    }
    std::sort(nodeOrder.begin(), nodeOrder.end(), [](const NodeSort& x, const NodeSort& y) {
        return std::tie(x.number, x.point, x.dataRef) < std::tie(y.number, y.point, y.dataRef);
    });
    std::sort(sysopOrder.begin(), sysopOrder.end(), [](const SysopSort& x, const SysopSort& y) {
        int c = x.folded.compare(y.folded);
        return c != 0 ? c < 0 : x.dataRef < y.dataRef;
    });
    std::vector<kestrin::IndexPair> nodes, sysops;
    nodes.reserve(nodeOrder.size());
    sysops.reserve(sysopOrder.size());
    for (const NodeSort& n : nodeOrder) nodes.push_back(kestrin::IndexPair{kestrin::NodeKeyOf(live_[n.live].record), n.dataRef});
    for (SysopSort& o : sysopOrder) sysops.push_back(kestrin::IndexPair{std::move(o.key), o.dataRef});
    std::string nodeTemp = Temporary(nodeIndex_), sysopTemp = Temporary(sysopIndex_), error;
    if (!kestrin::BulkLoadIndex(nodeTemp, nodes, kestrin::NodeKeyCompare, kestrin::kDefaultBlockSize, error)) {
        std::cerr << "kestrin: " << ResultText(ResultNodeIndexWrite) << ": " << error << "; nothing was changed\n";
        return kExitFailure;
    }
    if (!kestrin::BulkLoadIndex(sysopTemp, sysops, kestrin::SysopKeyOrder, kestrin::kDefaultBlockSize, error)) {
        std::cerr << "kestrin: " << ResultText(ResultSysopIndexWrite) << ": " << error << "; nothing was changed\n";
        return kExitFailure;
    }
    // The data file goes first: until the indexes follow, the old indexes
    // still point into it; each single file is always whole.
    std::vector<std::pair<std::string, std::string>> renames;
    if (compact_) renames.emplace_back(dataTemp, data_);
    renames.emplace_back(nodeTemp, nodeIndex_);
    renames.emplace_back(sysopTemp, sysopIndex_);
    for (auto& [from, to] : renames) {
        // The new files get the old ones' permissions (a nodelist directory
        // shared by a group stays writable for it).
        std::error_code ec;
        std::filesystem::file_status old = std::filesystem::status(to, ec);
        if (!ec && std::filesystem::exists(old)) std::filesystem::permissions(from, old.permissions(), ec);
    }
    for (size_t i = 0; i < renames.size(); ++i) {
        if (std::rename(renames[i].first.c_str(), renames[i].second.c_str()) != 0) {
            std::cerr << "kestrin: cannot rename " << renames[i].first << " to " << renames[i].second << ": "
                      << std::strerror(errno) << (i == 0 ? "; nothing was changed\n" : "\n");
            return kExitFailure;
        }
    }
    temporaries_.clear();
    std::cout << (compact_ ? "compacted: " : "rebuilt: ") << nodes.size() << " nodes, " << sysops.size()
              << " sysop entries; " << deleted_ << " deleted records " << (compact_ ? "dropped" : "skipped");
    if (superseded_) std::cout << ", " << superseded_ << " records left out for a later one of the same address";
    if (compact_)
        std::cout << "; data file " << bytes_.size() << " -> " << std::filesystem::file_size(data_) << " bytes";
    std::cout << "\n";
    return 0;
}

}  // namespace

int CommandRebuild(const Arguments& a) {
    static const char* help =
        "usage: kestrin rebuild [--dir DIR] [--name NODEX]\n"
        "  writes NODEX.NDX and SYSOP.NDX anew from the live records of NODEX.DAT (the data file only\n"
        "  grows, so it holds every node); of two live records of one address the later one is kept.\n"
        "  Every record with a sysop name gets a sysop entry. The files are held to this process\n"
        "  while it runs and replaced only when both indexes are written whole.\n";
    if (a.Has("--help")) return std::cout << help, 0;
    if (!a.positional.empty()) return Usage("rebuild takes no arguments", help);
    return Rebuilder(NodelistOf(a), false).Run();
}

int CommandCompact(const Arguments& a) {
    static const char* help =
        "usage: kestrin compact [--dir DIR] [--name NODEX]\n"
        "  writes NODEX.DAT anew without its deleted records and rebuilds both indexes over it (as\n"
        "  rebuild does); all three files are written under temporary names and replace the old\n"
        "  ones only when all are whole\n";
    if (a.Has("--help")) return std::cout << help, 0;
    if (!a.positional.empty()) return Usage("compact takes no arguments", help);
    return Rebuilder(NodelistOf(a), true).Run();
}

int CommandApplyDiff(const Arguments& a) {
    static const char* help =
        "usage: kestrin apply-diff OLDLIST NODEDIFF [--dir DIR] [--name NODEX] [--keep-down]\n"
        "                          [--new-list FILE] [--dry-run]\n"
        "  applies the difference file NODEDIFF to the text nodelist OLDLIST and brings the V7 files\n"
        "  in DIR, compiled from OLDLIST, to the new list: entries gone are deleted (with their sysop\n"
        "  entries), changed ones updated, new ones added with a sysop entry. Each line is read as\n"
        "  kestrin compile reads it (--keep-down as there). The new list's CRC must match its first\n"
        "  line. --new-list writes the new list's text; --dry-run lists the changes and changes nothing.\n";
    if (a.Has("--help")) return std::cout << help, 0;
    if (a.positional.size() != 2) return Usage("apply-diff takes the old list and the difference file", help);
    std::vector<std::string> oldLines, diffLines;
    std::string error;
    if (!kestrin::ReadTextLines(a.positional[0], oldLines, error) ||
        !kestrin::ReadTextLines(a.positional[1], diffLines, error)) {
        std::cerr << "kestrin: " << error << "\n";
        return kExitFailure;
    }
    kestrin::DiffResult diff = kestrin::ApplyNodelistDiff(oldLines, diffLines);
    if (!diff.ok) {
        std::cerr << "kestrin: " << a.positional[1] << ": " << diff.error << "; nothing was changed\n";
        return kExitFailure;
    }
    if (std::optional<uint16_t> crc = kestrin::HeaderCrc(diff.lines.empty() ? "" : diff.lines[0])) {
        uint16_t actual = kestrin::NodelistCrc(diff.lines);
        if (actual != *crc) {
            std::cerr << "kestrin: the new list's CRC is " << actual << ", its first line says " << *crc
                      << "; nothing was changed\n";
            return kExitFailure;
        }
    } else {
        std::cerr << "kestrin: warning: the new list's first line names no CRC; it was not checked\n";
    }
    if (a.Has("--new-list")) {
        std::ofstream out(a.Get("--new-list", ""), std::ios::binary | std::ios::trunc);
        for (const std::string& line : diff.lines) out << line << "\r\n";
        out.flush();
        if (!out) {
            std::cerr << "kestrin: cannot write " << a.Get("--new-list", "") << "\n";
            return kExitFailure;
        }
    }

    bool keepDown = a.Has("--keep-down");
    std::vector<kestrin::CompileWarning> warnings;
    std::vector<kestrin::NodelistEntry> oldEntries =
        kestrin::NodelistRecords(oldLines, a.positional[0], keepDown, warnings);
    warnings.clear();  // those of the old list were shown when it was compiled
    std::vector<kestrin::NodelistEntry> newEntries =
        kestrin::NodelistRecords(diff.lines, "new list", keepDown, warnings);
    for (const kestrin::CompileWarning& w : warnings)
        std::cerr << w.file << ":" << w.line << ": warning: " << w.text << "\n";
    std::vector<kestrin::NodelistChange> changes = kestrin::NodelistChanges(oldEntries, newEntries);

    if (a.Has("--dry-run")) {
        static const char* const kinds[] = {"delete", "update", "add"};
        for (const kestrin::NodelistChange& c : changes)
            std::cout << kinds[static_cast<int>(c.kind)] << " " << AddressOf(c.record) << " (line " << c.line << ")\n";
        return 0;
    }

    Nodelist files = NodelistOf(a);
    Library library;
    if (!library.Ready()) return Fail(ResultNodeIndexOpen);
    int64_t deleted = 0, updated = 0, added = 0, mismatches = 0, failures = 0;
    auto report = [&](const kestrin::NodelistChange& c, const std::string& text, bool failure) {
        std::cerr << "kestrin: " << AddressOf(c.record) << " ("
                  << (c.kind == kestrin::NodelistChange::Kind::Delete ? a.positional[0] : std::string("new list"))
                  << " line " << c.line << "): " << text << "\n";
        (failure ? failures : mismatches)++;
    };
    for (const kestrin::NodelistChange& c : changes) {
        NodeRecord current;
        int found = Find(files, c.record, current);
        if (found != ResultOk && found != ResultNodeNotFound) {
            report(c, ResultText(found), true);
            continue;
        }
        if (c.kind == kestrin::NodelistChange::Kind::Delete) {
            if (found == ResultNodeNotFound) {
                report(c, "not in the V7 files; nothing to delete", false);
                continue;
            }
            if (int result = DeleteNodeAndSysop(files, current))
                report(c, ResultText(result), true);
            else
                ++deleted;
            continue;
        }
        // An addition of an address the files have, or an update of one
        // they lack, still ends in the new list's record.
        NodeRecord record = c.record;
        NodeRequest request = RequestFor(files, record);
        int result;
        if (found == ResultOk) {
            if (c.kind == kestrin::NodelistChange::Kind::Add) report(c, "in the V7 files already; updated", false);
            record.DataOffset = current.DataOffset;
            result = V7UpdateNode(&request);
            if (result == ResultOk) ++updated;
        } else {
            if (c.kind == kestrin::NodelistChange::Kind::Update) report(c, "not in the V7 files; added", false);
            std::string sysop = kestrin::SysopKeyOfStoredName(
                std::string_view(record.SysopName, strnlen(record.SysopName, sizeof record.SysopName)));
            // As the compiler does, a name that makes no key gets no entry.
            request.Options = sysop.find_first_not_of(" ,") != std::string::npos ? OptAddSysop : 0;
            result = V7AddNode(&request);
            if (result == ResultOk) ++added;
        }
        if (result != ResultOk) report(c, ResultText(result), true);
    }
    std::cout << "applied " << a.positional[1] << ": " << deleted << " deleted, " << updated << " updated, " << added
              << " added";
    if (mismatches) std::cout << "; " << mismatches << " addresses where the V7 files did not match the old list";
    if (failures) std::cout << "; " << failures << " changes failed";
    std::cout << "\n";
    return failures ? kExitFailure : 0;
}

}  // namespace kestrin_cli
