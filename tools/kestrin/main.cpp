// kestrin: the nodelist library from the command line.
//
//   kestrin compile NODELIST [POINTLIST] --out DIR [--name NODEX] [--keep-down]
//   kestrin find ADDR | net ZONE:NET | sysop NAME | dump | check   [--dir DIR] [--name NODEX] [--json]
//   kestrin sample --nodes N --points M --seed S --out FILE [--pointlist FILE]
//   kestrin add ADDR [fields] [--add-sysop] | update ADDR [fields] | delete ADDR   [--dir DIR] [--name NODEX]
//   kestrin rebuild | compact   [--dir DIR] [--name NODEX]
//   kestrin apply-diff OLDLIST NODEDIFF [--dir DIR] [--name NODEX] [--keep-down] [--new-list FILE] [--dry-run]
//
// (add, update, delete, rebuild, compact and apply-diff are in
// maintenance_commands.cpp.)
//
// Lookups go through the library's exported calls, exactly as the programs
// make them. Results are printed as an aligned table or, with --json, as
// JSON; failures go to standard error with the library's message texts and
// give a non-zero exit status (1 failure, 2 wrong usage).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "kestrin.h"
#include "library/api/index_checker.h"
#include "library/api/nodelist_compiler.h"
#include "library/api/record.h"
#include "platform/file.h"
#include "tools/kestrin/cli.h"
#include "tools/kestrin/sample_nodelist.h"

namespace kestrin_cli {

const char* ResultText(int code) {
    static const char* const texts[] = {"",
                                        "Open of the nodelist index failed",
                                        "Open of the SysOp index failed",
                                        "Open of the nodelist .DAT file failed",
                                        "Nodenumber not found",
                                        "SysOp name not found",
                                        "Error reading nodelist .DAT file",
                                        "Seek failed on nodelist .DAT file",
                                        "No more entries",
                                        "Node Delete Failed",
                                        "SysOp Delete Failed",
                                        "The Zone number is required",
                                        "The Net number is required",
                                        "The Node number is required",
                                        "A phone number is required",
                                        "The SysOp name is required",
                                        "Baud rate is less than 300",
                                        "Baud rate must be a multiple of 300",
                                        "Error writing to the DAT file",
                                        "Error writing to the node index",
                                        "Error writing to the SysOp index"};
    if (code < 0 || code > 20) return "Unknown error";
    return texts[code];
}

Arguments Parse(int argc, char** argv, int first, const std::vector<std::string>& valued,
                const std::vector<std::string>& flags) {
    Arguments a;
    for (int i = first; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--") {
            for (++i; i < argc; ++i) a.positional.push_back(argv[i]);
            break;
        }
        if (arg.rfind("--", 0) == 0 && arg.size() > 2) {
            std::string name = arg, value;
            size_t eq = arg.find('=');
            bool hasValue = eq != std::string::npos;
            if (hasValue) {
                name = arg.substr(0, eq);
                value = arg.substr(eq + 1);
            }
            if (std::find(valued.begin(), valued.end(), name) != valued.end()) {
                if (!hasValue) {
                    if (i + 1 >= argc) {
                        a.error = "option " + name + " needs a value";
                        return a;
                    }
                    value = argv[++i];
                }
                a.options[name] = value;
            } else if (std::find(flags.begin(), flags.end(), name) != flags.end() && !hasValue) {
                a.options[name] = "";
            } else {
                a.error = "unknown option " + arg;
                return a;
            }
            continue;
        }
        a.positional.push_back(arg);
    }
    return a;
}

std::string AddressOf(const NodeRecord& r) {
    std::string s = std::to_string(r.Zone) + ":" + std::to_string(r.Net) + "/" + std::to_string(r.Node);
    if (r.Flags & FlagPoint) s += "." + std::to_string(r.HubNode);
    return s;
}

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

