/*
 * Reads an outbound file's name to get its kind, flavor, table row and destination, and builds the
 * stems, names and directories where a destination's files go. ClassifyByName matches the
 * extension against ItemTypeTable, and its kind decides whether AddressFromName treats the stem as
 * a relative ArcMail stem or as an absolute one. NodeOutboundDir, StemForDirectory and
 * PollFileName together choose a destination's directory and file name. Wherever
 * FindNameIgnoreCase finds a name on disk that differs only in letter case, that spelling is used
 * instead of the designed one. The only shared state is the constant table.
 */
#include "outbound/core/naming.h"

#include <cctype>
#include <cstdio>

#include "platform/directory.h"
#include "platform/outbound_fs.h"

namespace orv {

// Rows are tried in order and their extensions match as prefixes, so ".mo3" falls to row 12. Row 0
// and row 23 have empty extensions that would match every name, which is why ClassifyByName never
// tries row 0 and tries row 23 only last. Each attach-list or poll code is its kind bit ORed with
// a flavor bit: ".clo" is 0x40002, FlavorCrash | KindAttachList.
const std::array<ItemType, 29> ItemTypeTable = {{
    {"", "", 0},
    {".flo", "FiAt Norm", 0x00002},
    {".clo", "FiAt Crsh", 0x40002},
    {".dlo", "FiAt Drec", 0x10002},
    {".hlo", "FiAt Hold", 0x20002},
    {".nfo", "FiAt Leav", 0x80002},
    {".out", "Poll Norm", 0x00020},
    {".cut", "Poll Crsh", 0x40020},
    {".dut", "Poll Drec", 0x10020},
    {".hut", "Poll Hold", 0x20020},
    {".not", "Poll Leav", 0x80020},
    {".su", "ArcMail", 0x00008},
    {".mo", "ArcMail", 0x00008},
    {".tu", "ArcMail", 0x00008},
    {".we", "ArcMail", 0x00008},
    {".th", "ArcMail", 0x00008},
    {".fr", "ArcMail", 0x00008},
    {".sa", "ArcMail", 0x00008},
    {".req", "FileReq", 0x00040},
    {".tic", "Tick", 0x00010},
    {".$$", "NoConnect", 0x00100},
    {".bsy", "NodeBusy", 0x00001},
    {".z", "BadWaZoo", 0x00200},
    {"", "Other", 0x00400},
    {".ilo", "FiAt Immd", KindAttachList | FlavorImmediate},
    {".iut", "Poll Immd", KindPacket | FlavorImmediate},
    {".csy", "NodeBusy", KindBusy},
    {".hld", "NodeHold", KindControl},
    {".try", "NodeTry", KindControl},
}};

namespace {

// Rows of ".ilo" and ".iut", which PollLabelRow pairs.
constexpr int16_t kImmediateListRow = 24;
constexpr int16_t kImmediatePacketRow = 25;

// True when row's extension is a prefix of the name's extension.
bool RowMatches(int16_t row, const std::string& extension) {
    // An empty row extension matches every name. A name extension shorter than the row's compares
    // unequal, so ".f" does not match ".flo".
    std::string_view rowExtension = ItemTypeTable[row].extension;
    return extension.compare(0, rowExtension.size(), rowExtension) == 0;
}

}  // namespace

// Rows 1 to 5 are the attach lists, and adding 5 gives the poll row of the same flavor: row 2
// ".clo" becomes row 7 ".cut". Every other row keeps its own label.
int16_t PollLabelRow(int16_t row) {
    if (row >= 1 && row <= 5) return static_cast<int16_t>(row + 5);
    if (row == kImmediateListRow) return kImmediatePacketRow;
    return row;
}

Classification ClassifyByName(std::string_view name) {
    size_t dot = name.find('.');
    if (dot == std::string_view::npos) return {KindOther, 0};
    std::string extension = platform::ToLowerAscii(name.substr(dot));
    // Starts at 1 to skip the empty row 0 and stops before row 23. This way a binkd extension such
    // as ".csy" is tried before it falls to "Other".
    for (int16_t row = 1; row < kOtherRow; ++row) {
        if (!RowMatches(row, extension)) continue;
        // ".z" counts only as the whole extension: .zip is "Other".
        if (row == 22 && extension.size() != 2) return {KindOther, kOtherRow};
        return {ItemTypeTable[row].typeCode, row};
    }
    // The binkd rows 24 and up.
    for (int16_t row = kOtherRow + 1; row < static_cast<int16_t>(ItemTypeTable.size()); ++row)
        if (RowMatches(row, extension)) return {ItemTypeTable[row].typeCode, row};
    return {KindOther, kOtherRow};
}

// A name without a dot is returned unchanged. Otherwise only the part from the first dot is
// lowered: "00FA0011.FLO" shows as "00FA0011.flo".
std::string DisplayName(std::string_view name) {
    size_t dot = name.find('.');
    if (dot == std::string_view::npos) return std::string(name);
    return std::string(name.substr(0, dot)) + platform::ToLowerAscii(name.substr(dot));
}

// Exact match, first row wins. KindArcMail (0x8) gives ".su" of row 11, and KindControl gives
// ".hld". A flavor combination that no row has gives nullopt.
std::optional<std::string_view> ExtensionForType(uint32_t typeCode) {
    for (const auto& row : ItemTypeTable)
        if (row.typeCode == typeCode) return row.extension;
    return std::nullopt;
}

namespace {

// The leading hexadecimal digits of up to four characters; none gives 0.
uint16_t HexField(std::string_view text) {
    // Stops at the first non-hex character: "12G4" gives 0x12. Four digits always fit in 16 bits,
    // so the value cannot overflow.
    uint16_t value = 0;
    for (size_t i = 0; i < 4 && i < text.size(); ++i) {
        char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        value = static_cast<uint16_t>(value * 16 + digit);
    }
    return value;
}

}  // namespace

FidoAddress AddressFromName(std::string_view name, uint32_t kind, bool inOwnPointDir,
                            const OutboundSettings& settings) {
    // In the own point directory the boss is the own net and node in the current zone.
    if (inOwnPointDir)
        return AddressInPointDirectory(name, kind, {settings.currentZone, settings.own.net, settings.own.node, 0});
    // A is taken from characters 0-3 and B from characters 4-7. B is 0 when the name has four
    // characters or fewer. "00FA0011.flo" gives A = 0xFA and B = 0x11.
    uint16_t a = HexField(name.substr(0, std::min<size_t>(4, name.size())));
    uint16_t b = name.size() > 4 ? HexField(name.substr(4, std::min<size_t>(4, name.size() - 4))) : 0;
    FidoAddress address;
    // The zone is never read from the name: it is the zone now shown.
    address.zone = settings.currentZone;
    // A bundle stem holds own minus destination, so this subtracts back. With own net 0xFA and A =
    // 2 the net is 0xF8. The subtraction wraps modulo 65536.
    if (kind == KindArcMail) {
        address.net = static_cast<uint16_t>(settings.own.net - a);
        address.node = static_cast<uint16_t>(settings.own.node - b);
    } else {
        address.net = a;
        address.node = b;
    }
    address.point = 0;
    return address;
}

FidoAddress AddressInPointDirectory(std::string_view name, uint32_t kind, const FidoAddress& boss) {
    uint16_t b = name.size() > 4 ? HexField(name.substr(4, std::min<size_t>(4, name.size() - 4))) : 0;
    FidoAddress address = boss;
    // The bundle stem holds 0 minus the point, so "0000FFFF" gives point 1.
    address.point = kind == KindArcMail ? static_cast<uint16_t>(0 - b) : b;
    return address;
}

std::optional<FidoAddress> PointDirectoryBoss(std::string_view name, const OutboundSettings& settings) {
    // The name needs exactly 12 characters: eight hex digits and ".pnt" in any case. The cast to
    // unsigned char keeps isxdigit defined for bytes above 127.
    if (name.size() != 12 || !platform::EqualsIgnoreCase(name.substr(8), ".pnt")) return std::nullopt;
    for (char c : name.substr(0, 8))
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    return FidoAddress{settings.currentZone, HexField(name.substr(0, 4)), HexField(name.substr(4, 4)), 0};
}

std::string NetNodeStem(uint16_t net, uint16_t node) {
    char buffer[16];
    // Upper-case, zero-padded hex: net 250 and node 17 give "00FA0011". The 16-byte buffer holds
    // the 8 digits and the NUL.
    std::snprintf(buffer, sizeof buffer, "%04X%04X", net, node);
    return buffer;
}

std::string PointStem(uint16_t point) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%08X", point);
    return buffer;
}

