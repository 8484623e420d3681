/*
 * Builds and runs the main window: Start reads the profile record or runs the first-run
 * Configuration dialog, then builds the menus and the list, restores font and column widths,
 * starts help and the library, creates the outbound manager and a directory watcher, and scans.
 * Scans flow from the manager into model_ through ShowList or Repaint, and UpdateStatus redraws
 * the status line from the current row. busy_, raised by BusyScope while a pop-up menu runs, makes
 * FollowDisk refuse to rescan. ExitRoutine runs once and puts every changed setting into a single
 * profile rewrite before finishing the library.
 */
#include "outbound/ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTime>
#include <QTreeView>
#include <QVBoxLayout>

#include "desktop/font_setting.h"
#include "desktop/menus.h"
#include "kestrin.h"
#include "outbound/ui/dialogs.h"
#include "outbound/ui/resources.h"
#include "outbound/ui/status_summary.h"
#include "platform/directory.h"
#include "platform/profile_store.h"

namespace orv_ui {

namespace {

// The library's state is per process: initialised once, finished at exit.
bool g_libraryInitialised = false;

// Every column but the file name shows its cells whole: the address, the
// type label, date, time and size. The file name takes the rest of the
// width and elides long paths in the middle.
std::vector<desktop::ColumnSpec> ColumnSpecs() {
    // The type column's sample strings are the labels of every item type, converted from their
    // UTF-8 views.
    QStringList labels;
    for (const auto& type : orv::ItemTypeTable)
        labels << QString::fromUtf8(type.label.data(), static_cast<qsizetype>(type.label.size()));
    using desktop::ColumnFit;
    // One spec per list column in display order; the file name is the only Text fit and the last
    // column, whose width ExitRoutine drops because the header stretches it.
    return {{ColumnFit::Whole, {"N/A"}},
            {ColumnFit::Whole, labels},
            {ColumnFit::Whole, {"888888"}},
            {ColumnFit::Whole, {"8888"}},
            {ColumnFit::Whole, {"Missing", "9999999"}},
            {ColumnFit::Text, {"00fa0012.flo"}}};
}

}  // namespace

// help_ and context_ are built from sink_ and hooks_, so those members must stay declared before
// them, as the header has it; lookup_ starts with an empty nodelist directory until CreateManager
// sets one.
MainWindow::MainWindow(std::string profilePath, orv::MessageSink& sink, desktop::UiHooks hooks)
    : profilePath_(std::move(profilePath)),
      sink_(sink),
      hooks_(std::move(hooks)),
      help_(sink_, HelpTables()),
      context_{sink_, help_, hooks_},
      lookup_(""),
      editor_(this) {
    setObjectName(QString::number(kMainResource));
    // The icon is drawn only when the application has none yet, so an icon set by the caller is
    // kept.
    if (QApplication::windowIcon().isNull()) QApplication::setWindowIcon(ProgramIcon());
    setWindowIcon(QApplication::windowIcon());
    setWindowTitle(QString::fromUtf8(kWindowTitle.data(), static_cast<qsizetype>(kWindowTitle.size())));
}

MainWindow::~MainWindow() = default;

// The per-process flag lets both the first run's Configuration dialog and Start call this while
// V7Initialize runs at most once until ExitRoutine finishes the library.
void MainWindow::EnsureLibrary() {
    if (!g_libraryInitialised) {
        V7Initialize();
        g_libraryInitialised = true;
    }
}

void MainWindow::WriteRecord() {
    std::vector<platform::ProfileValue> values = {orv::ProfileRecordValue(record_), orv::NameCaseValue(nameCase_)};
    platform::ProfileStore(profilePath_).Write(values);
}

desktop::WindowGeometry MainWindow::StoredGeometry() const {
    return {record_.windowFlags, record_.frameX, record_.frameY, record_.frameWidth, record_.frameHeight};
}

// firstRun_ stays true while the dialog is open and after a cancel, which keeps ExitRoutine from
// writing this default record. The record starts from defaults plus the first-run geometry and
// every filterable kind. Only an accepted dialog copies its record and name case back, and the
// profile is written only when the dialog reports that a write is needed.
bool MainWindow::FirstRunRecord() {
    firstRun_ = true;
    record_ = orv::ProfileRecord{};
    desktop::WindowGeometry g = desktop::FirstRunGeometry();
    record_.windowFlags = g.flags;
    record_.frameWidth = g.width;
    record_.frameHeight = g.height;
    record_.frameX = g.x;
    record_.frameY = g.y;
    record_.filterFlags = orv::kFilterableKinds;
    ConfigDialog dialog(
        record_, nameCase_, context_, [this] { EnsureLibrary(); }, nullptr);
    if (hooks_.runDialog(dialog) != QDialog::Accepted) return false;
    record_ = dialog.Record();
    nameCase_ = dialog.NameCase();
    if (dialog.WriteNeeded()) WriteRecord();
    firstRun_ = false;
    return true;
}

// The name case is read first so a first run's dialog starts from it. The menu bar and list are
// built before the window is placed and the font and widths restored, since those need view_ and
// widths_; the manager exists before the watcher and the first scan, which shows no empty-outbound
// message box.
bool MainWindow::Start(const std::string& programDir) {
    nameCase_ = orv::ReadNameCase(profilePath_);
    if (auto stored = orv::ReadProfileRecord(profilePath_))
        record_ = *stored;
    else if (!FirstRunRecord())
        return false;
    // Every menu choice reaches Dispatch with its entry's id.
    desktop::BuildMenuBar(*menuBar(), MainMenu(), this, [this](int id) { Dispatch(id); });
    BuildList();
    // A record that never held a window (written by orvctl) places it as
    // the first run does.
    desktop::PlaceWindow(*this, StoredGeometry());
    if (!record_.font.empty()) SetListFont(record_.font);
    RestoreColumnWidths();
    help_.Initialise(desktop::FindHelpLibrary(std::string(kHelpLibrary), desktop::HelpFallbackDirectories(programDir)));
    EnsureLibrary();
    CreateManager();
    watcher_ =
        std::make_unique<desktop::DirectoryWatcher>(kFollowQuiet, kFollowLongest, [this] { return FollowDisk(); });
    Rescan(false);
    return true;
}

void MainWindow::ShowAsStored() { desktop::ShowAsStored(*this, StoredGeometry()); }

// Replaces any previous manager; the model's rows and popupItem_ are cleared because they point at
// items of the manager that filled them.
void MainWindow::CreateManager() {
    lookup_.SetNodelistDir(record_.nodelistDir);
    orv::ManagerConfig config = orv::ManagerConfigOf(record_);
    // The name case is kept beside the record, not in it, so it is set on the config separately.
    config.settings.nameCase = nameCase_;
    // Only the operator's own rescan announces an empty outbound.
    config.announceEmptyOutbound = false;
    manager_ = std::make_unique<orv::OutboundManager>(config, sink_, lookup_);
    model_.SetRows({}, {});
    popupItem_ = nullptr;
    manager_->ZoneFromOutbound();
    RefreshTitle();
}

void MainWindow::BuildList() {
    auto* client = new QWidget;
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    title_ = new QLabel;
    title_->setObjectName("title");
    title_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    title_->setContentsMargins(4, 2, 4, 2);
    auto* separator = new QFrame;
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    view_ = new QTreeView;
    view_->setObjectName(QString::number(kListViewId));
    place_ = new desktop::ViewPlace(*view_, model_);
    view_->setRootIsDecorated(false);
    view_->setUniformRowHeights(true);
    view_->setItemsExpandable(false);
    view_->setAllColumnsShowFocus(true);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Long paths keep their start and their file name.
    view_->setTextElideMode(Qt::ElideMiddle);
    view_->header()->setStretchLastSection(true);
    view_->header()->setSectionsMovable(false);
    view_->installEventFilter(this);
    widths_ = new desktop::ColumnWidths(*view_, *view_->header(), ColumnSpecs());
    layout->addWidget(title_);
    layout->addWidget(separator);
    layout->addWidget(view_, 1);
    setCentralWidget(client);
    status_ = new QLabel;
    status_->setObjectName("status");
    statusBar()->addWidget(status_, 1);
    // Double-click and Return open the pop-up at the row's bottom-left corner; a right-click first
    // makes the clicked row current and opens the pop-up at the cursor.
    connect(view_, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            OpenPopup(index.row(), view_->viewport()->mapToGlobal(view_->visualRect(index).bottomLeft()));
    });
    connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QModelIndex index = view_->indexAt(pos);
        if (!index.isValid()) return;
        view_->setCurrentIndex(index);
        OpenPopup(index.row(), view_->viewport()->mapToGlobal(pos));
    });
    // The status line describes the current item, so it is redrawn whenever the current row
    // changes.
    connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateStatus(); });
    // F5 reads the outbound again, as Alt+L does.
    auto* rescan = new QAction(this);
    rescan->setObjectName("F5");
    rescan->setShortcut(QKeySequence(Qt::Key_F5));
    // 2159 is the main menu's Outbound rescan entry, so F5 takes the same Dispatch path as Alt+L.
    connect(rescan, &QAction::triggered, this, [this] { Dispatch(2159); });
    addAction(rescan);
}

