// Runs the kestrin tool as a user runs it, with its output kept apart.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace tool_test {

struct ToolRun {
    int status = -1;
    std::string out, err;
};

inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string Slurp(const std::string& path) {
    std::vector<uint8_t> b = testing_support::ReadBytes(path);
    return std::string(b.begin(), b.end());
}

// Runs the tool with the arguments; stdout and stderr are kept apart.
inline ToolRun Kestrin(const testing_support::TempDir& dir, const std::vector<std::string>& args) {
    std::string command = Quote(KESTRIN_TOOL_PATH);
    for (const std::string& a : args) command += " " + Quote(a);
    command += " >" + Quote(dir.File("out.txt")) + " 2>" + Quote(dir.File("err.txt"));
    ToolRun r;
    int raw = std::system(command.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = Slurp(dir.File("out.txt"));
    r.err = Slurp(dir.File("err.txt"));
    return r;
}

}  // namespace tool_test
