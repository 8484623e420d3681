#include "outbound/ui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTreeView>
#include <QVBoxLayout>

#include "desktop/font_setting.h"
#include "desktop/menus.h"
#include "kestrin.h"
#include "outbound/ui/dialogs.h"
#include "outbound/ui/resources.h"

namespace orv_ui {

namespace {

// The library's state is per process: initialised once, finished at exit.
bool g_libraryInitialised = false;

}  // namespace

MainWindow::MainWindow(std::string profilePath, orv::MessageSink& sink, desktop::UiHooks hooks)
    : profilePath_(std::move(profilePath)),
      sink_(sink),
      hooks_(std::move(hooks)),
      help_(sink_, HelpTables()),
      context_{sink_, help_, hooks_},
      lookup_(""),
      editor_(this) {
    setObjectName(QString::number(kMainResource));
    if (QApplication::windowIcon().isNull()) QApplication::setWindowIcon(ProgramIcon());
    setWindowIcon(QApplication::windowIcon());
    setWindowTitle(QString::fromUtf8(kWindowTitle.data(), static_cast<qsizetype>(kWindowTitle.size())));
}

MainWindow::~MainWindow() = default;

void MainWindow::EnsureLibrary() {
    if (!g_libraryInitialised) {
        V7Initialize();
        g_libraryInitialised = true;
    }
}

void MainWindow::WriteRecord() { orv::WriteProfileRecord(profilePath_, record_); }

desktop::WindowGeometry MainWindow::StoredGeometry() const {
    return {record_.windowFlags, record_.frameX, record_.frameY, record_.frameWidth, record_.frameHeight};
}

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
        record_, context_, [this] { EnsureLibrary(); }, nullptr);
    if (hooks_.runDialog(dialog) != QDialog::Accepted) return false;
    record_ = dialog.Record();
    if (dialog.WriteNeeded()) WriteRecord();
    firstRun_ = false;
    return true;
}

bool MainWindow::Start(const std::string& programDir) {
    if (auto stored = orv::ReadProfileRecord(profilePath_))
        record_ = *stored;
    else if (!FirstRunRecord())
        return false;
    desktop::BuildMenuBar(*menuBar(), MainMenu(), this, [this](int id) { Dispatch(id); });
    BuildList();
    // A record that never held a window (written by orvctl) places it as
    // the first run does.
    desktop::PlaceWindow(*this, StoredGeometry());
    if (!record_.font.empty()) SetListFont(record_.font);
    help_.Initialise(
        desktop::FindHelpLibrary(std::string(kHelpLibrary), {programDir, desktop::InstalledDataDirectory()}));
    EnsureLibrary();
    CreateManager();
    manager_->Rescan();
    ShowFreshList();
    return true;
}

void MainWindow::ShowAsStored() { desktop::ShowAsStored(*this, StoredGeometry()); }

void MainWindow::CreateManager() {
    lookup_.SetNodelistDir(record_.nodelistDir);
    manager_ = std::make_unique<orv::OutboundManager>(orv::ManagerConfigOf(record_), sink_, lookup_);
    model_.SetRows({});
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
    view_->setModel(&model_);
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
    const int widths[] = {100, 80, 64, 48, 72};
    for (int c = 0; c < 5; ++c) view_->setColumnWidth(c, widths[c]);
    layout->addWidget(title_);
    layout->addWidget(separator);
    layout->addWidget(view_, 1);
    setCentralWidget(client);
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
}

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
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::RefreshTitle() {
    if (title_ && manager_) title_->setText(QString::fromStdString(manager_->Title()));
}

void MainWindow::ShowFreshList() {
    model_.SetRows(manager_->FillListView());
    if (view_) view_->setFocus();
}

void MainWindow::Repaint() { model_.SetRows(manager_->Rows()); }

// An operation either changes the list in place or ends with a rescan (some
// rescan even when they report a failure, after writing part of their work).
// Items are marked before it; a rescan makes new, unmarked items. The mark is
// the items' visited flag, which only the windows use.
void MainWindow::MarkItems() {
    for (auto& item : manager_->Items()) item.visited = true;
}

void MainWindow::Refresh() {
    for (auto& item : manager_->Items())
        if (!item.visited) return ShowFreshList();
    Repaint();
}

void MainWindow::SetListFont(const std::string& font) {
    if (auto qfont = desktop::FontFromSetting(font); qfont && view_) view_->setFont(*qfont);
}

void MainWindow::OpenPopup(int row, const QPoint& globalPosition) {
    if (row < 0 || row >= model_.Rows()) return;
    popupItem_ = model_.RowAt(row).item;
    QMenu menu(this);
    menu.setObjectName(QString::number(kPopupResource));
    desktop::FillPopup(menu, PopupMenu());
    QAction* chosen = hooks_.runMenu(menu, globalPosition);
    if (chosen) Dispatch(chosen->objectName().toInt());
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    if (quit_) quit_();
}

void MainWindow::ExitRoutine() {
    if (exited_) return;
    exited_ = true;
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
        if (settingsChanged_) WriteRecord();
    }
    help_.Destroy();
    if (g_libraryInitialised) {
        V7Finish();
        g_libraryInitialised = false;
    }
}

}  // namespace orv_ui
