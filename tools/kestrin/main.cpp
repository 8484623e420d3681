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

#include "common/command_line.h"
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
    "  check                  check both indexes (exit status 1 on a violation that breaks lookups or changes)\n"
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
    "common options: --dir DIR (default .), --name NODEX, --json; --help (-h) on every command\n"
    "kestrin --version prints the version. Exit status: 0 done, 1 failed, 2 wrong usage.\n";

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

std::vector<std::string> CommandNames() {
    std::vector<std::string> names;
    for (const auto& [name, command] : Commands()) names.push_back(name);
    return names;
}

// An option the command does not take, said in one line with the one it
// most likely meant.
int UnknownOption(const std::string& command, const Command& c, const std::string& option) {
    std::vector<std::string> names = c.valued;
    names.insert(names.end(), c.flags.begin(), c.flags.end());
    std::cerr << "kestrin: "
              << common::UnknownWord("option", option, names, "kestrin " + command + " --help tells its options")
              << "\n";
    return kestrin_cli::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kestrin_cli;
    std::string first = argc < 2 ? "" : argv[1];
    if (argc < 2 || first == "--help" || first == "-h" || first == "help") {
        std::cout << kMainHelp;
        return argc < 2 ? kExitUsage : 0;
    }
    if (first == "--version") {
        std::cout << "kestrin " << common::PackageVersion() << "\n";
        return 0;
    }
    auto it = Commands().find(first);
    if (it == Commands().end()) {
        bool option = first.size() > 1 && first[0] == '-';
        std::cerr << "kestrin: "
                  << (option
                          ? common::UnknownWord("option", first, {"--help", "--version"},
                                                "kestrin --help lists the commands")
                          : common::UnknownWord("command", first, CommandNames(), "kestrin --help lists the commands"))
                  << "\n";
        return kExitUsage;
    }
    // -h is --help for every command.
    std::vector<char*> args(argv, argv + argc);
    static char help[] = "--help";
    for (size_t i = 2; i < args.size() && std::string(args[i]) != "--"; ++i)
        if (std::string(args[i]) == "-h") args[i] = help;
    Arguments a = ParseArguments(argc, args.data(), 2, it->second.valued, it->second.flags);
    if (!a.unknownOption.empty()) return UnknownOption(first, it->second, a.unknownOption);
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
