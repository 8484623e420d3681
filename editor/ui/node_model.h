// The node table's model: the seven columns over the rows a window context
// owns (its EntryList), read in place. The core tells the model of every
// change through ListModelObserver, whose calls map one to one onto Qt's
// begin/end notifications, so a list of 20,000 rows is never copied.
#pragma once

#include "desktop/table_model.h"
#include "editor/core/list_entries.h"

namespace orvnle_ui {

class NodeModel final : public desktop::TableModel, public orvnle::ListModelObserver {
public:
    // Observes rows until the model goes.
    explicit NodeModel(orvnle::EntryList& rows);
    ~NodeModel() override;

    const orvnle::EntryList& Rows() const { return rows_; }
    // The cell as the core holds it, without making a QString.
    std::string_view Text(int row, int column) const;

    void BeginReset() override { beginResetModel(); }
    void EndReset() override { endResetModel(); }
    void BeginInsert(int row) override { beginInsertRows({}, row, row); }
    void EndInsert() override { endInsertRows(); }
    void BeginRemove(int row) override { beginRemoveRows({}, row, row); }
    void EndRemove() override { endRemoveRows(); }
    void RowsChanged(int first, int last) override;

protected:
    int RowCount() const override { return rows_.RowCount(); }
    QString Cell(int row, int column) const override;

private:
    orvnle::EntryList& rows_;
};

// The node record's texts are bytes of the nodelist: shown and read back
// as Latin-1, so every byte survives the round trip.
QString NodeText(std::string_view text);

}  // namespace orvnle_ui
