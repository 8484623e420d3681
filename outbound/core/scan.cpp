#include "outbound/core/scan.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "outbound/core/file_ops.h"
#include "platform/directory.h"

namespace orv {
namespace {

// Directory searches for the files that attach-list lines name. Within one
// scan the outbound directory's entries (already read) answer for the files
// that lie there, and a directory read for a case-insensitive match is read
// once.
class NamedFileFinder {
public:
    // Entries of a directory the scan has read: lines that name a file there
    // are answered by name, without a stat. The entries stay where they are
    // (in the scan's items); only pointers are kept.
    void AddKnownDirectory(const std::string& dir, size_t count) {
        knownDirs_.push_back({dir + "/", {}});
        knownDirs_.back().names.reserve(count);
    }
    void AddKnown(const platform::DirEntry& entry) { knownDirs_.back().names.emplace(entry.name, &entry); }

    // The entry of the file a line names, or null when it does not exist.
    // The entry stays valid for the whole scan.
    const platform::DirEntry* Find(std::string_view line) {
        if (line.empty()) return nullptr;
        size_t slash = line.rfind('/');
        if (slash != std::string_view::npos) {
            std::string_view dir = line.substr(0, slash + 1);
            for (auto& known : knownDirs_) {
                if (known.prefix != dir) continue;
                auto it = known.names.find(std::string(line.substr(slash + 1)));
                if (it != known.names.end()) return it->second;
            }
        }
        std::string path(line);
        if (auto it = known_.find(path); it != known_.end()) return it->second ? &*it->second : nullptr;
        platform::DirEntry entry;
        entry.name = slash == std::string::npos ? path : path.substr(slash + 1);
        bool found = !entry.name.empty() && platform::StatNormalFile(path, entry);
        if (!found && !entry.name.empty()) {
            // Not under that exact name: any letter case of the name part will do.
            std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
            auto& names = Names(dir);
            auto it = names.find(platform::ToLowerAscii(entry.name));
            if (it != names.end()) {
                entry.name = it->second;
                found = entry.name[0] != '.' && platform::StatNormalFile(JoinPath(dir, it->second), entry);
            }
        }
        // Several lines may name the same file: each is looked up once.
        auto& slot = known_[path];
        if (found) slot = std::move(entry);
        return slot ? &*slot : nullptr;
    }

private:
    std::unordered_map<std::string, std::string>& Names(const std::string& dir) {
        auto it = folded_.find(dir);
        if (it != folded_.end()) return it->second;
        auto& map = folded_[dir];
        std::vector<std::string> names;
        platform::ListNames(dir, names);
        for (auto& name : names) map.emplace(platform::ToLowerAscii(name), name);
        return map;
    }

    std::unordered_map<std::string, std::optional<platform::DirEntry>> known_;
    struct KnownDirectory {
        std::string prefix;  // the directory and a '/'
        std::unordered_map<std::string, const platform::DirEntry*> names;
    };
    std::vector<KnownDirectory> knownDirs_;
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> folded_;
};

// ItemSortKey in a fixed buffer: the sort compares them byte-wise.
struct SortKey {
    std::array<char, 48> text{};
    bool operator<(const SortKey& other) const { return std::strcmp(text.data(), other.text.data()) < 0; }
    bool operator<=(const SortKey& other) const { return std::strcmp(text.data(), other.text.data()) <= 0; }
};

SortKey MakeSortKey(const FidoAddress& a, uint32_t typeCode) {
    SortKey key;
    std::snprintf(key.text.data(), key.text.size(), "%04d%04d%04d%04d%08x", a.zone, a.net, a.node, a.point,
                  static_cast<unsigned>(KindOf(typeCode)));
    return key;
}

struct Found {
    OutboundItem item;
    SortKey key;
};

// Files written together share their time: the texts of the last one are kept.
struct TimeTexts {
    time_t when = -1;
    std::string date, time;
};

std::string AddressText(const FidoAddress& a) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d/%d.%d", a.net, a.node, a.point);
    return buffer;
}

std::string SizeText(int64_t size) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%7lld", static_cast<long long>(size));
    return buffer;
}

void SetEntryTexts(OutboundItem& item) {
    thread_local TimeTexts last;
    if (item.lastWrite != last.when) {
        last.when = item.lastWrite;
        last.date = DateText(item.lastWrite);
        last.time = TimeText(item.lastWrite);
    }
    item.dateText = last.date;
    item.timeText = last.time;
    item.sizeText = SizeText(item.size);
}

