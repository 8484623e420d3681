// The one replacement of a nodelist's files: locks, temporary files with the
// old files' permissions, sync, renames, and the way back when a step fails.
#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "common/byte_fields.h"
#include "kestrin/tools.h"
#include "library/api/change_journal.h"
#include "library/engine/format.h"
#include "platform/file.h"

namespace kestrin {
namespace {

constexpr const char* kTemporarySuffix = ".kestrin-tmp";
constexpr const char* kBackupSuffix = ".kestrin-old";
constexpr size_t kAppendBuffer = 1 << 16;
constexpr int kMembers = 3;

std::string Reason(int error) { return error == EWOULDBLOCK ? "another process has it open" : std::strerror(error); }

// A hard link cannot be made here: the old file then has no second name
// and a failure after its rename cannot bring it back.
bool LinksUnsupported(int error) { return error == EPERM || error == EOPNOTSUPP || error == EXDEV || error == EMLINK; }

}  // namespace

struct KESTRIN_LOCAL FileSetReplacement::Parts {
    struct Slot {
        std::string path;  // the final name
        bool replaced = false;
        bool lockRequired = false;
        int openCode = 0;    // result code when the old file cannot be had
        int writeCode = 0;   // result code when the new file cannot be written
        platform::File old;  // the old file, held to the end
        bool existed = false;
        platform::FileInfo oldInfo;
        platform::File fresh;  // the new file under its temporary name
        bool created = false;
        bool renamed = false;
        bool backedUp = false;
        int64_t size = 0;
        std::vector<uint8_t> pending;  // appended bytes not yet written
        bool marked = false;           // an index whose control block carries the change mark

        std::string Temporary() const { return path + kTemporarySuffix; }
        std::string Backup() const { return path + kBackupSuffix; }
    };

    Slot slots[kMembers];
    NodelistFiles files;
    JournalFile journal;
    bool locked = false;
    bool committed = false;
    std::string error;
    int code = 0;

