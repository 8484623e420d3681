/*
 * Holds the current scan of the outbound and carries out the operations around it: rescans,
 * finding items by name, locking destinations with busy flags, zone changes and nodelist lookups.
 * Messages go through the MessageSink and lookups through the NodeLookup. An Operation counts
 * nesting depth. When the outermost one ends, the per-operation caches of refused destinations and
 * busy-flag names are dropped, and any rescan asked for during it runs then. NodeLocks are counted
 * per destination key in held_: the first lock takes our own .bsy flag and calls sink_.Hold, and
 * the last release lets the flag go and calls sink_.Release.
 */
#include "outbound/core/manager.h"

#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>

#include "outbound/core/scan.h"
#include "platform/directory.h"
#include "platform/held_files.h"
#include "platform/outbound_fs.h"

namespace orv {

OutboundManager::OutboundManager(ManagerConfig config, MessageSink& sink, NodeLookup& lookup)
    : config_(std::move(config)), sink_(sink), lookup_(lookup) {}

OutboundManager::~OutboundManager() = default;

// Inner Operations only decrement. The caches are cleared before the rescan, so the next operation
// reads busy flags afresh.
OutboundManager::Operation::~Operation() {
    if (--manager_.operationDepth_ > 0) return;
    manager_.refused_.clear();
    manager_.busyNames_.clear();
    // Running the rescan only here keeps items_ from being replaced while an enclosing operation
    // is still under way.
    if (manager_.rescanPending_) {
        manager_.rescanPending_ = false;
        manager_.Rescan();
    }
}

Button OutboundManager::Show(std::string_view title, int id, MessageStyle style) {
    return ShowMessage(sink_, config_.suppressAreYouSure, title, id, style);
}

void OutboundManager::AddQuestion(Check& check, std::string_view title, int id, MessageStyle style) {
    orv::AddQuestion(sink_, config_.suppressAreYouSure, check, title, id, style);
}

// On failure the current zone stays as it was and message 4023 is shown.
bool OutboundManager::ZoneFromOutbound() {
    auto zone =
        orv::ZoneFromOutbound(config_.settings.outboundPath, config_.settings.own.zone, config_.settings.currentZone);
    if (!zone) {
        Show("", 4023, MessageStyle::OkCritical);
        return false;
    }
    config_.settings.currentZone = *zone;
    return true;
}

void OutboundManager::Rescan() {
    items_.clear();
    ScanResult result = ScanOutbound(config_.settings);
    // A list moves into another only with the same memory: the scan's list
    // is moved into the place of the old one, its memory along with it, and
    // the old list's memory and texts go after the old list.
    std::destroy_at(&items_);
    // Move construction takes the scan's allocator along with the nodes, so each item's self
    // iterator and parent pointer stay valid.
    std::construct_at(&items_, std::move(result.items));
    // The new line items' views point into these texts.
    listTexts_ = std::move(result.listTexts);
    // itemMemory_ is replaced only after items_ holds the new list, so the old memory outlives the
    // old list that used it.
    itemMemory_ = std::move(result.memory);
    pointDirs_ = std::move(result.pointDirs);
    config_.settings.pointDirName = result.pointDirName;
    RemoveStaleTemporaries(result.temporaries);
    // A point directory that leads out of the outbound is said once.
    for (auto& name : result.refusedDirectories)
        if (reportedDirectories_.insert(name).second)
            ShowText(sink_, "",
                     "Point directory " + JoinPath(config_.settings.outboundPath, name) +
                         " is a symbolic link that leads out of the outbound; it is not read or changed",
                     MessageStyle::OkCritical);
    // This fires only when the scan found nothing at all. An outbound whose items are all filtered
    // out is handled by FillListView with message 4014.
    if (items_.empty() && config_.announceEmptyOutbound) Show("", 4013, MessageStyle::OkInformation);
}

// A temporary whose process is gone was left by a process killed in the
// middle of a rewrite: it goes. One of a running process is its work.
void OutboundManager::RemoveStaleTemporaries(const std::vector<std::pair<std::string, std::string>>& temporaries) {
    // An empty pointDir means a temporary in the outbound itself.
    for (auto& [pointDir, name] : temporaries) {
        auto dir = platform::OutboundDir::Open(pointDir.empty() ? config_.settings.outboundPath
                                                                : JoinPath(config_.settings.outboundPath, pointDir));
        struct stat st;
        // With AT_SYMLINK_NOFOLLOW, a symbolic link or anything but a regular file is skipped and
        // never removed.
        if (!dir.IsOpen() || ::fstatat(dir.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        pid_t pid = *platform::TemporaryOwner(name);
        // The owner is judged from the pid in the name, the file's modification time and whether
        // this process holds the file. Only Gone leads to removal.
        if (platform::OwnerOf(pid, st.st_mtime, platform::held_files::IsHeld(st.st_dev, st.st_ino)) ==
            platform::FlagOwner::Gone)
            platform::RemoveFile(dir, name);
    }
}

std::vector<ListRow> OutboundManager::FillListView() {
    auto rows = orv::FillListView(items_, config_.filterFlags);
    // Message 4014 marks the case where items exist but none passes the filter, as distinct from
    // the empty outbound of Rescan.
    if (rows.empty() && !items_.empty() && config_.announceEmptyOutbound) Show("", 4014, MessageStyle::OkInformation);
    return rows;
}

// pointDir is a 1-based index into pointDirs_, with 0 meaning the outbound. Any index out of range
// also maps to the static empty name; for example, pointDir 3 with two directories gives it.
const std::string& OutboundManager::PointDirOf(const OutboundItem& item) const {
    static const std::string none;
    size_t index = item.pointDir;
    return index > 0 && index <= pointDirs_.size() ? pointDirs_[index - 1] : none;
}

// A file's spec is "dir/name" or "name", and a line's is its list's spec plus ":" and the 1-based
// line number, e.g. "dir/list.flo:3".
std::string OutboundManager::ItemSpec(const OutboundItem& item) const {
    if (item.IsLine()) return ItemSpec(*item.parent) + ":" + std::to_string(item.lineNumber);
    if (item.pointDir) return PointDirOf(item) + "/" + item.name;
    return item.name;
}

// Matches are tried in this order: exact spec, spec ignoring case, a bare name unique among
// point-directory files, then "list:number" for a line. The first item in list order wins at each
// step.
OutboundItem* OutboundManager::FindItem(std::string_view itemName) {
    auto byName = [&](std::string_view name) -> OutboundItem* {
        for (auto& item : items_)
            if (!item.IsLine() && ItemSpec(item) == name) return &item;
        for (auto& item : items_)
            if (!item.IsLine() && platform::EqualsIgnoreCase(ItemSpec(item), name)) return &item;
        return nullptr;
    };
    if (OutboundItem* item = byName(itemName)) return item;
    // A bare name of a file in a point directory, when it is the only one.
    OutboundItem* pointItem = nullptr;
    int pointMatches = 0;
    for (auto& item : items_)
        if (!item.IsLine() && item.pointDir && platform::EqualsIgnoreCase(item.name, itemName)) {
            pointItem = &item;
            ++pointMatches;
        }
    // With two or more point files of that name the bare name is ambiguous, and only the line form
    // is left.
    if (pointMatches == 1) return pointItem;
    // The number follows the last colon, so the list part may itself contain colons.
    size_t colon = itemName.rfind(':');
    if (colon == std::string_view::npos) return nullptr;
    int number = 0;
    std::string_view digits = itemName.substr(colon + 1);
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Rejects "list:", "list:3x" and numbers too large for int.
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return nullptr;
    OutboundItem* list = byName(itemName.substr(0, colon));
    // Only an attach list or request file has lines.
    if (!list || LineKindOf(list->Kind()) == 0) return nullptr;
    // A list's lines follow it directly with parent pointing to it. The walk starts just after the
    // list's own iterator and stops at the first item with another parent.
    for (auto it = std::next(list->self); it != items_.end() && it->parent == list; ++it)
        if (it->lineNumber == number) return &*it;
    return nullptr;
}

int OutboundManager::LookupNode(const FidoAddress& address, NodeRecord& record) {
    return lookup_.FindNode(address, record);
}

AddressCheck OutboundManager::CheckAddress(std::string_view text) {
    return orv::CheckAddress(text, config_.settings.own.zone, lookup_, sink_);
}

std::optional<FidoAddress> OutboundManager::ValidateAddress(std::string_view text) {
    return AcceptAddress(sink_, CheckAddress(text));
}

std::string OutboundManager::ItemDirectory(const OutboundItem& item) const {
    // A line lives in its list's directory.
    const OutboundItem& file = item.IsLine() ? *item.parent : item;
    if (file.pointDir) return JoinPath(config_.settings.outboundPath, PointDirOf(file));
    return config_.settings.outboundPath;
}

bool OutboundManager::MakeOutboundDir(const std::string& dir, std::string_view title) {
    return OpenDirMade(dir, title).has_value();
}

std::optional<platform::OutboundDir> OutboundManager::OpenDirMade(const std::string& dir, std::string_view title) {
    // Opened against the base outbound. A path that leads outside it gets its own message, and any
    // other failure shows message 4030.
    auto opened = platform::OutboundDir::Open(dir, BaseOutbound(config_.settings.outboundPath));
    if (opened.IsOpen()) return opened;
    if (opened.GetStatus() == platform::OutboundDir::Status::LeadsOutside)
        ShowText(sink_, title, dir + " is a symbolic link that leads out of the outbound; nothing is changed there",
                 MessageStyle::OkCritical);
    else
        Show(title, 4030, MessageStyle::OkCritical);
    return std::nullopt;
}

std::optional<platform::OutboundDir> OutboundManager::OpenDir(const std::string& path, std::string_view title,
                                                              int failedId, MessageStyle failedStyle) {
    // Opened without the base outbound. For any failure other than a link leading outside, the
    // caller picks the message and style.
    auto opened = platform::OutboundDir::Open(path);
    if (opened.IsOpen()) return opened;
    if (opened.GetStatus() == platform::OutboundDir::Status::LeadsOutside)
        ShowText(sink_, title, path + " is a symbolic link that leads out of the outbound; nothing is changed there",
                 MessageStyle::OkCritical);
    else
        Show(title, failedId, failedStyle);
    return std::nullopt;
}

void OutboundManager::ShowChangeFailed(std::string_view title, int id, MessageStyle style,
                                       const platform::OutboundDir& dir, std::string_view name) {
    // Reads errno as the failed change left it, so it must be called right after that call. ELOOP
    // is reported as a link leading out of the outbound.
    if (errno == ELOOP)
        ShowText(sink_, title,
                 dir.PathOf(name) + " is a symbolic link that leads out of the outbound; it is not changed",
                 MessageStyle::OkCritical);
    else
        Show(title, id, style);
}

// Erasing through the stored iterator takes constant time. Pointers and rows that refer to the
// item must not be used afterwards.
void OutboundManager::Unlink(OutboundItem& item) { items_.erase(item.self); }

void OutboundManager::NodeLock::Release() {
    if (!manager_) return;
    OutboundManager* manager = manager_;
    // manager_ is cleared before Unhold, so a second Release unholds nothing.
    manager_ = nullptr;
    manager->Unhold(key_);
}

OutboundManager::NodeLock& OutboundManager::NodeLock::operator=(NodeLock&& other) noexcept {
    if (this != &other) {
        // The lock this object held is released before it takes over the other's, and the
        // moved-from lock then releases nothing.
        Release();
        manager_ = other.manager_;
        key_ = std::move(other.key_);
        other.manager_ = nullptr;
    }
    return *this;
}

void OutboundManager::Unhold(const std::string& key) {
    auto it = held_.find(key);
    // An unknown key is ignored. Each lock counts once, and only the last one lets the flag go,
    // erases the entry and calls sink_.Release, which pairs with sink_.Hold in LockDestination.
    if (it == held_.end() || --it->second.locks > 0) return;
    it->second.flag.Release();
    held_.erase(it);
    sink_.Release();
}

void OutboundManager::RefuseBusy(const std::string& key, const FidoAddress& address, std::string_view title,
                                 std::string text) {
    // Once the key is in refused_, later checks of this destination in the same operation refuse
    // it without a second message.
    refused_.insert(key);
    if (text.empty()) text = "Node " + FormatAddress(address) + " is busy (mailer session in progress)";
    ShowText(sink_, title, std::move(text), MessageStyle::OkCritical);
}

namespace {

// The key of a destination: its directory and stem, in lower case.
std::string DestinationKey(const platform::OutboundDir& dir, const std::string& stem) {
    // Lower case, so that names differing only in letter case give one destination.
    return platform::ToLowerAscii(JoinPath(dir.Path(), stem));
}

// The stem and extension of a busy flag's name (lower case), or nullopt.
std::optional<std::string> BusyFlagStem(const std::string& name) {
    // Everything from the first dot on is the extension. "00010002.bsy" gives stem "00010002",
    // while "a.b.bsy" has extension ".b.bsy" and is no flag.
    size_t dot = name.find('.');
    if (dot == std::string::npos) return std::nullopt;
    std::string extension = platform::ToLowerAscii(std::string_view(name).substr(dot));
    if (extension != ".bsy" && extension != ".csy") return std::nullopt;
    return platform::ToLowerAscii(std::string_view(name).substr(0, dot));
}

}  // namespace

bool OutboundManager::DestinationBusy(const platform::OutboundDir& dir, const std::string& stem,
                                      const FidoAddress& address, std::string_view title) {
    // A destination we hold is never busy to us, and one already refused in this operation stays
    // refused; neither case touches the disk. Otherwise the directory's flag names are listed once
    // per operation, cached in busyNames_ by path and grouped by lower-case stem.
    std::string key = DestinationKey(dir, stem);
    if (held_.count(key)) return false;
    if (refused_.count(key)) return true;
    auto found = busyNames_.find(dir.Path());
    if (found == busyNames_.end()) {
        std::map<std::string, std::vector<std::string>> flags;
        std::vector<std::string> names;
        platform::ListNames(dir.Path(), names);
        for (auto& name : names)
            if (auto flagStem = BusyFlagStem(name)) flags[*flagStem].push_back(name);
        found = busyNames_.emplace(dir.Path(), std::move(flags)).first;
    }
    auto flags = found->second.find(platform::ToLowerAscii(stem));
    if (flags == found->second.end()) return false;
    // A flag whose process runs, or that names none, holds the destination;
    // a stale one holds it too (every mailer still refuses the node) until
    // the operator removes it, which is what the message says.
    std::string stale;
    pid_t stalePid = 0;
    // Any flag whose owner is not Gone refuses at once with the plain message. Only when every
    // flag is stale is the first stale one named, together with its pid.
    for (auto& name : flags->second) {
        platform::BusyFlagState state = platform::InspectBusyFlag(dir.Fd(), name);
        if (state.owner != platform::FlagOwner::Gone) {
            RefuseBusy(key, address, title);
            return true;
        }
        if (stale.empty()) {
            stale = name;
            stalePid = state.pid;
        }
    }
    if (stale.empty()) return false;  // the flags have gone since the directory was read
    RefuseBusy(key, address, title,
               "Node " + FormatAddress(address) + " has a stale busy flag " + stale + " (process " +
                   std::to_string(stalePid) + " no longer runs); erase it to go on");
    return true;
}

std::optional<OutboundManager::NodeLock> OutboundManager::LockDestination(const platform::OutboundDir& dir,
                                                                          const std::string& stem,
                                                                          const FidoAddress& address,
                                                                          std::string_view title) {
    std::string key = DestinationKey(dir, stem);
    // An already held destination just gains a count, so nested operations on one node share our
    // flag.
    if (auto it = held_.find(key); it != held_.end()) {
        ++it->second.locks;
        return NodeLock(*this, key);
    }
    if (DestinationBusy(dir, stem, address, title)) return std::nullopt;
    // Always lower case: the name a mailer takes with its own exclusive
    // create, which then fails beside ours.
    std::string lower = platform::ToLowerAscii(stem);
    std::string ownName = lower + ".bsy";
    auto flag = platform::HeldFlag::Take(dir, ownName);
    if (!flag) {
        // EEXIST means a flag of that name appeared meanwhile and gets the busy message. Any other
        // error also refuses the key, and the message names the path.
        if (errno == EEXIST) {
            RefuseBusy(key, address, title);
        } else {
            refused_.insert(key);
            ShowText(sink_, title, "Unable to create busy flag " + dir.PathOf(ownName), MessageStyle::OkCritical);
        }
        return std::nullopt;
    }
    // A flag in another letter case, or a call flag, made since the
    // directory was read: the destination is the other program's.
    std::string upper = platform::ToUpperAscii(stem);
    // Tries both letter cases of the stem with .bsy, .csy, .BSY and .CSY, skipping our own name.
    // Any that exists makes us let our flag go and refuse the destination.
    for (const std::string* s : {&lower, &upper})
        for (const char* extension : {".bsy", ".csy", ".BSY", ".CSY"}) {
            std::string name = *s + extension;
            struct stat st;
            if (name != ownName && ::fstatat(dir.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                flag->Release();
                RefuseBusy(key, address, title);
                return std::nullopt;
            }
        }
    // The count starts at 1 for the NodeLock returned below.
    held_.emplace(key, Held{std::move(*flag), 1});
    sink_.Hold();
    return NodeLock(*this, key);
}

std::optional<OutboundManager::Destination> OutboundManager::DestinationOf(const OutboundItem& item) const {
    // A line is locked through its list.
    const OutboundItem& file = item.IsLine() ? *item.parent : item;
    uint32_t kind = file.Kind();
    // Busy flags themselves (stale ones must stay removable) and files that
    // belong to no destination have nothing to lock.
    if (kind == KindBusy || kind == KindOther || kind == KindBadWaZoo) return std::nullopt;
    // An address of 0:0/0 counts as none.
    if (file.address.zone == 0 && file.address.net == 0 && file.address.node == 0) return std::nullopt;
    // Files in a point directory take their point stem, and the others take their net/node stem.
    std::string stem = file.pointDir ? PointStem(file.address.point) : NetNodeStem(file.address.net, file.address.node);
    return Destination{ItemDirectory(file), stem, file.address};
}

std::optional<OutboundManager::NodeLock> OutboundManager::LockItem(const OutboundItem& item,
                                                                   const platform::OutboundDir& dir,
                                                                   std::string_view title) {
    auto destination = DestinationOf(item);
    // An item with no destination gets an empty NodeLock, so the caller goes on without a flag.
    // nullopt means refused.
    if (!destination) return NodeLock();
    return LockDestination(dir, destination->stem, destination->address, title);
}

// Collects sibling directories of the base outbound named like the base, ignoring case, either
// alone or followed by a dot and hex digits. With base "out", "OUT.002" and "out" qualify, but
// "outbox" and "out.xy" do not.
std::vector<std::string> OutboundManager::ZoneDirList() {
    std::string base = BaseOutbound(config_.settings.outboundPath);
    size_t slash = base.rfind('/');
    std::string parent = platform::DirectoryOf(base);
    std::string baseName = platform::NameOf(base);
    std::vector<std::string> names, list;
    platform::ListDirectories(parent, names);
    for (auto& name : names) {
        if (name.size() < baseName.size() || !platform::EqualsIgnoreCase(name.substr(0, baseName.size()), baseName))
            continue;
        std::string_view rest = std::string_view(name).substr(baseName.size());
        if (!rest.empty()) {
            if (rest[0] != '.') continue;
            bool hex = true;
            for (char c : rest.substr(1)) hex = hex && std::isxdigit(static_cast<unsigned char>(c));
            if (!hex) continue;
        }
        // Without a slash the bare name is kept. Otherwise the name is joined to the base's own
        // leading path.
        list.push_back(slash == std::string::npos ? name : base.substr(0, slash) + "/" + name);
    }
    // Fewer than two candidates leave nothing to choose between, so message 4044 is shown and the
    // list comes back empty.
    if (list.size() < 2) {
        list.clear();
        Show("ORV Zone Change", 4044, MessageStyle::OkInformation);
    }
    return list;
}

bool OutboundManager::ChangeZone(const std::string& path) {
    // If no zone can be taken from the new path, the saved settings come back, so a failed change
    // leaves the old outbound in place and skips the rescan.
    OutboundSettings saved = config_.settings;
    config_.settings.outboundPath = path;
    config_.settings.pointDirName.clear();
    if (!ZoneFromOutbound()) {
        config_.settings = saved;
        return false;
    }
    Rescan();
    return true;
}

std::optional<NodeInformation> OutboundManager::NodeInfo(const OutboundItem& item) {
    // Net 0 is treated as no node to look up and shows message 4051.
    if (item.address.net == 0) {
        Show("ORV sez...", 4051, MessageStyle::OkCritical);
        return std::nullopt;
    }
    return NodeInfo(item.address);
}

std::optional<NodeInformation> OutboundManager::NodeInfo(const FidoAddress& address) {
    NodeRecord record{};
    int result = LookupNode(address, record);
    if (result != ResultOk) {
        // ResultNodeIndexOpen, which V7NodeLookup also returns for an unset nodelist directory,
        // shows message 4035. Every other failure shows 4052.
        Show("", result == ResultNodeIndexOpen ? 4035 : 4052, MessageStyle::OkCritical);
        return std::nullopt;
    }
    // A fixed-size field may lack a terminating zero, so the copy stops at the first zero or at
    // the field's size.
    auto text = [](const char* field, size_t size) {
        size_t n = 0;
        while (n < size && field[n]) ++n;
        return std::string(field, n);
    };
    NodeInformation info;
    char buffer[64];
    // A point record carries its point number in HubNode, as V7NodeLookup asks for it.
    int point = (record.Flags & FlagPoint) ? record.HubNode : 0;
    std::snprintf(buffer, sizeof buffer, "%d:%d/%d.%d", record.Zone, record.Net, record.Node, point);
    info.node = buffer;
    info.sysop = text(record.SysopName, sizeof record.SysopName);
    info.system = text(record.SystemName, sizeof record.SystemName);
    info.location = text(record.Location, sizeof record.Location);
    info.phone = text(record.Phone, sizeof record.Phone);
    // The record keeps the speed as an unsigned 16-bit number (up to 65400):
    // 33600 must not show as a negative number.
    info.baud = std::to_string(record.Baud);
    return info;
}

}  // namespace orv
