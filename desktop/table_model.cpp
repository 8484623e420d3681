/*
 * Adapts a flat row source to Qt's table model. rowCount and columnCount answer only for the root,
 * data routes each role to the subclass's Cell, ToolTip or RowKey or to the column's alignment,
 * and Reset wraps a row replacement in one model reset.
 */
#include "desktop/table_model.h"

#include "desktop/view_place.h"

namespace desktop {

// A valid parent asks for a cell's children, and a table has none.
int TableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : RowCount(); }

int TableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant TableModel::data(const QModelIndex& index, int role) const {
    int columns = static_cast<int>(columns_.size());
    // An index past the current rows or columns yields an empty QVariant.
    if (!index.isValid() || index.row() >= RowCount() || index.column() >= columns) return {};
    if (role == Qt::DisplayRole) return Cell(index.row(), index.column());
    if (role == Qt::ToolTipRole) {
        QString tip = ToolTip(index.row(), index.column());
        // An empty tip becomes a null variant, so Qt shows no tool tip.
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    if (role == kRowKeyRole) return RowKey(index.row());
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(columns_[static_cast<size_t>(index.column())].alignment);
    return {};
}

QString TableModel::ToolTip(int row, int column) const {
    // By default only the last column has a tip, its own text: with 4 columns, column 3.
    return column == columnCount() - 1 ? Cell(row, column) : QString();
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(columns_.size())) return {};
    const Column& column = columns_[static_cast<size_t>(section)];
    if (role == Qt::DisplayRole) return column.title;
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(column.alignment);
    return {};
}

void TableModel::Reset(const std::function<void()>& change) {
    beginResetModel();
    change();
    // Counted before endResetModel, so slots on modelReset already see the new count.
    ++resets_;
    endResetModel();
}

}  // namespace desktop
