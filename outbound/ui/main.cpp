// orv: the windowed outbound manager.
//
// Usage: orv [--profile FILE]   (without --profile: $ORV_INI, else ORV.INI
// in the current directory when it exists, else
// $XDG_CONFIG_HOME/kestrin/ORV.INI)
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <cstring>

#include "outbound/ui/main_window.h"
#include "platform/profile_store.h"

namespace {

int g_signalPipe[2] = {-1, -1};

// SIGINT, SIGTERM and SIGHUP (the terminal or the X session ending) end the
// event loop, so the exit routine runs on the GUI thread. No busy flag is
// held while the loop runs; one held when exit() is called some other way
// is removed by the registry of held files (platform/held_files.h).
void OnSignal(int) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

}  // namespace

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

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) {
        std::printf("Initialization failed\n");
        return 1;
    }
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char byte;
        [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], &byte, 1);
        app.quit();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);

    orv_ui::QtMessageSink sink;
    orv_ui::MainWindow window(profile, sink, orv_ui::UiHooks::Defaults());
    sink.SetOwner(&window);
    window.SetQuitHandler([&app] { app.quit(); });
    if (!window.Start(QCoreApplication::applicationDirPath().toStdString())) return 1;
    window.ShowAsStored();
    int code = app.exec();
    window.ExitRoutine();
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    return code;
}
