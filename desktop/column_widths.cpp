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

ColumnWidths::ColumnWidths(QAbstractItemView& view, QHeaderView& header, std::vector<ColumnSpec> columns)
    : QObject(&view), view_(view), header_(header), columns_(std::move(columns)), needed_(columns_.size(), 0) {
    header_.setSectionResizeMode(QHeaderView::Interactive);
    if (QAbstractItemModel* model = view_.model()) {
        connect(model, &QAbstractItemModel::modelReset, this, [this] { Grow(); });
        connect(model, &QAbstractItemModel::rowsInserted, this, [this] { Grow(); });
        connect(model, &QAbstractItemModel::dataChanged, this, [this] { Grow(); });
        connect(model, &QAbstractItemModel::layoutChanged, this, [this] { Grow(); });
    }
    connect(&header_, &QHeaderView::sectionResized, this,
            [this](int column, int, int newSize) { OnSectionResized(column, newSize); });
    view_.installEventFilter(this);
    Fit();
}

// The text of a cell takes its advance plus the margins the item view
// draws around it (the focus frame's margin and one pixel, on each side).
// Advances are summed unrounded, as the text layout of the view does. Half
// an average character on each side keeps a right-aligned column apart from
// a left-aligned one beside it.
int ColumnWidths::TextWidth(const QString& text) const {
    int margin = view_.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view_) + 1;
    int gap = view_.fontMetrics().averageCharWidth();
    return static_cast<int>(std::ceil(QFontMetricsF(view_.font()).horizontalAdvance(text))) + 2 * margin + gap;
}

// Shaping a text is slow (a few microseconds), and a list may hold tens of
// thousands of cells: every cell is estimated by the sum of its characters'
// advances, and only the cells of the widest estimates are shaped as the
// view lays them out. Kerning moves a short text by a pixel or so either
// way, which the pixel added to the widest estimate covers.
int ColumnWidths::ContentsWidth(int column) const {
    const QAbstractItemModel* model = view_.model();
    if (!model || model->rowCount() == 0) return 0;
    QFontMetricsF metrics(view_.font());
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
    return TextWidth(QString()) + static_cast<int>(std::ceil(widest));
}

int ColumnWidths::SamplesWidth(int column) const {
    int widest = 0;
    for (const QString& sample : columns_[static_cast<size_t>(column)].samples)
        widest = std::max(widest, TextWidth(sample));
    return widest;
}

int ColumnWidths::Needed(int column) const {
    if (column < 0 || column >= static_cast<int>(columns_.size())) return 0;
    return std::max({header_.sectionSizeHint(column), SamplesWidth(column), ContentsWidth(column)});
}

// A column that stretches to the window's edge is fitted to its title and
// samples only: fitted to long contents it would push the window into
// scrolling sideways.
void ColumnWidths::Fit() {
    int longest = view_.fontMetrics().averageCharWidth() * kLongestTextFit;
    int last = static_cast<int>(columns_.size()) - 1;
    adjusting_ = true;
    for (int c = 0; c <= last; ++c) {
        int width = 0;
        if (columns_[static_cast<size_t>(c)].fit == ColumnFit::Whole)
            width = needed_[static_cast<size_t>(c)] = Needed(c);
        else if (c == last && header_.stretchLastSection())
            width = std::max(header_.sectionSizeHint(c), SamplesWidth(c));
        else
            width = std::min(Needed(c), std::max(longest, SamplesWidth(c)));
        header_.resizeSection(c, width);
    }
    adjusting_ = false;
}

void ColumnWidths::Restore(std::span<const int> widths) {
    adjusting_ = true;
    for (size_t c = 0; c < columns_.size() && c < widths.size(); ++c) {
        if (widths[c] <= 0) continue;
        int width = std::max(widths[c], header_.minimumSectionSize());
        if (columns_[c].fit == ColumnFit::Whole) width = std::max(width, needed_[c]);
        header_.resizeSection(static_cast<int>(c), width);
    }
    adjusting_ = false;
}

std::vector<int> ColumnWidths::Widths() const {
    std::vector<int> widths;
    for (int c = 0; c < static_cast<int>(columns_.size()); ++c) widths.push_back(header_.sectionSize(c));
    return widths;
}

void ColumnWidths::Grow() {
    adjusting_ = true;
    for (int c = 0; c < static_cast<int>(columns_.size()); ++c) {
        if (columns_[static_cast<size_t>(c)].fit != ColumnFit::Whole) continue;
        int needed = Needed(c);
        needed_[static_cast<size_t>(c)] = needed;
        if (header_.sectionSize(c) < needed) header_.resizeSection(c, needed);
    }
    adjusting_ = false;
}

// An operator who drags a whole column narrower stops at the width its
// cells need.
void ColumnWidths::OnSectionResized(int column, int newSize) {
    if (adjusting_ || column < 0 || column >= static_cast<int>(columns_.size())) return;
    if (columns_[static_cast<size_t>(column)].fit != ColumnFit::Whole) return;
    int needed = needed_[static_cast<size_t>(column)];
    if (newSize >= needed) return;
    adjusting_ = true;
    header_.resizeSection(column, needed);
    adjusting_ = false;
}

// The header, a child of the view, has taken the new font before the view
// hears of it, so its titles are measured in the new font too.
bool ColumnWidths::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &view_ && event->type() == QEvent::FontChange) Fit();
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
