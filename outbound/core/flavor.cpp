// Flavor change and merge.
//
// A flavor is nothing but the extension of a packet or attach list, so a
// change is a rename; when a file of the new flavor exists the two are
// merged: packets by taking the source's messages into the target in front
// of its end marker, attach lists by appending the source's lines.
#include "outbound/core/manager.h"
#include "platform/directory.h"
#include "platform/outbound_fs.h"

namespace orv {
namespace {

constexpr std::string_view kFlavorTitle = "Flavor Change Error";
constexpr std::string_view kMergeTitle = "Merge File Error";
// A netmail packet: a 58-byte header, the packed messages, a 2-byte end marker.
constexpr int64_t kPacketHeaderSize = 58;
constexpr int64_t kPacketEndSize = 2;

std::string_view ExtensionOf(std::string_view name) {
    size_t dot = name.find('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

// The name an item takes with a new flavor; "" when its kind has no such flavor.
std::string FlavoredName(const OutboundItem& item, uint32_t flavor) {
    auto extension = ExtensionForType(item.Kind() | flavor);
    if (!extension || extension->empty()) return "";
    return item.name.substr(0, item.name.find('.')) + std::string(*extension);
}

}  // namespace

OutboundItem* OutboundManager::MergeTarget(const OutboundItem& item, const std::string& newName) {
    for (auto& other : items_)
        if (&other != &item && !other.IsLine() && other.pointDir == item.pointDir &&
            platform::EqualsIgnoreCase(other.name, newName))
            return &other;
    return nullptr;
}

Check OutboundManager::CheckChangeFlavor(const OutboundItem& item, uint32_t flavor) {
    uint32_t kind = item.Kind();
    if (kind != KindAttachList && kind != KindPacket) {
        Show(kFlavorTitle, 4015, MessageStyle::OkCritical);
        return Check::Refused();
    }
    std::string newName = FlavoredName(item, flavor);
    if (newName.empty()) {
        Show(kFlavorTitle, 4016, MessageStyle::OkCritical);
        return Check::Refused();
    }
    if (platform::EqualsIgnoreCase(ExtensionOf(item.name), ExtensionOf(newName))) {
        Show(kFlavorTitle, 4037, MessageStyle::OkCritical);
        return Check::Refused();
    }
    {
        Operation peek(*this);  // the busy flags found are forgotten at its end
        auto destination = DestinationOf(item);
        if (destination) {
            auto dir = OpenDir(destination->dir, kFlavorTitle, 4016, MessageStyle::OkCritical);
            if (!dir || DestinationBusy(*dir, destination->stem, destination->address, kFlavorTitle))
                return Check::Refused();
        }
    }
    Check check;
    // A file of the new flavor under any letter case: the mailer would see
    // two lists (or packets) of one flavor, so the two are merged or the
    // change is refused.
    if (platform::FindNameIgnoreCase(ItemDirectory(item), newName)) {
        if (!MergeTarget(item, newName)) {
            Show(kFlavorTitle, 4016, MessageStyle::OkCritical);
            return Check::Refused();
        }
        AddQuestion(check, kFlavorTitle, 4038, MessageStyle::YesNoQuery);
    }
    return check;
}

bool OutboundManager::ChangeFlavor(OutboundItem& item, uint32_t flavor, const Answers& answers) {
    uint32_t kind = item.Kind();
    std::string newName = FlavoredName(item, flavor);
    if ((kind != KindAttachList && kind != KindPacket) || newName.empty()) return false;
    Operation operation(*this);
    auto dir = OpenDir(ItemDirectory(item), kFlavorTitle, 4016, MessageStyle::OkCritical);
    if (!dir) return false;
    auto lock = LockItem(item, *dir, kFlavorTitle);
    if (!lock) return false;
    if (answers.Agreed(4038))
        if (OutboundItem* target = MergeTarget(item, newName)) return Merge(*target, item, *dir);
    // The name may have been taken since the check: then nothing is renamed.
    bool renamed =
        !platform::FindNameIgnoreCase(dir->Path(), newName) && platform::MoveNoReplace(*dir, item.name, *dir, newName);
    if (!renamed) {
        Show(kFlavorTitle, 4016, MessageStyle::OkCritical);
        return false;
    }
    item.name = newName;
    item.displayName = DisplayName(newName);
    Classification c = ClassifyByName(newName);
    item.typeCode = c.typeCode;
    item.row = c.row;
    if (kind == KindAttachList && item.size == 0) item.row = PollLabelRow(item.row);
    return true;
}

bool MergeUndo::Run() const {
    if (!dir) return true;
    if (packetBefore) return platform::ReplaceFile(*dir, name, *packetBefore);
    if (listSizeBefore) return platform::UndoAppend(*dir, name, *listSizeBefore);
    return true;
}

// The source goes only after a successful merge; when it cannot go, the
// merge is undone, so that its messages or lines are not sent twice. Both
// lie in dir, whose destination the caller holds.
bool OutboundManager::Merge(OutboundItem& target, OutboundItem& source, const platform::OutboundDir& dir) {
    if (target.Kind() != source.Kind()) {
        Show("ORV Internal Error", 4039, MessageStyle::OkCritical);
        return false;
    }
    auto lock = LockItem(target, dir, kFlavorTitle);
    if (!lock) return false;
    MergeUndo undo;
    bool packets = source.Kind() == KindPacket;
    if (!(packets ? PacketMerge(dir, target.name, dir, source.name, undo)
                  : ListMerge(dir, target.name, dir, source.name, undo)))
        return false;
    if (!RemoveItemFile(dir, source)) {
        undo.Run();
        return false;
    }
    if (packets) return true;
    Operation operation(*this);
    operation.RescanAtEnd();
    return true;
}

// The target keeps its header and messages, then takes the source's
// messages and end marker. The merged packet is written beside the target
// and renamed over it, so a failure leaves both packets as they were. Sizes
// are taken from the files as they are now, not from the last scan.
bool OutboundManager::PacketMerge(const platform::OutboundDir& targetDir, const std::string& targetName,
                                  const platform::OutboundDir& sourceDir, const std::string& sourceName,
                                  MergeUndo& undo) {
    auto sourceSize = platform::RegularFileSize(sourceDir, sourceName);
    if (sourceSize && *sourceSize <= kPacketHeaderSize + kPacketEndSize) return true;
    std::vector<uint8_t> target, source;
    if (!platform::ReadWholeFile(targetDir, targetName, target)) {
        ShowChangeFailed(kMergeTitle, 4040, MessageStyle::OkCritical, targetDir, targetName);
        return false;
    }
    if (static_cast<int64_t>(target.size()) < kPacketEndSize) {
        Show(kMergeTitle, 4042, MessageStyle::OkCritical);
        return false;
    }
    if (!platform::ReadWholeFile(sourceDir, sourceName, source)) {
        ShowChangeFailed(kMergeTitle, 4041, MessageStyle::OkCritical, sourceDir, sourceName);
        return false;
    }
    if (static_cast<int64_t>(source.size()) <= kPacketHeaderSize + kPacketEndSize) return true;
    std::vector<uint8_t> merged(target.begin(), target.end() - kPacketEndSize);
    merged.insert(merged.end(), source.begin() + kPacketHeaderSize, source.end());
    if (!platform::ReplaceFile(targetDir, targetName, merged)) {
        ShowChangeFailed(kMergeTitle, 4040, MessageStyle::OkCritical, targetDir, targetName);
        return false;
    }
    undo.dir = &targetDir;
    undo.name = targetName;
    undo.packetBefore = std::move(target);
    return true;
}

// Appends the source's lines; its last line is kept whether or not it ends
// with a line end, and it never runs into the target's last line.
bool OutboundManager::ListMerge(const platform::OutboundDir& targetDir, const std::string& targetName,
                                const platform::OutboundDir& sourceDir, const std::string& sourceName,
                                MergeUndo& undo) {
    if (!platform::RegularFileSize(targetDir, targetName)) {
        ShowChangeFailed(kMergeTitle, 4040, MessageStyle::OkCritical, targetDir, targetName);
        return false;
    }
    std::vector<uint8_t> source;
    if (!platform::ReadWholeFile(sourceDir, sourceName, source)) {
        ShowChangeFailed(kMergeTitle, 4041, MessageStyle::OkCritical, sourceDir, sourceName);
        return false;
    }
    int64_t sizeBefore = 0;
    if (!platform::AppendToFile(targetDir, targetName,
                                std::string_view(reinterpret_cast<const char*>(source.data()), source.size()), true,
                                &sizeBefore)) {
        ShowChangeFailed(kMergeTitle, 4040, MessageStyle::OkCritical, targetDir, targetName);
        return false;
    }
    undo.dir = &targetDir;
    undo.name = targetName;
    undo.listSizeBefore = sizeBefore;
    return true;
}

}  // namespace orv
