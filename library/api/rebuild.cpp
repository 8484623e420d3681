// Rebuild and compact: both indexes made anew from the data file, and with
// compact the data file too, replaced as one set.
#include <algorithm>
#include <cstring>
#include <tuple>
#include <unordered_map>

#include "kestrin/tools.h"
#include "library/api/record.h"
#include "library/engine/bulk_load.h"
#include "library/engine/engine.h"

namespace kestrin {
namespace {

using Member = FileSetReplacement::Member;

// A live record as the rebuild keeps it.
struct LiveRecord {
    int32_t offset = 0;  // in the data file read, then in the one written
    NodeRecord record{};
    size_t stored = 0;  // where its bytes are kept (compact)
    size_t length = 0;
};

class Rebuilder {
public:
    Rebuilder(const NodelistFiles& files, RebuildMode mode, const RebuildOptions& options, RebuildResult& result)
        : files_(files, mode == RebuildMode::Compact),
          compact_(mode == RebuildMode::Compact),
          options_(options),
          result_(result) {}

    void Run();

private:
    // Records a failure before anything was replaced.
    bool Fail(int code, const std::string& error) {
        result_.code = code;
        result_.error = error + "; nothing was changed";
        return false;
    }
    // A step of the replacement failed; before the commit nothing has been
    // replaced, and a failed commit says itself what it put back.
    bool FailedStep(bool committing = false) {
        result_.code = files_.ResultCode();
        result_.error = files_.Error() + (committing ? "" : "; nothing was changed");
        return false;
    }
    bool ReadRecords();
    void Keep(const DataRecordView& view);
    bool WriteData();
    void SortKeys(std::vector<IndexPair>& nodes, std::vector<IndexPair>& sysops) const;
    bool WriteIndex(Member member, const std::vector<IndexPair>& pairs, CompareFunction order);

