// orv: the windowed outbound manager.
//
// Usage: orv [--profile FILE]   (without --profile: $ORV_INI, else ORV.INI
// in the current directory when it exists, else
// $XDG_CONFIG_HOME/kestrin/ORV.INI)
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "desktop/message_box.h"
#include "desktop/program_end.h"
#include "outbound/ui/main_window.h"
#include "platform/profile_store.h"

int main(int argc, char** argv) {
    std::string option;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--profile") == 0 && i + 1 < argc) {
            option = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("usage: orv [--profile FILE]\n");
            return 0;
        }
    }
    std::string profile = platform::ProfileStore::Locate(option);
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
    if (!window.Start(QCoreApplication::applicationDirPath().toStdString())) return 1;
    window.ShowAsStored();
    return end.Run([&window] { window.ExitRoutine(); });
}
