/*
 * Presents an AdminTree as a single-column Qt item model that reads the tree in place. The tree
 * item number is each index's internal id. index() takes the child list of the parent's item, or
 * of -1 for the top level. parent() uses the item's parent and that parent's stored row. The
 * constructor makes the model the tree's observer, so the tree's reset calls reach Qt.
 */
#include "editor/ui/admin_model.h"

#include "editor/ui/node_model.h"

namespace orvnle_ui {

// An index carries the number of its tree item, so parent() and data()
// find the item without a search.
AdminModel::AdminModel(orvnle::AdminTree& tree) : tree_(tree) { tree_.SetObserver(this); }

// Clears the observer so the tree is left with no pointer to a destroyed model.
AdminModel::~AdminModel() { tree_.SetObserver(nullptr); }

int AdminModel::ItemAt(const QModelIndex& index) const {
    // An index from another model, or an invalid one, maps to -1 instead of being read as a tree
    // item.
    if (!index.isValid() || index.model() != this) return -1;
    return static_cast<int>(index.internalId());
}

QModelIndex AdminModel::index(int row, int column, const QModelIndex& parent) const {
    // Only column 0 exists. An index whose parent sits in another column is refused.
    if (column != 0 || row < 0 || (parent.isValid() && parent.column() != 0)) return {};
    const std::vector<int>& children = tree_.Children(parent.isValid() ? ItemAt(parent) : -1);
    if (static_cast<size_t>(row) >= children.size()) return {};
    return createIndex(row, 0, static_cast<quintptr>(children[static_cast<size_t>(row)]));
}

QModelIndex AdminModel::parent(const QModelIndex& child) const {
    int item = ItemAt(child);
    if (item < 0) return {};
    int parent = tree_.Item(item).parent;
    if (parent < 0) return {};
    // Relies on each item's row equalling its position in its parent's child list, as index()
    // places it.
    return createIndex(tree_.Item(parent).row, 0, static_cast<quintptr>(parent));
}

int AdminModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() && parent.column() != 0) return 0;
    return static_cast<int>(tree_.Children(parent.isValid() ? ItemAt(parent) : -1).size());
}

int AdminModel::columnCount(const QModelIndex&) const { return 1; }

QVariant AdminModel::data(const QModelIndex& index, int role) const {
    int item = ItemAt(index);
    // Only the display role has data. Other roles get an empty QVariant.
    if (item < 0 || role != Qt::DisplayRole) return {};
    return NodeText(tree_.Item(item).text);
}

}  // namespace orvnle_ui
