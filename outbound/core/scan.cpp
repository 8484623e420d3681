#include "outbound/core/scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>

#include "outbound/core/list_lines.h"
#include "platform/busy_flags.h"
#include "platform/directory.h"
#include "platform/outbound_fs.h"

namespace orv {
namespace {

// Decimal digits of value, at least width of them (zero-padded, as "%0*u").
char* PutDecimal(char* out, unsigned value, int width) {
    char digits[16];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    int count = static_cast<int>(end - digits);
    for (; count < width; --width) *out++ = '0';
    return std::copy(digits, end, out);
}

// ItemSortKey in a fixed, NUL-padded buffer. The texts hold only digits, so
// comparing whole buffers byte-wise orders them as comparing the texts does.
struct SortKey {
    static constexpr size_t kSize = 32;  // 4 fields of at most 5 digits, 8 hex digits
    std::array<char, kSize> text{};

    // -1, 0 or 1 as the texts compare byte-wise, eight bytes at a time.
    static int Compare(const SortKey& a, const SortKey& b) {
        for (size_t at = 0; at < kSize; at += 8) {
            uint64_t x = BigEndianWord(a.text.data() + at), y = BigEndianWord(b.text.data() + at);
            if (x != y) return x < y ? -1 : 1;
        }
        return 0;
    }
    static uint64_t BigEndianWord(const char* bytes) {
        uint64_t word;
        std::memcpy(&word, bytes, sizeof word);
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        return word;
    }
    friend bool operator<(const SortKey& a, const SortKey& b) { return Compare(a, b) < 0; }
    friend bool operator<=(const SortKey& a, const SortKey& b) { return Compare(a, b) <= 0; }
};

SortKey MakeSortKey(const FidoAddress& a, uint32_t typeCode) {
    SortKey key;
    char* out = key.text.data();
    out = PutDecimal(out, a.zone, 4);
    out = PutDecimal(out, a.net, 4);
    out = PutDecimal(out, a.node, 4);
    out = PutDecimal(out, a.point, 4);
    static constexpr char kHex[] = "0123456789abcdef";
    uint32_t kind = KindOf(typeCode);
    for (int shift = 28; shift >= 0; shift -= 4) *out++ = kHex[(kind >> shift) & 0xF];
    return key;
}

std::string AddressText(const FidoAddress& a) {
    char buffer[24];
    char* out = std::to_chars(buffer, buffer + 6, a.net).ptr;
    *out++ = '/';
    out = std::to_chars(out, out + 6, a.node).ptr;
    *out++ = '.';
    out = std::to_chars(out, out + 6, a.point).ptr;
    return std::string(buffer, out);
}

// "%7lld" of a size.
std::string SizeText(int64_t size) {
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, static_cast<long long>(size));
    size_t count = static_cast<size_t>(end - digits);
    std::string text;
    if (count < 7) text.assign(7 - count, ' ');
    text.append(digits, count);
    return text;
}

size_t HashName(std::string_view name) { return std::hash<std::string_view>{}(name); }

// Directory searches for the files that attach-list lines name. Within one
// scan the entries of the directories the scan has read answer for the
// files that lie there, a file that several lines name is looked up once,
// and a directory read for a case-insensitive match is read once.
//
// The lines of one list are looked up together: Prepare for each, then
// Prefetch for each, then Find for each, so that the lookups of one list
// wait for memory at the same time rather than one after another.
class NamedFileFinder {
    struct KnownDirectory;

public:
    struct Query {
        std::string_view line;  // the named file; its text must outlive the scan's finder
        const KnownDirectory* dir = nullptr;
        size_t hash = 0;
    };

