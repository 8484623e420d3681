/*
 * Adapts the core's EntryList to the node table's Qt model. Column headers and alignments come
 * from the core's column table; each cell is read from the rows on request and turned into a
 * Latin-1 QString. The list's row-range changes become a single dataChanged over every column.
 */
#include "editor/ui/node_model.h"

#include <vector>

namespace orvnle_ui {

namespace {

std::vector<desktop::Column> Columns() {
    std::vector<desktop::Column> columns;
    for (int c = 0; c < orvnle::kColumnCount; ++c) {
        const orvnle::ColumnInfo& info = orvnle::ColumnOf(static_cast<orvnle::Column>(c));
        Qt::Alignment align = (info.rightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
        columns.push_back({NodeText(info.title), align});
    }
    return columns;
}

}  // namespace

QString NodeText(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Registers as the list's observer here and unregisters in the destructor, so the list never calls
// into a destroyed model.
NodeModel::NodeModel(orvnle::EntryList& rows) : desktop::TableModel(Columns()), rows_(rows) { rows_.SetObserver(this); }

NodeModel::~NodeModel() { rows_.SetObserver(nullptr); }

std::string_view NodeModel::Text(int row, int column) const {
    return rows_.Cell(row, static_cast<orvnle::Column>(column));
}

QString NodeModel::Cell(int row, int column) const { return NodeText(Text(row, column)); }

void NodeModel::RowsChanged(int first, int last) {
    // One notification covers whole rows: RowsChanged(3, 5) marks cells (3, 0) through (5,
    // kColumnCount - 1).
    emit dataChanged(index(first, 0), index(last, orvnle::kColumnCount - 1));
}

}  // namespace orvnle_ui
