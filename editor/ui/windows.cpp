/*
 * Builds the editor's windows: node-table windows (main and list) and the admin tree window, each
 * showing one shared window context and sending its menu commands and accelerators to the Program
 * together with that context. InstallMenus fills the menu bar from the resource's menu, hooks F1
 * help onto every submenu and adds Alt shortcuts that work only in that window. Each window makes
 * itself the context's host when built, and on destruction clears that only if it is still the
 * host. Release hides the window and leaves its deletion to the event loop.
 */
#include "editor/ui/windows.h"

#include <QAction>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QStandardItemModel>
#include <QTreeView>

#include "desktop/menus.h"
#include "editor/core/messages.h"
#include "editor/ui/program.h"
#include "editor/ui/resources.h"

namespace orvnle_ui {

// The version is taken from orvnle::kVersion as Latin-1 text and put into the title.
QString AdminTitle() {
    return QString("ORV Nodelist Editor v%1 - Adminstrative Nodes")
        .arg(QString::fromLatin1(orvnle::kVersion.data(), static_cast<qsizetype>(orvnle::kVersion.size())));
}

namespace {

// F1 on a menu item shows the help of its menu: the Options items, the
// Lists items, or the pop-up menu's.
class MenuHelp final : public QObject {
public:
    MenuHelp(QObject* parent, std::function<void(int)> show) : QObject(parent), show_(std::move(show)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only F1 is handled; any other event, or F1 outside a menu, passes on unchanged.
        if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_F1) return false;
        auto* menu = qobject_cast<QMenu*>(watched);
        QAction* active = menu ? menu->activeAction() : nullptr;
        // The id comes from the highlighted action's objectName, or from the menu's own objectName
        // when nothing is highlighted; panel 0 lets the key go on to the menu.
        int panel = MenuItemPanel(active ? active->objectName().toInt() : menu ? menu->objectName().toInt() : 0);
        if (panel == 0) return false;
        show_(panel);
        return true;
    }

private:
    std::function<void(int)> show_;
};

}  // namespace

// Ids 200, 201, 202, 204, 205, 206 and 701..704 go to Options, 250..253 to Lists, 801..805 to the
// pop-up; anything else, e.g. 203 or 700, gives 0.
int MenuItemPanel(int id) {
    if (id == 200 || id == 201 || id == 202 || id == 204 || id == 205 || id == 206 || (id >= 701 && id <= 704))
        return kPanelOptions;
    if (id >= 250 && id <= 253) return kPanelLists;
    if (id >= 801 && id <= 805) return kPanelPopup;
    return 0;
}

void InstallMenus(QMainWindow& window, int resource, const std::function<void(int)>& dispatch,
                  const std::function<void(int)>& showPanel) {
    desktop::BuildMenuBar(*window.menuBar(), MenuOf(resource), &window, dispatch);
    // One filter, owned by the window, serves every submenu found under the menu bar.
    auto* help = new MenuHelp(&window, showPanel);
    for (QMenu* menu : window.menuBar()->findChildren<QMenu*>()) menu->installEventFilter(help);
    // The accelerators belong to this window only: each window kind has its
    // own table, and the same key may mean another command elsewhere.
    for (const Accelerator& accelerator : AcceleratorsOf(resource)) {
        auto* action = new QAction(&window);
        action->setObjectName(QString("alt+%1").arg(QChar(accelerator.key)));
        // Alt+key and Alt+Shift+key both map to the command, so the letter works in either case.
        action->setShortcuts({QKeySequence(Qt::ALT | Qt::Key(accelerator.key)),
                              QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key(accelerator.key))});
        action->setShortcutContext(Qt::WindowShortcut);
        action->setData(accelerator.command);
        // The command is copied so the lambda does not refer to the loop variable.
        int command = accelerator.command;
        QObject::connect(action, &QAction::triggered, &window, [dispatch, command] { dispatch(command); });
        window.addAction(action);
    }
}

