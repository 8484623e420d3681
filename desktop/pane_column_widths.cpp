/*
 * Keeps per-column widths in step across several headers. Fit measures each column's text in the
 * fonts plus style margins, Apply pushes a width to every header that shows the column, and
 * Resized turns an operator's drag into a remembered width clamped to the column's number minimum.
 * applying_ marks Apply's own resizes so they are not taken for drags. remembered_ and minimum_
 * hold one entry per column, sized at construction.
 */
#include "desktop/pane_column_widths.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <algorithm>

namespace desktop {

PaneColumnWidths::PaneColumnWidths(std::vector<QHeaderView*> headers, int columns)
    : headers_(std::move(headers)),
      remembered_(static_cast<size_t>(columns), 0),
      minimum_(static_cast<size_t>(columns), 0) {
    for (QHeaderView* header : headers_)
        connect(header, &QHeaderView::sectionResized, this,
                [this, header](int column, int, int width) { Resized(header, column, width); });
}

void PaneColumnWidths::SetRemembered(std::span<const int> widths) {
    // Negative widths become 0 (fitted); the loop stops at the shorter of the two lengths.
    for (size_t c = 0; c < remembered_.size() && c < widths.size(); ++c) remembered_[c] = std::max(0, widths[c]);
}

int PaneColumnWidths::FittedWidth(int column, const ColumnContent& content) const {
    // The last header that shows the column is measured; when every header hides it, the first one
    // is used.
    QHeaderView* header = headers_.front();
    for (QHeaderView* h : headers_)
        if (!h->isSectionHidden(column)) header = h;
    auto* view = qobject_cast<QAbstractItemView*>(header->parentWidget());
    QFont cellFont = view ? view->font() : header->font();
    QString title = header->model() ? header->model()->headerData(column, Qt::Horizontal).toString() : QString();
    QStyle* style = header->style();
    // The margins a cell and a header section draw around their text.
    int cellMargin = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, header) + 1) + 6;
    int headerMargin = 2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 6;
    int cell = QFontMetrics(cellFont).horizontalAdvance(content.widest) + cellMargin;
    int head = QFontMetrics(header->font()).horizontalAdvance(title) + headerMargin;
    return std::max(cell, head);
}

void PaneColumnWidths::Fit(std::span<const ColumnContent> contents) {
    for (size_t c = 0; c < remembered_.size() && c < contents.size(); ++c) {
        int column = static_cast<int>(c);
        int fitted = FittedWidth(column, contents[c]);
        minimum_[c] = contents[c].number ? fitted : 0;
        // A remembered width wins, but never below the minimum: remembered 40 with a number
        // minimum of 55 gives 55; remembered 0 gives the fitted width.
        int width = remembered_[c] > 0 ? std::max(remembered_[c], minimum_[c]) : fitted;
        Apply(column, width);
    }
}

void PaneColumnWidths::Apply(int column, int width) {
    // Set so the sectionResized signals raised by this loop return early in Resized instead of
    // recording and reapplying.
    applying_ = true;
    for (QHeaderView* header : headers_)
        if (!header->isSectionHidden(column) && header->sectionSize(column) != width)
            header->resizeSection(column, width);
    applying_ = false;
}

void PaneColumnWidths::Resized(QHeaderView* header, int column, int width) {
    // Ignores Apply's own resizes and sections outside the column count.
    if (applying_ || column < 0 || static_cast<size_t>(column) >= remembered_.size()) return;
    if (header->isSectionHidden(column)) return;
    int least = minimum_[static_cast<size_t>(column)];
    // A drag below a number column's minimum stores the minimum; Apply then snaps this header back
    // and moves the other panes to match.
    remembered_[static_cast<size_t>(column)] = std::max(width, least);
    // Dragged below its numbers: back to the least width (and any other pane in step).
    Apply(column, remembered_[static_cast<size_t>(column)]);
}

}  // namespace desktop
