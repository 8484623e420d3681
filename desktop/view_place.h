// Keeps a list's place across the resets of its model: after the rows are
// replaced (a rescan, a repaint after an operation) the same row is current
// again and the view shows the same part of the list.
//
// Rows are told apart by a key that the model gives for kRowKeyRole (for a
// file, its name): a row whose key is there again is the same row. When the
// current row is gone, the nearest row after it that is still there becomes
// current, else the nearest one before it. The view keeps its scroll
// position: the row that was current stays where it was in the window when
// it was in sight and is still there, else the row at the top (or its
// nearest surviving neighbour) stays at the top.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <Qt>

class QAbstractItemModel;
class QAbstractItemView;

namespace desktop {

// The role under which a model gives a row's key (column 0).
inline constexpr int kRowKeyRole = Qt::UserRole + 0x4B;

class ViewPlace : public QObject {
public:
    // Sets model as the view's model (the view must have none yet) and
    // keeps the place across its resets.
    ViewPlace(QAbstractItemView& view, QAbstractItemModel& model);

    // The row of key becomes current after the next reset when it is there
    // (an item renamed by an operation, found under its new name).
    void PreferAfterReset(const QString& key) { preferred_ = key; }

private:
    // Where the list stood before a reset: the keys from the current row
    // outwards (the row, then those after it, then those before it).
    struct Place {
        QStringList current;  // current row, then its neighbours
        int currentRow = -1;
        int currentColumn = 0;  // a view that hides column 0 keeps its current cell in one it shows
        bool hadCurrent = false;
        bool currentInSight = false;
        int currentOffset = 0;  // rows between the top of the view and the current row
        QStringList top;        // the top row on the screen, then its neighbours
        int topRow = -1;
        int horizontalScroll = 0;  // the horizontal scroll bar's value
    };
    QStringList KeysAround(int row) const;
    int FindRow(const QHash<QString, int>& rows, const QStringList& keys, int oldRow) const;
    int TopRow() const;
    void Save();
    void Restore();

    QAbstractItemView& view_;
    Place place_;
    QString preferred_;
};

}  // namespace desktop
