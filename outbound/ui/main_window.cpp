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
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTreeView>
#include <QVBoxLayout>
#include <cstdio>

#include "kestrin.h"
#include "outbound/core/asked.h"
#include "outbound/ui/resources.h"

namespace orv_ui {

namespace {

// The library's state is per process: initialised once, finished at exit.
bool g_libraryInitialised = false;

constexpr uint32_t kSwpSize = 0x0001, kSwpMove = 0x0002, kSwpZOrder = 0x0004, kSwpShow = 0x0008, kSwpActivate = 0x0080,
                   kSwpMinimize = 0x0400, kSwpMaximize = 0x0800;
constexpr uint32_t kFirstRunFlags = kSwpSize | kSwpMove | kSwpZOrder | kSwpShow | kSwpActivate;  // 0x8F

QString MenuText(std::string_view text) {
    QString out = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    out.replace('~', '&');
    return out;
}

Qt::Alignment ColumnAlignment(int column) {
    switch (orv::kColumnAlignment[static_cast<size_t>(column)]) {
        case orv::Alignment::Right:
            return Qt::AlignRight | Qt::AlignVCenter;
        case orv::Alignment::Centre:
            return Qt::AlignHCenter | Qt::AlignVCenter;
        case orv::Alignment::Left:
            break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

// The program icon (resource 100): an envelope on the blue of the title bar.
QIcon ProgramIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(32, 80, 160));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(1, 1, 30, 30, 5, 5);
    painter.setBrush(Qt::white);
    painter.drawRect(6, 10, 20, 13);
    painter.setPen(QPen(QColor(32, 80, 160), 2));
    painter.drawLine(6, 10, 16, 18);
    painter.drawLine(26, 10, 16, 18);
    painter.end();
    return QIcon(pixmap);
}

}  // namespace

void ItemModel::SetRows(const std::vector<orv::ListRow>& rows) {
    beginResetModel();
    rows_.clear();
    rows_.reserve(rows.size());
    for (auto& r : rows) {
        Row row;
        row.item = r.item;
        for (int c = 0; c < orv::kColumnCount; ++c) {
            std::string_view cell = r.cells[static_cast<size_t>(c)];
            row.cells[static_cast<size_t>(c)] = QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size()));
        }
        rows_.push_back(std::move(row));
    }
    ++resets_;
    endResetModel();
}

int ItemModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Rows(); }
int ItemModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : orv::kColumnCount; }

QVariant ItemModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= Rows() || index.column() >= orv::kColumnCount) return {};
    if (role == Qt::DisplayRole || (role == Qt::ToolTipRole && index.column() == orv::kColumnCount - 1))
        return rows_[static_cast<size_t>(index.row())].cells[static_cast<size_t>(index.column())];
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(ColumnAlignment(index.column()));
    return {};
}

QVariant ItemModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= orv::kColumnCount) return {};
    if (role == Qt::DisplayRole) {
        std::string_view title = orv::kColumnTitles[static_cast<size_t>(section)];
        return QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
    }
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(ColumnAlignment(section));
    return {};
}

int RecordLookup::FindNode(const orv::FidoAddress& address, NodeRecord& record) {
    orv::V7NodeLookup lookup(record_.nodelistDir);
    return lookup.FindNode(address, record);
}

MainWindow::MainWindow(std::string profilePath, orv::MessageSink& shown, UiHooks hooks)
    : profilePath_(std::move(profilePath)),
      sink_(shown),
      hooks_(std::move(hooks)),
      help_(sink_),
      context_{sink_, help_, hooks_},
      lookup_(record_) {
    setObjectName(QString::number(kMainResource));
    if (QApplication::windowIcon().isNull()) QApplication::setWindowIcon(ProgramIcon());
    setWindowIcon(QApplication::windowIcon());
    setWindowTitle(QString::fromUtf8(kWindowTitle.data(), static_cast<qsizetype>(kWindowTitle.size())));
}

MainWindow::~MainWindow() {
    if (editor_) {
        editor_->disconnect();
        editor_->kill();
        editor_->waitForFinished(1000);
        delete editor_;
        editor_ = nullptr;
    }
}

void MainWindow::EnsureLibrary() {
    if (!g_libraryInitialised) {
        V7Initialize();
        g_libraryInitialised = true;
    }
}

void MainWindow::WriteRecord() { orv::WriteProfileRecord(profilePath_, record_); }

