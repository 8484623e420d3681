// kestrin find, net, sysop, dump and check: lookups through the library's
// exported calls, exactly as the programs make them, the data file read
// from start to end, and both indexes checked.
#include <cstdio>
#include <cstring>
#include <iostream>

#include "common/json.h"
#include "common/terminal_text.h"
#include "tools/kestrin/cli.h"

namespace kestrin_cli {
namespace {

// Appended to each lookup command's own help when --help is given.
const char* kLookupOptionsHelp = "options: --dir DIR (default .)  --name NODEX  --json\n";

// A failed lookup: the library's text, then what was asked for (a search
// that found nothing) or the file and the system's reason (a file that
// could not be opened). With --json an empty result is still a list.
int FailLookup(int code, const NodeRequest& request, const std::string& asked, bool json) {
    // A search that found nothing is still a failure with exit status 1; with --json, an empty
    // array goes to standard output first. For other codes, the request's three paths are put back
    // together as NodelistFiles (node index, sysop index, data) and reopened for reading.
    switch (code) {
        case ResultNodeNotFound:
        case ResultSysopNotFound:
        case ResultNoMore:
            if (json) std::cout << common::Dump(common::Json::array());
            return Fail(code, asked);
        default:
            return FailWithFile(code, {request.NodeIndexPath, request.SysopIndexPath, request.DataPath}, false);
    }
}

// Runs a find-first / find-next search and prints every match.
int RunSearch(NodeRequest& request, int first, const Arguments& a, const std::string& asked) {
    // first is the result of the find-first call, which on success has already put the first match
    // in *request.Record. Each V7FindNext overwrites that same record, so each match is copied
    // into the printer before the next call.
    RecordPrinter printer(a.Has("--json"));
    if (first != ResultOk) return FailLookup(first, request, asked, a.Has("--json"));
    printer.Add(*request.Record);
    int result;
    while ((result = V7FindNext(&request)) == ResultOk) printer.Add(*request.Record);
    // Reached after every search that got past its first match, whatever ended it; a failed first
    // call returns above without this close.
    V7FindClose(&request);
    // ResultNoMore is the normal end. Any other result drops the rows collected so far and prints
    // only the library's text, without a file.
    if (result != ResultNoMore) return Fail(result);
    printer.Print();
    return 0;
}

// The check of one index as a line of the table, or as a JSON object.
void ReportCheck(const std::string& path, const kestrin::CheckResult& r, bool json, common::Json& reports) {
    // In JSON the object is appended to reports and nothing is printed, so the caller writes both
    // indexes as one array. Texts are made valid UTF-8 for JSON, and have their control characters
    // escaped for the terminal.
    if (json) {
        common::Json o;
        common::PutText(o, "file", path);
        o["ok"] = r.Ok();
        o["entries"] = r.entries;
        o["leaves"] = r.leaves;
        o["index_nodes"] = r.indexNodes;
        o["free_blocks"] = r.freeBlocks;
        o["levels"] = r.levels;
        o["block_size"] = r.blockSize;
        common::Json problems = common::Json::array();
        for (const std::string& p : r.problems) problems.push_back(common::ToValidUtf8(p));
        o["problems"] = std::move(problems);
        o["problems_left_out"] = r.problemsLeftOut;
        common::Json warnings = common::Json::array();
        for (const std::string& w : r.warnings) warnings.push_back(common::ToValidUtf8(w));
        o["warnings"] = std::move(warnings);
        o["warning_count"] = r.warningCount;
        reports.push_back(std::move(o));
        return;
    }
    // The status reads "ok", "FAILED, 1 warning", "ok, 3 warnings" and so on. Fill is a fraction
    // shown as a percentage with one decimal, so 0.756 prints as 75.6%.
    std::string status = r.Ok() ? "ok" : "FAILED";
    if (r.warningCount > 0)
        status += ", " + std::to_string(r.warningCount) + (r.warningCount == 1 ? " warning" : " warnings");
    std::printf("%-40s %s  entries %lld  leaves %lld  index nodes %lld  free %lld  levels %d  fill %.1f%%\n",
                common::EscapeControls(path).c_str(), status.c_str(), static_cast<long long>(r.entries),
                static_cast<long long>(r.leaves), static_cast<long long>(r.indexNodes),
                static_cast<long long>(r.freeBlocks), r.levels, r.Fill() * 100.0);
    for (const std::string& p : r.problems) std::printf("  %s\n", common::EscapeControls(p).c_str());
    if (r.problemsLeftOut > 0)
        std::printf("  ... and %lld more problems, not listed\n", static_cast<long long>(r.problemsLeftOut));
    for (const std::string& w : r.warnings) std::printf("  warning: %s\n", common::EscapeControls(w).c_str());
}

}  // namespace

namespace {

// A lookup by the command's one address (a zone:net for netOnly): run gets
// the request once the address is read and the library is ready.
template <typename Run>
int LookUpAddress(const Arguments& a, const char* what, const char* help, bool netOnly, Run run) {
    // --help is checked before the address, so it works with no arguments; the comma expression
    // prints the help and then returns 0.
    if (a.Has("--help")) return std::cout << help << kLookupOptionsHelp, 0;
    int status = 0;
    std::optional<NodeRecord> key = AddressArgument(a, what, help, netOnly, status);
    if (!key) return status;
    kestrin::NodelistFiles files = NodelistOf(a);
    NodeRecord record = *key;
    // A zone:net search passes a key length of 4; an address lookup passes 0.
    NodeRequest request = RequestFor(files, record, netOnly ? 4 : 0);
    // The library starts only after the arguments are read, so usage errors never start it, and it
    // is finished when run returns. A library that cannot start is reported as the node index
    // failing to open.
    Library library;
    if (!library.Ready()) return Fail(ResultNodeIndexOpen);
    return run(request);
}

}  // namespace

int CommandFind(const Arguments& a) {
    static const char* help = "usage: kestrin find ZONE:NET/NODE[.POINT] [--dir DIR] [--name NODEX] [--json]\n";
    return LookUpAddress(a, "find", help, false, [&](NodeRequest& request) {
        // Any non-zero result is a failure; the address is reported as it was typed.
        if (int result = V7FindNode(&request)) return FailLookup(result, request, a.positional[0], a.Has("--json"));
        PrintRecord(*request.Record, a.Has("--json"));
        return 0;
    });
}

int CommandNet(const Arguments& a) {
    static const char* help = "usage: kestrin net ZONE:NET [--dir DIR] [--name NODEX] [--json]\n";
    return LookUpAddress(a, "net", help, true, [&](NodeRequest& request) {
        return RunSearch(request, V7FindFirstNode(&request), a, a.positional[0]);
    });
}

int CommandSysop(const Arguments& a) {
    static const char* help =
        "usage: kestrin sysop NAME [--dir DIR] [--name NODEX] [--json]\n"
        "  NAME as written in the nodelist (\"John Smith\"); a surname alone finds every sysop of that name\n";
    if (a.Has("--help")) return std::cout << help << kLookupOptionsHelp, 0;
    if (a.positional.empty()) return Usage("sysop takes a name", help);
    std::string name;
    // The words are joined with single spaces, so kestrin sysop John Smith asks the same as the
    // one argument "John Smith".
    for (const std::string& p : a.positional) name += (name.empty() ? "" : " ") + p;
    // One byte of SysopName is kept for the terminating zero, which the zeroed record supplies
    // after the copy.
    if (name.size() > sizeof(NodeRecord::SysopName) - 1) return Usage("a sysop name has at most 25 characters", help);
    kestrin::NodelistFiles files = NodelistOf(a);
    NodeRecord record;
    std::memset(&record, 0, sizeof record);
    std::memcpy(record.SysopName, name.data(), name.size());
    NodeRequest request = RequestFor(files, record, 0);
    Library library;
    // Here a library that cannot start is reported as the sysop index failing to open.
    if (!library.Ready()) return Fail(ResultSysopIndexOpen);
    return RunSearch(request, V7FindFirstSysOp(&request), a, name);
}

int CommandDump(const Arguments& a) {
    static const char* help = "usage: kestrin dump [--dir DIR] [--name NODEX] [--json]\n";
    if (a.Has("--help")) return std::cout << help << kLookupOptionsHelp, 0;
    if (!a.positional.empty()) return Usage("dump takes no arguments", help);
    kestrin::DataFileReader data;
    // The data file is read straight through without the library, so no Library is held.
    if (!data.Open(NodelistOf(a).data)) return FailWithFile(ResultDataOpen, NodelistOf(a), false);
    RecordPrinter printer(a.Has("--json"));
    kestrin::DataRecordView view;
    kestrin::DataRecordReader::Step step;
    while ((step = data.Next(view)) == kestrin::DataRecordReader::Step::Record) printer.Add(view.record);
    printer.Print();
    // Records read before a failed step are still printed; the failure then names the offset that
    // Position gives, with exit status 1.
    if (step != kestrin::DataRecordReader::Step::End) {
        std::cerr << "kestrin: " << kestrin::ResultMessage(ResultDataRead) << " (record at offset " << data.Position()
                  << ")\n";
        return kExitFailure;
    }
    return 0;
}

int CommandCheck(const Arguments& a) {
    static const char* help =
        "usage: kestrin check [--dir DIR] [--name NODEX] [--json]\n"
        "  checks the node index and the sysop index against the format's rules and the data file;\n"
        "  what another compiler writes and lookups and changes cope with is a warning (exit status 0);\n"
        "  exit status 1 on any violation that breaks lookups or changes\n";
    if (a.Has("--help")) return std::cout << help << kLookupOptionsHelp, 0;
    if (!a.positional.empty()) return Usage("check takes no arguments", help);
    kestrin::NodelistFiles files = NodelistOf(a);
    // A non-zero code means a file could not be checked at all, so only its name and reason are
    // reported.
    kestrin::NodelistCheck check = kestrin::CheckNodelist(files);
    if (check.code != 0) return FailWithFile(check.code, files, false);
    bool json = a.Has("--json");
    common::Json reports = common::Json::array();
    // The node index is reported before the sysop index, in both forms.
    ReportCheck(files.nodeIndex, check.nodeIndex, json, reports);
    ReportCheck(files.sysopIndex, check.sysopIndex, json, reports);
    if (json) std::cout << common::Dump(reports);
    // The table is written with printf, so stdout is flushed before the status is returned.
    std::fflush(stdout);
    return check.Ok() ? 0 : kExitFailure;
}

}  // namespace kestrin_cli
