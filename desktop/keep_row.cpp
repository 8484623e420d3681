/*
 * Saves the view's current row (by the key function), its column and the vertical scroll value
 * just before the model resets, and puts them back right after. Both steps are tied to the model
 * the view has when the keeper is built.
 */
#include "desktop/keep_row.h"

#include <QAbstractItemView>
#include <QScrollBar>

namespace desktop {

RowKeeper::RowKeeper(QAbstractItemView& view, std::function<QString(int row)> key)
    : QObject(&view), view_(view), key_(std::move(key)) {
    QAbstractItemModel* model = view.model();
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { Remember(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { Restore(); });
}

void RowKeeper::Remember() {
    QModelIndex current = view_.currentIndex();
    hadCurrent_ = current.isValid();
    // The key is taken now, while the old rows still exist; after the reset the old row number
    // means nothing.
    current_ = hadCurrent_ ? key_(current.row()) : QString();
    column_ = hadCurrent_ ? current.column() : 0;
    scroll_ = view_.verticalScrollBar()->value();
}

void RowKeeper::Restore() {
    QAbstractItemModel* model = view_.model();
    if (hadCurrent_) {
        // Linear search: the first row whose key matches wins, so duplicate keys pick the
        // earliest, and with no match the current index stays as the reset left it.
        for (int row = 0; row < model->rowCount(); ++row) {
            if (key_(row) != current_) continue;
            QModelIndex index = model->index(row, column_);
            view_.selectionModel()->setCurrentIndex(index,
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            break;
        }
    }
    // The scroll range follows the new rows only after a layout: lay out
    // now, then put the position back where it was.
    view_.doItemsLayout();
    view_.verticalScrollBar()->setValue(scroll_);
}

}  // namespace desktop