    // Entries of a directory the scan has read: lines that name a file there
    // are answered by name, without a stat. The entries stay where they are
    // for the whole scan; only their indexes are kept.
    void AddKnownDirectory(const std::string& dir, const std::vector<platform::DirEntry>& entries) {
        KnownDirectory& known = knownDirs_.emplace_back();
        known.prefix = dir + "/";
        known.entries = &entries;
        size_t capacity = 16;
        while (capacity < entries.size() * 2) capacity *= 2;
        known.mask = capacity - 1;
        known.slots.assign(capacity, 0);
        for (uint32_t i = 0; i < entries.size(); ++i) {
            size_t hash = HashName(entries[i].name);
            size_t slot = hash & known.mask;
            while (known.slots[slot] != 0) slot = (slot + 1) & known.mask;
            known.slots[slot] = KnownDirectory::Tag(hash) | (i + 1);
        }
    }

    // Finds the known directory a line's file would lie in, and fetches the
    // first slot its name hashes to.
    void Prepare(Query& query) const {
        std::string_view line = query.line;
        size_t slash = line.rfind('/');
        if (slash == std::string_view::npos) return;
        std::string_view dir = line.substr(0, slash + 1);
        for (auto& known : knownDirs_) {
            if (known.prefix != dir) continue;
            query.dir = &known;
            query.hash = HashName(line.substr(slash + 1));
            __builtin_prefetch(&known.slots[query.hash & known.mask]);
            return;
        }
    }

    // Fetches the entry the first slot of a prepared query points at.
    void Prefetch(const Query& query) const {
        if (!query.dir) return;
        uint64_t slot = query.dir->slots[query.hash & query.dir->mask];
        if (slot != 0 && (slot & KnownDirectory::kTagMask) == KnownDirectory::Tag(query.hash))
            __builtin_prefetch(&(*query.dir->entries)[(slot & KnownDirectory::kIndexMask) - 1]);
    }

    // The entry of the file a line names, or null when it does not exist.
    // The entry stays valid for the whole scan.
    const platform::DirEntry* Find(const Query& query) {
        std::string_view line = query.line;
        if (line.empty()) return nullptr;
        if (query.dir) {
            size_t slash = line.rfind('/');
            if (const platform::DirEntry* entry = query.dir->Find(line.substr(slash + 1), query.hash)) return entry;
        }
        if (auto* looked = looked_.Find(line)) return looked->entry;
        size_t slash = line.rfind('/');
        std::string path(line);
        platform::DirEntry entry;
        entry.name = slash == std::string::npos ? path : path.substr(slash + 1);
        bool found = !entry.name.empty() && platform::StatNormalFile(path, entry);
        if (!found && !entry.name.empty()) {
            // Not under that exact name: any letter case of the name part will do.
            std::string dir = platform::DirectoryOf(path);
            auto& names = Names(dir);
            auto it = names.find(platform::ToLowerAscii(entry.name));
            if (it != names.end()) {
                entry.name = it->second;
                found = entry.name[0] != '.' && platform::StatNormalFile(JoinPath(dir, it->second), entry);
            }
        }
        const platform::DirEntry* result = found ? &foundEntries_.emplace_back(std::move(entry)) : nullptr;
        looked_.Add(line, result);
        return result;
    }

private:
    struct KnownDirectory {
        // A slot holds the high bits of the name's hash and the entry's
        // index + 1; 0 is a free slot.
        static constexpr uint64_t kIndexMask = 0xFFFFFFFFu;
        static constexpr uint64_t kTagMask = ~kIndexMask;
        static uint64_t Tag(size_t hash) { return static_cast<uint64_t>(hash) & kTagMask; }

        std::string prefix;  // the directory and a '/'
        const std::vector<platform::DirEntry>* entries = nullptr;
        std::vector<uint64_t> slots;  // open addressing
        size_t mask = 0;

        const platform::DirEntry* Find(std::string_view name, size_t hash) const {
            for (size_t slot = hash & mask; uint64_t value = slots[slot]; slot = (slot + 1) & mask) {
                if ((value & kTagMask) != Tag(hash)) continue;
                const platform::DirEntry& entry = (*entries)[(value & kIndexMask) - 1];
                if (entry.name == name) return &entry;
            }
            return nullptr;
        }
    };

