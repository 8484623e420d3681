#include "outbound/core/manager.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>

#include "outbound/core/scan.h"
#include "platform/directory.h"
#include "platform/outbound_fs.h"

namespace orv {

OutboundManager::OutboundManager(ManagerConfig config, MessageSink& sink, NodeLookup& lookup)
    : config_(std::move(config)), sink_(sink), lookup_(lookup) {}

OutboundManager::~OutboundManager() { ReleaseLocks(); }

OutboundManager::Operation::~Operation() {
    if (--manager_.operationDepth_ > 0) return;
    manager_.ReleaseLocks();
    manager_.unlinked_.clear();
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
    items_ = std::move(result.items);
    config_.settings.pointDirName = result.pointDirName;
    if (items_.empty() && config_.announceEmptyOutbound) Show("", 4013, MessageStyle::OkInformation);
}

std::vector<ListRow> OutboundManager::FillListView() {
    auto rows = orv::FillListView(items_, config_.filterFlags);
    if (rows.empty() && !items_.empty() && config_.announceEmptyOutbound) Show("", 4014, MessageStyle::OkInformation);
    return rows;
}

std::string OutboundManager::ItemSpec(const OutboundItem& item) const {
    if (item.IsLine()) return ItemSpec(*item.parent) + ":" + std::to_string(item.lineNumber);
    if (item.inOwnPointDir) return config_.settings.pointDirName + "/" + item.name;
    return item.name;
}

OutboundItem* OutboundManager::FindItem(std::string_view itemName) {
    auto byName = [&](std::string_view name) -> OutboundItem* {
        for (auto& item : items_) {
            if (item.IsLine()) continue;
            std::string own = item.inOwnPointDir ? config_.settings.pointDirName + "/" + item.name : item.name;
            if (own == name) return &item;
        }
        for (auto& item : items_) {
            if (item.IsLine()) continue;
            std::string own = item.inOwnPointDir ? config_.settings.pointDirName + "/" + item.name : item.name;
            if (platform::EqualsIgnoreCase(own, name)) return &item;
        }
        return nullptr;
    };
    if (OutboundItem* item = byName(itemName)) return item;
    // A bare name of a file in the own point directory, when it is the only one.
    OutboundItem* pointItem = nullptr;
    int pointMatches = 0;
    for (auto& item : items_)
        if (!item.IsLine() && item.inOwnPointDir && platform::EqualsIgnoreCase(item.name, itemName)) {
            pointItem = &item;
            ++pointMatches;
        }
    if (pointMatches == 1) return pointItem;
    size_t colon = itemName.rfind(':');
    if (colon == std::string_view::npos) return nullptr;
    int number = 0;
    std::string_view digits = itemName.substr(colon + 1);
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return nullptr;
    OutboundItem* list = byName(itemName.substr(0, colon));
    if (!list || LineKindOf(list->Kind()) == 0) return nullptr;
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
    const OutboundItem& file = item.IsLine() ? *item.parent : item;
    if (file.inOwnPointDir) return config_.settings.outboundPath + OwnPointDir(config_.settings);
    return config_.settings.outboundPath;
}

void OutboundManager::Unlink(OutboundItem& item) {
    unlinked_.insert(&item);
    items_.erase(item.self);
}

void OutboundManager::ReleaseLocks() {
    for (auto& path : heldFlags_) platform::RemoveFile(path);
    heldFlags_.clear();
    refused_.clear();
    busyStems_.clear();
}

void OutboundManager::RefuseBusy(const std::string& key, const FidoAddress& address, std::string_view title) {
    refused_.insert(key);
    char text[128];
    std::snprintf(text, sizeof text, "Node %s is busy (mailer session in progress)", FormatAddress(address).c_str());
    ShowText(sink_, title, text, MessageStyle::OkCritical);
}

bool OutboundManager::DestinationBusy(const std::string& dir, const std::string& stem, const FidoAddress& address,
                                      std::string_view title) {
    std::string key = platform::ToLowerAscii(JoinPath(dir, stem));
    std::string ownFlag = JoinPath(dir, NewName(stem, config_.settings.nameCase) + ".bsy");
    for (auto& held : heldFlags_)
        if (platform::EqualsIgnoreCase(held, ownFlag)) return false;
    if (refused_.count(key)) return true;
    auto found = busyStems_.find(dir);
    if (found == busyStems_.end()) {
        std::set<std::string> stems;
        std::vector<std::string> names;
        platform::ListNames(dir, names);
        for (auto& name : names) {
            std::string lower = platform::ToLowerAscii(name);
            size_t dot = lower.find('.');
            if (dot == std::string::npos) continue;
            std::string_view extension = std::string_view(lower).substr(dot);
            if (extension == ".bsy" || extension == ".csy") stems.insert(lower.substr(0, dot));
        }
        found = busyStems_.emplace(dir, std::move(stems)).first;
    }
    if (!found->second.count(platform::ToLowerAscii(stem))) return false;
    RefuseBusy(key, address, title);
    return true;
}

bool OutboundManager::LockDestination(const std::string& dir, const std::string& stem, const FidoAddress& address,
                                      std::string_view title) {
    std::string ownFlag = JoinPath(dir, NewName(stem, config_.settings.nameCase) + ".bsy");
    for (auto& held : heldFlags_)
        if (platform::EqualsIgnoreCase(held, ownFlag)) return true;
    if (DestinationBusy(dir, stem, address, title)) return false;
    std::string key = platform::ToLowerAscii(JoinPath(dir, stem));
    // Our flag holds our process id, as the mailers write theirs.
    if (!platform::CreateExclusive(ownFlag, std::to_string(::getpid()) + "\n")) {
        if (errno == EEXIST) {
            RefuseBusy(key, address, title);
            return false;
        }
        refused_.insert(key);
        ShowText(sink_, title, "Unable to create busy flag " + ownFlag, MessageStyle::OkCritical);
        return false;
    }
    heldFlags_.push_back(ownFlag);
    return true;
}

std::optional<OutboundManager::Destination> OutboundManager::DestinationOf(const OutboundItem& item) const {
    const OutboundItem& file = item.IsLine() ? *item.parent : item;
    uint32_t kind = file.Kind();
    // Busy flags themselves (stale ones must stay removable) and files that
    // belong to no destination have nothing to lock.
    if (kind == KindBusy || kind == KindOther || kind == KindBadWaZoo) return std::nullopt;
    if (file.address.zone == 0 && file.address.net == 0 && file.address.node == 0) return std::nullopt;
    std::string stem =
        file.inOwnPointDir ? PointStem(file.address.point) : NetNodeStem(file.address.net, file.address.node);
    return Destination{ItemDirectory(file), stem, file.address};
}

bool OutboundManager::LockItem(const OutboundItem& item, std::string_view title) {
    auto destination = DestinationOf(item);
    return !destination || LockDestination(destination->dir, destination->stem, destination->address, title);
}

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
        list.push_back(slash == std::string::npos ? name : base.substr(0, slash) + "/" + name);
    }
    if (list.size() < 2) {
        list.clear();
        Show("ORV Zone Change", 4044, MessageStyle::OkInformation);
    }
    return list;
}

bool OutboundManager::ChangeZone(const std::string& path) {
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
        Show("", result == ResultNodeIndexOpen ? 4035 : 4052, MessageStyle::OkCritical);
        return std::nullopt;
    }
    auto text = [](const char* field, size_t size) {
        size_t n = 0;
        while (n < size && field[n]) ++n;
        return std::string(field, n);
    };
    NodeInformation info;
    char buffer[64];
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