bool MainWindow::Start(const std::string& programDir) {
    auto stored = orv::ReadProfileRecord(profilePath_);
    if (!stored) {
        firstRun_ = true;
        record_ = orv::ProfileRecord{};
        record_.windowFlags = kFirstRunFlags;
        record_.frameWidth = 614;
        record_.frameHeight = 298;
        QRect screen =
            QApplication::primaryScreen() ? QApplication::primaryScreen()->availableGeometry() : QRect(0, 0, 1024, 768);
        record_.frameX = screen.x() + (screen.width() - 614) / 2;
        record_.frameY = screen.y() + (screen.height() - 298) / 2;
        record_.filterFlags = orv::kFilterableKinds;
        ConfigDialog dialog(
            record_, context_, [this] { EnsureLibrary(); }, nullptr);
        if (hooks_.runDialog(dialog) != QDialog::Accepted) return false;
        record_ = dialog.Record();
        if (dialog.WriteNeeded()) WriteRecord();
        firstRun_ = false;
    } else {
        record_ = *stored;
    }
    BuildMenus();
    BuildList();
    if (record_.frameWidth > 0 && record_.frameHeight > 0) {
        resize(record_.frameWidth, record_.frameHeight);
        move(record_.frameX, record_.frameY);
    } else {
        // A record that never held a window (written by orvctl): the first
        // run's size, centred.
        resize(614, 298);
        QRect screen =
            QApplication::primaryScreen() ? QApplication::primaryScreen()->availableGeometry() : QRect(0, 0, 1024, 768);
        move(screen.x() + (screen.width() - 614) / 2, screen.y() + (screen.height() - 298) / 2);
    }
    if (!record_.font.empty()) SetListFont(record_.font);
    help_.Initialise(FindHelpLibrary(std::string(kHelpLibrary), programDir));
    EnsureLibrary();
    CreateManager();
    manager_->Rescan();
    ShowFreshList();
    return true;
}

void MainWindow::ShowAsStored() {
    if (record_.windowFlags & kSwpMinimize)
        showMinimized();
    else if (record_.windowFlags & kSwpMaximize)
        showMaximized();
    else
        show();
}

void MainWindow::CreateManager() {
    manager_ = std::make_unique<orv::OutboundManager>(orv::ManagerConfigOf(record_), sink_, lookup_);
    model_.SetRows({});
    popupItem_ = nullptr;
    manager_->ZoneFromOutbound();
    RefreshTitle();
}

void MainWindow::BuildMenus() {
    std::map<int, QMenu*> submenus;
    for (const MenuEntry& entry : MainMenu()) {
        QMenu* parent = entry.parent ? submenus.at(entry.parent) : nullptr;
        if (entry.submenu) {
            QMenu* menu = parent ? parent->addMenu(MenuText(entry.text)) : menuBar()->addMenu(MenuText(entry.text));
            menu->setObjectName(QString::number(entry.id));
            menu->menuAction()->setObjectName(QString::number(entry.id));
            submenus[entry.id] = menu;
            continue;
        }
        QAction* action = parent->addAction(MenuText(entry.text));
        action->setObjectName(QString::number(entry.id));
        if (entry.accelerator) {
            // Alt with the letter in either case.
            QList<QKeySequence> keys{QKeySequence(Qt::ALT | Qt::Key(entry.accelerator))};
            if (entry.accelerator >= 'A' && entry.accelerator <= 'Z')
                keys.append(QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key(entry.accelerator)));
            action->setShortcuts(keys);
            action->setShortcutContext(Qt::ApplicationShortcut);
        }
        int id = entry.id;
        connect(action, &QAction::triggered, this, [this, id] { Dispatch(id); });
    }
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
    size_t dot = font.find('.');
    if (dot == std::string::npos || !view_) return;
    bool ok = false;
    int size = QString::fromStdString(font.substr(0, dot)).toInt(&ok);
    QFont qfont(QString::fromStdString(font.substr(dot + 1)));
    if (ok && size > 0) qfont.setPointSize(size);
    view_->setFont(qfont);
}

void MainWindow::OpenPopup(int row, const QPoint& globalPosition) {
    if (row < 0 || row >= model_.Rows()) return;
    popupItem_ = model_.RowAt(row).item;
    QMenu menu(this);
    menu.setObjectName(QString::number(kPopupResource));
    for (const MenuEntry& entry : PopupMenu()) {
        QAction* action = menu.addAction(MenuText(entry.text));
        action->setObjectName(QString::number(entry.id));
    }
    menu.setActiveAction(menu.actions().value(0));
    QAction* chosen = hooks_.runMenu(menu, globalPosition);
    if (chosen) Dispatch(chosen->objectName().toInt());
}