// Widths are kept only when the stored value decodes; storedWidths_ remembers them so ExitRoutine
// writes widths only when they differ, and it stays empty when nothing usable was stored.
void MainWindow::RestoreColumnWidths() {
    auto value = platform::ProfileStore(profilePath_).Query(orv::kProfileApplication, kColumnWidthsKey);
    if (!value) return;
    if (auto widths = desktop::DecodeColumnWidths(*value)) {
        widths_->Restore(*widths);
        storedWidths_ = *widths;
    }
}

// Return, Enter, F1 and an unmodified Delete on the list are always consumed, even with no current
// row; all other keys and objects go to the base filter.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            QModelIndex index = view_->currentIndex();
            if (index.isValid())
                OpenPopup(index.row(), view_->viewport()->mapToGlobal(view_->visualRect(index).bottomLeft()));
            return true;
        }
        if (key->key() == Qt::Key_F1) {
            help_.ShowHelpPanel(kListViewHelpPanel);
            return true;
        }
        // Delete erases the current row's item, as the pop-up's Erase does.
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
            QModelIndex index = view_->currentIndex();
            // Erase works on popupItem_, so the current row's item is placed there for the
            // dispatch and cleared after it, as OpenPopup does.
            if (index.isValid() && index.row() < model_.Rows()) {
                popupItem_ = model_.RowAt(index.row()).item;
                Dispatch(kEraseCommand);
                popupItem_ = nullptr;
            }
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::RefreshTitle() {
    if (title_ && manager_) title_->setText(QString::fromStdString(manager_->Title()));
}

