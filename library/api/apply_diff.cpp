// A week's difference file brought into the V7 files: the plan (new list,
// CRC, record changes) and its application, all or nothing, on copies of
// the files that then replace the set.
#include <cstring>

#include <cerrno>
#include <mutex>

#include "kestrin/tools.h"
#include "library/api/change_journal.h"
#include "library/api/file_set_change.h"
#include "library/api/maintenance.h"
#include "library/api/nodelist_diff.h"
#include "library/api/record.h"
#include "library/api/search_context.h"
#include "platform/directory.h"
#include "platform/file.h"

namespace kestrin {
namespace {

using Member = FileSetReplacement::Member;

// An addition of an address the files have, or an update of one they
// lack, still ends in the new list's record.
int AddOrUpdate(FileSetChange& change, const NodelistChange& c, bool present, const NodeRecord& current,
                ApplyResult& result) {
    NodeRecord record = c.record;
    if (int invalid = ValidateNodeRecord(record)) return invalid;
    if (present) {
        if (c.kind == NodelistChange::Kind::Add)
            result.reports.push_back(ChangeReport{c, "in the V7 files already; updated", false});
        record.DataOffset = current.DataOffset;
        int updated = UpdateNodeIn(change, record);
        if (updated == ResultOk) ++result.updated;
        return updated;
    }
    if (c.kind == NodelistChange::Kind::Update)
        result.reports.push_back(ChangeReport{c, "not in the V7 files; added", false});
    // As the compiler does, a name that makes no key gets no entry.
    std::string sysop =
        SysopKeyOfStoredName(std::string_view(record.SysopName, strnlen(record.SysopName, sizeof record.SysopName)));
    int added = AddNodeIn(change, record, MakesSysopEntry(sysop));
    if (added == ResultOk) ++result.added;
    return added;
}

// One change of the list on the copies: 0, or its result code.
int ApplyOne(FileSetChange& change, const NodelistChange& c, ApplyResult& result) {
    NodeRecord current{};
    int found = FindNodeIn(change, c.record, current);
    if (found != ResultOk && found != ResultNodeNotFound) return found;
    if (c.kind != NodelistChange::Kind::Delete) return AddOrUpdate(change, c, found == ResultOk, current, result);
    if (found == ResultNodeNotFound) {
        result.reports.push_back(ChangeReport{c, "not in the V7 files; nothing to delete", false});
        return ResultOk;
    }
    int removed = RemoveNodeIn(change, current);
    if (removed == ResultOk) ++result.deleted;
    return removed;
}

bool Failed(ApplyResult& result, int code, const std::string& error) {
    result.code = code;
    result.error = error + "; nothing was changed";
    return false;
}

// Copies each file of the set to its temporary name, where the changes are
// made.
bool CopySet(FileSetReplacement& set, ApplyResult& result) {
    for (Member m : {Member::Data, Member::NodeIndex, Member::SysopIndex}) {
        std::vector<uint8_t> bytes;
        const std::string& path = set.PathOf(m);
        if (!platform::ReadWholeFile(path, bytes))
            return Failed(result,
                          m == Member::Data        ? ResultDataOpen
                          : m == Member::NodeIndex ? ResultNodeIndexOpen
                                                   : ResultSysopIndexOpen,
                          "cannot read " + path + ": " + std::strerror(errno));
        if (!set.Create(m) || !set.WriteAt(m, 0, bytes)) return Failed(result, set.ResultCode(), set.Error());
    }
    return true;
}

// Makes every change on the copies in one open of them; a change that fails
// is dropped and reported, and the others go on (the caller replaces the
// set only when none failed).
bool ApplyToCopies(const FileSetReplacement& set, std::span<const NodelistChange> changes, ApplyResult& result) {
    NodelistFiles copies{TemporaryPathOf(set.PathOf(Member::NodeIndex)),
                         TemporaryPathOf(set.PathOf(Member::SysopIndex)), TemporaryPathOf(set.PathOf(Member::Data))};
    FileSetChange change(copies, FileSetChange::NodeIndex | FileSetChange::SysopIndex | FileSetChange::DataWrites,
                         FileSetChange::Options{false});
    if (int opened = change.Open()) return Failed(result, opened, "cannot open the copies of the files");
    for (const NodelistChange& c : changes) {
        int outcome = ApplyOne(change, c, result);
        if (outcome != ResultOk) {
            change.Drop();
            result.reports.push_back(ChangeReport{c, ResultMessage(outcome), true});
            continue;
        }
        if (int kept = change.Keep()) return Failed(result, kept, "cannot write the copies of the files");
    }
    if (int committed = change.Commit()) return Failed(result, committed, "cannot write the copies of the files");
    return true;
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
    ListChanges changes = PlanListChanges(oldLines, diff.lines, diff.origin, oldListPath, keepDown);
    plan.changes = std::move(changes.changes);
    plan.warnings = std::move(changes.warnings);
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
    std::lock_guard<std::mutex> hold(LibraryLock());
    FileSetReplacement set(files, true);
    if (!set.Lock()) {
        Failed(result, set.ResultCode(), set.Error());
        return result;
    }
    if (!CopySet(set, result) || !ApplyToCopies(set, changes, result)) return result;
    if (int64_t failures = result.Count(true)) {
        Failed(result, ResultNodeIndexWrite, std::to_string(failures) + " changes failed");
        return result;
    }
    if (!set.Commit()) {
        result.code = set.ResultCode();
        result.error = set.Error();
        return result;
    }
    result.replaced = true;
    return result;
}

}  // namespace kestrin
