// A change made in place to a nodelist's files: locks first, journal before
// the first write, the whole change or nothing.
#include "library/api/file_set_change.h"

#include <algorithm>
#include <array>
#include <climits>

#include "common/byte_fields.h"
#include "library/api/data_file.h"
#include "library/api/record.h"

namespace kestrin {

NodelistFiles FilesOfRequest(const NodeRequest& request) {
    auto text = [](const char* path) { return path ? std::string(path) : std::string(); };
    return NodelistFiles{text(request.NodeIndexPath), text(request.SysopIndexPath), text(request.DataPath)};
}

FileSetChange::FileSetChange(const NodelistFiles& files, int uses) : FileSetChange(files, uses, Options{}) {}

FileSetChange::FileSetChange(const NodelistFiles& files, int uses, Options options)
    : files_(files), uses_(uses), options_(options) {}

FileSetChange::~FileSetChange() {
    if (!open_ || committed_) return;
    // Nothing of the change was written: the indexes drop it from the pool
    // and the data file's appends and marks were never written.
    for (CursorHandle* c : {&nodes_, &sysops_})
        if (*c) IndexAbandonChange(c->get());
    CloseAll();
}

int FileSetChange::OpenIndex(CursorHandle& cursor, const std::string& path, CompareFunction compare, int openCode,
                             int damagedCode, bool& interrupted) {
    if (path.empty()) return openCode;
    cursor.reset(IndexOpen(platform::Access::ReadWrite, platform::Share::Exclusive, path, compare));
    if (!cursor) {
        interrupted = LastIndexError().errorClass == ErrInterruptedChange;
        return openCode;
    }
    // An index whose control block does not fit the file is refused before
    // anything changes (a change would make it worse).
    if (IndexBeginChange(cursor.get()) != 1) {
        cursor.reset();
        return damagedCode;
    }
    return 0;
}

bool FileSetChange::OpenData(bool& busy) {
    const bool writes = (uses_ & DataWrites) != 0;
    // A change that only locks the data file does without one that is not
    // there.
    if (!writes && (files_.data.empty() || !platform::FileExists(files_.data))) return true;
    if (files_.data.empty()) return false;
    platform::OpenOptions options;
    options.access = writes ? platform::Access::ReadWrite : platform::Access::ReadOnly;
    options.share = platform::Share::DenyWrite;
    options.reopenIfRemoved = true;
    if (!data_.Open(files_.data, options)) {
        busy = data_.LastError() == EWOULDBLOCK;
        return false;
    }
    dataSize_ = data_.Size();
    return dataSize_ >= 0;
}

int FileSetChange::Open() {
    const int firstCode = (uses_ & NodeIndex)    ? ResultNodeIndexOpen
                          : (uses_ & SysopIndex) ? ResultSysopIndexOpen
                                                 : ResultDataOpen;
    bool clearMarks = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A journal a killed writer left is carried out first; one a live
        // writer holds means its change is still running.
        Recovery recovered = RecoverFileSet(files_, clearMarks);
        if (recovered == Recovery::Busy || recovered == Recovery::Failed) return firstCode;
        bool interrupted = false;
        int code = 0;
        if (uses_ & NodeIndex)
            code = OpenIndex(nodes_, files_.nodeIndex, NodeKeyCompare, ResultNodeIndexOpen, ResultNodeIndexWrite,
                             interrupted);
        if (code == 0 && (uses_ & SysopIndex))
            code = OpenIndex(sysops_, files_.sysopIndex, SysopKeyCompare, ResultSysopIndexOpen, ResultSysopIndexWrite,
                             interrupted);
        bool busy = false;
        if (code == 0 && !OpenData(busy)) code = (uses_ & DataWrites) ? ResultDataOpen : firstCode;
        if (code == 0) {
            // Under the locks, what a killed run left under this library's
            // names goes (a compaction's temporary data file, say).
            RemoveStaleTemporaries(files_);
            open_ = true;
            return 0;
        }
        CloseAll();
        // An index left marked by a writer killed after the check above: its
        // journal is carried out and the open tried again.
        if (!interrupted) return code;
        clearMarks = true;
    }
    return firstCode;
}

