// The main window: the list of everything that waits in the outbound, the
// menus, the item pop-up menu and the command dispatcher. The list is a
// model over the core's item list; the window owns the settings record and
// the outbound manager, and runs every command through them.
#pragma once

#include <QAbstractTableModel>
#include <QMainWindow>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "outbound/core/manager.h"
#include "outbound/core/profile.h"
#include "outbound/ui/dialogs.h"
#include "outbound/ui/help.h"
#include "outbound/ui/message_box.h"

class QLabel;
class QProcess;
class QTreeView;

namespace orv_ui {

// The rows of the list. Cells are copied out of the items, so a repaint
// during an operation (behind a message box) never reads an item that the
// operation has just freed; the item of a row is used only between two
// refreshes.
class ItemModel : public QAbstractTableModel {
public:
    struct Row {
        orv::OutboundItem* item = nullptr;
        std::array<QString, orv::kColumnCount> cells;
    };
    void SetRows(const std::vector<orv::ListRow>& rows);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    const Row& RowAt(int row) const { return rows_[static_cast<size_t>(row)]; }
    int Rows() const { return static_cast<int>(rows_.size()); }
    int Resets() const { return resets_; }

private:
    std::vector<Row> rows_;
    int resets_ = 0;
};

// The nodelist of the record now in force (the Configuration dialog may
// change its directory).
class RecordLookup : public orv::NodeLookup {
public:
    explicit RecordLookup(const orv::ProfileRecord& record) : record_(record) {}
    int FindNode(const orv::FidoAddress& address, NodeRecord& record) override;

private:
    const orv::ProfileRecord& record_;
};

class MainWindow : public QMainWindow {
public:
    // shown: the sink that shows messages (message boxes, or a test's script).
    MainWindow(std::string profilePath, orv::MessageSink& shown, UiHooks hooks);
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
    HelpSystem& Help() { return help_; }
    UiHooks& Hooks() { return hooks_; }
    bool EditorRunning() const { return editor_ != nullptr; }
    QProcess* Editor() const { return editor_; }
    bool FirstRun() const { return firstRun_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenus();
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
    uint32_t WindowFlags() const;
    void WriteRecord();
    void EnsureLibrary();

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
    UiHooks hooks_;
    HelpSystem help_;
    DialogContext context_;
    RecordLookup lookup_;
    std::unique_ptr<orv::OutboundManager> manager_;
    ItemModel model_;
    QLabel* title_ = nullptr;
    QTreeView* view_ = nullptr;
    QProcess* editor_ = nullptr;
    orv::OutboundItem* popupItem_ = nullptr;
    std::function<void()> quit_;
};

}  // namespace orv_ui
