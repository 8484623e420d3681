// The end of a windowed program. Its exit routine (settings written, child
// programs ended, the library finished) runs at every end: a normal exit,
// the main window being closed, and SIGINT, SIGTERM or SIGHUP. A signal
// does not run the routine in the handler: it ends the event loop (closing
// the modal dialogs and message boxes that are open), and the routine runs
// on the GUI thread after the loop, as after any other end.
#pragma once

#include <functional>

class QCoreApplication;
class QSocketNotifier;

namespace desktop {

class ProgramEnd {
public:
    // Installs the signal handlers (one ProgramEnd per process).
    explicit ProgramEnd(QCoreApplication& app);
    // Restores the handlers that were there before.
    ~ProgramEnd();
    ProgramEnd(const ProgramEnd&) = delete;
    ProgramEnd& operator=(const ProgramEnd&) = delete;

    // False when the handlers could not be installed.
    bool Installed() const { return installed_; }
    // The signal that ended the event loop, 0 for any other end.
    int Signal() const { return signal_; }

    // Runs the event loop, then exitRoutine; returns the loop's exit code.
    int Run(const std::function<void()>& exitRoutine);

private:
    static void CloseModalWindows();

    QCoreApplication& app_;
    QSocketNotifier* notifier_ = nullptr;
    bool installed_ = false;
    int signal_ = 0;
};

}  // namespace desktop
