// The editor's windows, all on the GUI thread: the main window and the
// net-list and search-results windows (a node table each), and the
// admin-nodes window (a tree). Each shows one window context of the core
// and is its WindowHost; its menu and accelerators run the program's
// commands for that context.
#pragma once

#include <QMainWindow>
#include <QString>
#include <memory>
#include <vector>

#include "editor/core/window_context.h"
#include "editor/ui/node_model.h"
#include "editor/ui/node_table.h"

class QStandardItemModel;
class QTreeView;

namespace orvnle_ui {

class Program;

// The menu of the frame resource, its accelerators (Alt with a letter in
// either case, for this window only), and the commands to the program; F1
// on a menu item shows its help panel.
void InstallMenus(QMainWindow& window, int resource, const std::function<void(int)>& dispatch,
                  const std::function<void(int)>& showPanel);
// The help panel of a menu item or submenu id (0 for none).
int MenuItemPanel(int id);

class TableWindow final : public QMainWindow, public orvnle::WindowHost {
public:
    // resource: 100 for the main window, 103 for a list window.
    TableWindow(Program& program, std::shared_ptr<orvnle::WindowContext> context, int resource);
    ~TableWindow() override;

    const std::shared_ptr<orvnle::WindowContext>& Context() const { return context_; }
    int Resource() const { return resource_; }
    NodeModel& Model() { return *model_; }
    NodeTable& Table() { return *table_; }
    // The pop-up menu 801 on row (the row becomes the one chosen).
    void OpenPopup(int row, const QPoint& globalPos);
    // Stores row as the one the Edit and Delete commands of the rows act on.
    void ChooseRow(int row);

    void SetTitle(const std::string& title) override;
    void FocusTable() override;
    void Activate() override;
    void Release() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Program& program_;
    std::shared_ptr<orvnle::WindowContext> context_;
    int resource_;
    std::unique_ptr<NodeModel> model_;
    NodeTable* table_ = nullptr;
};

// One item of the admin tree as the reader hands it over: its parent (an
// index into the same list, -1 for a zone), its text and the net it lists.
struct AdminTreeItem {
    int parent = -1;
    QString text;
    orvnle::ListRequest request;
};

class AdminWindow final : public QMainWindow, public orvnle::WindowHost {
public:
    AdminWindow(Program& program, std::shared_ptr<orvnle::WindowContext> context);
    ~AdminWindow() override;

    const std::shared_ptr<orvnle::WindowContext>& Context() const { return context_; }
    QTreeView* Tree() const { return tree_; }
    // The finished tree: shown in one go, with the admin title; an empty
    // tree closes the window.
    void SetTree(const std::vector<AdminTreeItem>& items);
    // Enter on an item: its net list opens.
    void OpenItem(const QModelIndex& index);

    void SetTitle(const std::string& title) override;
    void FocusTable() override;
    void Activate() override;
    void Release() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Program& program_;
    std::shared_ptr<orvnle::WindowContext> context_;
    std::unique_ptr<QStandardItemModel> model_;
    std::vector<orvnle::ListRequest> requests_;
    QTreeView* tree_ = nullptr;
};

// The admin window's title once its tree is read.
QString AdminTitle();

}  // namespace orvnle_ui
