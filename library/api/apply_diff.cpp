// A week's difference file brought into the V7 files: the plan (new list,
// CRC, record changes) and its application through the maintenance calls.
#include <cstring>

#include "kestrin/tools.h"
#include "library/api/nodelist_diff.h"
#include "library/api/record.h"
#include "platform/directory.h"

namespace kestrin {
namespace {

NodeRequest RequestFor(const NodelistFiles& files, NodeRecord& record) {
    return NodeRequest{files.nodeIndex.c_str(), files.sysopIndex.c_str(), files.data.c_str(), &record, 0, 0, nullptr};
}

// An addition of an address the files have, or an update of one they
// lack, still ends in the new list's record.
int AddOrUpdate(const NodelistFiles& files, const NodelistChange& c, bool present, const NodeRecord& current,
                ApplyResult& result) {
    NodeRecord record = c.record;
    NodeRequest request = RequestFor(files, record);
    if (present) {
        if (c.kind == NodelistChange::Kind::Add)
            result.reports.push_back(ChangeReport{c, "in the V7 files already; updated", false});
        record.DataOffset = current.DataOffset;
        int updated = V7UpdateNode(&request);
        if (updated == ResultOk) ++result.updated;
        return updated;
    }
    if (c.kind == NodelistChange::Kind::Update)
        result.reports.push_back(ChangeReport{c, "not in the V7 files; added", false});
    // As the compiler does, a name that makes no key gets no entry.
    std::string sysop =
        SysopKeyOfStoredName(std::string_view(record.SysopName, strnlen(record.SysopName, sizeof record.SysopName)));
    request.Options = MakesSysopEntry(sysop) ? OptAddSysop : 0;
    int added = V7AddNode(&request);
    if (added == ResultOk) ++result.added;
    return added;
}

}  // namespace

int64_t ApplyResult::Count(bool failures) const {
    int64_t n = 0;
    for (const ChangeReport& r : reports) n += r.failure == failures ? 1 : 0;
    return n;
}

DiffPlan PlanNodelistDiff(const std::string& oldListPath, const std::string& diffPath, bool keepDown) {
    DiffPlan plan;
    std::vector<std::string> oldLines, diffLines;
    if (!ReadTextLines(oldListPath, oldLines, plan.error) || !ReadTextLines(diffPath, diffLines, plan.error))
        return plan;
    DiffResult diff = ApplyNodelistDiff(oldLines, diffLines);
    if (!diff.ok) {
        plan.error = diffPath + ": " + diff.error;
        return plan;
    }
    if (std::optional<uint16_t> crc = HeaderCrc(diff.lines.empty() ? "" : diff.lines[0])) {
        uint16_t actual = NodelistCrc(diff.lines);
        if (actual != *crc) {
            plan.error =
                "the new list's CRC is " + std::to_string(actual) + ", its first line says " + std::to_string(*crc);
            return plan;
        }
        plan.crcChecked = true;
    }
    // The old list's warnings were shown when it was compiled.
    std::vector<CompileWarning> oldWarnings;
    std::vector<NodelistEntry> oldEntries = NodelistRecords(oldLines, oldListPath, keepDown, oldWarnings);
    std::vector<NodelistEntry> newEntries = NodelistRecords(diff.lines, "new list", keepDown, plan.warnings);
    plan.changes = NodelistChanges(oldEntries, newEntries);
    plan.newLines = std::move(diff.lines);
    plan.ok = true;
    return plan;
}

bool WriteNodelistText(const std::string& path, std::span<const std::string> lines, std::string& error) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    if (platform::WriteFileAtomically(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())))
        return true;
    error = "cannot write " + path;
    return false;
}

ApplyResult ApplyNodelistChanges(const NodelistFiles& files, std::span<const NodelistChange> changes) {
    ApplyResult result;
    for (const NodelistChange& c : changes) {
        NodeRecord current = c.record;
        NodeRequest lookup = RequestFor(files, current);
        int found = V7FindNode(&lookup);
        int outcome = ResultOk;
        if (found != ResultOk && found != ResultNodeNotFound) {
            outcome = found;
        } else if (c.kind == NodelistChange::Kind::Delete) {
            if (found == ResultNodeNotFound) {
                result.reports.push_back(ChangeReport{c, "not in the V7 files; nothing to delete", false});
                continue;
            }
            outcome = RemoveNode(files, current);
            if (outcome == ResultOk) ++result.deleted;
        } else {
            outcome = AddOrUpdate(files, c, found == ResultOk, current, result);
        }
        if (outcome != ResultOk) result.reports.push_back(ChangeReport{c, ResultMessage(outcome), true});
    }
    return result;
}

}  // namespace kestrin
