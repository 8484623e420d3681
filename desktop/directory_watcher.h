// Follows directories that other programs change (the mailer writing into
// the outbound): a change is reported once the directories have been quiet
// for a moment, so a burst of files makes one report. A stream of changes
// that never pauses is reported at the latest after the longest wait.
//
// Only what happens to the entries of a watched directory is seen (files
// made, removed or renamed, their attributes); a file that grows without
// being renamed is seen with the next change.
#pragma once

#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>

namespace desktop {

class DirectoryWatcher : public QObject {
public:
    // changed is called after a quiet period; it returns false when the
    // change cannot be taken now (a dialog is open), and is then asked
    // again after another quiet period.
    DirectoryWatcher(std::chrono::milliseconds quiet, std::chrono::milliseconds longest, std::function<bool()> changed,
                     QObject* parent = nullptr);

    // Watches exactly these directories (those that exist).
    void Watch(const QStringList& directories);
    QStringList Watched() const { return watcher_.directories(); }
    // True while a change waits to be reported.
    bool Pending() const { return timer_.isActive(); }

private:
    void Changed();
    void Report();

    QFileSystemWatcher watcher_;
    QTimer timer_;
    QElapsedTimer firstChange_;
    std::chrono::milliseconds quiet_, longest_;
    std::function<bool()> changed_;
};

}  // namespace desktop
