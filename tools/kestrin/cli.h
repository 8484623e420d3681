// What the kestrin commands share: the parsed command line, the library's
// result texts, addresses and the three file names of a nodelist.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kestrin.h"

namespace kestrin_cli {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Parsed command line: positional arguments and --options.
struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;  // "--dir" -> "x"; flags -> ""
    std::string error;
    bool Has(const std::string& name) const { return options.count(name) > 0; }
    std::string Get(const std::string& name, const std::string& fallback) const {
        auto it = options.find(name);
        return it == options.end() ? fallback : it->second;
    }
};

struct Nodelist {
    std::string nodeIndex, sysopIndex, data;
};

// The library's result texts, as the nodelist editor shows them.
const char* ResultText(int code);
// Prints the result text of code to standard error; the failure exit status.
int Fail(int code);
// Prints message and the command's help to standard error; the usage status.
int Usage(const std::string& message, const char* help);
// Parses zone:net/node[.point] (whole numbers 0..32767); a point gets
// FlagPoint and its number in HubNode.
std::optional<NodeRecord> ParseAddress(const std::string& text, bool netOnly);
std::string AddressOf(const NodeRecord& r);
// --dir and --name: the three files.
Nodelist NodelistOf(const Arguments& a);
// One record as a table row or a JSON array of one object.
void PrintRecord(const NodeRecord& r, bool json);

// Node maintenance, index rebuilding and difference files.
int CommandAdd(const Arguments& a);
int CommandUpdate(const Arguments& a);
int CommandDelete(const Arguments& a);
int CommandRebuild(const Arguments& a);
int CommandCompact(const Arguments& a);
int CommandApplyDiff(const Arguments& a);

}  // namespace kestrin_cli
