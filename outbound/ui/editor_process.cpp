/*
 * Runs the editor as a QProcess child of the owner object. Start creates the process, and its end
 * handler clears process_ when the process finishes or fails to start. Stop and the destructor
 * detach the signals before ending the process, so the handler never runs on a deleted process.
 */
#include "outbound/ui/editor_process.h"

#include <QProcess>

namespace orv_ui {

EditorProcess::~EditorProcess() {
    if (!process_) return;
    process_->disconnect();
    process_->kill();
    process_->waitForFinished(1000);
    delete process_;
    process_ = nullptr;
}

void EditorProcess::Start(const std::string& program) {
    process_ = new QProcess(owner_);
    QProcess* process = process_;
    auto ended = [this, process] {
        // Clears process_ only while it still points at this process, so a process from a later
        // Start is not forgotten.
        if (process_ == process) process_ = nullptr;
        process->deleteLater();
    };
    QObject::connect(process, &QProcess::finished, owner_, ended);
    QObject::connect(process, &QProcess::errorOccurred, owner_, [ended, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart || process->state() == QProcess::NotRunning) ended();
    });
    process->start(QString::fromStdString(program), QStringList());
}

void EditorProcess::Stop() {
    if (!process_) return;
    QProcess* process = process_;
    process_ = nullptr;
    process->disconnect(owner_);
    process->terminate();
    if (!process->waitForFinished(2000)) {
        process->kill();
        process->waitForFinished(1000);
    }
    delete process;
}

}  // namespace orv_ui
