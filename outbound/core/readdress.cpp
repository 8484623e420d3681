// Un-orphan and re-address.
#include <cstdio>

#include "outbound/core/manager.h"
#include "outbound/core/scan.h"
#include "platform/directory.h"
#include "platform/outbound_fs.h"

namespace orv {
namespace {

// Title of every message that Readdress and MoveOrMerge show.
constexpr std::string_view kReaddressTitle = "ORV sez, ReAddress Error...";
// Question id asked before a bundle is re-addressed. Its answer keys answers.Agreed in Readdress.
constexpr int kReaddressWarning = 4021;

std::string Hex4(uint16_t value) {
    char buffer[8];
    // Four upper-case hex digits. NewName then applies the name-case setting.
    std::snprintf(buffer, sizeof buffer, "%04hX", value);
    return buffer;
}

bool IsOwnPoint(const FidoAddress& address, const OutboundSettings& s) {
    // The zone is not compared.
    return address.point != 0 && address.net == s.own.net && address.node == s.own.node;
}

// The directory a re-addressed file goes to: the directory shown for the
// zone of the list, the base outbound for the own zone, the zone's own
// directory otherwise; an own point's files go to the own point directory.
std::string ReaddressDirectory(const FidoAddress& target, uint16_t itemZone, const OutboundSettings& s) {
    bool ownPoint = IsOwnPoint(target, s);
    // The target is in the zone of the item's list, so the shown path is used, plus the own point
    // directory for an own point.
    if (target.zone == itemZone) return ownPoint ? s.outboundPath + OwnPointDir(s) : s.outboundPath;
    if (target.zone != s.own.zone) return ZoneOutboundPath(s, target.zone);
    std::string base = BaseOutbound(s.outboundPath);
    if (!ownPoint) return base;
    // The own zone seen from another zone's list: the point directory's existing spelling in the
    // base is reused.
    auto found = platform::FindNameIgnoreCase(base, OwnPointDirName(s));
    return JoinPath(base, found.value_or(OwnPointDirName(s)));
}

// The re-addressed name: a bundle's stem is relative to the own address,
// every other kind's is the target's; the extension stays.
std::string ReaddressName(const OutboundItem& item, const FidoAddress& target, const OutboundSettings& s) {
    bool ownPoint = IsOwnPoint(target, s);
    std::string stem;
    // A bundle stem holds own minus target. With own 250/17 and target 248/17 the stem is
    // "00020000". An own point's bundle stem is "0000" and 0 minus the point. Other kinds write
    // the target's address as it is.
    if (item.Kind() == KindArcMail)
        stem = ownPoint ? "0000" + Hex4(static_cast<uint16_t>(0 - target.point))
                        : Hex4(static_cast<uint16_t>(s.own.net - target.net)) +
                              Hex4(static_cast<uint16_t>(s.own.node - target.node));
    else
        stem = ownPoint ? "0000" + Hex4(target.point) : Hex4(target.net) + Hex4(target.node);
    // The part from the first dot is kept. A name without a dot gets no suffix, because min clamps
    // npos to the size.
    return NewName(stem, s.nameCase) + item.name.substr(std::min(item.name.find('.'), item.name.size()));
}

// Another bundle of that day holds the name: the day's next free bundle
// name (the day's number is the character behind the two-letter day).
std::optional<std::string> FreeBundleName(const std::string& dir, const std::string& name) {
    // Keeps the stem, the dot and the two-letter day, and replaces the character after them with
    // each of 36 candidates. Everything behind that character stays. Example: "00020000.mo0" is
    // followed by "00020000.mo1", and so on. Nullopt when all 36 names exist.
    std::string stemAndDay = name.substr(0, name.find('.') + 3);
    for (char c : std::string_view("0123456789abcdefghijklmnopqrstuvwxyz")) {
        std::string candidate = stemAndDay + c + name.substr(std::min(name.size(), stemAndDay.size() + 1));
        if (!platform::FindNameIgnoreCase(dir, candidate)) return candidate;
    }
    return std::nullopt;
}

}  // namespace

Check OutboundManager::CheckUnorphan(const OutboundItem& item) {
    uint32_t kind = item.Kind();
    // Only bundles and requests can be orphans. Any other kind shows 4032.
    if (kind != KindArcMail && kind != KindRequest) {
        Show("", 4032, MessageStyle::OkPlain);
        return Check::Refused();
    }
    // An empty (truncated) bundle cannot be un-orphaned (4034).
    if (kind == KindArcMail && item.size == 0) {
        Show("", 4034, MessageStyle::OkPlain);
        return Check::Refused();
    }
    // The item counts as still reached, and is refused with 4033, when another item of the same
    // address serves it. For a request that is any packet or attach list. For a bundle it is an
    // attach line whose file name equals the bundle's name, ignoring case.
    for (auto& other : items_) {
        if (&other == &item || !(other.address == item.address)) continue;
        bool reaches = kind == KindRequest
                           ? (other.Kind() == KindPacket || other.Kind() == KindAttachList)
                           : (other.Kind() == KindAttachedFile &&
                              platform::EqualsIgnoreCase(platform::NameOf(NamedFileOfLine(other.line)), item.name));
        if (reaches) {
            Show("", 4033, MessageStyle::OkPlain);
            return Check::Refused();
        }
    }
    return Check();
}

bool OutboundManager::Unorphan(OutboundItem& item, const FlavorChoice& choice) {
    uint32_t kind = item.Kind();
    if (kind != KindArcMail && kind != KindRequest) return false;
    Operation operation(*this);
    const OutboundSettings& s = config_.settings;
    std::string path = ItemDirectory(item);
    auto dir = OpenDir(path, "", 4019, MessageStyle::OkPlain);
    if (!dir) return false;
    auto lock = LockItem(item, *dir, "");
    if (!lock) return false;
    // The list or poll of the item's own directory: a point's in a point directory.
    std::string stem = item.pointDir ? PointStem(item.address.point) : NetNodeStem(item.address.net, item.address.node);
    std::string name =
        NewName(stem, s.nameCase) + std::string(ExtensionForType(KindAttachList | choice.flavor).value_or(".flo"));
    // Lines are appended to the list already there, whatever its case.
    if (auto found = platform::FindNameIgnoreCase(path, name)) name = *found;
    bool ok;
    // A bundle gets one line: the choice's prefix, then its full path. A request only needs the
    // list to exist. An empty list is shown as a poll, and an existing list is left as it is.
    if (kind == KindArcMail) {
        std::string line = choice.prefix + JoinPath(path, item.name) + "\n";
        ok = platform::AppendToFile(*dir, name, line, true);
    } else {
        ok = platform::CreateIfAbsent(*dir, name);
    }
    if (!ok) {
        ShowChangeFailed("", 4019, MessageStyle::OkPlain, *dir, name);
        return false;
    }
    // A rescan is asked for only after the file changed.
    operation.RescanAtEnd();
    return true;
}

Check OutboundManager::CheckReaddress(const OutboundItem& item) {
    uint32_t kind = item.Kind();
    Check check;
    // A bundle can go ahead only after the warning question is agreed. Packets, requests and
    // attach lists pass without a question. Every other kind is refused with 4020.
    if (kind == KindArcMail) {
        AddQuestion(check, "ReAddress Warning", kReaddressWarning, MessageStyle::OkCancelWarning);
    } else if (kind != KindPacket && kind != KindRequest && kind != KindAttachList) {
        Show(kReaddressTitle, 4020, MessageStyle::OkCritical);
        return Check::Refused();
    }
    return check;
}

bool OutboundManager::Readdress(OutboundItem& item, const FidoAddress& target, const Answers& answers) {
    uint32_t kind = item.Kind();
    // The kind and the bundle answer are checked again here, so a call without CheckReaddress
    // still refuses the same items.
    if (kind != KindPacket && kind != KindRequest && kind != KindAttachList && kind != KindArcMail) return false;
    if (kind == KindArcMail && !answers.Agreed(kReaddressWarning)) return false;
    const OutboundSettings& s = config_.settings;
    std::string targetPath = ReaddressDirectory(target, item.address.zone, s);
    std::string newName = ReaddressName(item, target, s);

    Operation operation(*this);
    // The target directory may be made here. The source is opened and its item locked before the
    // target destination is locked.
    auto targetDir = OpenDirMade(targetPath, kReaddressTitle);
    if (!targetDir) return false;
    auto sourceDir = OpenDir(ItemDirectory(item), kReaddressTitle, 4022, MessageStyle::OkCritical);
    if (!sourceDir) return false;
    auto sourceLock = LockItem(item, *sourceDir, kReaddressTitle);
    if (!sourceLock) return false;
    // The lock stem follows the target's files: the point stem for an own point, else the net/node
    // stem.
    std::string targetStem = IsOwnPoint(target, s) ? PointStem(target.point) : NetNodeStem(target.net, target.node);
    auto targetLock = LockDestination(*targetDir, targetStem, target, kReaddressTitle);
    if (!targetLock) return false;

    auto existing = platform::FindNameIgnoreCase(targetPath, newName);
    std::string targetName = existing.value_or(newName);
    // The name already exists and is this same file, so the item is already addressed there:
    // success with no rescan.
    if (existing && platform::SameFile(*sourceDir, item.name, *targetDir, targetName))
        return true;  // already addressed there
    // An existing bundle is never merged. It takes the day's next free name, and existing is
    // cleared so that MoveOrMerge moves it.
    if (existing && kind == KindArcMail) {
        auto free = FreeBundleName(targetPath, newName);
        if (!free) {
            ShowText(sink_, kReaddressTitle, "No free bundle name left for " + newName, MessageStyle::OkCritical);
            return false;
        }
        targetName = *free;
        existing.reset();
    }
    // Any other kind meets an existing name by merging. A packet merges as a packet; a request or
    // list merges as a list.
    if (!MoveOrMerge(kind, *sourceDir, item.name, *targetDir, targetName, existing.has_value())) return false;
    operation.RescanAtEnd();
    return true;
}

// A new name: the file moves in one step. An existing packet or list of
// that name takes the file's messages or lines, and the file goes; when it
// cannot go, the merge is taken back, since its mail would be sent twice.
bool OutboundManager::MoveOrMerge(uint32_t kind, const platform::OutboundDir& sourceDir, const std::string& sourceName,
                                  const platform::OutboundDir& targetDir, const std::string& targetName,
                                  bool existing) {
    if (!existing) {
        // The move never replaces a target. A failed move shows 4022.
        if (platform::MoveNoReplace(sourceDir, sourceName, targetDir, targetName)) return true;
        Show(kReaddressTitle, 4022, MessageStyle::OkCritical);
        return false;
    }
    // Collects what the merge changed, so Run can take the merge back.
    MergeUndo undo;
    bool merged = kind == KindPacket ? PacketMerge(targetDir, targetName, sourceDir, sourceName, undo)
                                     : ListMerge(targetDir, targetName, sourceDir, sourceName, undo);
    if (!merged) return false;
    // The source is removed only after a successful merge. If the remove fails, undo restores the
    // target.
    if (platform::RemoveFile(sourceDir, sourceName)) return true;
    undo.Run();
    Show(kReaddressTitle, 4022, MessageStyle::OkCritical);
    return false;
}

}  // namespace orv