void FileSetChange::CloseAll() {
    CloseCursor(nodes_);
    CloseCursor(sysops_);
    nodes_.reset();
    sysops_.reset();
    data_.Close();
}

int FileSetChange::ReadRecord(int32_t offset, NodeRecord& record) {
    int result = ResultOk;
    if (offset >= dataSize_ && !appended_.empty()) {
        size_t at = static_cast<size_t>(offset - dataSize_);
        if (at >= appended_.size()) return ResultDataSeek;
        RecordDecode decoded = DecodeDataRecord(std::span<const uint8_t>(appended_).subspan(at), offset, record, true);
        return decoded.status == RecordStatus::Complete ? ResultOk : ResultDataRead;
    }
    result = ReadNodeRecord(data_, offset, record);
    if (result == ResultOk)
        for (const Mark& m : marks_)
            if (m.offset == offset) record.Zone = kDeletedZone;
    return result;
}

int FileSetChange::Append(NodeRecord& record) {
    int64_t offset = dataSize_ + static_cast<int64_t>(appended_.size());
    std::array<uint8_t, kRecordMaxSize> bytes{};
    int length = BuildDataRecord(record, bytes);
    if (offset + length > INT32_MAX) return ResultDataSeek;
    appended_.insert(appended_.end(), bytes.begin(), bytes.begin() + length);
    record.DataOffset = static_cast<int32_t>(offset);
    return ResultOk;
}

int FileSetChange::MarkDeleted(int32_t offset) {
    if (offset < 0) return ResultOk;
    uint8_t deleted[2];
    common::StoreS16(deleted, kDeletedZone);
    if (offset >= dataSize_) {
        size_t at = static_cast<size_t>(offset - dataSize_);
        if (at + kRecordHeaderSize <= appended_.size()) std::copy(deleted, deleted + 2, appended_.begin() + at);
        return ResultOk;
    }
    if (int64_t{offset} + kRecordHeaderSize > dataSize_) return ResultOk;
    for (const Mark& m : marks_)
        if (m.offset == offset) return ResultOk;
    // The bytes the mark overwrites are kept to take it back; a mark whose
    // bytes cannot be read is not skipped, the step fails.
    Mark mark{offset, {0, 0}};
    if (!data_.ReadAt(offset, mark.old)) return ResultDataRead;
    marks_.push_back(mark);
    return ResultOk;
}

bool FileSetChange::WriteData() {
    if (appended_.empty() && marks_.empty()) return true;
    dataWritten_ = true;
    if (!appended_.empty() && !data_.WriteAt(dataSize_, appended_)) return false;
    uint8_t deleted[2];
    common::StoreS16(deleted, kDeletedZone);
    for (const Mark& m : marks_)
        if (!data_.WriteAt(m.offset, deleted)) return false;
    return true;
}

// The data file as it was: appends cut off, marks' bytes put back.
void FileSetChange::TakeBackData() {
    if (!data_.IsOpen() || !dataWritten_) return;
    if (data_.Size() > dataSize_) data_.Truncate(dataSize_);
    for (const Mark& m : marks_) data_.WriteAt(m.offset, m.old);
}

int FileSetChange::Keep() {
    if (!open_) return ResultNodeIndexWrite;
    if (!options_.journal) {
        for (CursorHandle* c : {&nodes_, &sysops_}) {
            if (!*c) continue;
            if (IndexWriteChange(c->get()) != 1) return c == &nodes_ ? ResultNodeIndexWrite : ResultSysopIndexWrite;
            IndexEndChange(c->get());
            if (IndexBeginChange(c->get()) != 1) return c == &nodes_ ? ResultNodeIndexWrite : ResultSysopIndexWrite;
        }
        if (!WriteData()) return ResultDataWrite;
        dataSize_ += static_cast<int64_t>(appended_.size());
        appended_.clear();
        marks_.clear();
    }
    stepAppended_ = appended_.size();
    stepMarks_ = marks_.size();
    return ResultOk;
}