    Slot& Of(Member m) { return slots[static_cast<int>(m)]; }
    bool Fail(int resultCode, std::string text) {
        code = resultCode;
        error = std::move(text);
        return false;
    }
    bool Flush(Slot& slot);
    bool OpenFresh(Slot& slot);
    bool MarkNewIndexes(bool marked);
    bool SyncAll();
    bool WriteJournal();
    bool BackUpOldFiles();
    bool RenameAll();
    bool SyncDirectories();
    void PutOldFilesBack();
    void RemoveTemporaries();
    void RemoveBackups();
};

FileSetReplacement::FileSetReplacement(const NodelistFiles& files, bool replaceData)
    : parts_(std::make_unique<Parts>()) {
    parts_->files = files;
    const std::string* paths[kMembers] = {&files.data, &files.nodeIndex, &files.sysopIndex};
    const int openCodes[kMembers] = {ResultDataOpen, ResultNodeIndexOpen, ResultSysopIndexOpen};
    const int writeCodes[kMembers] = {ResultDataWrite, ResultNodeIndexWrite, ResultSysopIndexWrite};
    for (int i = 0; i < kMembers; ++i) {
        Parts::Slot& slot = parts_->slots[i];
        slot.path = platform::ResolvePathCase(*paths[i]);
        slot.replaced = i != 0 || replaceData;
        slot.lockRequired = i == 0 && !replaceData;
        slot.openCode = openCodes[i];
        slot.writeCode = writeCodes[i];
    }
}

FileSetReplacement::~FileSetReplacement() {
    if (!parts_->committed) parts_->RemoveTemporaries();
}

bool FileSetReplacement::Lock() {
    Parts& p = *parts_;
    // The locks are taken in the order every change and lookup takes them
    // (node index, sysop index, data file), so two processes never wait for
    // each other in a circle.
    for (Member member : {Member::NodeIndex, Member::SysopIndex, Member::Data}) {
        Parts::Slot& slot = p.Of(member);
        if (!platform::FileExists(slot.path)) {
            if (slot.lockRequired) return p.Fail(slot.openCode, slot.path + " does not exist");
            continue;
        }
        platform::OpenOptions options;
        options.access = platform::Access::ReadOnly;
        options.share = platform::Share::Exclusive;
        options.reopenIfRemoved = true;
        options.resolveCase = false;
        if (!slot.old.Open(slot.path, options))
            return p.Fail(slot.openCode, "cannot have " + slot.path + " to itself: " + Reason(slot.old.LastError()));
        if (!slot.old.Info(slot.oldInfo)) return p.Fail(slot.openCode, "cannot read the permissions of " + slot.path);
        slot.existed = true;
    }
    // Under the locks: a change a killed process left half-done is put
    // right first (its journal speaks of the old files), and what a killed
    // run left under this library's names goes.
    Recovery recovered = RecoverFileSet(p.files, true);
    if (recovered == Recovery::Busy || recovered == Recovery::Failed)
        return p.Fail(p.slots[1].openCode, "an interrupted change of " + p.slots[0].path + " could not be put right");
    RemoveStaleTemporaries(p.files);
    p.locked = true;
    return true;
}

// Opens the member's temporary file, new and empty, held exclusively.
bool FileSetReplacement::Parts::OpenFresh(Slot& slot) {
    const std::string temporary = slot.Temporary();
    platform::OpenOptions options;
    options.access = platform::Access::ReadWrite;
    options.share = platform::Share::Exclusive;
    options.create = true;
    options.exclusiveCreate = true;
    options.createMode = 0666;
    options.resolveCase = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (slot.fresh.Open(temporary, options)) return true;
        if (slot.fresh.LastError() != EEXIST)
            return Fail(slot.writeCode, "cannot create " + temporary + ": " + Reason(slot.fresh.LastError()));
        // A temporary file is there already: another process writing it
        // (its lock refuses us), or one left by a run that did not finish,
        // which goes.
        platform::OpenOptions existing = options;
        existing.create = false;
        platform::File stale;
        if (!stale.Open(temporary, existing))
            return Fail(slot.writeCode, "cannot create " + temporary + ": " + Reason(stale.LastError()));
        if (int removed = platform::RemoveFile(temporary))
            return Fail(slot.writeCode, "cannot remove the old " + temporary + ": " + Reason(removed));
    }
    return Fail(slot.writeCode, "cannot create " + temporary + ": another process keeps making it");
}

bool FileSetReplacement::Create(Member member) {
    Parts& p = *parts_;
    Parts::Slot& slot = p.Of(member);
    if (!p.locked || !slot.replaced || slot.created)
        return p.Fail(slot.writeCode, "the replacement is not ready for " + slot.Temporary());
    if (!p.OpenFresh(slot)) return false;
    slot.created = true;
    if (slot.existed && !slot.fresh.MatchPermissions(slot.oldInfo))
        return p.Fail(slot.writeCode, "cannot give " + slot.Temporary() + " the permissions of " + slot.path + ": " +
                                          Reason(slot.fresh.LastError()));
    return true;
}

bool FileSetReplacement::Parts::Flush(Slot& slot) {
    if (slot.pending.empty()) return true;
    int64_t at = slot.size - static_cast<int64_t>(slot.pending.size());
    bool written = slot.fresh.WriteAt(at, slot.pending);
    slot.pending.clear();
    if (!written)
        return Fail(slot.writeCode, "cannot write " + slot.Temporary() + ": " + Reason(slot.fresh.LastError()));
    return true;
}

bool FileSetReplacement::Append(Member member, std::span<const uint8_t> bytes) {
    Parts::Slot& slot = parts_->Of(member);
    if (!slot.created) return parts_->Fail(slot.writeCode, slot.Temporary() + " was not created");
    slot.pending.insert(slot.pending.end(), bytes.begin(), bytes.end());
    slot.size += static_cast<int64_t>(bytes.size());
    return slot.pending.size() < kAppendBuffer || parts_->Flush(slot);
}

