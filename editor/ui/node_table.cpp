#include "editor/ui/node_table.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTreeView>

#include "desktop/keep_row.h"

namespace orvnle_ui {

namespace {

constexpr int kNodeColumn = 0;

bool IsNumberColumn(int column) {
    auto c = static_cast<orvnle::Column>(column);
    return c == orvnle::Column::Node || c == orvnle::Column::Baud || c == orvnle::Column::CallCost;
}

}  // namespace

std::vector<desktop::ColumnContent> WidestTexts(const NodeModel& model, const QFontMetrics& metrics) {
    constexpr size_t kNearLongest = 4;  // texts this much shorter than the longest may still be wider
    constexpr int kMeasured = 64;       // at most this many texts of a column are measured
    std::vector<desktop::ColumnContent> out(orvnle::kColumnCount);
    int rows = model.Rows().RowCount();
    for (int c = 0; c < orvnle::kColumnCount; ++c) {
        auto& content = out[static_cast<size_t>(c)];
        content.number = IsNumberColumn(c);
        // Lengths first: no QString is made for most rows.
        size_t longest = 0;
        for (int row = 0; row < rows; ++row) longest = std::max(longest, model.Text(row, c).size());
        if (longest == 0) continue;
        if (content.number) {
            // Digits are the widest characters of an address or a number.
            content.widest = QString(static_cast<qsizetype>(longest), '0');
            continue;
        }
        int best = -1, measured = 0;
        for (int row = 0; row < rows && measured < kMeasured; ++row) {
            std::string_view text = model.Text(row, c);
            if (text.size() + kNearLongest < longest) continue;
            ++measured;
            QString shown = NodeText(text);
            int width = metrics.horizontalAdvance(shown);
            if (width > best) {
                best = width;
                content.widest = shown;
            }
        }
    }
    return out;
}

NodeTable::NodeTable(NodeModel& model, QWidget* parent) : QSplitter(Qt::Horizontal, parent), model_(model) {
    left_ = MakePane();
    right_ = MakePane();
    left_->setObjectName("node");
    right_->setObjectName("details");
    addWidget(left_);
    addWidget(right_);
    setChildrenCollapsible(false);
    setStretchFactor(1, 1);
    // One current row for both panes.
    QItemSelectionModel* unused = left_->selectionModel();
    left_->setSelectionModel(right_->selectionModel());
    delete unused;
    for (int c = 0; c < orvnle::kColumnCount; ++c) {
        left_->setColumnHidden(c, c != kNodeColumn);
        right_->setColumnHidden(c, c == kNodeColumn);
    }
    // The panes scroll up and down together; only the right one shows the
    // bar. The current row's cell is in the right pane: the left one does
    // not scroll to it (it would scroll sideways to a column it hides).
    left_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    left_->setAutoScroll(false);
    connect(right_->verticalScrollBar(), &QScrollBar::valueChanged, left_->verticalScrollBar(), &QScrollBar::setValue);
    connect(left_->verticalScrollBar(), &QScrollBar::valueChanged, right_->verticalScrollBar(), &QScrollBar::setValue);
    widths_ = std::make_unique<desktop::PaneColumnWidths>(std::vector<QHeaderView*>{left_->header(), right_->header()},
                                                      orvnle::kColumnCount);
    new desktop::RowKeeper(*right_, [this](int row) { return NodeText(model_.Text(row, kNodeColumn)); });
    connect(this, &QSplitter::splitterMoved, this, [this] { splitMoved_ = true; });
    connect(&model_, &QAbstractItemModel::modelReset, this, [this] { FitColumns(); });
    connect(&model_, &QAbstractItemModel::rowsInserted, this, [this] { FitColumns(); });
    connect(&model_, &QAbstractItemModel::dataChanged, this, [this] { FitColumns(); });
}

QTreeView* NodeTable::MakePane() {
    auto* pane = new QTreeView;
    pane->setModel(&model_);
    pane->setRootIsDecorated(false);
    pane->setItemsExpandable(false);
    pane->setUniformRowHeights(true);
    pane->setAllColumnsShowFocus(true);
    pane->setSelectionMode(QAbstractItemView::SingleSelection);
    pane->setSelectionBehavior(QAbstractItemView::SelectRows);
    pane->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pane->setContextMenuPolicy(Qt::CustomContextMenu);
    pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);  // both panes keep the same height
    pane->header()->setStretchLastSection(false);
    pane->header()->setSectionsMovable(false);
    pane->header()->setSectionResizeMode(QHeaderView::Interactive);
    pane->installEventFilter(this);
    connect(pane, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && onEnter) onEnter(index.row());
    });
    connect(pane, &QWidget::customContextMenuRequested, this,
            [this, pane](const QPoint& pos) { ContextMenu(pane, pos); });
    return pane;
}

void NodeTable::ContextMenu(QTreeView* pane, const QPoint& pos) {
    QModelIndex index = pane->indexAt(pos);
    if (!index.isValid()) return;  // the menu belongs to a row
    SetCurrentRow(index.row());
    if (onPopupMenu) onPopupMenu(index.row(), pane->viewport()->mapToGlobal(pos));
}

bool NodeTable::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == left_ || watched == right_) && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            int row = CurrentRow();
            if (row >= 0 && onEnter) onEnter(row);
            return true;
        }
        if (key->key() == Qt::Key_F1) {
            if (onHelp) onHelp();
            return true;
        }
    }
    return QSplitter::eventFilter(watched, event);
}

int NodeTable::CurrentRow() const {
    QModelIndex index = right_->currentIndex();
    return index.isValid() ? index.row() : -1;
}

void NodeTable::SetCurrentRow(int row) {
    if (row < 0 || row >= model_.rowCount()) return;
    right_->selectionModel()->setCurrentIndex(model_.index(row, 1),
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void NodeTable::FocusTable() {
    if (CurrentRow() < 0 && model_.rowCount() > 0) SetCurrentRow(0);
    right_->setFocus();
}

void NodeTable::SetListFont(const QFont& font) {
    left_->setFont(font);
    right_->setFont(font);
    FitColumns();
}

void NodeTable::FitColumns() {
    widths_->Fit(WidestTexts(model_, QFontMetrics(right_->font())));
    // Until the operator moves the bar, the split follows the addresses' width.
    if (splitPlaced_ && !splitMoved_) PlaceSplit();
}

void NodeTable::PlaceSplit() {
    int total = width() - handleWidth();
    // At 15 percent of the width, but never so narrow that it cuts the addresses.
    int node = left_->header()->sectionSize(kNodeColumn) + 2 * left_->frameWidth();
    int left = std::min(std::max(width() * 15 / 100, node), total / 2);
    setSizes({left, std::max(0, total - left)});
}

void NodeTable::showEvent(QShowEvent* event) {
    QSplitter::showEvent(event);
    if (!splitPlaced_) {
        splitPlaced_ = true;
        PlaceSplit();
    }
}

}  // namespace orvnle_ui
