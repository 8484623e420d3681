// kestrin compile, sample, rebuild, compact and apply-diff: whole nodelists
// made, mended and brought to the next week, each through the library.
#include <cerrno>
#include <cstring>
#include <iostream>
#include <sstream>

#include "common/json.h"
#include "platform/directory.h"
#include "tools/kestrin/cli.h"
#include "tools/kestrin/sample_nodelist.h"

namespace kestrin_cli {
namespace {

// Accepts only plain decimal digits, at most twelve of them, so std::stoll can neither overflow
// nor throw here. A sign, a space or empty text gives nullopt, and so does any value above max:
// "1000001" with a max of 1000000 is refused, while "007" gives 7.
std::optional<long long> Number(const std::string& s, long long max) {
    if (s.empty() || s.size() > 12 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    long long v = std::stoll(s);
    if (v > max) return std::nullopt;
    return v;
}

// One line per warning in the file:line: form, on standard error, so that --json output on
// standard output stays a single document.
void PrintWarnings(const std::vector<kestrin::CompileWarning>& warnings) {
    for (const kestrin::CompileWarning& w : warnings)
        std::cerr << w.file << ":" << w.line << ": warning: " << w.text << "\n";
}

// With json, one object holding the counts and the three output paths goes to standard output and
// nothing else. Otherwise a summary line is printed, then each path indented on its own line.
void PrintCompiled(const kestrin::CompileResult& r, bool json) {
    if (json) {
        common::Json o;
        o["nodes"] = r.nodes;
        o["points"] = r.points;
        o["sysops"] = r.sysops;
        // Only the number of warnings appears here; their text has already gone to standard error.
        o["warnings"] = r.warnings.size();
        o["data_bytes"] = r.dataBytes;
        common::PutText(o, "data", r.dataPath);
        common::PutText(o, "node_index", r.nodeIndexPath);
        common::PutText(o, "sysop_index", r.sysopIndexPath);
        std::cout << common::Dump(o);
        return;
    }
    std::cout << "compiled " << r.nodes << " entries (" << r.points << " points), " << r.sysops << " sysop entries, "
              << r.warnings.size() << " warnings\n"
              << "  " << r.dataPath << "\n  " << r.nodeIndexPath << "\n  " << r.sysopIndexPath << "\n";
}

// Writes text to path as one replacement; false with a message on failure.
bool WriteText(const std::string& path, const std::string& text) {
    // The string's bytes are passed as a span of uint8_t exactly as they are, with no line-end
    // conversion on the way.
    if (platform::WriteFileAtomically(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())))
        return true;
    // The reason printed is errno's text, so this message relies on the failing write having left
    // errno set.
    std::cerr << "kestrin: cannot write " << path << ": " << std::strerror(errno) << "\n";
    return false;
}

// Shared body of rebuild and compact, which differ only in mode, wording and help text. The exit
// status is 0 only when the library reports success and no damaged range was met. A library error
// goes through Fail; damaged ranges in an otherwise successful run give kExitFailure.
int RunRebuild(const Arguments& a, kestrin::RebuildMode mode, const char* command, const char* help) {
    // The comma operator prints the help and yields 0.
    if (a.Has("--help")) return std::cout << help, 0;
    if (!a.positional.empty()) return Usage(std::string(command) + " takes no arguments", help);
    bool compact = mode == kestrin::RebuildMode::Compact;
    kestrin::RebuildOptions options;
    // --drop-damaged is read for both modes, though only compact's help names it.
    options.dropDamaged = a.Has("--drop-damaged");
    kestrin::RebuildResult r = kestrin::RebuildNodelist(NodelistOf(a), mode, options);
    // Superseded records are listed on standard output as information; for each one, the later
    // record with the same address is the one kept.
    for (const kestrin::SupersededRecord& s : r.superseded)
        std::cout << "left out: " << kestrin::AddressText(s.record) << " at offset " << s.record.DataOffset
                  << ", a later record at offset " << s.laterOffset << " has the same address\n";
    // Every damaged range is named, whatever became of the run.
    for (const kestrin::DataRecordReader::DamagedRange& d : r.damaged)
        std::cerr << "kestrin: damaged data: " << d.length << " bytes at offset " << d.offset << " hold no whole record"
                  << (r.code == 0 ? "; skipped" : "") << "\n";
    // Checked only after both lists above are printed, so a failed run still names what it met.
    if (r.code != 0) return Fail(r.code, r.error);
    // With compact and 40 deleted records this prints "40 deleted records dropped". Rebuild keeps
    // the data file and prints "skipped".
    std::cout << (compact ? "compacted: " : "rebuilt: ") << r.nodes << " nodes, " << r.sysops << " sysop entries; "
              << r.deleted << " deleted records " << (compact ? "dropped" : "skipped");
    if (!r.superseded.empty())
        std::cout << ", " << r.superseded.size() << " records left out for a later one of the same address";
    // Only compact rewrites the data file, so only it has a before and after size to show.
    if (compact) std::cout << "; data file " << r.dataBytesBefore << " -> " << r.dataBytesAfter << " bytes";
    std::cout << "\n";
    // The indexes were made from what could be read; the damaged ranges may
    // have held nodes that are now missing, so the run does not pass for a
    // clean one.
    if (!r.damaged.empty()) {
        std::cerr << "kestrin: " << r.damaged.size() << " damaged ranges of the data file were skipped; the records "
                  << "around them were salvaged\n";
        // The summary above has already been printed; the failure status marks the run as
        // incomplete.
        return kExitFailure;
    }
    return 0;
}

}  // namespace

// Compiles a text nodelist, and an optional point list, into the data file and its two indexes.
// Warnings are printed before the outcome is checked, so they appear even when the compile fails.
int CommandCompile(const Arguments& a) {
    static const char* help =
        "usage: kestrin compile NODELIST [POINTLIST] --out DIR [--name NODEX] [--keep-down] [--allow-empty] [--json]\n"
        "  writes DIR/NODEX.DAT, DIR/NODEX.NDX and DIR/SYSOP.NDX (or NAME.DAT and NAME.NDX);\n"
        "  Down entries are left out unless --keep-down is given; warnings go to standard error;\n"
        "  a list without entries is refused (the files stay as they were) unless --allow-empty is given;\n"
        "  a list may be given zip-compressed as distributed (NODELIST.Z45), one file in the archive\n";
    if (a.Has("--help")) return std::cout << help, 0;
    // One or two positionals: the nodelist first, then optionally the point list.
    if (a.positional.empty() || a.positional.size() > 2)
        return Usage("compile takes a nodelist and a point list", help);
    if (!a.Has("--out")) return Usage("compile needs --out DIR", help);
    kestrin::CompileOptions options;
    options.nodelistPath = a.positional[0];
    if (a.positional.size() == 2) options.pointlistPath = a.positional[1];
    // The "." default is never used, because --out was required just above.
    options.outDir = a.Get("--out", ".");
    options.name = a.Get("--name", "NODEX");
    // The name is checked before the library is called, so a bad --name exits with usage status
    // and touches no file.
    if (!kestrin::IsPlainName(options.name)) return Usage("--name takes a plain file name", help);
    options.keepDown = a.Has("--keep-down");
    options.allowEmpty = a.Has("--allow-empty");
    kestrin::CompileResult r = kestrin::CompileNodelist(options);
    PrintWarnings(r.warnings);
    if (!r.ok) {
        std::cerr << "kestrin: compile failed: " << r.error << "\n";
        return kExitFailure;
    }
    PrintCompiled(r, a.Has("--json"));
    return 0;
}

// Writes a generated sample nodelist and, optionally, a point list. Both texts are built
// completely in memory before any file is opened, so a bad option leaves no file half-written.
int CommandSample(const Arguments& a) {
    static const char* help =
        "usage: kestrin sample --nodes N --points M --seed S --out FILE [--pointlist FILE]\n"
        "  writes a deterministic sample nodelist of N entries and, with --pointlist, a point list of M points\n";
    if (a.Has("--help")) return std::cout << help, 0;
    if (!a.positional.empty()) return Usage("sample takes options only", help);
    // Defaults are 1000 nodes, 0 points and seed 1. Each value is capped; the seed's cap is
    // 0xffffffff, so the cast to uint32_t below loses nothing.
    auto nodes = Number(a.Get("--nodes", "1000"), 1000000);
    auto points = Number(a.Get("--points", "0"), 1000000);
    auto seed = Number(a.Get("--seed", "1"), 0xffffffffLL);
    // A single malformed number refuses the whole run before anything is generated.
    if (!nodes || !points || !seed) return Usage("--nodes, --points and --seed take whole numbers", help);
    if (!a.Has("--out")) return Usage("sample needs --out FILE", help);
    kestrin::SampleOptions options;
    options.nodes = *nodes;
    options.points = *points;
    options.seed = static_cast<uint32_t>(*seed);
    std::ostringstream list, pointList;
    bool withPoints = a.Has("--pointlist");
    // The generator gets a point stream only when --pointlist was given; with nullptr it writes
    // the nodelist alone.
    kestrin::SampleCounts counts = kestrin::WriteSampleNodelist(options, list, withPoints ? &pointList : nullptr);
    std::string outPath = a.Get("--out", ""), pointPath = a.Get("--pointlist", "");
    // The nodelist is written first. If that write fails, the point list is not attempted; if the
    // point list fails, the nodelist file stays written.
    if (!WriteText(outPath, list.str()) || (withPoints && !WriteText(pointPath, pointList.str()))) return kExitFailure;
    // counts.down is a part of counts.entries, not added to it.
    std::cout << "wrote " << counts.entries << " entries (" << counts.down << " Down) to " << outPath;
    if (withPoints) std::cout << " and " << counts.points << " points to " << pointPath;
    std::cout << "\n";
    return 0;
}

int CommandRebuild(const Arguments& a) {
    static const char* help =
        "usage: kestrin rebuild [--dir DIR] [--name NODEX]\n"
        "  writes NODEX.NDX and SYSOP.NDX anew from the live records of NODEX.DAT (the data file only\n"
        "  grows, so it holds every node); of two live records of one address the later one is kept.\n"
        "  Every record with a sysop name gets a sysop entry. The files are held to this process\n"
        "  while it runs and replaced only when both indexes are written whole. Damaged ranges of\n"
        "  the data file are stepped over and named; the records around them are salvaged, and the\n"
        "  command then exits with status 1.\n";
    return RunRebuild(a, kestrin::RebuildMode::Rebuild, "rebuild", help);
}

int CommandCompact(const Arguments& a) {
    static const char* help =
        "usage: kestrin compact [--dir DIR] [--name NODEX] [--drop-damaged]\n"
        "  writes NODEX.DAT anew without its deleted records and rebuilds both indexes over it (as\n"
        "  rebuild does); all three files are written under temporary names and replace the old\n"
        "  ones only when all are whole. A data file with damaged ranges is refused unless\n"
        "  --drop-damaged is given (the ranges are then dropped for good, and the exit status is 1)\n";
    return RunRebuild(a, kestrin::RebuildMode::Compact, "compact", help);
}

// Works in two steps. PlanNodelistDiff reads both texts and works out the changes without touching
// the V7 files. Only after the plan, the optional new-list text and the dry-run check does
// ApplyNodelistChanges act on the files.
int CommandApplyDiff(const Arguments& a) {
    static const char* help =
        "usage: kestrin apply-diff OLDLIST NODEDIFF [--dir DIR] [--name NODEX] [--keep-down]\n"
        "                          [--new-list FILE] [--dry-run]\n"
        "  applies the difference file NODEDIFF to the text nodelist OLDLIST and brings the V7 files\n"
        "  in DIR, compiled from OLDLIST, to the new list: entries gone are deleted (with their sysop\n"
        "  entries), changed ones updated, new ones added with a sysop entry. Each line is read as\n"
        "  kestrin compile reads it (--keep-down as there). The new list's CRC must match its first\n"
        "  line. --new-list writes the new list's text; --dry-run lists the changes and changes nothing.\n"
        "  All or nothing: the changes are made on copies of the three files, which replace them only\n"
        "  when every change could be made. Either list may be given zip-compressed (NODEDIFF.Z52).\n";
    if (a.Has("--help")) return std::cout << help, 0;
    if (a.positional.size() != 2) return Usage("apply-diff takes the old list and the difference file", help);
    // --keep-down is passed into the planning, so Down entries are classified the same way compile
    // treats them.
    kestrin::DiffPlan plan = kestrin::PlanNodelistDiff(a.positional[0], a.positional[1], a.Has("--keep-down"));
    if (!plan.ok) {
        std::cerr << "kestrin: " << plan.error << "; nothing was changed\n";
        return kExitFailure;
    }
    // A first line without a CRC is only a warning; the run goes on.
    if (!plan.crcChecked) std::cerr << "kestrin: warning: the new list's first line names no CRC; it was not checked\n";
    std::string error;
    // The new text is written before --dry-run is looked at, so a dry run still writes the
    // --new-list file.
    if (a.Has("--new-list") && !kestrin::WriteNodelistText(a.Get("--new-list", ""), plan.newLines, error)) {
        std::cerr << "kestrin: " << error << "\n";
        return kExitFailure;
    }
    PrintWarnings(plan.warnings);
    if (a.Has("--dry-run")) {
        // Indexed by the numeric value of NodelistChange::Kind, so that enum's values 0, 1 and 2
        // must stand for delete, update and add, in that order.
        static const char* const kinds[] = {"delete", "update", "add"};
        for (const kestrin::NodelistChange& c : plan.changes)
            std::cout << kinds[static_cast<int>(c.kind)] << " " << kestrin::AddressText(c.record) << " (line " << c.line
                      << ")\n";
        // Returns before the Library is made, so a dry run never opens the V7 files.
        return 0;
    }
    Library library;
    // If the library cannot be made ready, the run fails before any change is attempted.
    if (!library.Ready()) return Fail(ResultNodeIndexOpen);
    kestrin::ApplyResult r = kestrin::ApplyNodelistChanges(NodelistOf(a), plan.changes);
    for (const kestrin::ChangeReport& report : r.reports) {
        // A deleted entry exists only in the old list, so its line number refers to OLDLIST. Every
        // other change's line refers to the new list.
        bool deletion = report.change.kind == kestrin::NodelistChange::Kind::Delete;
        std::cerr << "kestrin: " << kestrin::AddressText(report.change.record) << " ("
                  << (deletion ? a.positional[0] : std::string("new list")) << " line " << report.change.line
                  << "): " << report.text << "\n";
    }
    // All of the difference or nothing: the set is replaced only when every
    // change could be made.
    if (!r.replaced) {
        std::cerr << "kestrin: apply-diff failed: " << r.error << "\n";
        return kExitFailure;
    }
    // Mismatches are named in the summary but leave the exit status at 0, because the set was
    // replaced.
    int64_t mismatches = r.Count(false);
    std::cout << "applied " << a.positional[1] << ": " << r.deleted << " deleted, " << r.updated << " updated, "
              << r.added << " added";
    if (mismatches) std::cout << "; " << mismatches << " addresses where the V7 files did not match the old list";
    std::cout << "\n";
    return 0;
}

}  // namespace kestrin_cli
