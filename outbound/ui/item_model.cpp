#include "outbound/ui/item_model.h"

namespace orv_ui {

namespace {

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

}  // namespace

ItemModel::ItemModel() : desktop::TableModel(Columns()) {}

void ItemModel::SetRows(const std::vector<orv::ListRow>& rows) {
    Reset([&] {
        rows_.clear();
        rows_.reserve(rows.size());
        for (auto& r : rows) {
            Row row;
            row.item = r.item;
            for (size_t c = 0; c < orv::kColumnCount; ++c)
                row.cells[c] = QString::fromUtf8(r.cells[c].data(), static_cast<qsizetype>(r.cells[c].size()));
            rows_.push_back(std::move(row));
        }
    });
}

}  // namespace orv_ui