// Rows of records, printed as a table or as a JSON array.
class RecordPrinter {
public:
    explicit RecordPrinter(bool json) : json_(json) {}
    void Add(const NodeRecord& r) { rows_.push_back(r); }
    void Print(std::ostream& out) const {
        if (json_) {
            common::Json rows = common::Json::array();
            for (const NodeRecord& r : rows_) {
                common::Json o;
                // The record is byte-packed: its numbers are taken as values
                // (unary +), never bound to a reference, which a misaligned
                // field does not allow.
                o["address"] = AddressOf(r);
                o["zone"] = +r.Zone;
                o["net"] = +r.Net;
                o["node"] = +r.Node;
                o["hubNode"] = +r.HubNode;
                common::PutText(o, "system", r.SystemName);
                common::PutText(o, "sysop", r.SysopName);
                common::PutText(o, "location", r.Location);
                common::PutText(o, "phone", r.Phone);
                o["baud"] = +r.Baud;
                o["flags"] = +r.Flags;
                o["flagNames"] = FlagsOf(r.Flags);
                o["callCost"] = +r.CallCost;
                o["userCost"] = +r.UserCost;
                o["modemType"] = static_cast<int>(r.ModemType);
                o["dataOffset"] = +r.DataOffset;
                rows.push_back(std::move(o));
            }
            out << common::Dump(rows);
            return;
        }
        std::vector<std::vector<std::string>> cells;
        cells.push_back({"Address", "System", "Sysop", "Location", "Phone", "Baud", "Hub", "Flags", "Offset"});
        for (const NodeRecord& r : rows_)
            cells.push_back({AddressOf(r), r.SystemName, r.SysopName, r.Location, r.Phone, std::to_string(r.Baud),
                             std::to_string(r.HubNode), FlagsOf(r.Flags), std::to_string(r.DataOffset)});
        std::vector<size_t> width(cells[0].size(), 0);
        for (const auto& row : cells)
            for (size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
        for (const auto& row : cells) {
            std::string line;
            for (size_t c = 0; c < row.size(); ++c) {
                line += row[c];
                if (c + 1 < row.size()) line += std::string(width[c] - row[c].size() + 2, ' ');
            }
            out << line << "\n";
        }
    }

private:
    bool json_;
    std::vector<NodeRecord> rows_;
};

Nodelist NodelistOf(const Arguments& a) {
    std::string dir = a.Get("--dir", ".");
    std::string name = a.Get("--name", "NODEX");
    return Nodelist{dir + "/" + name + ".NDX", dir + "/SYSOP.NDX", dir + "/" + name + ".DAT"};
}

bool PlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

int Fail(int code) {
    std::cerr << "kestrin: " << ResultText(code) << "\n";
    return kExitFailure;
}

int Usage(const std::string& message, const char* help) {
    std::cerr << "kestrin: " << message << "\n" << help;
    return kExitUsage;
}

std::optional<NodeRecord> ParseAddress(const std::string& text, bool netOnly) {
    NodeRecord r;
    std::memset(&r, 0, sizeof r);
    int zone = 0, net = 0, node = 0, point = 0;
    char tail = 0;
    int n = 0;
    if (netOnly) {
        if (std::sscanf(text.c_str(), "%d:%d%n%c", &zone, &net, &n, &tail) != 2) return std::nullopt;
    } else if (std::sscanf(text.c_str(), "%d:%d/%d.%d%c", &zone, &net, &node, &point, &tail) != 4 &&
               std::sscanf(text.c_str(), "%d:%d/%d%c", &zone, &net, &node, &tail) != 3) {
        return std::nullopt;
    }
    for (int v : {zone, net, node, point})
        if (v < 0 || v > 32767) return std::nullopt;
    if (text.find_first_not_of("0123456789:/.") != std::string::npos) return std::nullopt;
    r.Zone = static_cast<int16_t>(zone);
    r.Net = static_cast<int16_t>(net);
    r.Node = static_cast<int16_t>(node);
    if (point > 0) {
        r.Flags = FlagPoint;
        r.HubNode = static_cast<int16_t>(point);
    }
    return r;
}

const char* kMainHelp =
    "usage: kestrin COMMAND [options]\n"
    "  compile NODELIST [POINTLIST] --out DIR [--name NODEX] [--keep-down]\n"
    "                         compile a text nodelist into NODEX.DAT, NODEX.NDX, SYSOP.NDX\n"
    "  find ADDR              show the node zone:net/node[.point]\n"
    "  net ZONE:NET           list the nodes and points of a net in key order\n"
    "  sysop NAME             list the systems of sysops whose name starts so\n"
    "  dump                   every record of the data file in file order\n"
    "  check                  check both indexes (exit status 1 on any violation)\n"
    "  sample --nodes N --points M --seed S --out FILE [--pointlist FILE]\n"
    "                         write a sample nodelist (and point list)\n"
    "  add ADDR --sysop NAME --phone P --baud N [fields] [--add-sysop]\n"
    "                         add a node or point\n"
    "  update ADDR [fields]   change the given fields of a node or point\n"
    "  delete ADDR            delete a node or point and its sysop entry\n"
    "  rebuild                rebuild both indexes from the live records of the data file\n"
    "  compact                write the data file without its deleted records, rebuild both indexes\n"
    "  apply-diff OLDLIST NODEDIFF\n"
    "                         bring the files of OLDLIST to the list that NODEDIFF makes of it\n"
    "common options: --dir DIR (default .), --name NODEX, --json; --help on every command\n";

const char* kLookupOptionsHelp = "options: --dir DIR (default .)  --name NODEX  --json\n";

// Runs a find-first / find-next search and prints every match.
int RunSearch(NodeRequest& request, int first, const Arguments& a) {
    RecordPrinter printer(a.Has("--json"));
    if (first != ResultOk) {
        V7Finish();
        return Fail(first);
    }
    printer.Add(*request.Record);
    int result;
    while ((result = V7FindNext(&request)) == ResultOk) printer.Add(*request.Record);
    V7FindClose(&request);
    V7Finish();
    if (result != ResultNoMore) return Fail(result);
    printer.Print(std::cout);
    return 0;
}

int CommandFind(const Arguments& a) {
    static const char* help = "usage: kestrin find ZONE:NET/NODE[.POINT] [--dir DIR] [--name NODEX] [--json]\n";
    if (a.Has("--help")) return std::cout << help << kLookupOptionsHelp, 0;
    if (a.positional.size() != 1) return Usage("find takes one address", help);
    std::optional<NodeRecord> key = ParseAddress(a.positional[0], false);
    if (!key) return Usage("not an address: " + a.positional[0], help);
    Nodelist files = NodelistOf(a);
    NodeRecord record = *key;
    NodeRequest request{files.nodeIndex.c_str(), files.sysopIndex.c_str(), files.data.c_str(), &record, 0, 0, nullptr};
    if (!V7Initialize()) return Fail(ResultNodeIndexOpen);
    int result = V7FindNode(&request);
    V7Finish();
    if (result != ResultOk) return Fail(result);
    RecordPrinter printer(a.Has("--json"));
    printer.Add(record);
    printer.Print(std::cout);
    return 0;
}

int CommandNet(const Arguments& a) {
    static const char* help = "usage: kestrin net ZONE:NET [--dir DIR] [--name NODEX] [--json]\n";
    if (a.Has("--help")) return std::cout << help << kLookupOptionsHelp, 0;
    if (a.positional.size() != 1) return Usage("net takes one ZONE:NET", help);
    std::optional<NodeRecord> key = ParseAddress(a.positional[0], true);
    if (!key) return Usage("not a zone:net: " + a.positional[0], help);
    Nodelist files = NodelistOf(a);
    NodeRecord record = *key;
    NodeRequest request{files.nodeIndex.c_str(), files.sysopIndex.c_str(), files.data.c_str(), &record, 4, 0, nullptr};
    if (!V7Initialize()) return Fail(ResultNodeIndexOpen);
    return RunSearch(request, V7FindFirstNode(&request), a);
}

int CommandSysop(const Arguments& a) {
    static const char* help =
        "usage: kestrin sysop NAME [--dir DIR] [--name NODEX] [--json]\n"
        "  NAME as written in the nodelist (\"John Smith\"); a surname alone finds every sysop of that name\n";
    if (a.Has("--help")) return std::cout << help << kLookupOptionsHelp, 0;
    if (a.positional.empty()) return Usage("sysop takes a name", help);
    std::string name;
    for (const std::string& p : a.positional) name += (name.empty() ? "" : " ") + p;
    if (name.size() > sizeof(NodeRecord::SysopName) - 1) return Usage("a sysop name has at most 25 characters", help);
    Nodelist files = NodelistOf(a);
    NodeRecord record;
    std::memset(&record, 0, sizeof record);
    std::memcpy(record.SysopName, name.data(), name.size());
    NodeRequest request{files.nodeIndex.c_str(), files.sysopIndex.c_str(), files.data.c_str(), &record, 0, 0, nullptr};
    if (!V7Initialize()) return Fail(ResultSysopIndexOpen);
    return RunSearch(request, V7FindFirstSysOp(&request), a);
}

int CommandDump(const Arguments& a) {
    static const char* help = "usage: kestrin dump [--dir DIR] [--name NODEX] [--json]\n";
    if (a.Has("--help")) return std::cout << help << kLookupOptionsHelp, 0;
    if (!a.positional.empty()) return Usage("dump takes no arguments", help);
    Nodelist files = NodelistOf(a);
    platform::File data;
    platform::OpenOptions options;
    options.access = platform::Access::ReadOnly;
    if (!data.Open(files.data, options)) return Fail(ResultDataOpen);
    int64_t size = data.Size();
    RecordPrinter printer(a.Has("--json"));
    int64_t offset = 0;
    int failure = ResultOk;
    while (offset < size) {
        if (offset > INT32_MAX) {
            failure = ResultDataSeek;
            break;
        }
        NodeRecord r;
        int result = kestrin::ReadNodeRecord(data, static_cast<int32_t>(offset), r);
        if (result != ResultOk) {
            failure = result;
            break;
        }
        uint8_t header[kestrin::kRecordHeaderSize];
        if (!data.ReadAt(offset, header)) {
            failure = ResultDataRead;
            break;
        }
        printer.Add(r);
        offset += kestrin::RecordLength(header);
    }
    printer.Print(std::cout);
    if (failure != ResultOk) {
        std::cerr << "kestrin: " << ResultText(failure) << " (record at offset " << offset << ")\n";
        return kExitFailure;
    }
    return 0;
}

int CommandCheck(const Arguments& a) {
    static const char* help =
        "usage: kestrin check [--dir DIR] [--name NODEX] [--json]\n"
        "  checks the node index and the sysop index against the format's rules and the data file;\n"
        "  exit status 1 on any violation\n";
    if (a.Has("--help")) return std::cout << help << kLookupOptionsHelp, 0;
    if (!a.positional.empty()) return Usage("check takes no arguments", help);
    Nodelist files = NodelistOf(a);
    if (!platform::FileExists(files.nodeIndex)) return Fail(ResultNodeIndexOpen);
    if (!platform::FileExists(files.sysopIndex)) return Fail(ResultSysopIndexOpen);
    if (!platform::FileExists(files.data)) return Fail(ResultDataOpen);
    bool ok = true;
    bool json = a.Has("--json");
    common::Json reports = common::Json::array();
    for (auto [path, kind] : {std::pair{files.nodeIndex, kestrin::IndexKind::Node},
                              std::pair{files.sysopIndex, kestrin::IndexKind::Sysop}}) {
        kestrin::CheckOptions options;
        options.kind = kind;
        options.dataPath = platform::ResolvePathCase(files.data);
        kestrin::CheckResult r = kestrin::CheckIndex(platform::ResolvePathCase(path), options);
        ok = ok && r.Ok();
        if (json) {
            common::Json o;
            common::PutText(o, "file", path);
            o["ok"] = r.Ok();
            o["entries"] = r.entries;
            o["leaves"] = r.leaves;
            o["indexNodes"] = r.indexNodes;
            o["freeBlocks"] = r.freeBlocks;
            o["levels"] = r.levels;
            o["blockSize"] = r.blockSize;
            common::Json problems = common::Json::array();
            for (const std::string& p : r.problems) problems.push_back(common::ToValidUtf8(p));
            o["problems"] = std::move(problems);
            reports.push_back(std::move(o));
        } else {
            std::printf("%-40s %s  entries %lld  leaves %lld  index nodes %lld  free %lld  levels %d  fill %.1f%%\n",
                        path.c_str(), r.Ok() ? "ok" : "FAILED", static_cast<long long>(r.entries),
                        static_cast<long long>(r.leaves), static_cast<long long>(r.indexNodes),
                        static_cast<long long>(r.freeBlocks), r.levels, r.Fill() * 100.0);
            for (const std::string& p : r.problems) std::printf("  %s\n", p.c_str());
        }
    }
    if (json) std::cout << common::Dump(reports);
    std::fflush(stdout);
    return ok ? 0 : kExitFailure;
}

int CommandCompile(const Arguments& a) {
    static const char* help =
        "usage: kestrin compile NODELIST [POINTLIST] --out DIR [--name NODEX] [--keep-down] [--json]\n"
        "  writes DIR/NODEX.DAT, DIR/NODEX.NDX and DIR/SYSOP.NDX (or NAME.DAT and NAME.NDX);\n"
        "  Down entries are left out unless --keep-down is given; warnings go to standard error\n";
    if (a.Has("--help")) return std::cout << help, 0;
    if (a.positional.empty() || a.positional.size() > 2)
        return Usage("compile takes a nodelist and a point list", help);
    if (!a.Has("--out")) return Usage("compile needs --out DIR", help);
    kestrin::CompileOptions options;
    options.nodelistPath = a.positional[0];
    if (a.positional.size() == 2) options.pointlistPath = a.positional[1];
    options.outDir = a.Get("--out", ".");
    options.name = a.Get("--name", "NODEX");
    if (!PlainName(options.name)) return Usage("--name takes a plain file name", help);
    options.keepDown = a.Has("--keep-down");
    kestrin::CompileResult r = kestrin::CompileNodelist(options);
    for (const kestrin::CompileWarning& w : r.warnings)
        std::cerr << w.file << ":" << w.line << ": warning: " << w.text << "\n";
    if (!r.ok) {
        std::cerr << "kestrin: compile failed: " << r.error << "\n";
        return kExitFailure;
    }
    if (a.Has("--json")) {
        common::Json o;
        o["nodes"] = r.nodes;
        o["points"] = r.points;
        o["sysops"] = r.sysops;
        o["warnings"] = r.warnings.size();
        o["dataBytes"] = r.dataBytes;
        common::PutText(o, "data", r.dataPath);
        common::PutText(o, "nodeIndex", r.nodeIndexPath);
        common::PutText(o, "sysopIndex", r.sysopIndexPath);
        std::cout << common::Dump(o);
    } else {
        std::cout << "compiled " << r.nodes << " entries (" << r.points << " points), " << r.sysops
                  << " sysop entries, " << r.warnings.size() << " warnings\n"
                  << "  " << r.dataPath << "\n  " << r.nodeIndexPath << "\n  " << r.sysopIndexPath << "\n";
    }
    return 0;
}

std::optional<long long> Number(const std::string& s, long long max) {
    if (s.empty() || s.size() > 12 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    long long v = std::stoll(s);
    if (v > max) return std::nullopt;
    return v;
}

int CommandSample(const Arguments& a) {
    static const char* help =
        "usage: kestrin sample --nodes N --points M --seed S --out FILE [--pointlist FILE]\n"
        "  writes a deterministic sample nodelist of N entries and, with --pointlist, a point list of M points\n";
    if (a.Has("--help")) return std::cout << help, 0;
    if (!a.positional.empty()) return Usage("sample takes options only", help);
    auto nodes = Number(a.Get("--nodes", "1000"), 1000000);
    auto points = Number(a.Get("--points", "0"), 1000000);
    auto seed = Number(a.Get("--seed", "1"), 0xffffffffLL);
    if (!nodes || !points || !seed) return Usage("--nodes, --points and --seed take whole numbers", help);
    if (!a.Has("--out")) return Usage("sample needs --out FILE", help);
    kestrin::SampleOptions options;
    options.nodes = *nodes;
    options.points = *points;
    options.seed = static_cast<uint32_t>(*seed);
    std::string outPath = a.Get("--out", "");
    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    if (!out) {
        std::cerr << "kestrin: cannot create " << outPath << ": " << std::strerror(errno) << "\n";
        return kExitFailure;
    }
    std::ofstream pointOut;
    if (a.Has("--pointlist")) {
        pointOut.open(a.Get("--pointlist", ""), std::ios::binary | std::ios::trunc);
        if (!pointOut) {
            std::cerr << "kestrin: cannot create " << a.Get("--pointlist", "") << ": " << std::strerror(errno) << "\n";
            return kExitFailure;
        }
    }
    kestrin::SampleCounts counts = kestrin::WriteSampleNodelist(options, out, pointOut.is_open() ? &pointOut : nullptr);
    out.close();
    if (pointOut.is_open()) pointOut.close();
    if (!out || (a.Has("--pointlist") && !pointOut)) {
        std::cerr << "kestrin: writing the sample failed\n";
        return kExitFailure;
    }
    std::cout << "wrote " << counts.entries << " entries (" << counts.down << " Down) to " << outPath;
    if (a.Has("--pointlist")) std::cout << " and " << counts.points << " points to " << a.Get("--pointlist", "");
    std::cout << "\n";
    return 0;
}

void PrintRecord(const NodeRecord& r, bool json) {
    RecordPrinter printer(json);
    printer.Add(r);
    printer.Print(std::cout);
}

}  // namespace kestrin_cli

int main(int argc, char** argv) {
    using namespace kestrin_cli;
    if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "help") {
        std::cout << kMainHelp;
        return argc < 2 ? kExitUsage : 0;
    }
    std::string command = argv[1];
    const std::vector<std::string> lookupValued = {"--dir", "--name"};
    const std::vector<std::string> lookupFlags = {"--json", "--help"};
    const std::vector<std::string> kFieldOptions = {"--dir",       "--name",     "--system", "--sysop", "--location",
                                                    "--phone",     "--password", "--baud",   "--hub",   "--call-cost",
                                                    "--user-cost", "--modem",    "--flags"};
    struct Command {
        std::vector<std::string> valued, flags;
        std::function<int(const Arguments&)> run;
    };
    const std::map<std::string, Command> commands = {
        {"compile", {{"--out", "--name"}, {"--keep-down", "--json", "--help"}, CommandCompile}},
        {"find", {lookupValued, lookupFlags, CommandFind}},
        {"net", {lookupValued, lookupFlags, CommandNet}},
        {"sysop", {lookupValued, lookupFlags, CommandSysop}},
        {"dump", {lookupValued, lookupFlags, CommandDump}},
        {"check", {lookupValued, lookupFlags, CommandCheck}},
        {"sample", {{"--nodes", "--points", "--seed", "--out", "--pointlist"}, {"--help"}, CommandSample}},
        {"add", {kFieldOptions, {"--add-sysop", "--json", "--help"}, CommandAdd}},
        {"update", {kFieldOptions, {"--json", "--help"}, CommandUpdate}},
        {"delete", {lookupValued, lookupFlags, CommandDelete}},
        {"rebuild", {lookupValued, {"--help"}, CommandRebuild}},
        {"compact", {lookupValued, {"--help"}, CommandCompact}},
        {"apply-diff", {{"--dir", "--name", "--new-list"}, {"--keep-down", "--dry-run", "--help"}, CommandApplyDiff}},
    };
    auto it = commands.find(command);
    if (it == commands.end()) {
        std::cerr << "kestrin: unknown command " << command << "\n" << kMainHelp;
        return kExitUsage;
    }
    Arguments a = Parse(argc, argv, 2, it->second.valued, it->second.flags);
    if (!a.error.empty()) {
        std::cerr << "kestrin: " << a.error << "\n";
        return kExitUsage;
    }
    if (a.Has("--name") && !PlainName(a.Get("--name", ""))) {
        std::cerr << "kestrin: --name takes a plain file name\n";
        return kExitUsage;
    }
    return it->second.run(a);
}