    // Paths looked up outside the known directories and what was found
    // (null: nothing). Open addressing; the keys view the callers' lines.
    class LookedUp {
    public:
        struct Slot {
            std::string_view path;
            size_t hash = 0;
            const platform::DirEntry* entry = nullptr;
            bool used = false;
        };
        const Slot* Find(std::string_view path) const {
            if (slots_.empty()) return nullptr;
            size_t hash = HashName(path);
            for (size_t i = hash & mask_; slots_[i].used; i = (i + 1) & mask_)
                if (slots_[i].hash == hash && slots_[i].path == path) return &slots_[i];
            return nullptr;
        }
        void Add(std::string_view path, const platform::DirEntry* entry) {
            if ((count_ + 1) * 2 > slots_.size()) Grow();
            Place({path, HashName(path), entry, true});
            ++count_;
        }

    private:
        void Place(const Slot& slot) {
            size_t i = slot.hash & mask_;
            while (slots_[i].used) i = (i + 1) & mask_;
            slots_[i] = slot;
        }
        void Grow() {
            std::vector<Slot> old(std::max<size_t>(1024, slots_.size() * 2));
            old.swap(slots_);
            mask_ = slots_.size() - 1;
            for (auto& slot : old)
                if (slot.used) Place(slot);
        }
        std::vector<Slot> slots_;
        size_t mask_ = 0;
        size_t count_ = 0;
    };

    std::unordered_map<std::string, std::string>& Names(const std::string& dir) {
        auto it = folded_.find(dir);
        if (it != folded_.end()) return it->second;
        auto& map = folded_[dir];
        std::vector<std::string> names;
        platform::ListNames(dir, names);
        for (auto& name : names) map.emplace(platform::ToLowerAscii(name), name);
        return map;
    }

    std::vector<KnownDirectory> knownDirs_;
    LookedUp looked_;
    std::deque<platform::DirEntry> foundEntries_;  // never move: the items' lines point at them
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> folded_;
};

// Everything one scan shares: the settings, the open directories, the
// named-file finder, a read buffer and the texts of the last file time.
struct ScanContext {
    const OutboundSettings& settings;
    ListTexts& listTexts;
    NamedFileFinder finder;
    std::vector<NamedFileFinder::Query> queries;
    std::vector<uint8_t> buffer;

    // Files written together share their times: the texts of recent times
    // are kept, one slot per time.
    struct TimeTexts {
        time_t when = -1;
        bool valid = false;
        std::string date, time;
    };
    std::array<TimeTexts, 64> times{};

