// The main window: the list of everything that waits in the outbound, the
// menus, the item pop-up menu and the command dispatcher. The list is a
// model over the core's item list; the window owns the settings record and
// the outbound manager, and runs every command through them.
#pragma once

#include <QMainWindow>
#include <memory>
#include <string>

#include "desktop/dialog.h"
#include "desktop/help.h"
#include "desktop/ui_hooks.h"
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

    ItemModel& Model() { return model_; }
    QTreeView* ListView() const { return view_; }
    QLabel* TitleLabel() const { return title_; }
    const orv::ProfileRecord& Record() const { return record_; }
    orv::OutboundManager& Manager() { return *manager_; }
    desktop::HelpSystem& Help() { return help_; }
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
    void CreateManager();
    void RefreshTitle();
    // After a rescan: fresh address runs (message 4014 when nothing is shown).
    void ShowFreshList();
    // After a change in place: the rows as they stand.
    void Repaint();
    // Around an operation: marks the items, then shows the list as the
    // operation left it (fresh after a rescan, repainted otherwise).
    void MarkItems();
    void Refresh();
    void SetListFont(const std::string& font);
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
};

}  // namespace orv_ui
