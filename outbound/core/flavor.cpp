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
        if (destination && DestinationBusy(destination->dir, destination->stem, destination->address, kFlavorTitle))
            return Check::Refused();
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
    if (!LockItem(item, kFlavorTitle)) return false;
    std::string dir = ItemDirectory(item);
    if (answers.Agreed(4038))
        if (OutboundItem* target = MergeTarget(item, newName)) return Merge(*target, item);
    // The name may have been taken since the check: then nothing is renamed.
    bool renamed = !platform::FindNameIgnoreCase(dir, newName) &&
                   platform::MoveNoReplace(JoinPath(dir, item.name), JoinPath(dir, newName));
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
    if (packetBefore) return platform::ReplaceFile(path, *packetBefore);
    if (listSizeBefore) return platform::UndoAppend(path, *listSizeBefore);
    return true;
}

// The source goes only after a successful merge; when it cannot go, the
// merge is undone, so that its messages or lines are not sent twice.
bool OutboundManager::Merge(OutboundItem& target, OutboundItem& source) {
    if (target.Kind() != source.Kind()) {
        Show("ORV Internal Error", 4039, MessageStyle::OkCritical);
        return false;
    }
    std::string dir = ItemDirectory(source);
    std::string targetPath = JoinPath(dir, target.name);
    std::string sourcePath = JoinPath(dir, source.name);
    if (!LockItem(target, kFlavorTitle)) return false;
    MergeUndo undo;
    bool packets = source.Kind() == KindPacket;
    if (!(packets ? PacketMerge(targetPath, sourcePath, undo) : ListMerge(targetPath, sourcePath, undo))) return false;
    if (!EraseUnlocked(source)) {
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
bool OutboundManager::PacketMerge(const std::string& targetPath, const std::string& sourcePath, MergeUndo& undo) {
    auto sourceSize = platform::RegularFileSize(sourcePath);
    if (sourceSize && *sourceSize <= kPacketHeaderSize + kPacketEndSize) return true;
    std::vector<uint8_t> target, source;
    if (!platform::ReadWholeFile(targetPath, target)) {
        Show(kMergeTitle, 4040, MessageStyle::OkCritical);
        return false;
    }
    if (static_cast<int64_t>(target.size()) < kPacketEndSize) {
        Show(kMergeTitle, 4042, MessageStyle::OkCritical);
        return false;
    }
    if (!platform::ReadWholeFile(sourcePath, source)) {
        Show(kMergeTitle, 4041, MessageStyle::OkCritical);
        return false;
    }
    if (static_cast<int64_t>(source.size()) <= kPacketHeaderSize + kPacketEndSize) return true;
    std::vector<uint8_t> merged(target.begin(), target.end() - kPacketEndSize);
    merged.insert(merged.end(), source.begin() + kPacketHeaderSize, source.end());
    if (!platform::ReplaceFile(targetPath, merged)) {
        Show(kMergeTitle, 4040, MessageStyle::OkCritical);
        return false;
    }
    undo.path = targetPath;
    undo.packetBefore = std::move(target);
    return true;
}

// Appends the source's lines; its last line is kept whether or not it ends
// with a line end, and it never runs into the target's last line.
bool OutboundManager::ListMerge(const std::string& targetPath, const std::string& sourcePath, MergeUndo& undo) {
    if (!platform::RegularFileSize(targetPath)) {
        Show(kMergeTitle, 4040, MessageStyle::OkCritical);
        return false;
    }
    std::vector<uint8_t> source;
    if (!platform::ReadWholeFile(sourcePath, source)) {
        Show(kMergeTitle, 4041, MessageStyle::OkCritical);
        return false;
    }
    int64_t sizeBefore = 0;
    if (!platform::AppendToFile(targetPath,
                                std::string_view(reinterpret_cast<const char*>(source.data()), source.size()), true,
                                &sizeBefore)) {
        Show(kMergeTitle, 4040, MessageStyle::OkCritical);
        return false;
    }
    undo.path = targetPath;
    undo.listSizeBefore = sizeBefore;
    return true;
}

}  // namespace orv
