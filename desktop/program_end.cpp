#include "desktop/program_end.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>
#include <array>

namespace desktop {

namespace {

constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};

// The handler only writes the signal's number into a socket that the event
// loop watches: nothing else is safe inside a signal handler.
int g_signalSocket[2] = {-1, -1};
struct sigaction g_previous[kSignals.size()];

void OnSignal(int number) {
    unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] ssize_t n = ::write(g_signalSocket[1], &byte, 1);
}

}  // namespace

ProgramEnd::ProgramEnd(QCoreApplication& app) : app_(app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalSocket) != 0) return;
    notifier_ = new QSocketNotifier(g_signalSocket[0], QSocketNotifier::Read, &app_);
    QObject::connect(notifier_, &QSocketNotifier::activated, &app_, [this] {
        unsigned char byte = 0;
        if (::read(g_signalSocket[0], &byte, 1) == 1) signal_ = byte;
        CloseModalWindows();
        app_.quit();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    installed_ = true;
    for (size_t i = 0; i < kSignals.size(); ++i)
        installed_ = ::sigaction(kSignals[i], &action, &g_previous[i]) == 0 && installed_;
}

ProgramEnd::~ProgramEnd() {
    if (installed_)
        for (size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &g_previous[i], nullptr);
    delete notifier_;
    for (int& fd : g_signalSocket) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

// A modal dialog, message box or pop-up menu runs an event loop of its own,
// which a quit before the program's own loop runs does not end: it is
// closed (a question closed so is answered No or Cancel).
void ProgramEnd::CloseModalWindows() {
    for (int i = 0; i < 32; ++i) {
        QWidget* open = QApplication::activePopupWidget();
        if (!open) open = QApplication::activeModalWidget();
        if (!open) return;
        open->close();
    }
}

int ProgramEnd::Run(const std::function<void()>& exitRoutine) {
    // A signal that came while the program was starting (a modal message
    // box or dialog has its own loop, which the quit ended) ends it now.
    int code = signal_ != 0 ? 0 : app_.exec();
    if (exitRoutine) exitRoutine();
    return code;
}

}  // namespace desktop
