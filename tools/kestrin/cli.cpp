// The pieces every kestrin command uses: arguments, failures, addresses,
// the nodelist's files and the printing of records.
#include "tools/kestrin/cli.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "common/json.h"
#include "platform/directory.h"

namespace kestrin_cli {
namespace {

// Joins the names of the set bits with commas in a fixed order: FlagHub|FlagPoint gives
// "Hub,Point", and a value with none of these six bits gives an empty string.
std::string FlagsOf(uint16_t flags) {
    std::string s;
    auto add = [&](uint16_t bit, const char* name) {
        if (!(flags & bit)) return;
        if (!s.empty()) s += ",";
        s += name;
    };
    add(FlagZone, "Zone");
    add(FlagRegion, "Region");
    add(FlagHost, "Host");
    add(FlagHub, "Hub");
    add(FlagCM, "CM");
    add(FlagPoint, "Point");
    return s;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// Reads argv from first to the end once, left to right, and stops at the first bad option,
// returning what it has so far with error set. unknownOption is set only for an option that
// neither list holds, not for a missing value. A repeated option keeps its last value, because
// each one overwrites the map entry.
Arguments ParseArguments(int argc, char** argv, int first, const std::vector<std::string>& valued,
                         const std::vector<std::string>& flags) {
    Arguments a;
    for (int i = first; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--") {
            for (++i; i < argc; ++i) a.positional.push_back(argv[i]);
            break;
        }
        // Single-dash words such as "-x" or "-" are positional here; main turns "-h" into "--help"
        // before this runs.
        if (arg.rfind("--", 0) != 0 || arg.size() <= 2) {
            a.positional.push_back(arg);
            continue;
        }
        // Splits at the first '=', so "--name=A=B" gives the name "--name" and the value "A=B".
        size_t eq = arg.find('=');
        bool hasValue = eq != std::string::npos;
        std::string name = hasValue ? arg.substr(0, eq) : arg;
        std::string value = hasValue ? arg.substr(eq + 1) : "";
        if (Contains(valued, name)) {
            if (!hasValue) {
                if (i + 1 >= argc) {
                    a.error = "option " + name + " needs a value";
                    return a;
                }
                // The next argument is taken whatever it looks like: "--dir --json" sets --dir to
                // "--json".
                value = argv[++i];
            }
            a.options[name] = value;
        } else if (Contains(flags, name) && !hasValue) {
            a.options[name] = "";
        } else {
            a.error = "unknown option " + arg;
            a.unknownOption = name;
            return a;
        }
    }
    return a;
}

// Builds one object per added record and writes the array once at the end; with no records the
// array is empty. Unary plus promotes the narrow integer fields to int before they are stored.
// "point" is read from HubNode only when FlagPoint is set, because that is where ParseAddress puts
// a point's number.
void RecordPrinter::PrintJson() const {
    common::Json rows = common::Json::array();
    for (const NodeRecord& r : rows_) {
        common::Json o;
        o["address"] = kestrin::AddressText(r);
        o["zone"] = +r.Zone;
        o["net"] = +r.Net;
        o["node"] = +r.Node;
        o["point"] = (r.Flags & FlagPoint) ? +r.HubNode : 0;
        o["hub_node"] = +r.HubNode;
        common::PutText(o, "system", r.SystemName);
        common::PutText(o, "sysop", r.SysopName);
        common::PutText(o, "location", r.Location);
        common::PutText(o, "phone", r.Phone);
        o["baud"] = +r.Baud;
        o["flags"] = +r.Flags;
        o["flag_names"] = FlagsOf(r.Flags);
        o["call_cost"] = +r.CallCost;
        o["user_cost"] = +r.UserCost;
        o["modem_type"] = static_cast<int>(r.ModemType);
        o["data_offset"] = +r.DataOffset;
        rows.push_back(std::move(o));
    }
    std::cout << common::Dump(rows);
}

// Collects every cell first, the header included, so a column's width is its longest cell in
// bytes. Every cell except the last is padded to that width plus two spaces: with "Address" (7)
// and "2:5020/1" (8), the header gets 3 spaces and the address gets 2. With no records, only the
// header line is printed.
void RecordPrinter::PrintTable() const {
    std::vector<std::vector<std::string>> cells;
    cells.push_back({"Address", "System", "Sysop", "Location", "Phone", "Baud", "Hub", "Flags", "Offset"});
    for (const NodeRecord& r : rows_)
        cells.push_back({kestrin::AddressText(r), r.SystemName, r.SysopName, r.Location, r.Phone,
                         std::to_string(r.Baud), std::to_string(r.HubNode), FlagsOf(r.Flags),
                         std::to_string(r.DataOffset)});
    std::vector<size_t> width(cells[0].size(), 0);
    for (const auto& row : cells)
        for (size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
    for (const auto& row : cells) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            if (c + 1 < row.size()) line += std::string(width[c] - row[c].size() + 2, ' ');
        }
        std::cout << line << "\n";
    }
}

void RecordPrinter::Print() const {
    if (json_)
        PrintJson();
    else
        PrintTable();
}

void PrintRecord(const NodeRecord& r, bool json) {
    RecordPrinter printer(json);
    printer.Add(r);
    printer.Print();
}

// Exactly one positional argument is accepted. On failure the message and help go to standard
// error, status gets Usage's return value and the result is empty; on success status is left
// unchanged.
std::optional<NodeRecord> AddressArgument(const Arguments& a, const char* what, const char* help, bool netOnly,
                                          int& status) {
    if (a.positional.size() != 1) {
        status = Usage(std::string(what) + (netOnly ? " takes one ZONE:NET" : " takes one address"), help);
        return std::nullopt;
    }
    std::optional<NodeRecord> key = ParseAddress(a.positional[0], netOnly);
    if (!key) status = Usage((netOnly ? "not a zone:net: " : "not an address: ") + a.positional[0], help);
    return key;
}

// The request points into the three path strings and into record, so these must outlive it and
// stay unchanged while it is used.
NodeRequest RequestFor(const kestrin::NodelistFiles& files, NodeRecord& record, int16_t keyLength) {
    return NodeRequest{
        files.nodeIndex.c_str(), files.sysopIndex.c_str(), files.data.c_str(), &record, keyLength, 0, nullptr};
}

kestrin::NodelistFiles NodelistOf(const Arguments& a) {
    return kestrin::NodelistFilesIn(a.Get("--dir", "."), a.Get("--name", "NODEX"));
}

int Fail(int code) {
    std::cerr << "kestrin: " << kestrin::ResultMessage(code) << "\n";
    return kExitFailure;
}

int Fail(int code, const std::string& details) {
    std::cerr << "kestrin: " << kestrin::ResultMessage(code) << ": " << details << "\n";
    return kExitFailure;
}

std::string FileTrouble(const std::string& path, bool forWriting) {
    size_t slash = path.rfind('/');
    // The directory part keeps the root: "/x" gives "/" and "x", "a/b" gives "a" and "b", and a
    // path with no slash gives "." and the whole path.
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // When dir is not a directory, the reason is access()'s errno if nothing is there, or ENOTDIR
    // if something other than a directory is.
    if (!platform::IsDirectory(dir)) return path + ": " + std::strerror(::access(dir.c_str(), F_OK) ? errno : ENOTDIR);
    // The library takes a name in any letter case; so does the reason.
    std::string found = path;
    if (auto actual = platform::FindNameIgnoreCase(dir, name)) found = dir + "/" + *actual;
    // The file is reopened in the mode the failed call needed and closed again at once; only the
    // reason is wanted.
    int fd = ::open(found.c_str(), (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return path + ": " + std::strerror(errno);
    ::close(fd);
    return path;
}

// Index delete and write failures always reopen that index for writing, since those calls change
// it; an open failure goes by forWriting. For the data file, only ResultDataWrite forces writing.
// Any other code is reported without a file.
int FailWithFile(int code, const kestrin::NodelistFiles& files, bool forWriting) {
    switch (code) {
        case ResultNodeIndexOpen:
        case ResultNodeDelete:
        case ResultNodeIndexWrite:
            return Fail(code, FileTrouble(files.nodeIndex, forWriting || code != ResultNodeIndexOpen));
        case ResultSysopIndexOpen:
        case ResultSysopDelete:
        case ResultSysopIndexWrite:
            return Fail(code, FileTrouble(files.sysopIndex, forWriting || code != ResultSysopIndexOpen));
        case ResultDataOpen:
        case ResultDataWrite:
            return Fail(code, FileTrouble(files.data, forWriting || code == ResultDataWrite));
        default:
            return Fail(code);
    }
}

int Usage(const std::string& message, const char* help) {
    std::cerr << "kestrin: " << message << "\n" << help;
    return kExitUsage;
}

// The record is zeroed first, so every field not read from text is 0, including Flags and HubNode
// of a plain node.
std::optional<NodeRecord> ParseAddress(const std::string& text, bool netOnly) {
    NodeRecord r;
    std::memset(&r, 0, sizeof r);
    int zone = 0, net = 0, node = 0, point = 0;
    char tail = 0;
    int n = 0;
    // A full address is tried with a point first, then without one. Each pattern must match with
    // tail left unread: "2:5020/1.5" fills four values and "2:5020/1" fills three. "2:5020/1."
    // fails both, because the second pattern then reads the full stop into tail.
    if (netOnly) {
        // %n is not counted in sscanf's result, so exactly 2 means no character followed the net:
        // "2:5020" passes, while "2:5020/1" also fills tail and gives 3.
        if (std::sscanf(text.c_str(), "%d:%d%n%c", &zone, &net, &n, &tail) != 2) return std::nullopt;
    } else if (std::sscanf(text.c_str(), "%d:%d/%d.%d%c", &zone, &net, &node, &point, &tail) != 4 &&
               std::sscanf(text.c_str(), "%d:%d/%d%c", &zone, &net, &node, &tail) != 3) {
        return std::nullopt;
    }
    for (int v : {zone, net, node, point})
        if (v < 0 || v > 32767) return std::nullopt;
    // %d also accepts leading blanks and signs, so " 2:5020/1" or "+2:5020/1" would parse; this
    // check refuses any character other than digits and the separators.
    if (text.find_first_not_of("0123456789:/.") != std::string::npos) return std::nullopt;
    r.Zone = static_cast<int16_t>(zone);
    r.Net = static_cast<int16_t>(net);
    r.Node = static_cast<int16_t>(node);
    // A point number of 0, as in "2:5020/1.0", leaves a plain node.
    if (point > 0) {
        r.Flags = FlagPoint;
        r.HubNode = static_cast<int16_t>(point);
    }
    return r;
}

}  // namespace kestrin_cli
