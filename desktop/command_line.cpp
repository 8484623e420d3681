/*
 * Reads a windowed program's arguments in one pass. --help and --version end the reading at once,
 * the program's own options take values after = or from the following arguments, and Qt's options
 * are skipped along with their values. Anything else refuses the line with a one-line error that
 * names the help option. The result carries the action, the options read by name and the error
 * text.
 */
#include "desktop/command_line.h"

#include "common/command_line.h"

namespace desktop {
namespace {

// Qt's options that a windowed program passes on, with whether they take a
// value.
struct QtOption {
    std::string_view name;
    bool value;
};
constexpr QtOption kQtOptions[] = {{"-platform", true},        {"-platformpluginpath", true},
                                   {"-platformtheme", true},   {"-plugin", true},
                                   {"-style", true},           {"-stylesheet", true},
                                   {"-display", true},         {"-geometry", true},
                                   {"-qwindowgeometry", true}, {"-qwindowtitle", true},
                                   {"-qwindowicon", true},     {"-session", true},
                                   {"-reverse", false},        {"-nograb", false},
                                   {"-dograb", false},         {"-sync", false},
                                   {"-widgetcount", false}};

const QtOption* FindQtOption(std::string_view arg) {
    for (const QtOption& option : kQtOptions)
        if (arg == option.name) return &option;
    return nullptr;
}

}  // namespace

// The first value of an option, or "" when it was not given or holds no values.
std::string ProgramCommandLine::Value(std::string_view name) const {
    auto it = options.find(name);
    return it == options.end() || it->second.empty() ? "" : it->second.front();
}

ProgramCommandLine ReadProgramCommandLine(int argc, char** argv, std::string_view program,
                                          std::span<const ProgramOption> options) {
    ProgramCommandLine line;
    std::string hint = std::string(program) + " --help tells the options";
    auto refuse = [&](std::string why) {
        line.action = ProgramCommandLine::Action::Refuse;
        line.error = std::move(why);
        return line;
    };
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            line.action = ProgramCommandLine::Action::Help;
            return line;
        }
        if (arg == "--version") {
            line.action = ProgramCommandLine::Action::Version;
            return line;
        }
        size_t eq = arg.find('=');
        std::string_view name = arg.substr(0, eq);
        const ProgramOption* option = nullptr;
        // The loop does not break, so when two options share a name the last one wins.
        for (const ProgramOption& o : options)
            if (name == o.name) option = &o;
        if (option) {
            std::vector<std::string> values;
            // The = form serves only single-value options, and a multi-value option written with =
            // gets no values and is refused. Otherwise the values come from the following
            // arguments, and only when enough of them remain.
            if (eq != std::string_view::npos && option->values == 1) {
                values.emplace_back(arg.substr(eq + 1));
            } else if (eq == std::string_view::npos && i + option->values < argc) {
                for (int v = 0; v < option->values; ++v) values.emplace_back(argv[++i]);
            }
            bool empty = values.empty();
            for (const std::string& v : values) empty = empty || v.empty();
            // A missing value, or any empty one, refuses the whole line rather than just the
            // option.
            if (empty) return refuse(std::string(name) + " needs " + std::string(option->needs) + " (" + hint + ")");
            // A repeated option replaces its earlier values.
            line.options[std::string(name)] = std::move(values);
            continue;
        }
        // Qt's options are matched whole, so their value must be the next argument. -style=x does
        // not match and is reported as unknown.
        if (const QtOption* qt = FindQtOption(arg)) {
            if (qt->value && ++i >= argc) return refuse(std::string(arg) + " needs a value (" + hint + ")");
            continue;
        }
        // Suggestions come from --help, --version and the program's options, not from Qt's.
        // --verison gives "did you mean --version?" unless a program option is nearer.
        if (!arg.empty() && arg[0] == '-') {
            std::vector<std::string> names = {"--help", "--version"};
            for (const ProgramOption& o : options) names.emplace_back(o.name);
            return refuse(common::UnknownWord("option", arg, names, hint));
        }
        // Any other argument, the empty one included, is refused, because the program takes no
        // positional arguments.
        return refuse(std::string(program) + " takes no arguments: " + std::string(arg) + " (" + hint + ")");
    }
    return line;
}

}  // namespace desktop