// ---- Node table windows -----------------------------------------------------

TableWindow::TableWindow(Program& program, std::shared_ptr<orvnle::WindowContext> context, int resource)
    : program_(program), context_(std::move(context)), resource_(resource) {
    setObjectName(QString::number(resource));
    setWindowIcon(ProgramIcon());
    model_ = std::make_unique<NodeModel>(context_->entries);
    table_ = new NodeTable(*model_);
    table_->setObjectName(QString::number(kTableId));
    // Column widths start from those the program remembers and are handed back in Release and in
    // the destructor.
    table_->Widths().SetRemembered(program_.RememberedWidths());
    table_->SetListFont(program_.ListFont());
    setCentralWidget(table_);
    InstallMenus(
        *this, resource_, [this](int command) { program_.Dispatch(context_, command); },
        [this](int panel) { program_.ShowHelpPanel(panel); });
    // Enter chooses the row first, so the edit command acts on it.
    table_->onEnter = [this](int row) {
        ChooseRow(row);
        program_.Dispatch(context_, kCmdPopupEdit);
    };
    table_->onPopupMenu = [this](int row, const QPoint& at) { OpenPopup(row, at); };
    table_->onHelp = [this] { program_.ShowHelpPanel(kPanelNodeTable); };
    context_->host = this;
    setWindowTitle(QString::fromLatin1(context_->title.c_str()));
}

TableWindow::~TableWindow() {
    // Widths are noted again here, which also covers a window destroyed without Release.
    program_.NoteColumnWidths(table_->Widths().Remembered());
    // A newer window that took over this context stays its host.
    if (context_->host == this) context_->host = nullptr;
}

void TableWindow::ChooseRow(int row) {
    // An out-of-range row, e.g. -1, keeps the earlier choice.
    if (row < 0 || row >= context_->entries.RowCount()) return;
    context_->chosen = context_->entries.Row(row).id;
}

void TableWindow::OpenPopup(int row, const QPoint& globalPos) {
    ChooseRow(row);
    QMenu menu(this);
    menu.setObjectName(QString::number(kPopupResource));
    desktop::FillPopup(menu, PopupMenu());
    // Declared after menu, so it is destroyed first and the menu never deletes a stack object.
    MenuHelp help(&menu, [this](int panel) { program_.ShowHelpPanel(panel); });
    menu.installEventFilter(&help);
    // "Edit node..." is the item offered first.
    menu.setActiveAction(menu.findChild<QAction*>(QString::number(kCmdPopupEdit)));
    // The hook returns the chosen action or null when the menu is dismissed; an action's
    // objectName is its command id.
    QAction* chosen = program_.Hooks().runMenu(menu, globalPos);
    if (chosen) program_.Dispatch(context_, chosen->objectName().toInt());
}

void TableWindow::SetTitle(const std::string& title) { setWindowTitle(QString::fromLatin1(title.c_str())); }

void TableWindow::FocusTable() { table_->FocusTable(); }

void TableWindow::Activate() {
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
    table_->FocusTable();
}

void TableWindow::Release() {
    // The window ends; it goes once the event that ended it is over.
    program_.NoteColumnWidths(table_->Widths().Remembered());
    hide();
    // Destruction waits until control is back in the event loop, so code still running in the
    // event that ended the window can keep using it.
    deleteLater();
}

void TableWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    // Closing the main window means exiting the program, not closing one context.
    if (resource_ == kMainResource) {
        program_.Dispatch(context_, kCmdExit);
        return;
    }
    program_.WindowClosed(context_);
}

// ---- Admin-nodes window -----------------------------------------------------