// Announcing is switched on only for this scan and back off once the list is shown, so
// disk-following rescans never raise the message box.
void MainWindow::Rescan(bool announce) {
    manager_->SetAnnounceEmpty(announce);
    manager_->Rescan();
    ShowFreshList();
    manager_->SetAnnounceEmpty(false);
}

// The scan time is taken first so the status line that ShowList draws shows it; the watch list is
// rebuilt because a scan can find point directories added or gone.
void MainWindow::ShowFreshList() {
    lastScan_ = QTime::currentTime().toString("HH:mm:ss");
    ShowList();
    WatchOutbound();
}

void MainWindow::ShowList() {
    model_.SetRows(manager_->FillListView(),
                   [this](const orv::OutboundItem& item) { return manager_->ItemSpec(item); });
    if (view_) view_->setFocus();
    UpdateStatus();
}

// Unlike ShowList, takes the manager's current rows instead of filling the list anew, and leaves
// focus, scan time and the watch list alone.
void MainWindow::Repaint() {
    model_.SetRows(manager_->Rows(), [this](const orv::OutboundItem& item) { return manager_->ItemSpec(item); });
    UpdateStatus();
}

void MainWindow::WatchOutbound() {
    if (!watcher_ || !manager_) return;
    // Names only: a stat of every file of a large outbound costs more than the scan.
    const std::string& outbound = manager_->Settings().outboundPath;
    QStringList directories{QString::fromStdString(outbound)};
    std::vector<std::string> names;
    platform::ListNames(outbound, names);
    // A name is watched when it is longer than four characters, ends in .pnt in any case and is a
    // directory: 00fa0012.pnt qualifies, a bare .pnt does not.
    for (const std::string& name : names)
        if (name.size() > 4 && platform::EqualsIgnoreCase(std::string_view(name).substr(name.size() - 4), ".pnt") &&
            platform::IsDirectory(orv::JoinPath(outbound, name)))
            directories << QString::fromStdString(orv::JoinPath(outbound, name));
    watcher_->Watch(directories);
}