// One directory's files: the entries (kept for the whole scan, since the
// finder points into them) become items in found order.
void AddPass(const std::string& dir, bool inOwnPointDir, const OutboundSettings& settings,
             std::list<std::vector<platform::DirEntry>>& listings, std::vector<Found>& items,
             std::vector<OutboundItem>& ticks, NamedFileFinder& finder) {
    auto& entries = listings.emplace_back();
    if (!platform::ListNormalFiles(dir, entries)) return;
    finder.AddKnownDirectory(dir, entries.size());
    items.reserve(items.size() + entries.size());
    for (auto& entry : entries) {
        finder.AddKnown(entry);
        OutboundItem item;
        Classification c = ClassifyByName(entry.name);
        item.typeCode = c.typeCode;
        item.row = c.row;
        item.inOwnPointDir = inOwnPointDir;
        item.hasEntry = true;
        item.name = entry.name;
        item.displayName = DisplayName(item.name);
        item.size = entry.size;
        item.lastWrite = entry.lastWrite;
        if (item.Kind() == KindTick) {
            ticks.push_back(std::move(item));
            continue;
        }
        if (item.Kind() != KindOther) item.address = AddressFromName(item.name, item.Kind(), inOwnPointDir, settings);
        SortKey key = MakeSortKey(item.address, item.typeCode);
        items.push_back({std::move(item), key});
    }
}

bool ReadListLines(int dirFd, const std::string& name, std::vector<std::string>& lines) {
    std::vector<uint8_t> bytes;
    if (!platform::ReadWholeFileAt(dirFd, name, bytes)) return false;
    lines = SplitListLines(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return true;
}

// Reads the lines of an attach list or request file into line items placed
// right behind it, in file order.
void ReadLines(ItemList& items, ItemList::iterator listIt, int dirFd, NamedFileFinder& finder) {
    OutboundItem& list = *listIt;
    std::vector<std::string> lines;
    if (!ReadListLines(dirFd, list.name, lines)) return;
    bool attach = list.Kind() == KindAttachList;
    auto insertAt = std::next(listIt);
    int number = 0;
    for (auto& text : lines) {
        OutboundItem line;
        line.address = list.address;
        line.inOwnPointDir = list.inOwnPointDir;
        line.typeCode = attach ? KindAttachedFile : KindRequestedFile;
        line.row = 0;
        line.parent = &list;
        line.lineNumber = ++number;
        line.line = std::move(text);
        line.addressText = list.addressText;
        if (attach) {
            line.sent = !line.line.empty() && line.line[0] == '~';
            if (const platform::DirEntry* entry = finder.Find(NamedFileOfLine(line.line))) {
                line.hasEntry = true;
                line.name = entry->name;
                line.size = entry->size;
                line.lastWrite = entry->lastWrite;
                SetEntryTexts(line);
            }
            // A line the mailer has marked sent is never "Missing": the
            // mailer may already have truncated or killed its file.
            if (line.sent)
                line.sizeText = "Sent";
            else if (!line.hasEntry)
                line.sizeText = "Missing";
        }
        items.insert(insertAt, std::move(line));
    }
}

void ReadNoConnect(OutboundItem& item, int dirFd) {
    uint8_t count[2];
    // A counter shorter than its two bytes shows its plain name.
    if (platform::ReadPrefixAt(dirFd, item.name, count) != 2) return;
    int16_t tries = static_cast<int16_t>(count[0] | (count[1] << 8));
    item.extraText = DisplayName(item.name) + " (" + std::to_string(tries) + " Tries)";
    item.showsExtra = true;
}

void ComputeDetails(ItemList& items, const OutboundSettings& settings, const std::string& pointDir,
                    NamedFileFinder& finder) {
    platform::DirectoryHandle outbound(settings.outboundPath);
    platform::DirectoryHandle points(settings.outboundPath + pointDir);
    for (auto it = items.begin(); it != items.end(); ++it) {
        OutboundItem& item = *it;
        if (item.IsLine()) continue;  // lines inserted during this pass
        uint32_t kind = item.Kind();
        item.addressText = (kind == KindBadWaZoo || kind == KindOther) ? "N/A" : AddressText(item.address);
        SetEntryTexts(item);
        int dirFd = item.inOwnPointDir ? points.Fd() : outbound.Fd();
        if (kind == KindAttachList) {
            if (item.size == 0) item.row = static_cast<int16_t>(item.row + kPollLabelOffset);
            ReadLines(items, it, dirFd, finder);
        } else if (kind == KindRequest) {
            ReadLines(items, it, dirFd, finder);
        } else if (kind == KindNoConnect) {
            ReadNoConnect(item, dirFd);
        }
    }
}

// Gives each tick file the address of the first attach-list line that names
// it and puts it in its place by ItemSortKey (in front of the first item
// whose key is greater). Because that place only moves on as the key grows,
// ticks sorted by key are placed in one merging walk.
void ResolveTicAddresses(ItemList& items, std::vector<OutboundItem>& ticks) {
    if (ticks.empty()) return;
    std::unordered_map<std::string, const OutboundItem*> firstLine;
    for (auto& item : items)
        if (item.Kind() == KindAttachedFile && item.hasEntry)
            firstLine.try_emplace(platform::ToLowerAscii(item.name), &item);
    std::vector<Found> placed;
    placed.reserve(ticks.size());
    for (auto& tick : ticks) {
        if (auto it = firstLine.find(platform::ToLowerAscii(tick.name)); it != firstLine.end())
            tick.address = it->second->address;
        tick.addressText = (tick.address.zone == 0 && tick.address.net == 0 && tick.address.node == 0)
                               ? "N/A"
                               : AddressText(tick.address);
        SetEntryTexts(tick);
        SortKey key = MakeSortKey(tick.address, tick.typeCode);
        placed.push_back({std::move(tick), key});
    }
    std::stable_sort(placed.begin(), placed.end(), [](const Found& a, const Found& b) { return a.key < b.key; });
    auto it = items.begin();
    for (auto& tick : placed) {
        while (it != items.end() && MakeSortKey(it->address, it->typeCode) <= tick.key) ++it;
        items.insert(it, std::move(tick.item));
    }
}

}  // namespace

