// orv: the windowed outbound manager. The command line is read before the
// window system is touched, so --help and --version work without a display.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_line.h"
#include "desktop/message_box.h"
#include "desktop/program_end.h"
#include "outbound/ui/main_window.h"
#include "outbound/ui/resources.h"
#include "platform/profile_store.h"

namespace {

constexpr const char* kUsage =
    "usage: orv [--profile FILE]\n"
    "       orv --help | --version\n"
    "\n"
    "Orvane, the outbound manager: lists what waits in a BinkleyTerm-style\n"
    "outbound for the mailer and changes it: flavors, erase, re-address,\n"
    "un-orphan, cleanups, polls, file requests, file sends and update requests.\n"
    "\n"
    "options:\n"
    "  --profile FILE  the settings file to use\n"
    "  --help, -h      print this text and end\n"
    "  --version       print the version and end\n"
    "\n"
    "Settings: the --profile option, else $ORV_INI, else ORV.INI in the current\n"
    "directory when it exists, else $XDG_CONFIG_HOME/kestrin/ORV.INI\n"
    "(~/.config/kestrin/ORV.INI). Without settings the Configuration dialog opens\n"
    "first; Cancel there ends the program (status 1) and writes nothing.\n"
    "\n"
    "Help (F1, the Help menu): the help library ORV.HLP is looked for in the\n"
    "current directory, then in the directories listed in $HELP (separated by\n"
    "':'), then beside the program, then in the installed data directory.\n"
    "\n"
    "Qt's own options (-platform NAME, -style NAME, -display DISPLAY, -reverse,\n"
    "...) are passed on to Qt. For scripts and systems without a display, use\n"
    "orvctl.\n";

// Qt's options that orv passes on, with whether they take a value.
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

constexpr const char* kSeeHelp = "orv --help tells the options";

struct CommandLine {
    enum class Action { Run, Help, Version, Refuse } action = Action::Run;
    std::string profile;
    std::string error;
};

CommandLine ReadCommandLine(int argc, char** argv) {
    CommandLine line;
    auto refuse = [&line](const std::string& why) {
        line.action = CommandLine::Action::Refuse;
        line.error = why + " (" + kSeeHelp + ")";
        return line;
    };
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            line.action = CommandLine::Action::Help;
            return line;
        }
        if (arg == "--version") {
            line.action = CommandLine::Action::Version;
            return line;
        }
        if (arg == "--profile") {
            if (i + 1 >= argc) return refuse("--profile needs a file");
            line.profile = argv[++i];
            continue;
        }
        if (arg.rfind("--profile=", 0) == 0) {
            line.profile = std::string(arg.substr(10));
            if (line.profile.empty()) return refuse("--profile needs a file");
            continue;
        }
        bool qt = false;
        for (const QtOption& option : kQtOptions)
            if (arg == option.name) {
                if (option.value && ++i >= argc) return refuse(std::string(arg) + " needs a value");
                qt = true;
            }
        if (qt) continue;
        if (!arg.empty() && arg[0] == '-') {
            line.action = CommandLine::Action::Refuse;
            line.error = common::UnknownWord("option", arg, {"--profile", "--help", "--version"}, kSeeHelp);
            return line;
        }
        return refuse("orv takes no arguments: " + std::string(arg));
    }
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine line = ReadCommandLine(argc, argv);
    switch (line.action) {
        case CommandLine::Action::Help:
            std::fputs(kUsage, stdout);
            return 0;
        case CommandLine::Action::Version:
            std::printf("%.*s\n%.*s\n", static_cast<int>(orv_ui::kWindowTitle.size()), orv_ui::kWindowTitle.data(),
                        static_cast<int>(orv_ui::kVersionText.size()), orv_ui::kVersionText.data());
            return 0;
        case CommandLine::Action::Refuse:
            std::fprintf(stderr, "orv: %s\n", line.error.c_str());
            return 2;
        case CommandLine::Action::Run:
            break;
    }
    std::string profile = platform::ProfileStore::Locate(line.profile);
    QApplication app(argc, argv);
    app.setApplicationName("Orvane");
    app.setQuitOnLastWindowClosed(false);
    desktop::ProgramEnd end(app);
    if (!end.Installed()) {
        std::printf("Initialization failed\n");
        return 1;
    }
    desktop::MessageBoxSink sink;
    orv_ui::MainWindow window(profile, sink, desktop::UiHooks::Defaults());
    sink.SetOwner(&window);
    window.SetQuitHandler([&app] { app.quit(); });
    if (!window.Start(QCoreApplication::applicationDirPath().toStdString())) {
        // The first run's Configuration dialog was cancelled, or closed by a
        // signal: the exit routine runs (it writes nothing on a first run).
        window.ExitRoutine();
        return 1;
    }
    window.ShowAsStored();
    return end.Run([&window] { window.ExitRoutine(); });
}
