// Outbound naming: how a file's name tells its kind, flavor and destination,
// and how names and directories are built for a destination.
//
// The outbound directory holds, for every destination, files named after the
// destination's address ("%04X%04X" of net and node, or "%08X" of a point in
// the own point directory) with an extension that tells the kind and the
// flavor. ArcMail bundle names are relative: their eight digits are the
// differences between the own net and node and the destination's. All
// address arithmetic is modulo 65536.
//
// On Linux paths are joined with '/', names are looked up without regard to
// letter case, and new names take the case of the name-case setting.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/address.h"

namespace orv {

// Kind bits (low 16 bits of a type code).
inline constexpr uint32_t KindBusy = 0x0001;
inline constexpr uint32_t KindAttachList = 0x0002;
inline constexpr uint32_t KindAttachedFile = 0x0004;
inline constexpr uint32_t KindArcMail = 0x0008;
inline constexpr uint32_t KindTick = 0x0010;
inline constexpr uint32_t KindPacket = 0x0020;
inline constexpr uint32_t KindRequest = 0x0040;
inline constexpr uint32_t KindRequestedFile = 0x0080;
inline constexpr uint32_t KindNoConnect = 0x0100;
inline constexpr uint32_t KindBadWaZoo = 0x0200;
inline constexpr uint32_t KindOther = 0x0400;
// The mailer's control files of a node: binkd's hold (.hld) and its result
// of the last call (.try).
inline constexpr uint32_t KindControl = 0x0800;

// Flavor bits (high bits of a type code); Normal has none.
inline constexpr uint32_t FlavorNormal = 0;
inline constexpr uint32_t FlavorDirect = 0x10000;
inline constexpr uint32_t FlavorHold = 0x20000;
inline constexpr uint32_t FlavorCrash = 0x40000;
inline constexpr uint32_t FlavorLeave = 0x80000;
// binkd's immediate flavor (.ilo lists, .iut packets): called at once, also
// outside the node's hours.
inline constexpr uint32_t FlavorImmediate = 0x100000;

constexpr uint32_t kKindMask = 0xFFFF;
// Kinds the file filter can hide: busy flags, attach-list lines, empty
// (truncated) ArcMail, request lines, no-connect counters, other files.
constexpr uint32_t kFilterableKinds = 0x058D;
constexpr uint32_t KindOf(uint32_t typeCode) { return typeCode & kKindMask; }

struct ItemType {
    std::string_view extension;
    std::string_view label;
    uint32_t typeCode;
};

// Rows 0 to 23 are the classic table, in its order; row 23 ("Other")
// matches everything. Rows 24 and on are the files of the mailers that share
// the outbound on Linux (binkd's immediate flavor, its call flag and control
// files); a name is tried against them before it falls to row 23.
extern const std::array<ItemType, 29> ItemTypeTable;
constexpr int16_t kOtherRow = 23;

// The row whose label an empty attach list of row shows: a list's flavor as
// a poll ("FiAt Crsh" becomes "Poll Crsh").
int16_t PollLabelRow(int16_t row);

using common::FidoAddress;
using common::FormatAddress;

enum class NameCase { Lower, Upper };

// Everything the naming rules need of the settings.
struct OutboundSettings {
    FidoAddress own;
    std::string outboundPath;  // the outbound directory now shown
    uint16_t currentZone = 0;
    NameCase nameCase = NameCase::Lower;
    // Name of the own point directory as found by the last scan; empty
    // before the first scan (then it is looked up on every use).
    std::string pointDirName;
};

struct Classification {
    uint32_t typeCode = KindOther;
    int16_t row = kOtherRow;
};

// Classifies a bare file name by its extension (from the first '.').
Classification ClassifyByName(std::string_view name);

// The name as the list shows it: extension (from the first '.') in lower case.
std::string DisplayName(std::string_view name);

// Extension of the first row whose type code equals typeCode exactly.
std::optional<std::string_view> ExtensionForType(uint32_t typeCode);

// Destination of a file found in the outbound (not for KindOther or KindTick).
FidoAddress AddressFromName(std::string_view name, uint32_t kind, bool inOwnPointDir, const OutboundSettings& settings);

// A point directory's name, "%04X%04X.pnt" of its boss's net and node in any
// case: the boss's address in the current zone; nullopt for other names.
std::optional<FidoAddress> PointDirectoryBoss(std::string_view name, const OutboundSettings& settings);

// Destination of a file found in the point directory of boss (the own point
// directory is the one of the own node): the boss's net and node, the point
// from the name (0 - B for an ArcMail bundle, as its names are relative).
FidoAddress AddressInPointDirectory(std::string_view name, uint32_t kind, const FidoAddress& boss);

// "%04X%04X" of net and node, and "%08X" of a point: the designed, upper-case stems.
std::string NetNodeStem(uint16_t net, uint16_t node);
std::string PointStem(uint16_t point);

// A designed name (stem, .PNT, .REQ) in the case of the name-case setting.
std::string NewName(std::string_view designed, NameCase nameCase);

// Outbound path up to its zone extension: the first '.' of the last component.
std::string BaseOutbound(std::string_view outboundPath);

// Name of the own point directory, "00FA0011.PNT", as it exists on disk in
// the outbound directory, else in the name-case setting's case.
std::string OwnPointDirName(const OutboundSettings& settings);
// "/" followed by OwnPointDirName.
std::string OwnPointDir(const OutboundSettings& settings);

// The outbound directory of a zone: the base outbound for the own zone, else
// the base, "." and the zone in three hexadecimal digits: lower case, or
// upper case with the upper name-case setting ("out.00a", "OUT.00A"). A
// directory whose name differs only in case is taken as it is; whether it
// exists is not checked.
std::string ZoneOutboundPath(const OutboundSettings& settings, uint16_t zone);

// The directory that holds a destination's files: a zone's directory or the
// own point directory may not exist yet (an operation makes it); nullopt
// when the base outbound does not exist.
std::optional<std::string> NodeOutboundDir(const FidoAddress& destination, const OutboundSettings& settings);

// Stem of a destination's files in a directory returned by NodeOutboundDir:
// the point stem in a point directory, else the net/node stem (setting's case).
std::string StemForDirectory(const std::string& directory, const FidoAddress& destination,
                             const OutboundSettings& settings);

// Path of the attach list (poll) of a type code for a destination in dir; an
// existing file whose name differs only in case is taken as it is.
std::string PollFileName(const std::string& dir, const FidoAddress& destination, uint32_t typeCode,
                         const OutboundSettings& settings);

// Zone of an outbound path: the own zone when its last component has no '.',
// else the hexadecimal number after that '.'; nullopt when a character there
// is not a hexadecimal digit. An empty zone extension keeps currentZone.
std::optional<uint16_t> ZoneFromOutbound(std::string_view outboundPath, uint16_t ownZone, uint16_t currentZone);

// outboundPath [+ OwnPointDir] + "/" + name.
std::string ItemPath(const OutboundSettings& settings, std::string_view name, bool inOwnPointDir);

// Joins a directory and a name with '/'.
std::string JoinPath(std::string_view dir, std::string_view name);

}  // namespace orv
