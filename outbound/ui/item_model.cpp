/*
 * Builds the table rows of the outbound list. SetRows copies each row's cells into QStrings and
 * gives each row a key from the FileKey callback. Column titles and alignments come from the core
 * column tables. RowOf and ToolTip read only the copied rows.
 */
#include "outbound/ui/item_model.h"

#include <map>
#include <utility>

#include "outbound/ui/status_summary.h"

namespace orv_ui {

namespace {

// Left, like any value not listed, aligns left.
Qt::Alignment ColumnAlignment(orv::Alignment alignment) {
    switch (alignment) {
        case orv::Alignment::Right:
            return Qt::AlignRight | Qt::AlignVCenter;
        case orv::Alignment::Centre:
            return Qt::AlignHCenter | Qt::AlignVCenter;
        case orv::Alignment::Left:
            break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

std::vector<desktop::Column> Columns() {
    std::vector<desktop::Column> columns;
    for (size_t c = 0; c < orv::kColumnCount; ++c) {
        std::string_view title = orv::kColumnTitles[c];
        columns.push_back({QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())),
                           ColumnAlignment(orv::kColumnAlignment[c])});
    }
    return columns;
}

QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// True only for digits after optional leading blanks, such as "  1234"; empty or all-blank text is
// false.
bool IsByteCount(std::string_view sizeText) {
    size_t first = sizeText.find_first_not_of(' ');
    if (first == std::string_view::npos) return false;
    for (char c : sizeText.substr(first))
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

ItemModel::ItemModel() : desktop::TableModel(Columns()) {}

void ItemModel::SetRows(const std::vector<orv::ListRow>& rows, const FileKey& fileKey) {
    Reset([&] {
        rows_.clear();
        rows_.reserve(rows.size());
        // Equal lines of one list are told apart by their order.
        std::map<std::pair<const orv::OutboundItem*, std::string_view>, int> seen;
        std::string parentKey;
        const orv::OutboundItem* keyedParent = nullptr;
        for (auto& r : rows) {
            Row row;
            row.item = r.item;
            for (size_t c = 0; c < orv::kColumnCount; ++c) row.cells[c] = Text(r.cells[c]);
            const orv::OutboundItem& item = *r.item;
            if (item.IsLine() && item.parent) {
                // The parent's key is computed once for each run of lines under the same parent.
                if (keyedParent != item.parent) {
                    keyedParent = item.parent;
                    parentKey = fileKey(*item.parent);
                }
                int occurrence = seen[{item.parent, item.line}]++;
                row.key = Text(parentKey + "\n" + std::string(item.line) + "\n" + std::to_string(occurrence));
            } else {
                row.key = Text(fileKey(item));
            }
            row.hasBytes = IsByteCount(item.sizeText);
            row.bytes = item.size;
            rows_.push_back(std::move(row));
        }
    });
}

int ItemModel::RowOf(const orv::OutboundItem* item) const {
    for (size_t r = 0; r < rows_.size(); ++r)
        if (rows_[r].item == item) return static_cast<int>(r);
    return -1;
}

QString ItemModel::ToolTip(int row, int column) const {
    // Only the size column gets a byte tooltip, and a row without a byte count gets an empty one.
    if (column == static_cast<int>(orv::Column::ObjSize)) {
        const Row& r = RowAt(row);
        return r.hasBytes ? QString::fromStdString(SizeToolTip(r.bytes)) : QString();
    }
    return desktop::TableModel::ToolTip(row, column);
}

}  // namespace orv_ui
