// Column widths of a list: each column as wide as its title and its widest
// text in the list's font, unless the operator has set a width by hand,
// which is remembered (the program keeps it across runs). A column of
// numbers is never narrower than its widest number, whatever the operator
// drags: a number cut to "1..." is a wrong number.
//
// One set of widths may serve several headers over the same model (a list
// split into panes): a column is sized in every header that shows it.
#pragma once

#include <QObject>
#include <QString>
#include <span>
#include <vector>

class QHeaderView;

namespace desktop {

struct ColumnContent {
    QString widest;       // the column's widest text (or a text at least as wide)
    bool number = false;  // never narrower than widest
};

class PaneColumnWidths final : public QObject {
public:
    PaneColumnWidths(std::vector<QHeaderView*> headers, int columns);

    // Widths set by hand in an earlier run; 0 = fitted. Extra entries are ignored.
    void SetRemembered(std::span<const int> widths);
    // The widths set by hand (0 = fitted), one per column.
    const std::vector<int>& Remembered() const { return remembered_; }

    // Sizes every column for contents (one entry per column).
    void Fit(std::span<const ColumnContent> contents);
    // The fitted width of a column: title and widest text in the header's
    // font and its view's font, with the style's margins.
    int FittedWidth(int column, const ColumnContent& content) const;
    // The least width a column may have (its fitted width for a number, else 0).
    int Minimum(int column) const { return minimum_[static_cast<size_t>(column)]; }

private:
    void Resized(QHeaderView* header, int column, int width);
    void Apply(int column, int width);

    std::vector<QHeaderView*> headers_;
    std::vector<int> remembered_;
    std::vector<int> minimum_;
    bool applying_ = false;
};

}  // namespace desktop