bool MainWindow::FollowDisk() {
    // Refuses while busy_ is above zero or any modal dialog or pop-up is active, returning false
    // so the watcher knows nothing was read.
    if (!manager_ || busy_ > 0 || QApplication::activeModalWidget() || QApplication::activePopupWidget()) return false;
    Rescan(false);
    return true;
}

void MainWindow::UpdateStatus() {
    if (!status_ || !manager_) return;
    QModelIndex index = view_->currentIndex();
    // The row is checked against the model because the view's current index can point past a
    // shorter row list.
    const orv::OutboundItem* current =
        index.isValid() && index.row() < model_.Rows() ? model_.RowAt(index.row()).item : nullptr;
    status_->setText(QString::fromStdString(
        StatusText(manager_->Items(), static_cast<size_t>(model_.Rows()), current, lastScan_.toStdString())));
}

// Only the first matching row becomes current; with no match the current row is left as it was.
void MainWindow::FollowItem(const std::function<bool(const orv::OutboundItem&)>& matches) {
    for (int row = 0; row < model_.Rows(); ++row)
        if (matches(*model_.RowAt(row).item)) {
            view_->setCurrentIndex(model_.index(row, 0));
            return;
        }
}

// An operation either changes the list in place or ends with a rescan (some
// rescan even when they report a failure, after writing part of their work).
// Items are marked before it; a rescan makes new, unmarked items. The mark is
// the items' visited flag, which only the windows use.
void MainWindow::MarkItems() {
    for (auto& item : manager_->Items()) item.visited = true;
}

// Any unmarked item was made by a rescan, so the list is shown fresh with a new scan time and
// watch list; when every item still carries the mark, including an empty list, the rows are only
// repainted.
void MainWindow::Refresh() {
    for (auto& item : manager_->Items())
        if (!item.visited) return ShowFreshList();
    Repaint();
}

void MainWindow::SetListFont(const std::string& font) {
    // A setting that converts to no font leaves the view's font unchanged.
    if (auto qfont = desktop::FontFromSetting(font); qfont && view_) view_->setFont(*qfont);
}

// BusyScope holds off disk following while the menu and the chosen command run; popupItem_ gives
// Dispatch the row's item and is cleared once it returns. The chosen action's object name is its
// command id, and a dismissed menu runs nothing.
void MainWindow::OpenPopup(int row, const QPoint& globalPosition) {
    if (row < 0 || row >= model_.Rows()) return;
    BusyScope busy(*this);
    popupItem_ = model_.RowAt(row).item;
    QMenu menu(this);
    menu.setObjectName(QString::number(kPopupResource));
    desktop::FillPopup(menu, PopupMenu());
    QAction* chosen = hooks_.runMenu(menu, globalPosition);
    if (chosen) Dispatch(chosen->objectName().toInt());
    popupItem_ = nullptr;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    if (quit_) quit_();
}

// The watcher is dropped first so no rescan starts during shutdown. An unfinished first run or a
// missing manager writes nothing. Window state joins the write only when TakeWindowState returns
// true, and widths are compared without the stretching last column; help and the library are ended
// in every case.
void MainWindow::ExitRoutine() {
    if (exited_) return;
    exited_ = true;
    watcher_.reset();
    editor_.Stop();
    if (!firstRun_ && manager_) {
        desktop::WindowGeometry stored = StoredGeometry();
        if (desktop::TakeWindowState(*this, stored)) {
            record_.windowFlags = stored.flags;
            record_.frameX = stored.x;
            record_.frameY = stored.y;
            record_.frameWidth = stored.width;
            record_.frameHeight = stored.height;
            settingsChanged_ = true;
        }
        // Everything that changed in one rewrite: the record (with the name
        // case beside it) and the column widths the operator chose.
        std::vector<platform::ProfileValue> values;
        if (settingsChanged_) values = {orv::ProfileRecordValue(record_), orv::NameCaseValue(nameCase_)};
        std::vector<int> widths = widths_->Chosen();
        widths.pop_back();  // the last column stretches with the window
        if (widths != storedWidths_)
            values.push_back({orv::kProfileApplication, kColumnWidthsKey, desktop::EncodeColumnWidths(widths)});
        if (!values.empty()) platform::ProfileStore(profilePath_).Write(values);
    }
    help_.Destroy();
    // Clearing the flag lets a later EnsureLibrary start the library again.
    if (g_libraryInitialised) {
        V7Finish();
        g_libraryInitialised = false;
    }
}

}  // namespace orv_ui
