// Un-orphan and re-address.
#include <cstdio>

#include "outbound/core/manager.h"
#include "outbound/core/scan.h"
#include "platform/directory.h"
#include "platform/outbound_fs.h"

namespace orv {
namespace {

constexpr std::string_view kReaddressTitle = "ORV sez, ReAddress Error...";

std::string Hex4(uint16_t value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%04hX", value);
    return buffer;
}

}  // namespace

bool OutboundManager::Unorphan(OutboundItem& item, std::optional<FlavorChoice> choice) {
    uint32_t kind = item.Kind();
    if (kind != KindArcMail && kind != KindRequest) {
        Show("", 4032, MessageStyle::OkPlain);
        return false;
    }
    if (kind == KindArcMail && item.size == 0) {
        Show("", 4034, MessageStyle::OkPlain);
        return false;
    }
    for (auto& other : items_) {
        if (&other == &item || !(other.address == item.address)) continue;
        bool reaches = kind == KindRequest
                           ? (other.Kind() == KindPacket || other.Kind() == KindAttachList)
                           : (other.Kind() == KindAttachedFile &&
                              platform::EqualsIgnoreCase(platform::NameOf(NamedFileOfLine(other.line)), item.name));
        if (reaches) {
            Show("", 4033, MessageStyle::OkPlain);
            return false;
        }
    }
    if (!choice) return false;
    Operation operation(*this);
    if (!LockItem(item, "")) return false;
    const OutboundSettings& s = config_.settings;
    std::string dir = ItemDirectory(item);
    std::string path;
    bool ok;
    if (kind == KindArcMail) {
        std::string stem =
            item.inOwnPointDir ? PointStem(item.address.point) : NetNodeStem(item.address.net, item.address.node);
        std::string name =
            NewName(stem, s.nameCase) + std::string(ExtensionForType(KindAttachList | choice->flavor).value_or(".flo"));
        if (auto found = platform::FindNameIgnoreCase(dir, name)) name = *found;
        path = JoinPath(dir, name);
        std::string line = choice->prefix + JoinPath(dir, item.name) + "\n";
        ok = platform::AppendToFile(path, line, true);
    } else {
        path = PollFileName(dir, item.address, KindAttachList | choice->flavor, s);
        ok = platform::CreateIfAbsent(path);
    }
    if (!ok) {
        Show("", 4019, MessageStyle::OkPlain);
        return false;
    }
    operation.RescanAtEnd();
    return true;
}

bool OutboundManager::Readdress(OutboundItem& item, std::optional<std::string_view> addressText) {
    uint32_t kind = item.Kind();
    if (kind == KindArcMail) {
        if (Show("ReAddress Warning", 4021, MessageStyle::OkCancelWarning) != Button::Ok) return false;
    } else if (kind != KindPacket && kind != KindRequest && kind != KindAttachList) {
        Show(kReaddressTitle, 4020, MessageStyle::OkCritical);
        return false;
    }
    if (!addressText) return false;
    auto target = ValidateAddress(*addressText);
    if (!target) return false;
    const OutboundSettings& s = config_.settings;
    std::string sourceDir = ItemDirectory(item);
    bool ownPoint = target->point != 0 && target->net == s.own.net && target->node == s.own.node;
    std::string targetDir;
    if (target->zone == item.address.zone) {
        targetDir = ownPoint ? s.outboundPath + OwnPointDir(s) : s.outboundPath;
    } else if (target->zone == s.own.zone) {
        std::string base = BaseOutbound(s.outboundPath);
        targetDir = ownPoint ? base + "/" + OwnPointDirName(s) : base;
        if (ownPoint) {
            if (auto found = platform::FindNameIgnoreCase(base, OwnPointDirName(s))) targetDir = JoinPath(base, *found);
        }
    } else {
        targetDir = ZoneOutboundPath(s, target->zone);
    }
    if (!platform::EqualsIgnoreCase(targetDir, s.outboundPath) && !platform::IsDirectory(targetDir)) {
        Show(kReaddressTitle, 4030, MessageStyle::OkCritical);
        return false;
    }
    std::string extension = item.name.substr(std::min(item.name.find('.'), item.name.size()));
    std::string stem;
    if (kind == KindArcMail) {
        stem = ownPoint ? "0000" + Hex4(static_cast<uint16_t>(0 - target->point))
                        : Hex4(static_cast<uint16_t>(s.own.net - target->net)) +
                              Hex4(static_cast<uint16_t>(s.own.node - target->node));
    } else {
        stem = ownPoint ? "0000" + Hex4(target->point) : Hex4(target->net) + Hex4(target->node);
    }
    std::string newName = NewName(stem, s.nameCase) + extension;
    std::string sourcePath = JoinPath(sourceDir, item.name);

    Operation operation(*this);
    if (!LockItem(item, kReaddressTitle)) return false;
    std::string targetStem = ownPoint ? PointStem(target->point) : NetNodeStem(target->net, target->node);
    if (!LockDestination(targetDir, targetStem, *target, kReaddressTitle)) return false;

    auto existing = platform::FindNameIgnoreCase(targetDir, newName);
    std::string targetPath = JoinPath(targetDir, existing ? *existing : newName);
    if (existing && platform::SameFile(sourcePath, targetPath)) return true;  // already addressed there
    if (existing && kind == KindArcMail) {
        // Another bundle of that day: take the day's next free bundle name.
        // The day's number is the character behind the two-letter day.
        std::string stemAndDay = newName.substr(0, newName.find('.') + 3);
        std::string candidate;
        bool free = false;
        for (char c : std::string_view("0123456789abcdefghijklmnopqrstuvwxyz")) {
            candidate = stemAndDay + c + newName.substr(std::min(newName.size(), stemAndDay.size() + 1));
            if (!platform::FindNameIgnoreCase(targetDir, candidate)) {
                free = true;
                break;
            }
        }
        if (!free) {
            ShowText(sink_, kReaddressTitle, "No free bundle name left for " + newName, MessageStyle::OkCritical);
            return false;
        }
        targetPath = JoinPath(targetDir, candidate);
        existing.reset();
    }
    if (!existing) {
        // A new name: the file moves in one step.
        if (!platform::MoveNoReplace(sourcePath, targetPath)) {
            Show(kReaddressTitle, 4022, MessageStyle::OkCritical);
            return false;
        }
    } else {
        MergeUndo undo;
        bool merged =
            kind == KindPacket ? PacketMerge(targetPath, sourcePath, undo) : ListMerge(targetPath, sourcePath, undo);
        if (!merged) return false;
        // A source that cannot go would be sent twice: the merge is taken back.
        if (!platform::RemoveFile(sourcePath)) {
            undo.Run();
            Show(kReaddressTitle, 4022, MessageStyle::OkCritical);
            return false;
        }
    }
    operation.RescanAtEnd();
    return true;
}

}  // namespace orv
