// The rows of the outbound list. Cells are copied out of the items, so a
// repaint during an operation (behind a message box) never reads an item
// that the operation has just freed; the item of a row is used only between
// two refreshes.
#pragma once

#include <QString>
#include <array>
#include <vector>

#include "desktop/table_model.h"
#include "outbound/core/item_list.h"

namespace orv_ui {

class ItemModel : public desktop::TableModel {
public:
    struct Row {
        orv::OutboundItem* item = nullptr;
        std::array<QString, orv::kColumnCount> cells;
    };
    ItemModel();
    void SetRows(const std::vector<orv::ListRow>& rows);
    const Row& RowAt(int row) const { return rows_[static_cast<size_t>(row)]; }
    int Rows() const { return static_cast<int>(rows_.size()); }

protected:
    int RowCount() const override { return Rows(); }
    QString Cell(int row, int column) const override { return RowAt(row).cells[static_cast<size_t>(column)]; }

private:
    std::vector<Row> rows_;
};

}  // namespace orv_ui
