// What the kestrin commands share: the parsed command line, failures and
// usage, addresses, the files of a nodelist and the printing of records.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kestrin.h"
#include "kestrin/tools.h"

namespace kestrin_cli {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Parsed command line: positional arguments and --options.
struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;  // "--dir" -> "x"; flags -> ""
    std::string error;
    std::string unknownOption;  // the option of an "unknown option" error
    bool Has(const std::string& name) const { return options.count(name) > 0; }
    std::string Get(const std::string& name, const std::string& fallback) const {
        auto it = options.find(name);
        return it == options.end() ? fallback : it->second;
    }
};

// The arguments from argv[first] on: valued options take the next argument
// (or "=value"), flags none; "--" ends the options.
Arguments ParseArguments(int argc, char** argv, int first, const std::vector<std::string>& valued,
                         const std::vector<std::string>& flags);

// Prints the result text of code to standard error; the failure exit status.
int Fail(int code);
// The same with the details of the failure after the text.
int Fail(int code, const std::string& details);
// The file of a failed call with the system's reason ("PATH: Permission
// denied"), found by opening it again (for writing when forWriting); the
// path alone when it opens now (it was locked, or is not of this format).
std::string FileTrouble(const std::string& path, bool forWriting);
// Fail(code) with the file the code is about, of files, and the reason.
int FailWithFile(int code, const kestrin::NodelistFiles& files, bool forWriting);
// Prints message and the command's help to standard error; the usage status.
int Usage(const std::string& message, const char* help);
// Parses zone:net/node[.point] (whole numbers 0..32767); a point gets
// FlagPoint and its number in HubNode.
std::optional<NodeRecord> ParseAddress(const std::string& text, bool netOnly);
// The one address argument of a command (zone:net for netOnly): the usage
// status in status when there is none or it is not one.
std::optional<NodeRecord> AddressArgument(const Arguments& a, const char* what, const char* help, bool netOnly,
                                          int& status);
// A request for the files and record, as the library's calls take it.
NodeRequest RequestFor(const kestrin::NodelistFiles& files, NodeRecord& record, int16_t keyLength = 0);
// --dir and --name: the three files.
kestrin::NodelistFiles NodelistOf(const Arguments& a);
// One record as a table row or a JSON array of one object.
void PrintRecord(const NodeRecord& r, bool json);

// Rows of records, printed as an aligned table or as a JSON array.
class RecordPrinter {
public:
    explicit RecordPrinter(bool json) : json_(json) {}
    void Add(const NodeRecord& r) { rows_.push_back(r); }
    void Print() const;

private:
    void PrintJson() const;
    void PrintTable() const;

    bool json_;
    std::vector<NodeRecord> rows_;
};

// Holds V7Initialize for a command's lifetime.
class Library {
public:
    Library() : ready_(V7Initialize() != 0) {}
    ~Library() {
        if (ready_) V7Finish();
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    bool Ready() const { return ready_; }

private:
    bool ready_;
};

// Lookups: find, net, sysop, dump and check.
int CommandFind(const Arguments& a);
int CommandNet(const Arguments& a);
int CommandSysop(const Arguments& a);
int CommandDump(const Arguments& a);
int CommandCheck(const Arguments& a);

// Node maintenance through the library's calls.
int CommandAdd(const Arguments& a);
int CommandUpdate(const Arguments& a);
int CommandDelete(const Arguments& a);

// Whole files: compile, sample, rebuild, compact and difference files.
int CommandCompile(const Arguments& a);
int CommandSample(const Arguments& a);
int CommandRebuild(const Arguments& a);
int CommandCompact(const Arguments& a);
int CommandApplyDiff(const Arguments& a);

}  // namespace kestrin_cli