std::string DateText(time_t when) {
    struct tm local {};
    localtime_r(&when, &local);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d%02d%02d", local.tm_year, local.tm_mon + 1, local.tm_mday);
    return buffer;
}

std::string TimeText(time_t when) {
    struct tm local {};
    localtime_r(&when, &local);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d%02d", local.tm_hour, local.tm_min);
    return buffer;
}

std::string_view NamedFileOfLine(std::string_view line) {
    if (!line.empty() && (line[0] == '#' || line[0] == '^' || line[0] == '~')) line.remove_prefix(1);
    return line;
}

std::vector<std::string> SplitListLines(std::string_view text) {
    std::vector<std::string> lines;
    for (auto& raw : SplitRawLines(text)) lines.push_back(std::move(raw.text));
    return lines;
}

ScanResult ScanOutbound(const OutboundSettings& settings) {
    ScanResult result;
    std::string designed = NetNodeStem(settings.own.net, settings.own.node) + ".PNT";
    auto pointDirName = platform::FindNameIgnoreCase(settings.outboundPath, designed);
    result.pointDirName = pointDirName ? *pointDirName : NewName(designed, settings.nameCase);
    std::string pointDir = "/" + result.pointDirName;

    NamedFileFinder finder;
    std::list<std::vector<platform::DirEntry>> listings;
    std::vector<Found> found;
    std::vector<OutboundItem> ticks;
    AddPass(settings.outboundPath, false, settings, listings, found, ticks, finder);
    if (pointDirName) AddPass(settings.outboundPath + pointDir, true, settings, listings, found, ticks, finder);
    // Equal keys keep the order in which they were found. The order is
    // sorted, not the items, so each item moves once.
    std::vector<uint32_t> order(found.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return found[a].key < found[b].key; });
    for (uint32_t i : order) result.items.push_back(std::move(found[i].item));
    ComputeDetails(result.items, settings, pointDir, finder);
    // The tick list is built by pushing to its front: the last found comes first.
    std::reverse(ticks.begin(), ticks.end());
    ResolveTicAddresses(result.items, ticks);
    for (auto it = result.items.begin(); it != result.items.end(); ++it) it->self = it;
    return result;
}

}  // namespace orv
