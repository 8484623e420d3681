#include "editor/core/admin_tree.h"

#include <optional>

#include "common/byte_fields.h"
#include "editor/core/dat_stream.h"

namespace orvnle {
namespace {

template <size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, common::FixedTextLength(field, N));
}

// The administrative level of a live record, nullopt for every other
// record (ordinary nodes, hubs, points).
std::optional<AdminLevel> LevelOf(uint16_t flags) {
    if (flags & FlagZone) return AdminLevel::Zone;
    if (flags & FlagRegion) return AdminLevel::Region;
    if (flags & FlagHost) return AdminLevel::Net;
    return std::nullopt;
}

// The look-ahead of the build: the next administrative record of the file.
class AdminScan {
public:
    AdminScan(DatStream& stream, const std::atomic<bool>& cancel) : stream_(stream), cancel_(cancel) { Next(); }

    // The level of the record held; nullopt at the end of the file, after a
    // read error, or once the build is cancelled.
    std::optional<AdminLevel> Level() const { return level_; }
    const NodeRecord& Record() const { return record_; }
    bool ReadError() const { return status_ == DatStream::kReadError; }

    // Reads on to the next administrative record. The level is in the
    // header's flags; only the few records that make items are decoded.
    void Next() {
        level_.reset();
        kestrin::DataRecordView view;
        while (!level_ && status_ == DatStream::kRecordRead) {
            if (cancel_.load(std::memory_order_relaxed)) {
                status_ = DatStream::kEndOfData;
                return;
            }
            status_ = stream_.SkimDatRecord(view);
            if (status_ == DatStream::kRecordRead) level_ = LevelOf(view.header.flags);
        }
        if (level_) view.Decode(record_);
    }

private:
    DatStream& stream_;
    const std::atomic<bool>& cancel_;
    int status_ = DatStream::kRecordRead;
    std::optional<AdminLevel> level_;
    NodeRecord record_{};
};

// Builds the items of one level under parent: each record of this level
// becomes an item; a deeper record starts the deeper level under the last
// item made here (at the top when none was made yet, which happens only on
// the zone level: a level below is entered on a record of its own).
// Returns when a shallower record or the end of the file comes.
void BuildLevel(AdminScan& scan, AdminTree& tree, AdminLevel level, int parent) {
    int last = -1;
    while (scan.Level() && *scan.Level() >= level) {
        if (*scan.Level() == level) {
            last = tree.Add(level, scan.Record(), parent);
            scan.Next();
        } else {
            BuildLevel(scan, tree, *scan.Level(), last);
        }
    }
}

}  // namespace

const std::vector<int>& AdminTree::Children(int parent) const {
    if (parent < 0) return top_;
    return items_[static_cast<size_t>(parent)].children;
}

ListRequest AdminTree::RequestFor(int index, int16_t nodelist) const {
    const AdminItem& item = Item(index);
    return ListRequest{item.zone, item.net, item.titleKind, nodelist};
}

std::string AdminItemText(AdminLevel level, const NodeRecord& r) {
    switch (level) {
        case AdminLevel::Zone:
            return "Zone " + std::to_string(r.Zone) + " - " + FieldText(r.SystemName);
        case AdminLevel::Region:
            return "Region " + std::to_string(r.Net) + " - " + FieldText(r.SystemName);
        case AdminLevel::Net:
            return "Net " + std::to_string(r.Net) + " - " + FieldText(r.SystemName) + ", " + FieldText(r.Location);
    }
    return {};
}

int AdminTree::Add(AdminLevel level, const NodeRecord& record, int parent) {
    AdminItem item;
    item.level = level;
    item.zone = record.Zone;
    item.net = record.Net;
    item.titleKind = level == AdminLevel::Zone ? -1 : level == AdminLevel::Region ? -2 : 0;
    item.text = AdminItemText(level, record);
    item.parent = parent;
    int index = Size();
    std::vector<int>& siblings = parent < 0 ? top_ : items_[static_cast<size_t>(parent)].children;
    item.row = static_cast<int>(siblings.size());
    siblings.push_back(index);
    items_.push_back(std::move(item));
    return index;
}

void AdminTree::ReplaceAll(AdminTree other) {
    if (observer_) observer_->BeginReset();
    items_ = std::move(other.items_);
    top_ = std::move(other.top_);
    if (observer_) observer_->EndReset();
}

AdminBuild BuildAdminTree(DatStream& stream, const std::atomic<bool>& cancel) {
    AdminBuild build;
    AdminScan scan(stream, cancel);
    BuildLevel(scan, build.tree, AdminLevel::Zone, -1);
    if (scan.ReadError()) {
        build.tree = AdminTree();
        build.failure = ResultDataRead;
    }
    return build;
}

AdminBuild BuildAdminTree(const std::string& dataPath, const std::atomic<bool>& cancel, const DataOpener& opener) {
    DatStream::OpenStatus status;
    auto stream = DatStream::Open(dataPath, status, opener);
    if (!stream) {
        AdminBuild failed;
        failed.failure = ResultOfOpen(status);
        return failed;
    }
    return BuildAdminTree(*stream, cancel);
}

}  // namespace orvnle
