// The admin tree's model: the zones, regions and nets of the admin-nodes
// window's context (its AdminTree), read in place. The tree changes only
// whole, when its build ends, so the core's BeginReset and EndReset are
// the only notifications.
#pragma once

#include <QAbstractItemModel>

#include "editor/core/admin_tree.h"
#include "editor/core/list_entries.h"

namespace orvnle_ui {

class AdminModel final : public QAbstractItemModel, public orvnle::ListModelObserver {
public:
    // Observes tree until the model goes.
    explicit AdminModel(orvnle::AdminTree& tree);
    ~AdminModel() override;

    // The tree item an index shows, -1 for none.
    int ItemAt(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void BeginReset() override { beginResetModel(); }
    void EndReset() override { endResetModel(); }

private:
    orvnle::AdminTree& tree_;
};

}  // namespace orvnle_ui
