// orv: the windowed outbound manager. The command line is read before the
// window system is touched, so --help and --version work without a display.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/command_line.h"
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

constexpr desktop::ProgramOption kOptions[] = {{"--profile", 1, "a file"}};

}  // namespace

int main(int argc, char** argv) {
    // The command line is parsed before QApplication exists. Help and version end with status 0,
    // and a refused command line ends with status 2.
    desktop::ProgramCommandLine line = desktop::ReadProgramCommandLine(argc, argv, "orv", kOptions);
    switch (line.action) {
        case desktop::ProgramCommandLine::Action::Help:
            std::fputs(kUsage, stdout);
            return 0;
        case desktop::ProgramCommandLine::Action::Version:
            std::printf("%.*s\n%.*s\n", static_cast<int>(orv_ui::kWindowTitle.size()), orv_ui::kWindowTitle.data(),
                        static_cast<int>(orv_ui::kVersionText.size()), orv_ui::kVersionText.data());
            return 0;
        case desktop::ProgramCommandLine::Action::Refuse:
            std::fprintf(stderr, "orv: %s\n", line.error.c_str());
            return 2;
        case desktop::ProgramCommandLine::Action::Run:
            break;
    }
    // The profile path is chosen from the --profile value before the window is built.
    std::string profile = platform::ProfileStore::Locate(line.Value("--profile"));
    QApplication app(argc, argv);
    app.setApplicationName("Orvane");
    // Closing a window does not end the event loop; the main window ends it through its quit
    // handler.
    app.setQuitOnLastWindowClosed(false);
    desktop::ProgramEnd end(app);
    // When ProgramEnd cannot install itself, the program ends with status 1 before any window
    // exists.
    if (!end.Installed()) {
        std::printf("Initialization failed\n");
        return 1;
    }
    desktop::MessageBoxSink sink;
    orv_ui::MainWindow window(profile, sink, desktop::UiHooks::Defaults());
    // The sink gets its owner only after the window exists, because the window needs the sink when
    // it is constructed.
    sink.SetOwner(&window);
    window.SetQuitHandler([&app] { app.quit(); });
    // Start receives the program's directory.
    if (!window.Start(QCoreApplication::applicationDirPath().toStdString())) {
        // The first run's Configuration dialog was cancelled, or closed by a
        // signal: the exit routine runs (it writes nothing on a first run).
        window.ExitRoutine();
        return 1;
    }
    window.ShowAsStored();
    // The exit routine is handed to end.Run, and its result becomes the exit status.
    return end.Run([&window] { window.ExitRoutine(); });
}
