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

#include "desktop/pane_column_widths.h"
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
    void SetListFont(const QFont& font);
    // Sizes the columns for the rows now; widths the operator set win.
    void FitColumns();
    desktop::PaneColumnWidths& Widths() { return *widths_; }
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

    NodeModel& model_;
    QTreeView* left_ = nullptr;
    QTreeView* right_ = nullptr;
    std::unique_ptr<desktop::PaneColumnWidths> widths_;
    bool splitPlaced_ = false;
    bool splitMoved_ = false;
};

// The widest text of each column of the rows in a font (for the column
// widths): numbers as zeros of the longest number's length, texts as the
// widest in pixels of the longest ones.
std::vector<desktop::ColumnContent> WidestTexts(const NodeModel& model, const QFontMetrics& metrics);

}  // namespace orvnle_ui
