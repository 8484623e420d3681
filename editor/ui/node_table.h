// The node table of the main and list windows: the seven columns in two
// panes split after "Node" (the left pane holds the node address, the right
// one the rest; they scroll up and down together and share the current
// row), with the column widths of the font and the contents, and the row
// kept across refills.
#pragma once

#include <QSplitter>
#include <functional>
#include <memory>
#include <vector>

#include "desktop/column_widths.h"
#include "editor/ui/node_model.h"

class QFontMetrics;
class QTreeView;

namespace orvnle_ui {

class NodeTable final : public QSplitter {
public:
    explicit NodeTable(NodeModel& model, QWidget* parent = nullptr);

    QTreeView* NodePane() const { return left_; }
    QTreeView* DetailPane() const { return right_; }
    NodeModel& Model() const { return model_; }
    // The current row, -1 without one.
    int CurrentRow() const;
    void SetCurrentRow(int row);
    // The table gets the focus, on its current row (the first when none).
    void FocusTable();
    // Both panes take font; the columns are fitted to it.
    void SetListFont(const QFont& font);
    desktop::ColumnWidths& Widths() { return *widths_; }
    // The split after "Node" at 15 percent of the table's width.
    void PlaceSplit();

    std::function<void(int row)> onEnter;                               // Enter or a double click on a row
    std::function<void(int row, const QPoint& globalPos)> onPopupMenu;  // the pop-up menu on a row
    std::function<void()> onHelp;                                       // F1

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QTreeView* MakePane();
    void ContextMenu(QTreeView* pane, const QPoint& pos);
    // Until the operator moves the bar, the split follows the addresses' width.
    void FollowAddresses();

    NodeModel& model_;
    QTreeView* left_ = nullptr;
    QTreeView* right_ = nullptr;
    desktop::ColumnWidths* widths_ = nullptr;  // owned by the right pane
    bool splitPlaced_ = false;
    bool splitMoved_ = false;
};

// The widest text of a column of the rows in a font (for the column
// widths): a number as zeros of the longest number's length, a text as the
// widest in pixels of the longest ones.
QString WidestText(const NodeModel& model, int column, const QFontMetrics& metrics);

}  // namespace orvnle_ui
