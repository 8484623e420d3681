// The command line of a windowed program, read before the window system is
// touched, so --help, --version and a refusal need no display: the
// program's own options, --help (-h), --version, and Qt's options, which
// are left for Qt. Anything else is refused in one line.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

// An option of the program: "--profile" with one value ("a file" says what
// it needs), or one that takes several ("--add-nodelist", 3, "ZONE:NET DIR
// NAME"). One value may also be given as --name=VALUE.
struct ProgramOption {
    std::string_view name;
    int values;
    std::string_view needs;
};

struct ProgramCommandLine {
    enum class Action { Run, Help, Version, Refuse } action = Action::Run;
    std::map<std::string, std::vector<std::string>, std::less<>> options;  // the program's options given
    std::string error;                                                     // why it was refused: one line, with a hint

    bool Has(std::string_view name) const { return options.find(name) != options.end(); }
    // The first value of an option given, "" otherwise.
    std::string Value(std::string_view name) const;
};

// Reads argv[1..argc) of program ("orv") with its options.
ProgramCommandLine ReadProgramCommandLine(int argc, char** argv, std::string_view program,
                                          std::span<const ProgramOption> options);

}  // namespace desktop
