// orvnle: the windowed nodelist editor.
//
// Usage: orvnle [--profile FILE]   (without --profile: $ORV_INI, else ORV.INI
// in the current directory when it exists, else
// $XDG_CONFIG_HOME/kestrin/ORV.INI)
//        orvnle [--profile FILE] --add-nodelist ZONE:NET DIR NAME
//        registers a nodelist (the default when it is the first) without
//        opening a window, for scripts that set up a system.
//        orvnle --help | --version
// The command line is read before the window system is touched, so --help,
// --version, --add-nodelist and a refusal need no display.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/command_line.h"
#include "desktop/message_box.h"
#include "desktop/program_end.h"
#include "editor/core/editor_profile.h"
#include "editor/core/messages.h"
#include "editor/core/nodelist_calls.h"
#include "editor/ui/program.h"
#include "editor/ui/resources.h"
#include "platform/profile_store.h"

namespace {

// Returns 2 for bad arguments, the same code as a command-line refusal, 1 when the profile cannot
// be written, and 0 on success. The existing profile is read first, so the new entry is added to
// what is already there. For example, "2:250" gives zone 2 and net 250.
int AddNodelist(const std::string& profile, const char* zoneNet, const char* dir, const char* name) {
    int zone = 0, net = 0;
    // Both numbers must parse, and the name must have 1 to 8 characters; an empty or 9-character
    // name is refused before anything is read.
    if (std::sscanf(zoneNet, "%d:%d", &zone, &net) != 2 || std::strlen(name) == 0 || std::strlen(name) > 8) {
        std::fprintf(stderr, "orvnle: --add-nodelist ZONE:NET DIR NAME (a name of at most 8 characters)\n");
        return 2;
    }
    orvnle::EditorSettings settings;
    orvnle::ReadEditorProfile(profile, settings);
    orvnle::NodelistEntry entry;
    entry.zone = static_cast<int16_t>(zone);
    entry.net = static_cast<int16_t>(net);
    entry.path = dir;
    while (entry.path.size() > 1 && entry.path.back() == '/') entry.path.pop_back();
    entry.name = name;
    // Decided before Append, because afterwards the live count is at least 1 and every entry would
    // look like the first.
    bool first = settings.table.LiveCount() == 0;
    int index = settings.table.Append(entry);
    // Only the first live entry becomes the default; later additions leave the existing default as
    // it is.
    if (first) settings.table.SetDefault(index);
    if (!orvnle::WriteEditorProfile(profile, settings)) {
        std::fprintf(stderr, "orvnle: cannot write %s\n", profile.c_str());
        return 1;
    }
    std::printf("%s: nodelist %s added%s\n", profile.c_str(), orvnle::NodelistTable::Line(entry).c_str(),
                first ? " as the default" : "");
    return 0;
}

// Printed to stdout for --help; the program then ends with status 0 without creating a
// QApplication.
constexpr const char* kUsage =
    "usage: orvnle [--profile FILE]\n"
    "       orvnle [--profile FILE] --add-nodelist ZONE:NET DIR NAME\n"
    "       orvnle --help | --version\n"
    "\n"
    "Orvane, the nodelist editor: lists the nodes of a net, the administrative\n"
    "nodes as a tree and searches of a Version 7 nodelist, and adds, edits and\n"
    "deletes nodes.\n"
    "\n"
    "options:\n"
    "  --profile FILE  the settings file to use\n"
    "  --add-nodelist ZONE:NET DIR NAME\n"
    "                  add a nodelist (the own zone and net in it, its directory and\n"
    "                  the base name of its files) to the settings without a window;\n"
    "                  the first one added is the default\n"
    "  --help, -h      print this text and end\n"
    "  --version       print the version and end\n"
    "\n"
    "Settings: the --profile option, else $ORV_INI, else ORV.INI in the current\n"
    "directory when it exists, else $XDG_CONFIG_HOME/kestrin/ORV.INI\n"
    "(~/.config/kestrin/ORV.INI). Without settings the Configuration dialog opens\n"
    "first; Cancel there ends the program (status 1) and writes nothing.\n"
    "\n"
    "Help (F1, the Help menu): the help library ORVNLE.HLP is looked for in the\n"
    "current directory, then in the directories listed in $HELP (separated by\n"
    "':'), then beside the program, then in the installed data directory.\n"
    "\n"
    "Qt's own options (-platform NAME, -style NAME, -display DISPLAY, -reverse,\n"
    "...) are passed on to Qt.\n";

// Gives each option the number of values it takes. The --add-nodelist branch reads exactly three
// values, relying on the count declared here.
constexpr desktop::ProgramOption kOptions[] = {{"--profile", 1, "a file"}, {"--add-nodelist", 3, "ZONE:NET DIR NAME"}};

}  // namespace

int main(int argc, char** argv) {
    desktop::ProgramCommandLine line = desktop::ReadProgramCommandLine(argc, argv, "orvnle", kOptions);
    switch (line.action) {
        case desktop::ProgramCommandLine::Action::Help:
            std::fputs(kUsage, stdout);
            return 0;
        case desktop::ProgramCommandLine::Action::Version:
            // The version line is printed with an explicit length, so it does not need to be
            // NUL-terminated.
            std::printf("%s\n%.*s\n", orvnle::MainWindowTitle().c_str(),
                        static_cast<int>(orvnle_ui::kVersionLine.size()), orvnle_ui::kVersionLine.data());
            return 0;
        case desktop::ProgramCommandLine::Action::Refuse:
            std::fprintf(stderr, "orvnle: %s\n", line.error.c_str());
            return 2;
        case desktop::ProgramCommandLine::Action::Run:
            break;
    }
    // The profile path is settled before either branch, so --add-nodelist writes the same file the
    // windowed program would read.
    std::string profile = platform::ProfileStore::Locate(line.Value("--profile"));
    if (line.Has("--add-nodelist")) {
        const std::vector<std::string>& add = line.options.at("--add-nodelist");
        return AddNodelist(profile, add[0].c_str(), add[1].c_str(), add[2].c_str());
    }
    // The QApplication is created only after every path that needs no display has returned; Qt
    // takes its own options out of argc and argv here.
    QApplication app(argc, argv);
    app.setApplicationName("ORVNLE");
    app.setWindowIcon(orvnle_ui::ProgramIcon());
    // Closing the last window does not end the loop; only the quit handler set below does, so the
    // exit routine decides when the program ends.
    app.setQuitOnLastWindowClosed(false);
    desktop::ProgramEnd end(app);
    // If ProgramEnd cannot be installed, the program ends with status 1 before any window or
    // thread exists.
    if (!end.Installed()) {
        std::printf("Initialization failed\n");
        return 1;
    }
    // Messages are shown as message boxes. Before the main window exists they have no owner, which
    // covers the first-run configuration dialog.
    desktop::MessageBoxSink sink;
    orvnle::LibraryCalls calls;
    orvnle_ui::Program program(profile, sink, desktop::UiHooks::Defaults(), calls);
    // Queued: a quit asked for before the loop runs (the I/O thread could not
    // start) still ends it once it does.
    program.SetQuitHandler([&app] { QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection); });
    // Start is false when the first run's configuration is cancelled; the program then ends with
    // status 1.
    if (!program.Start(QCoreApplication::applicationDirPath().toStdString())) {
        std::printf("Initialization failed\n");
        return 1;
    }
    // The sink gets its owner only now, because the main window is created inside Start.
    sink.SetOwner(program.Main());
    program.ShowMain();
    // The exit routine runs when the loop ends. The program's destructor calls it again, but a
    // second call does nothing.
    return end.Run([&program] { program.ExitRoutine(); });
}
