// orvnle: the windowed nodelist editor.
//
// Usage: orvnle [--profile FILE]   (without --profile: $ORV_INI, else ORV.INI
// in the current directory when it exists, else
// $XDG_CONFIG_HOME/kestrin/ORV.INI)
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "desktop/message_box.h"
#include "desktop/program_end.h"
#include "editor/core/nodelist_calls.h"
#include "editor/ui/program.h"
#include "editor/ui/resources.h"
#include "platform/profile_store.h"

int main(int argc, char** argv) {
    std::string option;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--profile") == 0 && i + 1 < argc) {
            option = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("usage: orvnle [--profile FILE]\n");
            return 0;
        }
    }
    std::string profile = platform::ProfileStore::Locate(option);
    QApplication app(argc, argv);
    app.setApplicationName("ORVNLE");
    app.setWindowIcon(orvnle_ui::ProgramIcon());
    app.setQuitOnLastWindowClosed(false);
    desktop::ProgramEnd end(app);
    if (!end.Installed()) {
        std::printf("Initialization failed\n");
        return 1;
    }
    desktop::MessageBoxSink sink;
    orvnle::LibraryCalls calls;
    orvnle_ui::Program program(profile, sink, desktop::UiHooks::Defaults(), calls);
    program.SetQuitHandler([&app] { app.quit(); });
    if (!program.Start(QCoreApplication::applicationDirPath().toStdString())) {
        std::printf("Initialization failed\n");
        return 1;
    }
    sink.SetOwner(program.Main());
    program.ShowMain();
    return end.Run([&program] { program.ExitRoutine(); });
}