bool FileSetReplacement::WriteAt(Member member, int64_t offset, std::span<const uint8_t> bytes) {
    Parts::Slot& slot = parts_->Of(member);
    if (!slot.created) return parts_->Fail(slot.writeCode, slot.Temporary() + " was not created");
    if (!parts_->Flush(slot)) return false;
    if (!slot.fresh.WriteAt(offset, bytes))
        return parts_->Fail(slot.writeCode, "cannot write " + slot.Temporary() + ": " + Reason(slot.fresh.LastError()));
    slot.size = std::max<int64_t>(slot.size, offset + static_cast<int64_t>(bytes.size()));
    return true;
}

bool FileSetReplacement::Parts::SyncAll() {
    for (Slot& slot : slots) {
        if (!slot.created) continue;
        if (!Flush(slot)) return false;
        if (!slot.fresh.Sync())
            return Fail(slot.writeCode, "cannot sync " + slot.Temporary() + ": " + Reason(slot.fresh.LastError()));
    }
    return true;
}

// Puts the change mark in the control blocks of the new indexes (or takes
// it away once every rename is done). A reader that opens a new index while
// the renames of a killed run are incomplete meets the mark and completes
// them from the journal before it reads; the data file is renamed last, so
// until then a reader of an old index reads the old data file with it.
bool FileSetReplacement::Parts::MarkNewIndexes(bool marked) {
    static constexpr uint8_t kNoMark[sizeof kChangeMark] = {};
    for (int i : {1, 2}) {
        Slot& slot = slots[i];
        if (!slot.created) continue;
        if (marked) {
            uint8_t size[2];
            if (!Flush(slot)) return false;
            if (!slot.fresh.ReadAt(0, size))
                return Fail(slot.writeCode, "cannot read " + slot.Temporary() + ": " + Reason(slot.fresh.LastError()));
            if (!CanCarryChangeMark(common::LoadS16(size))) continue;
        } else if (!slot.marked) {
            continue;
        }
        if (!slot.fresh.WriteAt(kChangeMarkOffset, marked ? std::span<const uint8_t>(kChangeMark) : kNoMark))
            return Fail(slot.writeCode, "cannot write " + slot.path + ": " + Reason(slot.fresh.LastError()));
        slot.marked = marked;
    }
    return true;
}

// Writes the journal that says the new files are whole: from here on, a
// run killed half-way through the renames is completed by the next one to
// take the files (the set is then the new one, never a mix).
bool FileSetReplacement::Parts::WriteJournal() {
    Journal commit;
    commit.kind = Journal::Kind::Commit;
    const JournalMember::Role roles[kMembers] = {JournalMember::Role::Data, JournalMember::Role::NodeIndex,
                                                 JournalMember::Role::SysopIndex};
    for (int i = 0; i < kMembers; ++i)
        if (slots[i].created) commit.members.push_back(JournalMember{roles[i], slots[i].path, -1, {}});
    int why = 0;
    if (!journal.Write(JournalPathOf(files), commit, true, why)) {
        journal.Remove();
        return Fail(slots[1].writeCode, "cannot write the journal of the replacement: " + Reason(why));
    }
    return true;
}

// Gives each old file that is about to be replaced a second name, so that
// it can be put back should a later step fail.
bool FileSetReplacement::Parts::BackUpOldFiles() {
    for (Slot& slot : slots) {
        if (!slot.created || !slot.existed) continue;
        const std::string backup = slot.Backup();
        int removed = platform::RemoveFile(backup);  // one left by a run that did not finish
        if (removed != 0 && removed != ENOENT)
            return Fail(slot.writeCode, "cannot remove the old " + backup + ": " + Reason(removed));
        int linked = platform::LinkFile(slot.path, backup);
        if (linked == 0) {
            slot.backedUp = true;
        } else if (!LinksUnsupported(linked)) {
            return Fail(slot.writeCode, "cannot link " + slot.path + " to " + backup + ": " + Reason(linked));
        }
    }
    return true;
}