    void SetEntryTexts(OutboundItem& item) {
        TimeTexts& texts = times[static_cast<uint64_t>(item.lastWrite) % times.size()];
        if (!texts.valid || texts.when != item.lastWrite) {
            texts.when = item.lastWrite;
            texts.valid = true;
            texts.date = DateText(item.lastWrite);
            texts.time = TimeText(item.lastWrite);
        }
        item.dateText = texts.date;
        item.timeText = texts.time;
        item.sizeText = SizeText(item.size);
    }
};

// One directory the scan reads: the outbound itself or one of its point
// directories. Its entries are kept for the whole scan, since the finder
// answers from them.
struct Pass {
    std::string dir;
    std::string pointDir;        // the point directory's name, "" for the outbound
    uint16_t pointDirIndex = 0;  // the items' pointDir
    bool own = false;            // the own point directory
    FidoAddress boss;            // of a point directory
    std::vector<platform::DirEntry> entries;
    std::unique_ptr<platform::DirectoryHandle> handle;
};

// A file found by a directory search, before it becomes an item.
struct Found {
    SortKey key;
    const platform::DirEntry* entry;
    FidoAddress address;
    Classification classification;
    const Pass* pass;
};

// One directory's files: classified and addressed in found order.
void AddPass(const Pass& pass, ScanContext& scan, std::vector<Found>& found, std::vector<Found>& ticks) {
    scan.finder.AddKnownDirectory(pass.dir, pass.entries);
    found.reserve(found.size() + pass.entries.size());
    for (auto& entry : pass.entries) {
        Found f{{}, &entry, {}, ClassifyByName(entry.name), &pass};
        uint32_t kind = KindOf(f.classification.typeCode);
        if (kind == KindTick) {
            ticks.push_back(f);
            continue;
        }
        if (kind != KindOther)
            f.address = pass.pointDir.empty() ? AddressFromName(entry.name, kind, false, scan.settings)
                                              : AddressInPointDirectory(entry.name, kind, pass.boss);
        f.key = MakeSortKey(f.address, f.classification.typeCode);
        found.push_back(f);
    }
}

// The item of a file found by a directory search, without its texts.
void FillFromEntry(OutboundItem& item, const Found& f) {
    item.address = f.address;
    item.typeCode = f.classification.typeCode;
    item.row = f.classification.row;
    item.inOwnPointDir = f.pass->own;
    item.pointDir = f.pass->pointDirIndex;
    item.hasEntry = true;
    item.name = f.entry->name;
    // DisplayName without its temporaries: the extension folded in place.
    item.displayName = item.name;
    for (size_t i = item.displayName.find('.'); i < item.displayName.size(); ++i) {
        char& c = item.displayName[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
    item.size = f.entry->size;
    item.lastWrite = f.entry->lastWrite;
}

// Reads the lines of an attach list or request file, the last item of
// items, into line items behind it, in file order.
void ReadLines(ItemList& items, int dirFd, ScanContext& scan) {
    OutboundItem& list = items.back();
    if (!platform::ReadWholeFileAt(dirFd, list.name, scan.buffer) || scan.buffer.empty()) return;
    // The lines view the list's bytes, kept for as long as the items.
    const std::string& text = scan.listTexts.emplace_back(scan.buffer.begin(), scan.buffer.end());
    bool attach = list.Kind() == KindAttachList;
    auto first = std::prev(items.end());
    int number = 0;
    ForEachListLine(text, [&](std::string_view lineText, std::string_view) {
        OutboundItem& line = items.emplace_back();
        line.address = list.address;
        line.inOwnPointDir = list.inOwnPointDir;
        line.pointDir = list.pointDir;
        line.typeCode = attach ? KindAttachedFile : KindRequestedFile;
        line.row = 0;
        line.parent = &list;
        line.lineNumber = ++number;
        line.line = lineText;
        line.addressText = list.addressText;
    });
    if (!attach) return;
    // The files the lines name: looked up together, answered in line order.
    auto& queries = scan.queries;
    queries.clear();
    for (auto it = std::next(first); it != items.end(); ++it) {
        auto& query = queries.emplace_back();
        query.line = NamedFileOfLine(it->line);
        scan.finder.Prepare(query);
    }
    for (auto& query : queries) scan.finder.Prefetch(query);
    size_t index = 0;
    for (auto it = std::next(first); it != items.end(); ++it) {
        OutboundItem& line = *it;
        line.sent = !line.line.empty() && line.line[0] == '~';
        if (const platform::DirEntry* entry = scan.finder.Find(queries[index++])) {
            line.hasEntry = true;
            line.name = entry->name;
            line.size = entry->size;
            line.lastWrite = entry->lastWrite;
            scan.SetEntryTexts(line);
        }
        // A line the mailer has marked sent is never "Missing": the mailer
        // may already have truncated or killed its file.
        if (line.sent)
            line.sizeText = "Sent";
        else if (!line.hasEntry)
            line.sizeText = "Missing";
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

// binkd's control files: a hold names the time it ends (seconds since 1970
// as text), the result of the last call is a text behind a 4-byte counter
// and its length. Files of another layout show their plain name.
void ReadControl(OutboundItem& item, int dirFd) {
    uint8_t bytes[300];
    long count = platform::ReadPrefixAt(dirFd, item.name, bytes);
    if (count <= 0) return;
    std::string_view content(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
    std::string_view extension = ItemTypeTable[item.row].extension;
    std::string detail;
    if (extension == ".hld") {
        long long until = 0;
        auto [end, error] = std::from_chars(content.data(), content.data() + content.size(), until);
        if (error != std::errc() || end == content.data() || until <= 0) return;
        time_t when = static_cast<time_t>(until);
        struct tm local {};
        localtime_r(&when, &local);
        char text[64];
        std::strftime(text, sizeof text, "hold until %Y-%m-%d %H:%M", &local);
        detail = text;
    } else {
        if (content.size() < 5) return;
        size_t length = static_cast<uint8_t>(content[4]);
        if (length == 0 || 5 + length > content.size()) return;
        detail = content.substr(5, length);
    }
    item.extraText = DisplayName(item.name) + " (" + detail + ")";
    item.showsExtra = true;
}

// Whose a busy flag is: its process, or that the process is gone.
void ReadBusy(OutboundItem& item, int dirFd) {
    platform::BusyFlagState state = platform::InspectBusyFlag(dirFd, item.name);
    item.busyPid = state.pid;
    item.stale = state.owner == platform::FlagOwner::Gone;
    if (state.pid == 0) return;
    item.extraText = DisplayName(item.name) + (item.stale ? " (stale: process " : " (process ") +
                     std::to_string(state.pid) + (item.stale ? " no longer runs)" : ")");
    item.showsExtra = true;
}

// The details of an item just put at the end of the list: its texts, and
// the lines of a list or the count of a no-connect counter.
void ComputeDetails(ItemList& items, int dirFd, ScanContext& scan) {
    OutboundItem& item = items.back();
    uint32_t kind = item.Kind();
    item.addressText = (kind == KindBadWaZoo || kind == KindOther) ? "N/A" : AddressText(item.address);
    scan.SetEntryTexts(item);
    if (kind == KindAttachList) {
        if (item.size == 0) item.row = PollLabelRow(item.row);
        ReadLines(items, dirFd, scan);
    } else if (kind == KindRequest) {
        ReadLines(items, dirFd, scan);
    } else if (kind == KindNoConnect) {
        ReadNoConnect(item, dirFd);
    } else if (kind == KindControl) {
        ReadControl(item, dirFd);
    } else if (kind == KindBusy) {
        ReadBusy(item, dirFd);
    }
}

// Gives each tick file the address of the first attach-list line that names
// it and puts it in its place by ItemSortKey (in front of the first item
// whose key is greater). Because that place only moves on as the key grows,
// ticks sorted by key are placed in one merging walk.
void ResolveTicAddresses(ItemList& items, const std::vector<Found>& ticks, ScanContext& scan) {
    if (ticks.empty()) return;
    std::unordered_map<std::string, const OutboundItem*> firstLine;
    for (auto& item : items)
        if (item.Kind() == KindAttachedFile && item.hasEntry)
            firstLine.try_emplace(platform::ToLowerAscii(item.name), &item);
    ItemList placed(items.get_allocator());
    std::vector<std::pair<SortKey, ItemList::iterator>> order;
    order.reserve(ticks.size());
    for (auto& found : ticks) {
        OutboundItem& tick = placed.emplace_back();
        FillFromEntry(tick, found);
        if (auto it = firstLine.find(platform::ToLowerAscii(tick.name)); it != firstLine.end())
            tick.address = it->second->address;
        tick.addressText = (tick.address.zone == 0 && tick.address.net == 0 && tick.address.node == 0)
                               ? "N/A"
                               : AddressText(tick.address);
        scan.SetEntryTexts(tick);
        order.emplace_back(MakeSortKey(tick.address, tick.typeCode), std::prev(placed.end()));
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    auto it = items.begin();
    for (auto& [key, tick] : order) {
        while (it != items.end() && MakeSortKey(it->address, it->typeCode) <= key) ++it;
        items.splice(it, placed, tick);
    }
}

}  // namespace

// The year takes its last two digits: "%02d" of the years since 1900 gave
// 2026 as 126 and a seven-character text in a six-character field.
std::string DateText(time_t when) {
    struct tm local {};
    localtime_r(&when, &local);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d%02d%02d", local.tm_year % 100, local.tm_mon + 1, local.tm_mday);
    return buffer;
}

std::string TimeText(time_t when) {
    struct tm local {};
    localtime_r(&when, &local);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d%02d", local.tm_hour, local.tm_min);
    return buffer;
}

namespace {

// The point directories of the outbound, the own one first. A point
// directory that is a symbolic link leading out of the outbound is not read:
// nothing of it may be shown as the outbound's, to be erased by a cleanup.
void FindPointDirectories(const OutboundSettings& settings, const platform::OtherEntries& others,
                          std::deque<Pass>& passes, ScanResult& result) {
    std::string designed = NetNodeStem(settings.own.net, settings.own.node) + ".PNT";
    // The own one as it is named on disk: the designed name, else any case of it.
    std::optional<std::string> own;
    for (auto& directory : others.directories) {
        if (directory.name == designed) {
            own = directory.name;
            break;
        }
        if (!own && platform::EqualsIgnoreCase(directory.name, designed)) own = directory.name;
    }
    result.pointDirName = own.value_or(NewName(designed, settings.nameCase));
    size_t first = passes.size();
    for (auto& directory : others.directories) {
        auto boss = PointDirectoryBoss(directory.name, settings);
        if (!boss) continue;
        std::string path = JoinPath(settings.outboundPath, directory.name);
        if (directory.isLink && !platform::LeadsInside(settings.outboundPath, path)) {
            result.refusedDirectories.push_back(directory.name);
            continue;
        }
        Pass& pass = passes.emplace_back();
        pass.dir = path;
        pass.pointDir = directory.name;
        result.pointDirs.push_back(directory.name);
        pass.pointDirIndex = static_cast<uint16_t>(result.pointDirs.size());
        pass.own = directory.name == result.pointDirName;
        pass.boss = *boss;
        platform::OtherEntries inside;
        if (!platform::ListNormalFiles(path, pass.entries, &inside)) pass.entries.clear();
        for (auto& name : inside.dotNames)
            if (platform::TemporaryOwner(name)) result.temporaries.push_back({directory.name, name});
        // The own point directory is read right after the outbound.
        if (pass.own && passes.size() - 1 > first) std::rotate(passes.begin() + first, passes.end() - 1, passes.end());
    }
}

}  // namespace

ScanResult ScanOutbound(const OutboundSettings& settings) {
    ScanResult result;
    ScanContext scan{settings, result.listTexts, {}, {}, {}, {}};
    std::deque<Pass> passes;
    platform::OtherEntries others;
    Pass& outbound = passes.emplace_back();
    outbound.dir = settings.outboundPath;
    if (!platform::ListNormalFiles(settings.outboundPath, outbound.entries, &others)) outbound.entries.clear();
    FindPointDirectories(settings, others, passes, result);
    for (auto& name : others.dotNames)
        if (platform::TemporaryOwner(name)) result.temporaries.push_back({"", name});
    std::vector<Found> found;
    std::vector<Found> ticks;
    for (auto& pass : passes) AddPass(pass, scan, found, ticks);
    // Equal keys keep the order in which they were found.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.key < b.key; });
    // Every item gets its details as it is put in the list, in list order:
    // the directories the lines may name have all been read by now.
    for (auto& pass : passes) pass.handle = std::make_unique<platform::DirectoryHandle>(pass.dir);
    constexpr size_t kAhead = 8;  // entries are read in key order, not where they lie
    for (size_t i = 0; i < found.size(); ++i) {
        if (i + kAhead < found.size()) __builtin_prefetch(found[i + kAhead].entry);
        const Found& f = found[i];
        FillFromEntry(result.items.emplace_back(), f);
        ComputeDetails(result.items, f.pass->handle->Fd(), scan);
    }
    // The tick list is built by pushing to its front: the last found comes first.
    std::reverse(ticks.begin(), ticks.end());
    ResolveTicAddresses(result.items, ticks, scan);
    for (auto it = result.items.begin(); it != result.items.end(); ++it) it->self = it;
    return result;
}

}  // namespace orv
