// The main window: the list of everything that waits in the outbound, the
// menus, the item pop-up menu, the command dispatcher and the status line.
// The list is a model over the core's item list; the window owns the
// settings record and the outbound manager, and runs every command through
// them.
//
// The list follows the disk: the outbound directory and the point
// directories in it are watched, and a moment after the mailer (or anyone)
// changes them the outbound is read again, unless a command, a menu or a
// dialog is under way (then it is read once that is over). Whatever changes
// the list, the current row and the scroll position are kept. Only the
// operator's own rescan (Alt+L, F5) says "Outbound path is empty" in a
// message box; the status line says it always.
#pragma once

#include <QMainWindow>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "desktop/column_widths.h"
#include "desktop/dialog.h"
#include "desktop/directory_watcher.h"
#include "desktop/help.h"
#include "desktop/ui_hooks.h"
#include "desktop/view_place.h"
#include "desktop/window_geometry.h"
#include "outbound/core/manager.h"
#include "outbound/core/profile.h"
#include "outbound/ui/editor_process.h"
#include "outbound/ui/item_model.h"

class QLabel;
class QProcess;
class QTreeView;

namespace orv_ui {

class MainWindow : public QMainWindow {
public:
    // sink: shows messages (message boxes, or a test's script).
    MainWindow(std::string profilePath, orv::MessageSink& sink, desktop::UiHooks hooks);
    ~MainWindow() override;

    // Reads the profile (a first run opens the Configuration dialog), builds
    // the list and scans. False when the first run's Configuration dialog
    // was cancelled: the program then ends with code 1 and writes nothing.
    bool Start(const std::string& programDir = "");
    // Shows the window as the record stores it (normal, minimised, maximised).
    void ShowAsStored();
    // Runs a command of the menus or of the pop-up menu (on the pop-up's row).
    void Dispatch(int command);
    // Opens the item pop-up menu for a row of the list.
    void OpenPopup(int row, const QPoint& globalPosition);
    // The exit routine: ends the editor, writes changed settings, destroys
    // help, finishes the library. Runs once; later calls do nothing.
    void ExitRoutine();
    // Called for the quit of command 2103 and when the window is closed.
    void SetQuitHandler(std::function<void()> quit) { quit_ = std::move(quit); }
    // Reads the outbound again after the disk changed; false (nothing done)
    // while a command, a menu or a dialog is under way.
    bool FollowDisk();

    ItemModel& Model() { return model_; }
    QTreeView* ListView() const { return view_; }
    QLabel* TitleLabel() const { return title_; }
    QLabel* StatusLabel() const { return status_; }
    desktop::ColumnWidths& Widths() { return *widths_; }
    desktop::DirectoryWatcher* Watcher() const { return watcher_.get(); }
    orv::NameCase NameCase() const { return nameCase_; }
    const orv::ProfileRecord& Record() const { return record_; }
    orv::OutboundManager& Manager() { return *manager_; }
    desktop::HelpSystem& Help() { return help_; }
    desktop::DialogContext& Context() { return context_; }
    bool EditorRunning() const { return editor_.Running(); }
    QProcess* Editor() const { return editor_.Process(); }
    bool FirstRun() const { return firstRun_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The first run's record, after the Configuration dialog; false when
    // it was cancelled.
    bool FirstRunRecord();
    void BuildList();
    // The column widths kept from the last run.
    void RestoreColumnWidths();
    void CreateManager();
    void RefreshTitle();
    // Reads the outbound and shows it; announce: say so in a message box
    // when it is empty (the operator's own rescan).
    void Rescan(bool announce);
    // After a rescan: fresh address runs, the time of the scan.
    void ShowFreshList();
    // The rows with fresh address runs (message 4014 when nothing is shown
    // and empty lists are announced).
    void ShowList();
    // The watched directories: the outbound and the point directories in it.
    void WatchOutbound();
    void UpdateStatus();
    // Makes current the row of the first item that matches.
    void FollowItem(const std::function<bool(const orv::OutboundItem&)>& matches);
    // After a change in place: the rows as they stand.
    void Repaint();
    // Around an operation: marks the items, then shows the list as the
    // operation left it (fresh after a rescan, repainted otherwise).
    void MarkItems();
    void Refresh();
    void SetListFont(const std::string& font);
    // Writes the record and the name-case setting beside it in one rewrite.
    void WriteRecord();
    void EnsureLibrary();
    desktop::WindowGeometry StoredGeometry() const;

    // The commands (commands.cpp).
    bool DispatchProgramCommand(int command);
    void DispatchItemCommand(int command, orv::OutboundItem& item);
    void Configuration();
    void FileFiltering();
    void SelectFont();
    void StartEditor();
    void ZoneChange();
    void Poll();
    void Files(orv::FilesMode mode);
    void DeleteAllMail();
    void Readdress(orv::OutboundItem& item);
    void ChangeFlavor(orv::OutboundItem& item, uint32_t flavor);
    void Unorphan(orv::OutboundItem& item);
    void NodeInfo(orv::OutboundItem& item);

    std::string profilePath_;
    orv::ProfileRecord record_;
    bool firstRun_ = false;
    bool settingsChanged_ = false;
    bool exited_ = false;
    orv::MessageSink& sink_;
    desktop::UiHooks hooks_;
    desktop::HelpSystem help_;
    desktop::DialogContext context_;
    orv::V7NodeLookup lookup_;
    std::unique_ptr<orv::OutboundManager> manager_;
    ItemModel model_;
    QLabel* title_ = nullptr;
    QTreeView* view_ = nullptr;
    EditorProcess editor_;
    orv::OutboundItem* popupItem_ = nullptr;
    std::function<void()> quit_;
    orv::NameCase nameCase_ = orv::NameCase::Lower;
    desktop::ViewPlace* place_ = nullptr;
    desktop::ColumnWidths* widths_ = nullptr;
    std::vector<int> storedWidths_;  // as read from the profile (the last column stretches: not kept)
    std::unique_ptr<desktop::DirectoryWatcher> watcher_;
    QLabel* status_ = nullptr;
    QString lastScan_;
    // Commands, menus and dialogs under way: the disk is not followed.
    int busy_ = 0;
    struct BusyScope {
        explicit BusyScope(MainWindow& window) : window_(window) { ++window_.busy_; }
        ~BusyScope() { --window_.busy_; }
        MainWindow& window_;
    };
};

// The key of the column widths beside the record.
inline constexpr const char* kColumnWidthsKey = "ORV_COLUMNS";
// The quiet period after a change on disk, and the longest wait while
// changes go on.
inline constexpr std::chrono::milliseconds kFollowQuiet{500};
inline constexpr std::chrono::milliseconds kFollowLongest{3000};

}  // namespace orv_ui