// The indexes go first (they carry the change mark until the end), the
// data file last: a reader never takes an old index to a new data file.
bool FileSetReplacement::Parts::RenameAll() {
    for (int i : {1, 2, 0}) {
        Slot& slot = slots[i];
        if (!slot.created) continue;
        if (int renamed = platform::RenameFile(slot.Temporary(), slot.path))
            return Fail(slot.writeCode,
                        "cannot rename " + slot.Temporary() + " to " + slot.path + ": " + Reason(renamed));
        slot.renamed = true;
    }
    return true;
}

bool FileSetReplacement::Parts::SyncDirectories() {
    std::set<std::string> directories;
    int writeCode = 0;
    for (const Slot& slot : slots) {
        if (!slot.renamed) continue;
        directories.insert(platform::DirectoryOf(slot.path));
        if (writeCode == 0) writeCode = slot.writeCode;
    }
    for (const std::string& dir : directories)
        if (int synced = platform::SyncDirectory(dir))
            return Fail(writeCode, "cannot sync the directory " + dir + ": " + Reason(synced));
    return true;
}

void FileSetReplacement::Parts::PutOldFilesBack() {
    std::set<std::string> directories;
    std::string lost;
    for (int i = kMembers - 1; i >= 0; --i) {
        Slot& slot = slots[i];
        if (!slot.renamed) continue;
        directories.insert(platform::DirectoryOf(slot.path));
        int back = slot.backedUp  ? platform::RenameFile(slot.Backup(), slot.path)
                   : slot.existed ? EOPNOTSUPP
                                  : platform::RemoveFile(slot.path);
        if (back != 0) {
            lost += (lost.empty() ? "" : ", ") + slot.path;
            slot.backedUp = false;  // its second name now keeps the old contents
        } else {
            slot.renamed = slot.backedUp = false;
        }
    }
    if (lost.empty()) {
        if (!directories.empty()) error += "; the old files are back in place";
    } else {
        error += "; " + lost + " could not be put back (the old contents are in the " + kBackupSuffix + " files)";
    }
    // The renames back are made to last as well, as far as they can be.
    for (const std::string& dir : directories) platform::SyncDirectory(dir);
}

void FileSetReplacement::Parts::RemoveTemporaries() {
    for (Slot& slot : slots) {
        if (!slot.created || slot.renamed) continue;
        platform::RemoveFile(slot.Temporary());
        slot.fresh.Close();
        slot.created = false;
    }
}

void FileSetReplacement::Parts::RemoveBackups() {
    for (Slot& slot : slots) {
        if (slot.backedUp) platform::RemoveFile(slot.Backup());
        slot.backedUp = false;
    }
}

bool FileSetReplacement::Commit() {
    Parts& p = *parts_;
    if (!p.locked || p.committed) return p.Fail(ResultNodeIndexWrite, "the replacement is not ready to commit");
    // Taking the marks away is the last step that can still fail and put
    // the old files back.
    bool done = p.MarkNewIndexes(true) && p.SyncAll() && p.WriteJournal() && p.BackUpOldFiles() && p.RenameAll() &&
                p.SyncDirectories() && p.MarkNewIndexes(false) && p.SyncAll();
    if (!done) {
        // The new files not yet renamed go first, so that the journal can
        // no longer roll anything forward while the old files go back.
        p.RemoveTemporaries();
        p.PutOldFilesBack();
        p.RemoveBackups();
        p.journal.Remove();
        return false;
    }
    // The new set is in place and whole; a journal that cannot be removed
    // only says so again to the next one that takes the files.
    p.journal.Remove();
    // The new files are in place; the second names of the old ones go. One
    // that cannot be removed only takes room until the next replacement.
    p.RemoveBackups();
    for (Parts::Slot& slot : p.slots) {
        slot.fresh.Close();
        slot.old.Close();
    }
    p.committed = true;
    return true;
}

const std::string& FileSetReplacement::PathOf(Member member) const { return parts_->Of(member).path; }
int64_t FileSetReplacement::SizeOf(Member member) const { return parts_->Of(member).size; }
const std::string& FileSetReplacement::Error() const { return parts_->error; }
int FileSetReplacement::ResultCode() const { return parts_->code; }

}  // namespace kestrin
