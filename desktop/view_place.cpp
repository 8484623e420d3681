#include "desktop/view_place.h"

#include <QAbstractItemView>
#include <QHash>
#include <QScrollBar>
#include <algorithm>

namespace desktop {

namespace {

// How many rows on each side of a row are remembered as its neighbours.
constexpr int kNeighbours = 32;

}  // namespace

// A tree view drops its laid-out rows when it hears that a reset is coming:
// the place is saved before that, the view's model is set only then. The
// place is restored after the view's own handling of the reset.
ViewPlace::ViewPlace(QAbstractItemView& view, QAbstractItemModel& model) : QObject(&view), view_(view) {
    connect(&model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { Save(); });
    view_.setModel(&model);
    connect(&model, &QAbstractItemModel::modelReset, this, [this] { Restore(); });
}

QStringList ViewPlace::KeysAround(int row) const {
    const QAbstractItemModel* model = view_.model();
    QStringList keys;
    auto key = [&](int r) { return model->data(model->index(r, 0), kRowKeyRole).toString(); };
    keys << key(row);
    for (int r = row + 1; r < model->rowCount() && r <= row + kNeighbours; ++r) keys << key(r);
    for (int r = row - 1; r >= 0 && r >= row - kNeighbours; --r) keys << key(r);
    return keys;
}

int ViewPlace::TopRow() const {
    QModelIndex top = view_.indexAt(QPoint(1, 1));
    return top.isValid() ? top.row() : 0;
}

void ViewPlace::Save() {
    place_ = Place{};
    const QAbstractItemModel* model = view_.model();
    if (model->rowCount() == 0) return;
    int top = TopRow();
    QModelIndex current = view_.currentIndex();
    place_.hadCurrent = current.isValid();
    if (place_.hadCurrent) {
        place_.current = KeysAround(current.row());
        place_.currentRow = current.row();
        place_.currentColumn = current.column();
        place_.currentInSight = view_.visualRect(current).intersects(view_.viewport()->rect()) && current.row() >= top;
        place_.currentOffset = current.row() - top;
    }
    place_.top = KeysAround(top);
    place_.topRow = top;
    place_.horizontalScroll = view_.horizontalScrollBar()->value();
}

// The first of keys that names a row now; else the row that stood at
// oldRow, as far as the list reaches now.
int ViewPlace::FindRow(const QHash<QString, int>& rows, const QStringList& keys, int oldRow) const {
    for (const QString& key : keys)
        if (auto it = rows.find(key); it != rows.end()) return it.value();
    return std::min(oldRow, view_.model()->rowCount() - 1);
}

// The current row stays where it was on the screen when it was in sight
// and is still there; otherwise (it was out of sight, or it is gone and the
// rows below it move up) the top row stays at the top.
void ViewPlace::Restore() {
    QString preferred = std::exchange(preferred_, QString());
    QAbstractItemModel* model = view_.model();
    if (model->rowCount() == 0 || (place_.top.isEmpty() && preferred.isEmpty())) return;
    // The view lays its rows out lazily; the scroll range must be there now.
    view_.doItemsLayout();
    QHash<QString, int> rows;
    rows.reserve(model->rowCount());
    for (int r = model->rowCount() - 1; r >= 0; --r)
        rows.insert(model->data(model->index(r, 0), kRowKeyRole).toString(), r);
    int current = place_.hadCurrent ? FindRow(rows, place_.current, place_.currentRow) : -1;
    bool currentStays = place_.currentInSight && rows.contains(place_.current.front());
    if (auto it = rows.find(preferred); !preferred.isEmpty() && it != rows.end()) current = it.value();
    if (current >= 0)
        view_.selectionModel()->setCurrentIndex(model->index(current, place_.currentColumn),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    int top = -1;
    if (currentStays)
        top = std::max(0, rows.value(place_.current.front()) - place_.currentOffset);
    else if (!place_.top.isEmpty())
        top = FindRow(rows, place_.top, place_.topRow);
    if (top >= 0) view_.scrollTo(model->index(top, 0), QAbstractItemView::PositionAtTop);
    view_.horizontalScrollBar()->setValue(place_.horizontalScroll);
}

}  // namespace desktop
