// kestrin: the nodelist library from the command line.
//
//   kestrin compile NODELIST [POINTLIST] --out DIR [--name NODEX] [--keep-down] [--allow-empty]
//   kestrin find ADDR | net ZONE:NET | sysop NAME | dump | check   [--dir DIR] [--name NODEX] [--json]
//   kestrin sample --nodes N --points M --seed S --out FILE [--pointlist FILE]
//   kestrin add ADDR [fields] [--add-sysop] | update ADDR [fields] | delete ADDR   [--dir DIR] [--name NODEX]
//   kestrin rebuild | compact   [--dir DIR] [--name NODEX]   (compact: [--drop-damaged])
//   kestrin apply-diff OLDLIST NODEDIFF [--dir DIR] [--name NODEX] [--keep-down] [--new-list FILE] [--dry-run]
//
// Lookups go through the library's exported calls (kestrin.h), exactly as
// the programs make them; compile, check, dump, rebuild, compact and
// apply-diff through its interface for the tools (kestrin/tools.h). Results
// are printed as an aligned table or, with --json, as JSON; failures go to
// standard error with the library's message texts and give a non-zero exit
// status (1 failure, 2 wrong usage).
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "tools/kestrin/cli.h"

namespace {

using kestrin_cli::Arguments;

const char* kMainHelp =
    "usage: kestrin COMMAND [options]\n"
    "  compile NODELIST [POINTLIST] --out DIR [--name NODEX] [--keep-down] [--allow-empty]\n"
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
    "  compact                write the data file without its deleted records (and, with\n"
    "                         --drop-damaged, without its damaged ranges), rebuild both indexes\n"
    "  apply-diff OLDLIST NODEDIFF\n"
    "                         bring the files of OLDLIST to the list that NODEDIFF makes of it\n"
    "common options: --dir DIR (default .), --name NODEX, --json; --help on every command\n";

struct Command {
    std::vector<std::string> valued, flags;
    std::function<int(const Arguments&)> run;
};

const std::map<std::string, Command>& Commands() {
    using namespace kestrin_cli;
    static const std::vector<std::string> lookupValued = {"--dir", "--name"};
    static const std::vector<std::string> lookupFlags = {"--json", "--help"};
    static const std::vector<std::string> fieldOptions = {
        "--dir",  "--name", "--system",    "--sysop",     "--location", "--phone", "--password",
        "--baud", "--hub",  "--call-cost", "--user-cost", "--modem",    "--flags"};
    static const std::map<std::string, Command> commands = {
        {"compile", {{"--out", "--name"}, {"--keep-down", "--allow-empty", "--json", "--help"}, CommandCompile}},
        {"find", {lookupValued, lookupFlags, CommandFind}},
        {"net", {lookupValued, lookupFlags, CommandNet}},
        {"sysop", {lookupValued, lookupFlags, CommandSysop}},
        {"dump", {lookupValued, lookupFlags, CommandDump}},
        {"check", {lookupValued, lookupFlags, CommandCheck}},
        {"sample", {{"--nodes", "--points", "--seed", "--out", "--pointlist"}, {"--help"}, CommandSample}},
        {"add", {fieldOptions, {"--add-sysop", "--json", "--help"}, CommandAdd}},
        {"update", {fieldOptions, {"--json", "--help"}, CommandUpdate}},
        {"delete", {lookupValued, lookupFlags, CommandDelete}},
        {"rebuild", {lookupValued, {"--help"}, CommandRebuild}},
        {"compact", {lookupValued, {"--drop-damaged", "--help"}, CommandCompact}},
        {"apply-diff", {{"--dir", "--name", "--new-list"}, {"--keep-down", "--dry-run", "--help"}, CommandApplyDiff}},
    };
    return commands;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kestrin_cli;
    if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "help") {
        std::cout << kMainHelp;
        return argc < 2 ? kExitUsage : 0;
    }
    std::string command = argv[1];
    auto it = Commands().find(command);
    if (it == Commands().end()) {
        std::cerr << "kestrin: unknown command " << command << "\n" << kMainHelp;
        return kExitUsage;
    }
    Arguments a = ParseArguments(argc, argv, 2, it->second.valued, it->second.flags);
    if (!a.error.empty()) {
        std::cerr << "kestrin: " << a.error << "\n";
        return kExitUsage;
    }
    if (a.Has("--name") && !kestrin::IsPlainName(a.Get("--name", ""))) {
        std::cerr << "kestrin: --name takes a plain file name\n";
        return kExitUsage;
    }
    return it->second.run(a);
}