AdminWindow::AdminWindow(Program& program, std::shared_ptr<orvnle::WindowContext> context)
    : program_(program), context_(std::move(context)), model_(std::make_unique<QStandardItemModel>()) {
    setObjectName(QString::number(kAdminResource));
    setWindowIcon(ProgramIcon());
    tree_ = new QTreeView;
    tree_->setObjectName(QString::number(kTreeId));
    tree_->setModel(model_.get());
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setFont(program_.ListFont());
    tree_->installEventFilter(this);
    setCentralWidget(tree_);
    InstallMenus(
        *this, kAdminResource, [this](int command) { program_.Dispatch(context_, command); },
        [this](int panel) { program_.ShowHelpPanel(panel); });
    connect(tree_, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) { OpenItem(index); });
    context_->host = this;
    setWindowTitle(QString::fromLatin1(context_->title.c_str()));
}

AdminWindow::~AdminWindow() {
    if (context_->host == this) context_->host = nullptr;
}

void AdminWindow::SetTree(const std::vector<AdminTreeItem>& items) {
    // An empty tree closes the window and leaves the model as it was.
    if (items.empty()) {
        program_.WindowClosed(context_);
        return;
    }
    model_->clear();
    requests_.clear();
    std::vector<QStandardItem*> made;
    for (const AdminTreeItem& item : items) {
        auto* row = new QStandardItem(item.text);
        // Each item stores its index into requests_, which is filled in item order.
        row->setData(static_cast<int>(requests_.size()), Qt::UserRole);
        requests_.push_back(item.request);
        // Only an earlier item can be a parent: a parent of -1, or one not yet made, puts the item
        // at top level.
        QStandardItem* parent = item.parent >= 0 && static_cast<size_t>(item.parent) < made.size()
                                    ? made[static_cast<size_t>(item.parent)]
                                    : model_->invisibleRootItem();
        parent->appendRow(row);
        made.push_back(row);
    }
    tree_->expandAll();
    SetTitle(AdminTitle().toStdString());
    // Gives the tree focus and makes the first item current when none is.
    FocusTable();
}

void AdminWindow::OpenItem(const QModelIndex& index) {
    if (!index.isValid()) return;
    int at = index.data(Qt::UserRole).toInt();
    // An item with no valid index into requests_ opens nothing.
    if (at < 0 || static_cast<size_t>(at) >= requests_.size()) return;
    orvnle::ListRequest request = requests_[static_cast<size_t>(at)];
    // This window's nodelist, or the default one if it has been removed since.
    const orvnle::NodelistTable& table = program_.Editor().Settings().table;
    const orvnle::NodelistEntry* entry = table.At(context_->nodelist);
    // E.g. a window opened on nodelist 3, which has since been marked deleted, opens the net on
    // table.DefaultIndex() instead.
    request.nodelist = static_cast<int16_t>(entry && !entry->deleted ? context_->nodelist : table.DefaultIndex());
    program_.Editor().OpenList(request);
}

bool AdminWindow::eventFilter(QObject* watched, QEvent* event) {
    // Enter or Return opens the current item and F1 shows the admin tree's help; both are
    // consumed, and all other events go to QMainWindow.
    if (watched == tree_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            OpenItem(tree_->currentIndex());
            return true;
        }
        if (key->key() == Qt::Key_F1) {
            program_.ShowHelpPanel(kPanelAdminTree);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void AdminWindow::SetTitle(const std::string& title) { setWindowTitle(QString::fromLatin1(title.c_str())); }

void AdminWindow::FocusTable() {
    // Makes the first top-level item current when there is none and the tree is not empty.
    if (!tree_->currentIndex().isValid() && model_->rowCount() > 0) tree_->setCurrentIndex(model_->index(0, 0));
    tree_->setFocus();
}

void AdminWindow::Activate() {
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
    tree_->setFocus();
}

// Unlike TableWindow::Release, there are no column widths to note.
void AdminWindow::Release() {
    hide();
    deleteLater();
}

void AdminWindow::closeEvent(QCloseEvent* event) {
    // Unlike the main table window, closing this one always just closes its context.
    event->accept();
    program_.WindowClosed(context_);
}

}  // namespace orvnle_ui