std::string NewName(std::string_view designed, NameCase nameCase) {
    // Converts the whole name, extension included: "00FA0011.PNT" becomes "00fa0011.pnt" with
    // Lower.
    return nameCase == NameCase::Lower ? platform::ToLowerAscii(designed) : platform::ToUpperAscii(designed);
}

std::string BaseOutbound(std::string_view outboundPath) {
    // Only the last component is searched for a dot, so dots in parent directories are kept.
    // "/var/out.00a" gives "/var/out". With no dot, substr(0, npos) returns the whole path.
    size_t slash = outboundPath.rfind('/');
    size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    size_t dot = outboundPath.find('.', start);
    return std::string(outboundPath.substr(0, dot));
}

std::string JoinPath(std::string_view dir, std::string_view name) {
    std::string path(dir);
    // An empty dir gives "/name".
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

std::string ZoneOutboundPath(const OutboundSettings& settings, uint16_t zone) {
    std::string base = BaseOutbound(settings.outboundPath);
    // The own zone gets the base even when the shown path carries a zone extension.
    if (zone == settings.own.zone) return base;
    char extension[16];
    // At least three hex digits: zone 10 gives ".00a" or ".00A", and a zone above 0xFFF gives four
    // digits.
    std::snprintf(extension, sizeof extension, settings.nameCase == NameCase::Upper ? ".%03X" : ".%03x", zone);
    std::string name = platform::NameOf(base) + extension;
    // The existing spelling is searched for in the base's parent directory. A base without a slash
    // gives a bare name.
    auto found = platform::FindNameIgnoreCase(platform::DirectoryOf(base), name);
    size_t slash = base.rfind('/');
    return slash == std::string::npos ? found.value_or(name) : base.substr(0, slash + 1) + found.value_or(name);
}

std::string OwnPointDirName(const OutboundSettings& settings) {
    // The name cached by the last scan wins. It is searched for in outboundPath itself, not in its
    // base.
    if (!settings.pointDirName.empty()) return settings.pointDirName;
    std::string designed = NetNodeStem(settings.own.net, settings.own.node) + ".PNT";
    if (auto found = platform::FindNameIgnoreCase(settings.outboundPath, designed)) return *found;
    return NewName(designed, settings.nameCase);
}

std::string OwnPointDir(const OutboundSettings& settings) {
    // Built by appending: GCC 12 at -O3 warns falsely on "/" + string.
    std::string dir = "/";
    dir += OwnPointDirName(settings);
    return dir;
}

std::optional<std::string> NodeOutboundDir(const FidoAddress& destination, const OutboundSettings& settings) {
    std::string base = BaseOutbound(settings.outboundPath);
    // The mailer makes a zone's or the own points' directory when it needs
    // one, and so do the operations: only the base outbound must be there.
    if (!platform::IsDirectory(base)) return std::nullopt;
    // A destination in another zone, point or not, goes to that zone's directory.
    if (destination.zone != settings.own.zone) return ZoneOutboundPath(settings, destination.zone);
    // Only the own node's points get the point directory. Other points of the own zone fall
    // through to the base.
    if (destination.net == settings.own.net && destination.node == settings.own.node && destination.point != 0) {
        std::string designed = NetNodeStem(settings.own.net, settings.own.node) + ".PNT";
        auto found = platform::FindNameIgnoreCase(base, designed);
        return JoinPath(base, found.value_or(NewName(designed, settings.nameCase)));
    }
    return base;
}

std::string StemForDirectory(const std::string& directory, const FidoAddress& destination,
                             const OutboundSettings& settings) {
    // A point directory by its own name: a dotted directory above the
    // outbound is not one.
    if (PointDirectoryBoss(platform::NameOf(directory), settings))
        return NewName(PointStem(destination.point), settings.nameCase);
    return NewName(NetNodeStem(destination.net, destination.node), settings.nameCase);
}

std::string PollFileName(const std::string& dir, const FidoAddress& destination, uint32_t typeCode,
                         const OutboundSettings& settings) {
    // The point stem is used only when this system is a node and the destination is one of its own
    // points. Every other destination, other points included, gets the net/node stem.
    std::string stem;
    if (settings.own.point == 0 && destination.point != 0 && destination.zone == settings.own.zone &&
        destination.net == settings.own.net && destination.node == settings.own.node)
        stem = PointStem(destination.point);
    else
        stem = NetNodeStem(destination.net, destination.node);
    // A type code without a row gets no extension.
    std::string name = NewName(stem, settings.nameCase) + std::string(ExtensionForType(typeCode).value_or(""));
    // The existing file is reused in its own case, so it is not duplicated under a second
    // spelling.
    if (auto found = platform::FindNameIgnoreCase(dir, name)) name = *found;
    return JoinPath(dir, name);
}

std::optional<uint16_t> ZoneFromOutbound(std::string_view outboundPath, uint16_t ownZone, uint16_t currentZone) {
    size_t slash = outboundPath.rfind('/');
    size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    size_t dot = outboundPath.find('.', start);
    if (dot == std::string_view::npos) return ownZone;
    // "out.00a" gives 10 and "out." gives currentZone. "out.x1" gives nullopt. More than four
    // digits wrap modulo 65536.
    std::string_view digits = outboundPath.substr(dot + 1);
    if (digits.empty()) return currentZone;
    uint16_t zone = 0;
    for (char c : digits) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        zone = static_cast<uint16_t>(zone * 16 + digit);
    }
    return zone;
}

std::string ItemPath(const OutboundSettings& settings, std::string_view name, bool inOwnPointDir) {
    // The shown path is used as it is, not its base. OwnPointDir already begins with '/', and
    // JoinPath then adds the '/' before name.
    std::string path = settings.outboundPath;
    if (inOwnPointDir) path += OwnPointDir(settings);
    return JoinPath(path, name);
}

}  // namespace orv
