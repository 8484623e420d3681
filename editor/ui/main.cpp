// orvnle: the windowed nodelist editor.
//
// Usage: orvnle [--profile FILE]   (without --profile: $ORV_INI, else ORV.INI
// in the current directory when it exists, else
// $XDG_CONFIG_HOME/kestrin/ORV.INI)
//        orvnle [--profile FILE] --add-nodelist ZONE:NET DIR NAME
//        registers a nodelist (the default when it is the first) without
//        opening a window, for scripts that set up a system.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "desktop/message_box.h"
#include "desktop/program_end.h"
#include "editor/core/editor_profile.h"
#include "editor/core/nodelist_calls.h"
#include "editor/ui/program.h"
#include "editor/ui/resources.h"
#include "platform/profile_store.h"

namespace {

int AddNodelist(const std::string& profile, const char* zoneNet, const char* dir, const char* name) {
    int zone = 0, net = 0;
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
    bool first = settings.table.LiveCount() == 0;
    int index = settings.table.Append(entry);
    if (first) settings.table.SetDefault(index);
    if (!orvnle::WriteEditorProfile(profile, settings)) {
        std::fprintf(stderr, "orvnle: cannot write %s\n", profile.c_str());
        return 1;
    }
    std::printf("%s: nodelist %s added%s\n", profile.c_str(), orvnle::NodelistTable::Line(entry).c_str(),
                first ? " as the default" : "");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string option;
    const char* const* add = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--profile") == 0 && i + 1 < argc) {
            option = argv[++i];
        } else if (std::strcmp(argv[i], "--add-nodelist") == 0 && i + 3 < argc) {
            add = argv + i + 1;
            i += 3;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("usage: orvnle [--profile FILE] [--add-nodelist ZONE:NET DIR NAME]\n");
            return 0;
        }
    }
    std::string profile = platform::ProfileStore::Locate(option);
    if (add) return AddNodelist(profile, add[0], add[1], add[2]);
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
    // Queued: a quit asked for before the loop runs (the I/O thread could not
    // start) still ends it once it does.
    program.SetQuitHandler([&app] { QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection); });
    if (!program.Start(QCoreApplication::applicationDirPath().toStdString())) {
        std::printf("Initialization failed\n");
        return 1;
    }
    sink.SetOwner(program.Main());
    program.ShowMain();
    return end.Run([&program] { program.ExitRoutine(); });
}
