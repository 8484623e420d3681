// The journal of a change of a nodelist's files, and the recovery that puts
// the files right after a writer was killed or crashed half-way.
//
// Every change of a nodelist (a maintenance call, a replacement of the whole
// set by compile, rebuild, compact or apply-diff) keeps, while it writes,
// one journal beside the data file: <data file>.kestrin-journal. It is made
// complete under a temporary name, locked by its writer and then renamed
// into place, so a journal found under its name is always whole, and one
// whose lock can be had has no live writer: it is hot.
//
//  - Undo journal (a change made in place): for each file the change
//    writes, its size before the change and the bytes it is about to
//    overwrite. Written before the first write of the change; recovery
//    writes the bytes back and cuts each file to its old size, so the set
//    is as it was before the change.
//  - Replacement journal: the new files under their temporary names. While
//    they are being written it says so (prepare); recovery then removes
//    them. Once they are whole and synced it says commit, and the renames
//    begin; recovery then completes the renames. Either way the set is the
//    old one or the new one.
//
// An index file carries the change mark (library/engine/format.h) while a
// change writes it; a reader that meets the mark runs the recovery before it
// reads on.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kestrin/tools.h"
#include "platform/file.h"

namespace kestrin {

// The name of the journal of a nodelist's files: its data file's, as found
// in any letter case, with .kestrin-journal (a change given no data file
// keeps it beside its sysop index, or its node index).
std::string JournalPathOf(const NodelistFiles& files);
std::string JournalPathOfData(const std::string& dataPath);

struct JournalMember {
    enum class Role : uint8_t { Data = 0, NodeIndex = 1, SysopIndex = 2 };
    Role role = Role::Data;
    std::string path;     // absolute, as the writer found it
    int64_t oldSize = 0;  // undo: the size to cut back to; -1 for a file that did not exist
    // Undo: the bytes to put back, by offset.
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> pieces;
};

struct Journal {
    enum class Kind : uint8_t { Undo = 1, Prepare = 2, Commit = 3 };
    Kind kind = Kind::Undo;
    std::vector<JournalMember> members;
};

// The journal as bytes (with a checksum) and back; Decode is false for bytes
// that are not a whole journal.
std::vector<uint8_t> EncodeJournal(const Journal& journal);
bool DecodeJournal(const std::vector<uint8_t>& bytes, Journal& out);

// A journal written by a change and kept, locked, until the change is done.
class JournalFile {
public:
    JournalFile() = default;
    ~JournalFile();
    JournalFile(const JournalFile&) = delete;
    JournalFile& operator=(const JournalFile&) = delete;

    // Writes the journal whole and puts it in place at path (replacing one
    // this writer wrote before). False with the errno value in error.
    bool Write(const std::string& path, const Journal& journal, bool sync, int& error);
    // Removes it: the change it kept is done (or undone). False when it
    // could not be removed: it is then still there and still held (hot once
    // its writer lets go, at the latest when the writer ends).
    bool Remove();
    bool Active() const { return file_.IsOpen(); }

private:
    std::string path_;
    platform::File file_;
};

// What a recovery did.
enum class Recovery {
    Nothing,        // no journal
    RolledBack,     // an interrupted change in place was undone
    RolledForward,  // an interrupted replacement was completed
    Cleaned,        // a replacement that never began its renames: its new files removed
    Busy,           // a live writer holds the journal, or the files could not be locked
    Failed,         // the journal could not be carried out; it stays for the next try
};

// Carries out the hot journal of the nodelist's files, if there is one,
// under exclusive locks of its files (waited for as any open waits); a
// journal a live writer holds is left alone (Busy). Safe to call at any
// time; without a journal it costs one failed open. With clearOrphanMarks
// (a reader met the change mark), index files that carry the mark with no
// journal left (one removed by hand) lose it: they are left to the checker
// rather than refused for ever.
Recovery RecoverFileSet(const NodelistFiles& files, bool clearOrphanMarks = false);

// The same for a caller that knows only the data file (a reader walking it).
Recovery RecoverDataFile(const std::string& dataPath);

// Removes what a killed run of a change of these files left behind under
// this library's own names: temporary files of a replacement and second
// names of old files. The caller holds the files' locks.
void RemoveStaleTemporaries(const NodelistFiles& files);

// The temporary name of a replacement's new file, and the second name of an
// old file.
std::string TemporaryPathOf(const std::string& path);
std::string BackupPathOf(const std::string& path);

}  // namespace kestrin