    FileSetReplacement files_;
    bool compact_;
    RebuildOptions options_;
    RebuildResult& result_;
    std::vector<LiveRecord> live_;
    std::vector<uint8_t> stored_;  // the bytes of the live records (compact)
    // Address to index in live_, one table for nodes and one for points.
    std::unordered_map<uint64_t, size_t> byAddress_[2];
};

// Takes a live record; an earlier one of the same address is left out.
void Rebuilder::Keep(const DataRecordView& view) {
    bool point = (view.record.Flags & FlagPoint) != 0;
    auto [it, fresh] = byAddress_[point ? 1 : 0].emplace(AddressNumber(view.record), live_.size());
    if (!fresh) {
        LiveRecord& earlier = live_[it->second];
        result_.superseded.push_back(SupersededRecord{earlier.record, view.offset});
        earlier.offset = -1;
        it->second = live_.size();
    }
    LiveRecord kept{view.offset, view.record, stored_.size(), view.bytes.size()};
    if (compact_) stored_.insert(stored_.end(), view.bytes.begin(), view.bytes.end());
    live_.push_back(kept);
}

bool Rebuilder::ReadRecords() {
    DataFileReader data;
    const std::string& path = files_.PathOf(Member::Data);
    DataRecordReader::Options read;
    read.resynchronise = true;
    if (!data.Open(path, read))
        return Fail(ResultDataOpen, "cannot open " + path + ": " + std::strerror(data.LastError()));
    result_.dataBytesBefore = data.Size();
    live_.reserve(static_cast<size_t>(data.Size() / 48));
    DataRecordView view;
    for (;;) {
        DataRecordReader::Step step = data.Next(view);
        if (step == DataRecordReader::Step::End) break;
        if (step == DataRecordReader::Step::ReadError) return Fail(ResultDataRead, "cannot read " + path);
        if (step == DataRecordReader::Step::Damaged) {
            DataRecordReader::DamagedRange range = data.LastDamage();
            // Past 2 GiB no record can be named by an index: the walk ends.
            if (range.length == 0) return Fail(ResultDataRead, path + " goes past 2 GiB");
            result_.damaged.push_back(range);
            continue;
        }
        if (view.Deleted())
            ++result_.deleted;
        else
            Keep(view);
    }
    // A compaction writes the data file anew: what it skipped would be gone
    // for good.
    if (compact_ && !result_.damaged.empty() && !options_.dropDamaged)
        return Fail(ResultDataRead, path + " has " + std::to_string(result_.damaged.size()) +
                                        " damaged ranges (the first at offset " +
                                        std::to_string(result_.damaged.front().offset) +
                                        "); compacting would drop them for good (allow it to drop them)");
    std::erase_if(live_, [](const LiveRecord& l) { return l.offset < 0; });
    return true;
}

// The kept records copied as they are stored, in file order; their new
// offsets go in the indexes.
bool Rebuilder::WriteData() {
    if (!files_.Create(Member::Data)) return FailedStep();
    for (LiveRecord& l : live_) {
        l.offset = static_cast<int32_t>(files_.SizeOf(Member::Data));
        l.record.DataOffset = l.offset;
        if (!files_.Append(Member::Data, std::span<const uint8_t>(stored_).subspan(l.stored, l.length)))
            return FailedStep();
    }
    return true;
}

// Both key lists are sorted on keys made once per record that compare as
// plain numbers and bytes, in the order the indexes keep: node keys by zone,
// net and node (signed), a node before its points; sysop keys by their
// letters folded to lower case; then DataRef.
void Rebuilder::SortKeys(std::vector<IndexPair>& nodes, std::vector<IndexPair>& sysops) const {
    struct NodeSort {
        uint64_t number;
        uint32_t point;  // 0 for a node, else 1 << 16 | the point number
        int32_t dataRef;
        size_t live;
    };
    struct SysopSort {
        std::string folded;
        int32_t dataRef;
        std::string key;
    };
    auto biased = [](int16_t v) { return static_cast<uint64_t>(static_cast<uint16_t>(v) ^ 0x8000u); };
    std::vector<NodeSort> nodeOrder;
    std::vector<SysopSort> sysopOrder;
    nodeOrder.reserve(live_.size());
    sysopOrder.reserve(live_.size());
    for (size_t i = 0; i < live_.size(); ++i) {
        const NodeRecord& r = live_[i].record;
        bool point = (r.Flags & FlagPoint) != 0;
        nodeOrder.push_back(NodeSort{biased(r.Zone) << 32 | biased(r.Net) << 16 | biased(r.Node),
                                     point ? (1u << 16 | static_cast<uint32_t>(biased(r.HubNode))) : 0u,
                                     live_[i].offset, i});
        // The record's name is already as the data file gives it back.
        std::string sysop = MakeSysopKey(std::string_view(r.SysopName, strnlen(r.SysopName, sizeof r.SysopName)));
        if (!MakesSysopEntry(sysop)) continue;
        // Folded to lower case, as the sysop order folds letters.
        std::string folded = sysop;
        for (char& c : folded)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        sysopOrder.push_back(SysopSort{std::move(folded), live_[i].offset, std::move(sysop)});
    }
    std::sort(nodeOrder.begin(), nodeOrder.end(), [](const NodeSort& x, const NodeSort& y) {
        return std::tie(x.number, x.point, x.dataRef) < std::tie(y.number, y.point, y.dataRef);
    });
    std::sort(sysopOrder.begin(), sysopOrder.end(), [](const SysopSort& x, const SysopSort& y) {
        int c = x.folded.compare(y.folded);
        return c != 0 ? c < 0 : x.dataRef < y.dataRef;
    });
    nodes.reserve(nodeOrder.size());
    sysops.reserve(sysopOrder.size());
    for (const NodeSort& n : nodeOrder) nodes.push_back(IndexPair{NodeKeyOf(live_[n.live].record), n.dataRef});
    for (SysopSort& o : sysopOrder) sysops.push_back(IndexPair{std::move(o.key), o.dataRef});
}

bool Rebuilder::WriteIndex(Member member, const std::vector<IndexPair>& pairs, CompareFunction order) {
    if (!files_.Create(member)) return FailedStep();
    BlockSink sink = [this, member](int64_t offset, std::span<const uint8_t> bytes) {
        return files_.WriteAt(member, offset, bytes);
    };
    std::string error;
    if (BulkLoadIndex(sink, pairs, order, kDefaultBlockSize, error)) return true;
    if (!files_.Error().empty()) return FailedStep();
    return Fail(member == Member::NodeIndex ? ResultNodeIndexWrite : ResultSysopIndexWrite, error);
}

void Rebuilder::Run() {
    if (!files_.Lock()) {
        FailedStep();
        return;
    }
    if (!ReadRecords() || (compact_ && !WriteData())) return;
    std::vector<IndexPair> nodes, sysops;
    SortKeys(nodes, sysops);
    if (!WriteIndex(Member::NodeIndex, nodes, NodeKeyCompare) || !WriteIndex(Member::SysopIndex, sysops, SysopKeyOrder))
        return;
    if (!files_.Commit()) {
        FailedStep(true);
        return;
    }
    result_.nodes = static_cast<int64_t>(nodes.size());
    result_.sysops = static_cast<int64_t>(sysops.size());
    result_.dataBytesAfter = compact_ ? files_.SizeOf(Member::Data) : result_.dataBytesBefore;
}

}  // namespace

RebuildResult RebuildNodelist(const NodelistFiles& files, RebuildMode mode, const RebuildOptions& options) {
    RebuildResult result;
    Rebuilder(files, mode, options, result).Run();
    return result;
}

}  // namespace kestrin
