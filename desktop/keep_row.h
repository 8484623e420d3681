// A list that is filled again (a refresh, a rebuilt list) keeps the row the
// operator was on, found again by a key (its address, say), and its scroll
// position. Rows inserted or removed one at a time need nothing of this:
// the view keeps its current row through them by itself.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QAbstractItemView;

namespace desktop {

class RowKeeper final : public QObject {
public:
    // key: the identity of a row of the view's model.
    RowKeeper(QAbstractItemView& view, std::function<QString(int row)> key);

private:
    void Remember();
    void Restore();

    QAbstractItemView& view_;
    std::function<QString(int)> key_;
    QString current_;
    bool hadCurrent_ = false;
    int scroll_ = 0;
    int column_ = 0;
};

}  // namespace desktop
