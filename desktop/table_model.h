// A list of thousands of rows as a table model over rows that the core
// owns: a program's model says how many rows there are and what each cell
// holds; this base gives Qt the column titles and alignments, a tool tip
// (by default the last column's cell: long paths are elided in the view)
// and each row's key for ViewPlace.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <functional>
#include <vector>

namespace desktop {

struct Column {
    QString title;
    Qt::Alignment alignment;
};

class TableModel : public QAbstractTableModel {
public:
    explicit TableModel(std::vector<Column> columns) : columns_(std::move(columns)) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // How many times the rows were replaced.
    int Resets() const { return resets_; }

protected:
    virtual int RowCount() const = 0;
    virtual QString Cell(int row, int column) const = 0;
    // The tool tip of a cell; empty for none.
    virtual QString ToolTip(int row, int column) const;
    // What tells a row apart from the others across resets (ViewPlace);
    // empty when the rows have no identity.
    virtual QString RowKey(int /*row*/) const { return {}; }
    // Replaces the rows: change runs inside one model reset.
    void Reset(const std::function<void()>& change);

private:
    std::vector<Column> columns_;
    int resets_ = 0;
};

}  // namespace desktop
