/*
 * Turns a QFileSystemWatcher's directory signals into batched reports with one single-shot timer.
 * Each change restarts the timer, but it never waits past longest after the first change of a
 * burst. When the timer fires, Report calls the callback; if the callback declines, the timer is
 * armed for another quiet period. Watch brings the watched set in line with the wanted list.
 */
#include "desktop/directory_watcher.h"

#include <QDir>
#include <QSet>

namespace desktop {

DirectoryWatcher::DirectoryWatcher(std::chrono::milliseconds quiet, std::chrono::milliseconds longest,
                                   std::function<bool()> changed, QObject* parent)
    : QObject(parent), quiet_(quiet), longest_(longest), changed_(std::move(changed)) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { Report(); });
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { Changed(); });
}

void DirectoryWatcher::Watch(const QStringList& directories) {
    QSet<QString> wanted;
    for (const QString& dir : directories)
        if (QDir(dir).exists()) wanted.insert(QDir::cleanPath(dir));
    QStringList gone;
    for (const QString& dir : watcher_.directories())
        if (!wanted.remove(dir)) gone << dir;
    if (!gone.isEmpty()) watcher_.removePaths(gone);
    if (!wanted.isEmpty()) watcher_.addPaths(QStringList(wanted.begin(), wanted.end()));
}

// Every change starts the quiet period again, unless the first change of
// this burst waits already for the longest time.
void DirectoryWatcher::Changed() {
    if (!timer_.isActive()) firstChange_.start();
    auto waited = std::chrono::milliseconds(firstChange_.elapsed());
    // Example: with quiet 500 ms and longest 2000 ms, a change 1800 ms into a burst gets min(500,
    // 200) = 200 ms. The report therefore comes at 2000 ms. Past longest, the value is clamped to
    // 0.
    timer_.start(std::max(std::chrono::milliseconds(0), std::min(quiet_, longest_ - waited)));
}

void DirectoryWatcher::Report() {
    if (changed_ && !changed_()) timer_.start(quiet_);
}

}  // namespace desktop