void FileSetChange::Drop() {
    for (CursorHandle* c : {&nodes_, &sysops_}) {
        if (!*c) continue;
        if (IndexAbandonChange(c->get()) == 1) IndexBeginChange(c->get());
    }
    appended_.resize(stepAppended_);
    marks_.resize(stepMarks_);
}

// What undoing the change would write: each changed index's size and the
// blocks the change overwrites, the data file's size and the bytes its
// marks overwrite.
bool FileSetChange::GatherUndo(Journal& journal) {
    journal.kind = Journal::Kind::Undo;
    const std::pair<CursorHandle*, JournalMember::Role> indexes[] = {{&nodes_, JournalMember::Role::NodeIndex},
                                                                     {&sysops_, JournalMember::Role::SysopIndex}};
    for (const auto& [cursor, role] : indexes) {
        if (!*cursor) continue;
        IndexUndo undo;
        if (IndexChangeUndo(cursor->get(), undo) != 1) return false;
        if (!undo.changed) continue;
        JournalMember member{role, IndexPathOf(cursor->get()), undo.size, {}};
        for (auto& [block, image] : undo.blocks)
            member.pieces.emplace_back(static_cast<int64_t>(block) * undo.blockSize, std::move(image));
        journal.members.push_back(std::move(member));
    }
    if (!appended_.empty() || !marks_.empty()) {
        JournalMember member{JournalMember::Role::Data, data_.Path(), dataSize_, {}};
        for (const Mark& m : marks_) member.pieces.emplace_back(m.offset, std::vector<uint8_t>(m.old, m.old + 2));
        journal.members.push_back(std::move(member));
    }
    return true;
}

int FileSetChange::TakeBack(int code) {
    bool back = true;
    for (CursorHandle* c : {&nodes_, &sysops_})
        if (*c && IndexAbandonChange(c->get()) != 1) back = false;
    TakeBackData();
    CloseAll();
    // A journal whose files could not all be put back stays for the next
    // change or reader to carry out.
    if (back) journal_.Remove();
    committed_ = true;
    return code;
}

int FileSetChange::WriteIndexes() {
    for (CursorHandle* c : {&nodes_, &sysops_})
        if (*c && IndexWriteChange(c->get()) != 1) return c == &nodes_ ? ResultNodeIndexWrite : ResultSysopIndexWrite;
    return ResultOk;
}

int FileSetChange::Commit() {
    if (!open_ || committed_) return ResultNodeIndexWrite;
    if (!options_.journal) {
        int kept = Keep();
        if (kept != ResultOk) return TakeBack(kept);
        CloseAll();
        committed_ = true;
        return ResultOk;
    }
    Journal journal;
    if (!GatherUndo(journal)) return TakeBack(nodes_ ? ResultNodeIndexWrite : ResultSysopIndexWrite);
    if (journal.members.empty()) {
        CloseAll();
        committed_ = true;
        return ResultOk;
    }
    int error = 0;
    if (!journal_.Write(JournalPathOf(files_), journal, false, error)) return TakeBack(ResultDataWrite);
    for (const JournalMember& m : journal.members) {
        IndexCursor* cursor = m.role == JournalMember::Role::NodeIndex    ? nodes_.get()
                              : m.role == JournalMember::Role::SysopIndex ? sysops_.get()
                                                                          : nullptr;
        if (cursor && IndexMarkChange(cursor) != 1)
            return TakeBack(cursor == nodes_.get() ? ResultNodeIndexWrite : ResultSysopIndexWrite);
    }
    if (!WriteData()) return TakeBack(ResultDataWrite);
    if (int failed = WriteIndexes()) return TakeBack(failed);
    // The journal goes while the indexes still carry the mark, so no reader
    // has seen the change before it can no longer be undone; a journal that
    // cannot be removed has the change taken back.
    if (!journal_.Remove()) return TakeBack(nodes_ ? ResultNodeIndexWrite : ResultSysopIndexWrite);
    // The marks go last: the change is seen from here on. A mark that
    // cannot be taken away has no journal left, and the next reader clears
    // it.
    for (CursorHandle* c : {&nodes_, &sysops_})
        if (*c) IndexEndChange(c->get());
    CloseAll();
    committed_ = true;
    return ResultOk;
}

}  // namespace kestrin