void MainWindow::Dispatch(int command) {
    if (!manager_) return;
    switch (command) {
        case 2102:
            return Configuration();
        case 2114:
            return FileFiltering();
        case 2115:
            return SelectFont();
        case 2116:
            return StartEditor();
        case 2103:
            close();
            return;
        case 2101: {
            AboutDialog about(context_, this);
            hooks_.runDialog(about);
            return;
        }
        case 2152:
        case 2153:
        case 2154:
        case 2155:
        case 2158:
            orv::asked::Cleanup(*manager_, static_cast<orv::CleanupCommand>(command));
            return Repaint();
        case 2165:
            return DeleteAllMail();
        case 2159:
            manager_->Rescan();
            return ShowFreshList();
        case 2160:
            return Poll();
        case 2161:
            return Files(orv::FilesMode::Request);
        case 2162:
            return Files(orv::FilesMode::Send);
        case 2163:
            return Files(orv::FilesMode::Update);
        case 2164:
            return ZoneChange();
        case 2105:
            return help_.ShowIndex();
        case 2107:
            return help_.ShowContents();
        case 2106:
            return help_.ShowGeneralHelp(kMainResource);
        case 2108:
            return help_.ShowUsingHelp();
        case 2111:
            return help_.ShowHelpPanel(kKeysHelpPanel);
        default:
            break;
    }
    orv::OutboundItem* item = popupItem_;
    if (!item) return;
    switch (command) {
        case 2131:
            return Readdress(*item);
        case 2132:
            return ChangeFlavor(*item, orv::FlavorCrash);
        case 2133:
            return ChangeFlavor(*item, orv::FlavorDirect);
        case 2134:
            return ChangeFlavor(*item, orv::FlavorHold);
        case 2135:
            return ChangeFlavor(*item, orv::FlavorLeave);
        case 2136:
            return ChangeFlavor(*item, orv::FlavorNormal);
        case 2137:
            return ChangeFlavor(*item, orv::FlavorImmediate);
        case 2138:
            MarkItems();
            orv::asked::Erase(*manager_, *item, true);
            return Refresh();
        case 2139:
            return Unorphan(*item);
        case 2140:
            return NodeInfo(*item);
        default:
            return;
    }
}

void MainWindow::Configuration() {
    ConfigDialog dialog(
        record_, context_, [this] { EnsureLibrary(); }, this);
    if (hooks_.runDialog(dialog) != QDialog::Accepted) return;
    record_ = dialog.Record();
    manager_->SetSuppressAreYouSure(record_.SuppressAreYouSure());
    if (dialog.WriteNeeded()) WriteRecord();
    // Names of bundles are relative to the own address, so a new address
    // needs a new list just as a new outbound does.
    if (dialog.OutboundChanged() || dialog.AddressChanged()) {
        CreateManager();
        manager_->Rescan();
        ShowFreshList();
    }
}

void MainWindow::FileFiltering() {
    FilterDialog dialog(record_.filterFlags, context_, this);
    if (hooks_.runDialog(dialog) != QDialog::Accepted || dialog.Flags() == record_.filterFlags) return;
    record_.filterFlags = dialog.Flags();
    WriteRecord();
    manager_->SetFilterFlags(record_.filterFlags);
    ShowFreshList();
}

void MainWindow::SelectFont() {
    QFont current = view_->font();
    if (!record_.font.empty()) {
        size_t dot = record_.font.find('.');
        if (dot != std::string::npos) current.setFamily(QString::fromStdString(record_.font.substr(dot + 1)));
    }
    auto font = hooks_.pickFont(current);
    if (!font) return;
    char text[128];
    std::snprintf(text, sizeof text, "%d.%s", static_cast<int>(font->pointSizeF()),
                  font->family().toUtf8().constData());
    record_.font = std::string(text).substr(0, 94);
    SetListFont(record_.font);
    settingsChanged_ = true;
}

