// The nodelist editor started from the outbound manager: the configured
// program with no arguments (never through a shell), one at a time; its
// end is noticed, and it is ended at exit.
#pragma once

#include <QObject>
#include <string>

class QProcess;

namespace orv_ui {

class EditorProcess {
public:
    explicit EditorProcess(QObject* owner) : owner_(owner) {}
    ~EditorProcess();
    EditorProcess(const EditorProcess&) = delete;
    EditorProcess& operator=(const EditorProcess&) = delete;

    // Starts program; a program that cannot start leaves no process (and
    // says nothing).
    void Start(const std::string& program);
    bool Running() const { return process_ != nullptr; }
    QProcess* Process() const { return process_; }
    // Ends a running editor: terminate, then kill after a short wait.
    void Stop();

private:
    QObject* owner_;
    QProcess* process_ = nullptr;
};

}  // namespace orv_ui
