#include "desktop/column_widths.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QStyle>
#include <algorithm>
#include <array>
#include <cmath>

#include "common/byte_fields.h"

namespace desktop {

namespace {

// A text column is fitted to its contents up to this many average
// characters; longer cells are elided.
constexpr int kLongestTextFit = 40;
// How many of a column's cells, those of the widest estimates, are shaped.
constexpr size_t kShapedCells = 16;

}  // namespace

ColumnWidths::ColumnWidths(QAbstractItemView& view, QHeaderView& header, std::vector<ColumnSpec> columns,
                           WidestText widest)
    : ColumnWidths(std::vector<ColumnPane>{{&view, &header}}, std::move(columns), std::move(widest)) {}

ColumnWidths::ColumnWidths(std::vector<ColumnPane> panes, std::vector<ColumnSpec> columns, WidestText widest)
    : QObject(panes.front().view),
      panes_(std::move(panes)),
      columns_(std::move(columns)),
      widest_(std::move(widest)),
      needed_(columns_.size(), 0),
      chosen_(columns_.size(), 0) {
    if (QAbstractItemModel* model = panes_.front().view->model()) {
        connect(model, &QAbstractItemModel::modelReset, this, [this] { Grow(); });
        connect(model, &QAbstractItemModel::rowsInserted, this, [this] { Grow(); });
        connect(model, &QAbstractItemModel::dataChanged, this, [this] { Grow(); });
        connect(model, &QAbstractItemModel::layoutChanged, this, [this] { Grow(); });
    }
    for (const ColumnPane& pane : panes_) {
        QHeaderView* header = pane.header;
        header->setSectionResizeMode(QHeaderView::Interactive);
        connect(header, &QHeaderView::sectionResized, this,
                [this, header](int column, int, int newSize) { OnSectionResized(*header, column, newSize); });
        pane.view->installEventFilter(this);
    }
    Fit();
}

const ColumnPane& ColumnWidths::PaneOf(int column) const {
    for (const ColumnPane& pane : panes_)
        if (!pane.header->isSectionHidden(column)) return pane;
    return panes_.front();
}

int ColumnWidths::SectionSize(int column) const { return PaneOf(column).header->sectionSize(column); }

bool ColumnWidths::StretchesToTheEdge(int column) const {
    return column == static_cast<int>(columns_.size()) - 1 && PaneOf(column).header->stretchLastSection();
}

// The text of a cell takes its advance plus the margins the item view
// draws around it (the focus frame's margin and one pixel, on each side).
// Advances are summed unrounded, as the text layout of the view does. Half
// an average character on each side keeps a right-aligned column apart from
// a left-aligned one beside it.
int ColumnWidths::TextWidth(int column, const QString& text) const {
    const QAbstractItemView& view = *PaneOf(column).view;
    int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
    int gap = view.fontMetrics().averageCharWidth();
    return static_cast<int>(std::ceil(QFontMetricsF(view.font()).horizontalAdvance(text))) + 2 * margin + gap;
}

int ColumnWidths::ContentsWidth(int column) const {
    if (!widest_) return ModelContentsWidth(column);
    QString widest = widest_(column, PaneOf(column).view->fontMetrics());
    return widest.isEmpty() ? 0 : TextWidth(column, widest);
}

// Shaping a text is slow (a few microseconds), and a list may hold tens of
// thousands of cells: every cell is estimated by the sum of its characters'
// advances, and only the cells of the widest estimates are shaped as the
// view lays them out. Kerning moves a short text by a pixel or so either
// way, which the pixel added to the widest estimate covers.
int ColumnWidths::ModelContentsWidth(int column) const {
    const QAbstractItemModel* model = panes_.front().view->model();
    if (!model || model->rowCount() == 0) return 0;
    QFontMetricsF metrics(PaneOf(column).view->font());
    std::array<qreal, 128> ascii;
    ascii.fill(-1);
    auto estimate = [&](const QString& text) {
        qreal sum = 0;
        for (QChar c : text) {
            if (c.unicode() < ascii.size()) {
                qreal& advance = ascii[c.unicode()];
                if (advance < 0) advance = metrics.horizontalAdvance(c);
                sum += advance;
            } else {
                sum += metrics.horizontalAdvance(c);
            }
        }
        return sum;
    };
    std::vector<std::pair<qreal, QString>> cells;
    cells.reserve(static_cast<size_t>(model->rowCount()));
    for (int row = 0, rows = model->rowCount(); row < rows; ++row) {
        QString text = model->data(model->index(row, column), Qt::DisplayRole).toString();
        if (!text.isEmpty()) cells.emplace_back(estimate(text), std::move(text));
    }
    if (cells.empty()) return 0;
    auto widestFirst = [](const auto& a, const auto& b) { return a.first > b.first; };
    size_t shaped = std::min(cells.size(), kShapedCells);
    std::partial_sort(cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(shaped), cells.end(), widestFirst);
    qreal widest = cells.front().first + 1;
    for (size_t i = 0; i < shaped; ++i) widest = std::max(widest, metrics.horizontalAdvance(cells[i].second));
    return TextWidth(column, QString()) + static_cast<int>(std::ceil(widest));
}

int ColumnWidths::SamplesWidth(int column) const {
    int widest = 0;
    for (const QString& sample : columns_[static_cast<size_t>(column)].samples)
        widest = std::max(widest, TextWidth(column, sample));
    return widest;
}

int ColumnWidths::Needed(int column) const {
    if (column < 0 || column >= static_cast<int>(columns_.size())) return 0;
    return std::max({PaneOf(column).header->sectionSizeHint(column), SamplesWidth(column), ContentsWidth(column)});
}

// A column that stretches to the window's edge is fitted to its title and
// samples only: fitted to long contents it would push the window into
// scrolling sideways. Other text columns are fitted to their contents up to
// a length past which a cell is elided.
int ColumnWidths::Fitted(int column, int needed) const {
    if (columns_[static_cast<size_t>(column)].fit == ColumnFit::Whole) return needed;
    if (StretchesToTheEdge(column))
        return std::max(PaneOf(column).header->sectionSizeHint(column), SamplesWidth(column));
    int longest = PaneOf(column).view->fontMetrics().averageCharWidth() * kLongestTextFit;
    return std::min(needed, std::max(longest, SamplesWidth(column)));
}

void ColumnWidths::Fit() {
    std::fill(chosen_.begin(), chosen_.end(), 0);
    for (int c = 0; c < static_cast<int>(columns_.size()); ++c) {
        int needed = needed_[static_cast<size_t>(c)] = Needed(c);
        Apply(c, Fitted(c, needed));
    }
}

void ColumnWidths::Restore(std::span<const int> widths) {
    for (size_t c = 0; c < columns_.size() && c < widths.size(); ++c) {
        if (widths[c] <= 0) continue;
        int column = static_cast<int>(c);
        chosen_[c] = std::max(widths[c], PaneOf(column).header->minimumSectionSize());
        int width = chosen_[c];
        if (columns_[c].fit == ColumnFit::Whole) width = std::max(width, needed_[c]);
        Apply(column, width);
    }
}

std::vector<int> ColumnWidths::Widths() const {
    std::vector<int> widths;
    for (int c = 0; c < static_cast<int>(columns_.size()); ++c) widths.push_back(SectionSize(c));
    return widths;
}

void ColumnWidths::Grow() {
    for (int c = 0; c < static_cast<int>(columns_.size()); ++c) {
        bool whole = columns_[static_cast<size_t>(c)].fit == ColumnFit::Whole;
        bool chosen = chosen_[static_cast<size_t>(c)] > 0;
        if (!whole && (chosen || StretchesToTheEdge(c))) continue;
        int needed = needed_[static_cast<size_t>(c)] = Needed(c);
        int width = chosen ? needed : Fitted(c, needed);
        if (SectionSize(c) < width) Apply(c, width);
    }
}

void ColumnWidths::Apply(int column, int width) {
    adjusting_ = true;
    for (const ColumnPane& pane : panes_)
        if (!pane.header->isSectionHidden(column) && pane.header->sectionSize(column) != width)
            pane.header->resizeSection(column, width);
    adjusting_ = false;
}

// A width dragged by the operator is the column's chosen width, in every
// pane; a whole column dragged narrower than its cells need stops there.
// The section that stretches to the edge follows the window, not the
// operator.
void ColumnWidths::OnSectionResized(const QHeaderView& header, int column, int newSize) {
    if (adjusting_ || column < 0 || column >= static_cast<int>(columns_.size())) return;
    if (header.isSectionHidden(column) || StretchesToTheEdge(column)) return;
    int width = newSize;
    if (columns_[static_cast<size_t>(column)].fit == ColumnFit::Whole)
        width = std::max(width, needed_[static_cast<size_t>(column)]);
    chosen_[static_cast<size_t>(column)] = width;
    Apply(column, width);
}

// The header, a child of the view, has taken the new font before the view
// hears of it, so its titles are measured in the new font too.
bool ColumnWidths::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FontChange)
        for (const ColumnPane& pane : panes_)
            if (watched == pane.view) Fit();
    return QObject::eventFilter(watched, event);
}

std::vector<uint8_t> EncodeColumnWidths(std::span<const int> widths) {
    std::vector<uint8_t> bytes(2 + 2 * widths.size());
    common::StoreU16(bytes.data(), static_cast<uint16_t>(widths.size()));
    for (size_t i = 0; i < widths.size(); ++i)
        common::StoreU16(bytes.data() + 2 + 2 * i, static_cast<uint16_t>(std::clamp(widths[i], 0, 0xFFFF)));
    return bytes;
}

std::optional<std::vector<int>> DecodeColumnWidths(std::span<const uint8_t> bytes) {
    if (bytes.size() < 2) return std::nullopt;
    size_t count = common::LoadU16(bytes.data());
    if (bytes.size() != 2 + 2 * count) return std::nullopt;
    std::vector<int> widths;
    for (size_t i = 0; i < count; ++i) widths.push_back(common::LoadU16(bytes.data() + 2 + 2 * i));
    return widths;
}

}  // namespace desktop
