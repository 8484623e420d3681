// The journal of a change of a nodelist's files and the recovery that
// carries it out after a writer died.
#include "library/api/change_journal.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "common/byte_fields.h"
#include "library/engine/format.h"
#include "platform/directory.h"

namespace kestrin {
namespace {

constexpr const char* kJournalSuffix = ".kestrin-journal";
constexpr const char* kTemporarySuffix = ".kestrin-tmp";
constexpr const char* kBackupSuffix = ".kestrin-old";
constexpr uint8_t kMagic[8] = {'K', 's', 'J', 'r', 'n', 'l', '0', '1'};

// FNV-1a over the journal's bytes: a journal cut short or overwritten in
// part does not pass for a whole one.
uint64_t Checksum(const uint8_t* data, size_t size) {
    uint64_t h = 1469598103934665603ULL;
    for (size_t i = 0; i < size; ++i) {
        h ^= data[i];
        h *= 1099511628211ULL;
    }
    return h;
}

class Writer {
public:
    void Bytes(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        out_.insert(out_.end(), b, b + n);
    }
    void U8(uint8_t v) { out_.push_back(v); }
    void U32(uint32_t v) {
        uint8_t b[4];
        common::StoreU32(b, v);
        Bytes(b, 4);
    }
    void I64(int64_t v) {
        U32(static_cast<uint32_t>(static_cast<uint64_t>(v)));
        U32(static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32));
    }
    std::vector<uint8_t>& Out() { return out_; }

private:
    std::vector<uint8_t> out_;
};

class Reader {
public:
    Reader(const std::vector<uint8_t>& bytes, size_t end) : bytes_(bytes), end_(end) {}
    bool Bytes(void* p, size_t n) {
        if (end_ - at_ < n) return false;
        std::memcpy(p, bytes_.data() + at_, n);
        at_ += n;
        return true;
    }
    bool U8(uint8_t& v) { return Bytes(&v, 1); }
    bool U32(uint32_t& v) {
        uint8_t b[4];
        if (!Bytes(b, 4)) return false;
        v = common::LoadU32(b);
        return true;
    }
    bool I64(int64_t& v) {
        uint32_t low = 0, high = 0;
        if (!U32(low) || !U32(high)) return false;
        v = static_cast<int64_t>(static_cast<uint64_t>(high) << 32 | low);
        return true;
    }
    size_t Left() const { return end_ - at_; }

private:
    const std::vector<uint8_t>& bytes_;
    size_t end_;
    size_t at_ = 0;
};

std::string AbsolutePath(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

// Removes a file of this library's naming that no live process holds (a
// writer keeps its temporary files locked while it works).
void RemoveIfUnlocked(const std::string& path) {
    platform::OpenOptions options;
    options.access = platform::Access::ReadOnly;
    options.share = platform::Share::Exclusive;
    options.noWait = true;
    options.resolveCase = false;
    platform::File file;
    if (file.Open(path, options)) platform::RemoveFile(path);
}

// Locks order: node index, sysop index, data file, as every change and
// lookup takes them, so that two processes never wait for each other in a
// circle.
int LockOrder(JournalMember::Role role) {
    switch (role) {
        case JournalMember::Role::NodeIndex:
            return 0;
        case JournalMember::Role::SysopIndex:
            return 1;
        case JournalMember::Role::Data:
            return 2;
    }
    return 3;
}

std::vector<JournalMember> MembersOf(const NodelistFiles& files) {
    std::vector<JournalMember> members;
    const std::pair<JournalMember::Role, const std::string*> all[] = {
        {JournalMember::Role::NodeIndex, &files.nodeIndex},
        {JournalMember::Role::SysopIndex, &files.sysopIndex},
        {JournalMember::Role::Data, &files.data}};
    for (const auto& [role, path] : all)
        if (!path->empty()) members.push_back(JournalMember{role, platform::ResolvePathCase(*path), 0, {}});
    return members;
}

// Opens and locks every member that exists, exclusively, in lock order.
bool LockMembers(std::vector<JournalMember> members, std::vector<platform::File>& held, bool& busy) {
    std::stable_sort(members.begin(), members.end(), [](const JournalMember& a, const JournalMember& b) {
        return LockOrder(a.role) < LockOrder(b.role);
    });
    for (const JournalMember& m : members) {
        if (!platform::FileExists(m.path)) continue;
        platform::OpenOptions options;
        options.access = platform::Access::ReadWrite;
        options.share = platform::Share::Exclusive;
        options.reopenIfRemoved = true;
        options.resolveCase = false;
        platform::File file;
        if (!file.Open(m.path, options)) {
            busy = file.LastError() == EWOULDBLOCK;
            return false;
        }
        held.push_back(std::move(file));
    }
    return true;
}

platform::File* HeldFile(std::vector<platform::File>& held, const std::string& path) {
    for (platform::File& f : held)
        if (f.Path() == path) return &f;
    return nullptr;
}

// Writes back what an interrupted change in place overwrote and cuts each
// file to its size before the change.
bool Undo(const Journal& journal, std::vector<platform::File>& held) {
    bool ok = true;
    for (const JournalMember& m : journal.members) {
        platform::File* file = HeldFile(held, m.path);
        if (!file) {
            ok = ok && m.pieces.empty();
            continue;
        }
        for (const auto& [offset, bytes] : m.pieces) ok = file->WriteAt(offset, bytes) && ok;
        int64_t size = file->Size();
        if (m.oldSize >= 0 && size > m.oldSize) ok = file->Truncate(m.oldSize) && ok;
    }
    return ok;
}

// Completes the renames of a replacement whose new files were whole.
bool RollForward(const Journal& journal) {
    bool ok = true;
    std::vector<std::string> directories;
    for (const JournalMember& m : journal.members) {
        std::string temporary = TemporaryPathOf(m.path);
        if (!platform::FileExists(temporary)) continue;
        ok = platform::RenameFile(temporary, m.path) == 0 && ok;
        directories.push_back(platform::DirectoryOf(m.path));
    }
    std::sort(directories.begin(), directories.end());
    directories.erase(std::unique(directories.begin(), directories.end()), directories.end());
    for (const std::string& dir : directories) ok = platform::SyncDirectory(dir) == 0 && ok;
    if (ok)
        for (const JournalMember& m : journal.members) platform::RemoveFile(BackupPathOf(m.path));
    return ok;
}

// Takes the change mark off the index files at paths that carry it.
void ClearMarks(std::initializer_list<const std::string*> paths) {
    for (const std::string* path : paths) {
        if (path->empty()) continue;
        platform::OpenOptions options;
        options.access = platform::Access::ReadWrite;
        options.share = platform::Share::Exclusive;
        platform::File file;
        if (!file.Open(*path, options)) continue;
        uint8_t head[kChangeMarkOffset + sizeof kChangeMark];
        if (!file.ReadAt(0, head)) continue;
        if (!HasChangeMark(head, common::LoadS16(head))) continue;
        uint8_t zeros[sizeof kChangeMark] = {};
        file.WriteAt(kChangeMarkOffset, zeros);
    }
}

// Index files that carry the mark with no journal to say what was
// interrupted (a journal removed by hand) lose it: the files are left to
// the checker, not refused for ever.
void ClearOrphanMarks(const NodelistFiles& files) { ClearMarks({&files.nodeIndex, &files.sysopIndex}); }

Recovery CarryOut(const std::string& journalPath, const NodelistFiles* fallback) {
    if (journalPath.empty()) return Recovery::Nothing;
    std::vector<uint8_t> bytes;
    if (!platform::ReadWholeFile(journalPath, bytes)) return errno == ENOENT ? Recovery::Nothing : Recovery::Failed;
    Journal journal;
    bool whole = DecodeJournal(bytes, journal);
    std::vector<JournalMember> members = whole ? journal.members : std::vector<JournalMember>{};
    // Every file of the set is locked, also those the journal does not
    // name: a lookup holds only the node index, which must keep out
    // whatever is put back in the data file.
    if (fallback)
        for (JournalMember& m : MembersOf(*fallback))
            if (std::none_of(members.begin(), members.end(), [&](const JournalMember& x) { return x.role == m.role; }))
                members.push_back(std::move(m));
    std::vector<platform::File> held;
    bool busy = false;
    if (!LockMembers(members, held, busy)) return busy ? Recovery::Busy : Recovery::Failed;
    // The journal's own lock: one a live writer holds is not hot.
    platform::OpenOptions options;
    options.access = platform::Access::ReadOnly;
    options.share = platform::Share::Exclusive;
    options.noWait = true;
    options.resolveCase = false;
    options.reopenIfReplaced = true;
    platform::File lock;
    if (!lock.Open(journalPath, options)) {
        if (lock.LastError() == ENOENT) return Recovery::Nothing;
        return lock.LastError() == EWOULDBLOCK ? Recovery::Busy : Recovery::Failed;
    }
    // Read again under the lock: the writer may have finished meanwhile.
    int64_t size = lock.Size();
    bytes.assign(static_cast<size_t>(std::max<int64_t>(size, 0)), 0);
    if (size < 0 || !lock.ReadAt(0, bytes)) return Recovery::Failed;
    whole = DecodeJournal(bytes, journal);
    Recovery result = Recovery::Cleaned;
    if (whole && journal.kind == Journal::Kind::Undo) {
        if (!Undo(journal, held)) return Recovery::Failed;
        result = Recovery::RolledBack;
    } else if (whole && journal.kind == Journal::Kind::Commit) {
        if (!RollForward(journal)) return Recovery::Failed;
        // The new indexes carry the mark their writer would have taken away.
        for (const JournalMember& m : journal.members)
            if (m.role != JournalMember::Role::Data) ClearMarks({&m.path});
        result = Recovery::RolledForward;
    } else if (whole) {
        for (const JournalMember& m : journal.members) RemoveIfUnlocked(TemporaryPathOf(m.path));
    }
    // A journal that is not whole was never acted on: its writer applies
    // nothing before the journal is in place whole.
    if (platform::RemoveFile(journalPath) != 0) return Recovery::Failed;
    return result;
}

}  // namespace

std::string JournalPathOfData(const std::string& dataPath) {
    if (dataPath.empty()) return std::string();
    return platform::ResolvePathCase(dataPath) + kJournalSuffix;
}

std::string JournalPathOf(const NodelistFiles& files) {
    return JournalPathOfData(!files.data.empty()         ? files.data
                             : !files.sysopIndex.empty() ? files.sysopIndex
                                                         : files.nodeIndex);
}

std::string TemporaryPathOf(const std::string& path) { return path + kTemporarySuffix; }
std::string BackupPathOf(const std::string& path) { return path + kBackupSuffix; }

std::vector<uint8_t> EncodeJournal(const Journal& journal) {
    Writer w;
    w.Bytes(kMagic, sizeof kMagic);
    w.U8(static_cast<uint8_t>(journal.kind));
    w.U32(static_cast<uint32_t>(journal.members.size()));
    for (const JournalMember& m : journal.members) {
        w.U8(static_cast<uint8_t>(m.role));
        std::string path = AbsolutePath(m.path);
        w.U32(static_cast<uint32_t>(path.size()));
        w.Bytes(path.data(), path.size());
        w.I64(m.oldSize);
        w.U32(static_cast<uint32_t>(m.pieces.size()));
        for (const auto& [offset, bytes] : m.pieces) {
            w.I64(offset);
            w.U32(static_cast<uint32_t>(bytes.size()));
            w.Bytes(bytes.data(), bytes.size());
        }
    }
    std::vector<uint8_t>& out = w.Out();
    uint64_t sum = Checksum(out.data(), out.size());
    w.I64(static_cast<int64_t>(sum));
    return std::move(out);
}

bool DecodeJournal(const std::vector<uint8_t>& bytes, Journal& out) {
    if (bytes.size() < sizeof kMagic + 8) return false;
    size_t end = bytes.size() - 8;
    Reader sum(bytes, bytes.size());
    std::vector<uint8_t> skip(end);
    int64_t stored = 0;
    if (!sum.Bytes(skip.data(), end) || !sum.I64(stored)) return false;
    if (static_cast<uint64_t>(stored) != Checksum(bytes.data(), end)) return false;
    Reader r(bytes, end);
    uint8_t magic[sizeof kMagic];
    uint8_t kind = 0;
    uint32_t count = 0;
    if (!r.Bytes(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof magic) != 0) return false;
    if (!r.U8(kind) || kind < 1 || kind > 3 || !r.U32(count) || count > 3) return false;
    Journal journal;
    journal.kind = static_cast<Journal::Kind>(kind);
    for (uint32_t i = 0; i < count; ++i) {
        JournalMember m;
        uint8_t role = 0;
        uint32_t length = 0, pieces = 0;
        if (!r.U8(role) || role > 2 || !r.U32(length) || length > r.Left()) return false;
        m.role = static_cast<JournalMember::Role>(role);
        m.path.resize(length);
        if (!r.Bytes(m.path.data(), length) || !r.I64(m.oldSize) || !r.U32(pieces)) return false;
        for (uint32_t p = 0; p < pieces; ++p) {
            int64_t offset = 0;
            uint32_t size = 0;
            if (!r.I64(offset) || offset < 0 || !r.U32(size) || size > r.Left()) return false;
            std::vector<uint8_t> piece(size);
            if (!r.Bytes(piece.data(), size)) return false;
            m.pieces.emplace_back(offset, std::move(piece));
        }
        journal.members.push_back(std::move(m));
    }
    if (r.Left() != 0) return false;
    out = std::move(journal);
    return true;
}

JournalFile::~JournalFile() = default;

bool JournalFile::Write(const std::string& path, const Journal& journal, bool sync, int& error) {
    const std::string temporary = path + ".tmp";
    platform::OpenOptions options;
    options.access = platform::Access::ReadWrite;
    options.share = platform::Share::Exclusive;
    options.create = true;
    options.exclusiveCreate = true;
    options.noWait = true;
    options.resolveCase = false;
    platform::File fresh;
    bool opened = fresh.Open(temporary, options);
    // One left by a writer that was killed goes; one a live writer holds
    // refuses this change.
    if (!opened && fresh.LastError() == EEXIST) {
        RemoveIfUnlocked(temporary);
        opened = fresh.Open(temporary, options);
    }
    if (!opened) {
        error = fresh.LastError();
        return false;
    }
    std::vector<uint8_t> bytes = EncodeJournal(journal);
    if (!fresh.WriteAt(0, bytes) || (sync && !fresh.Sync())) {
        error = fresh.LastError();
        platform::RemoveFile(temporary);
        return false;
    }
    if (int renamed = platform::RenameFile(temporary, path)) {
        error = renamed;
        platform::RemoveFile(temporary);
        return false;
    }
    if (sync) {
        if (int synced = platform::SyncDirectory(platform::DirectoryOf(path))) {
            // The journal is in place; only its lasting through a power
            // failure is in doubt. It stays, and the change goes back.
            error = synced;
            file_ = std::move(fresh);
            path_ = path;
            return false;
        }
    }
    file_ = std::move(fresh);
    path_ = path;
    return true;
}

bool JournalFile::Remove() {
    if (!file_.IsOpen()) return true;
    // One that cannot be removed stays held, for the caller to try again
    // once it has put the files back.
    if (platform::RemoveFile(path_) != 0) return false;
    file_.Close();
    return true;
}

Recovery RecoverFileSet(const NodelistFiles& files, bool clearOrphanMarks) {
    Recovery result = CarryOut(JournalPathOf(files), &files);
    if (result == Recovery::Nothing && clearOrphanMarks) ClearOrphanMarks(files);
    return result;
}

Recovery RecoverDataFile(const std::string& dataPath) { return CarryOut(JournalPathOfData(dataPath), nullptr); }

void RemoveStaleTemporaries(const NodelistFiles& files) {
    for (const JournalMember& m : MembersOf(files)) {
        RemoveIfUnlocked(TemporaryPathOf(m.path));
        RemoveIfUnlocked(BackupPathOf(m.path));
    }
    std::string journal = JournalPathOf(files);
    if (!journal.empty()) RemoveIfUnlocked(journal + ".tmp");
}

}  // namespace kestrin
