// The rows of the outbound list. Cells are copied out of the items, so a
// repaint during an operation (behind a message box) never reads an item
// that the operation has just freed; the item of a row is used only between
// two refreshes.
//
// Each row has a key that finds it again after a rescan: a file by the name
// under which the list knows it, a line of an attach list or request file
// by its list, its text and how many equal lines come before it there.
#pragma once

#include <QString>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "desktop/table_model.h"
#include "outbound/core/item_list.h"

namespace orv_ui {

class ItemModel : public desktop::TableModel {
public:
    struct Row {
        orv::OutboundItem* item = nullptr;
        std::array<QString, orv::kColumnCount> cells;
        QString key;
        // The size cell holds a byte count (not "Missing", "Sent" or empty).
        bool hasBytes = false;
        int64_t bytes = 0;
    };
    // The name under which the list knows a file (not a line).
    using FileKey = std::function<std::string(const orv::OutboundItem&)>;

    ItemModel();
    void SetRows(const std::vector<orv::ListRow>& rows, const FileKey& fileKey);
    const Row& RowAt(int row) const { return rows_[static_cast<size_t>(row)]; }
    int Rows() const { return static_cast<int>(rows_.size()); }
    // The row of an item, -1 when it is not shown.
    int RowOf(const orv::OutboundItem* item) const;

protected:
    int RowCount() const override { return Rows(); }
    QString Cell(int row, int column) const override { return RowAt(row).cells[static_cast<size_t>(column)]; }
    // The size in KiB or MiB over the byte count; the whole path over the name.
    QString ToolTip(int row, int column) const override;
    QString RowKey(int row) const override { return RowAt(row).key; }

private:
    std::vector<Row> rows_;
};

}  // namespace orv_ui