void MainWindow::StartEditor() {
    if (editor_) {
        orv::ShowMessage(sink_, false, "ORV sez...", 4049, orv::MessageStyle::OkInformation);
        return;
    }
    if (record_.editorProgram.empty()) {
        orv::ShowMessage(sink_, false, "ORV sez..., I need a name", 4050, orv::MessageStyle::OkCritical);
        return;
    }
    editor_ = new QProcess(this);
    QProcess* process = editor_;
    auto ended = [this, process] {
        if (editor_ == process) editor_ = nullptr;
        process->deleteLater();
    };
    connect(process, &QProcess::finished, this, ended);
    connect(process, &QProcess::errorOccurred, this, [ended, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart || process->state() == QProcess::NotRunning) ended();
    });
    // The program as configured, no arguments, no shell.
    process->start(QString::fromStdString(record_.editorProgram), QStringList());
}

void MainWindow::ZoneChange() {
    auto zones = manager_->ZoneDirList();
    if (zones.empty()) return;  // message 4044 was shown
    ZoneDialog dialog(zones, context_, this);
    if (hooks_.runDialog(dialog) != QDialog::Accepted) return;
    if (!manager_->ChangeZone(dialog.Chosen())) return;
    record_.outboundPath = manager_->Settings().outboundPath;
    WriteRecord();
    RefreshTitle();
    ShowFreshList();
}

void MainWindow::Poll() {
    MarkItems();
    PollDialog dialog(*manager_, context_, this);
    hooks_.runDialog(dialog);
    Refresh();
}

void MainWindow::Files(orv::FilesMode mode) {
    orv::FilesSession session(*manager_, mode);
    FilesDialog dialog(session, mode, context_, this);
    if (hooks_.runDialog(dialog) != QDialog::Accepted) return;
    MarkItems();
    session.Run();
    Refresh();
}

void MainWindow::DeleteAllMail() {
    // The question first, then the address.
    auto answers = common::Ask(sink_, manager_->CheckDeleteAllMail());
    if (!answers) return;
    AddressDialog dialog(*manager_, context_, this);
    if (hooks_.runDialog(dialog) != QDialog::Accepted) return;
    MarkItems();
    manager_->DeleteAllMail(dialog.Address(), *answers);
    Refresh();
}

void MainWindow::Readdress(orv::OutboundItem& item) {
    auto answers = common::Ask(sink_, manager_->CheckReaddress(item));
    if (!answers) return;
    AddressDialog dialog(*manager_, context_, this);
    if (hooks_.runDialog(dialog) != QDialog::Accepted) return;
    MarkItems();
    manager_->Readdress(item, dialog.Address(), *answers);
    Refresh();
}

void MainWindow::ChangeFlavor(orv::OutboundItem& item, uint32_t flavor) {
    MarkItems();
    orv::asked::ChangeFlavor(*manager_, item, flavor);
    Refresh();
}

void MainWindow::Unorphan(orv::OutboundItem& item) {
    if (!common::Ask(sink_, manager_->CheckUnorphan(item))) return;
    FlavorDialog dialog(context_, this);
    if (hooks_.runDialog(dialog) != QDialog::Accepted) return;
    MarkItems();
    manager_->Unorphan(item, dialog.Choice());
    Refresh();
}

void MainWindow::NodeInfo(orv::OutboundItem& item) {
    auto info = manager_->NodeInfo(item);
    if (!info) return;
    NodeInfoDialog dialog(*info, context_, this);
    hooks_.runDialog(dialog);
}

uint32_t MainWindow::WindowFlags() const {
    uint32_t flags = kFirstRunFlags;
    if (isMinimized()) flags |= kSwpMinimize;
    if (isMaximized()) flags |= kSwpMaximize;
    return flags;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    if (quit_) quit_();
}

void MainWindow::ExitRoutine() {
    if (exited_) return;
    exited_ = true;
    if (editor_) {
        QProcess* process = editor_;
        editor_ = nullptr;
        process->disconnect(this);
        process->terminate();
        if (!process->waitForFinished(2000)) {
            process->kill();
            process->waitForFinished(1000);
        }
        delete process;
    }
    if (!firstRun_ && manager_) {
        uint32_t flags = WindowFlags();
        QPoint at = pos();
        QSize size = this->size();
        if (flags != record_.windowFlags || at.x() != record_.frameX || at.y() != record_.frameY ||
            size.width() != record_.frameWidth || size.height() != record_.frameHeight) {
            record_.windowFlags = flags;
            if (!(flags & kSwpMinimize)) {
                record_.frameX = at.x();
                record_.frameY = at.y();
                record_.frameWidth = size.width();
                record_.frameHeight = size.height();
            }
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
