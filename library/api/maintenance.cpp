// The four maintenance calls: V7AddNode, V7UpdateNode, V7DeleteNode and
// V7DeleteSysOp.
//
// The data file only grows: an addition appends a record, an update appends
// the new version and marks the old one deleted, a deletion marks the record
// deleted. Each call is one change of the files (FileSetChange): it locks
// everything it needs before it changes anything, and its change is whole or
// not at all, the data file's included, so a call that fails leaves the
// files as they were (a refused addition appends nothing). Sysop keys are always made from the name as the data file
// gives it back (packed and unpacked), so that the key an addition makes is the key a later update or deletion makes
// from the stored record.
#include "library/api/maintenance.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "library/api/data_file.h"
#include "library/api/file_set_change.h"
#include "library/api/record.h"
#include "library/api/search_context.h"

namespace kestrin {
namespace {

V7ProblemHandler g_problemHandler = nullptr;
void* g_problemContext = nullptr;

constexpr const char* kProblemTitle = "ORV sez..., Nodelist Problem";

std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

std::string SysopKeyOf(const NodeRecord& r) { return SysopKeyOfStoredName(Field(r.SysopName, sizeof r.SysopName)); }

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
int16_t Length(const std::string& s) { return static_cast<int16_t>(s.size()); }

// Finds the stored text of the sysop entry that leads to dataRef. A key made
// from the stored name is looked for first (the entries of one text may come
// in any DataRef order in files of another compiler). Another compiler makes
// keys from the nodelist's own spelling ("G.Kovalchuk, Sergey" where the
// record says "Sergey G Kovalchuk", "(Temporary), Giancarlo Girardi" where it
// keeps "Giancarlo Girardi  Tempor"), so the entry is then looked for among
// the keys that begin with a word of the stored name, among the keys that
// begin with neither a letter nor a digit, and, when the name may have been
// cut to the record's 25 characters, among all keys. 1 found, 0 there is
// none, -1 the index could not be read.
int16_t FindSysopEntry(IndexCursor* cursor, const std::string& key, std::string_view storedName, int32_t dataRef,
                       std::string& stored) {
    // Steps from the first key not less than from while inRun holds.
    auto walk = [&](const std::string& from, auto inRun) -> int16_t {
        int32_t ref = 0;
        int16_t found = IndexFind(cursor, Bytes(from), Length(from), &ref);
        for (int steps = 0; (found == 1 || found == 2 || found == 3) && steps < 200000; ++steps) {
            uint8_t text[600];
            int16_t length = 0;
            if (IndexKeyLength(cursor, &length) != 1 || IndexKeyText(cursor, text, sizeof text) != 1) return -1;
            length = std::min<int16_t>(length, static_cast<int16_t>(sizeof text - 1));
            if (!inRun(text, length)) return 0;
            if (ref == dataRef) {
                stored.assign(reinterpret_cast<char*>(text), static_cast<size_t>(length));
                return 1;
            }
            found = IndexNext(cursor, &ref);
        }
        return found == -1 ? -1 : 0;
    };
    auto beginsWith = [](const std::string& prefix) {
        return [&prefix](const uint8_t* text, int16_t length) {
            return SysopKeyCompare(Bytes(prefix), Length(prefix), text, length) == 0;
        };
    };
    auto equalTo = [&key](const uint8_t* text, int16_t length) {
        return SysopKeyOrder(Bytes(key), Length(key), text, length) == 0;
    };
    if (int16_t whole = walk(key, equalTo); whole != 0) return whole;
    for (const std::string& prefix : SysopKeyPrefixesOfStoredName(storedName))
        if (int16_t found = walk(prefix, beginsWith(prefix)); found != 0) return found;
    auto oddFirst = [](bool head) {
        return [head](const uint8_t* text, int16_t length) {
            if (length <= 0) return head;
            unsigned char c = text[0] >= 'A' && text[0] <= 'Z' ? static_cast<unsigned char>(text[0] + 32) : text[0];
            return head ? c < 'a' : c > 'z';
        };
    };
    // Keys sort folded to lower case: those that begin with a character
    // below 'a' (digits among them) come first, those above 'z' last.
    if (int16_t found = walk(std::string(1, '\x01'), oddFirst(true)); found != 0) return found;
    if (int16_t found = walk("{", oddFirst(false)); found != 0) return found;
    if (!StoredSysopNameMayBeCut(storedName)) return 0;
    return walk(std::string(1, '\x01'), [](const uint8_t*, int16_t) { return true; });
}

// Takes back what a failed step did to one index of the change, which goes
// on from there.
void TakeBackIndex(IndexCursor* cursor) {
    if (IndexAbandonChange(cursor) == 1) IndexBeginChange(cursor);
}

// Deletes the record's sysop entry from the change's sysop index: 0 when it
// is gone or there was none (hadEntry says which), or ResultSysopDelete when
// it is there and could not be deleted.
int DeleteSysopEntry(IndexCursor* sysops, const NodeRecord& r, bool& hadEntry) {
    hadEntry = false;
    std::string key = SysopKeyOf(r);
    if (IndexDelete(sysops, Bytes(key), Length(key), r.DataOffset) != 1) {
        int16_t why = LastIndexError().errorClass;
        if (why != ErrPairMissing && why != ErrEmptyTree) return ResultSysopDelete;
        TakeBackIndex(sysops);
        std::string stored;
        int16_t found = FindSysopEntry(sysops, key, Field(r.SysopName, sizeof r.SysopName), r.DataOffset, stored);
        if (found == 0) return ResultOk;
        if (found < 0 || IndexDelete(sysops, Bytes(stored), Length(stored), r.DataOffset) != 1)
            return ResultSysopDelete;
    }
    hadEntry = true;
    return ResultOk;
}

// Moves the node's sysop entry, if it has one, to the new record and, when
// the name changed, to the new name. 0, or 20 when the entry is there and
// could not be moved.
int MoveSysopEntry(IndexCursor* sysops, const NodeRecord& old, int32_t oldOffset, const NodeRecord& r) {
    std::string stored;
    std::string oldSysopKey = SysopKeyOf(old);
    int16_t found = oldSysopKey.empty() ? 0
                                        : FindSysopEntry(sysops, oldSysopKey,
                                                         Field(old.SysopName, sizeof old.SysopName), oldOffset, stored);
    if (found == 0) return ResultOk;
    if (found < 0) return ResultSysopIndexWrite;
    std::string newSysopKey = SysopKeyOf(r);
    if (IndexReplace(sysops, Bytes(stored), Length(stored), oldOffset, Bytes(newSysopKey), Length(newSysopKey),
                     r.DataOffset, true) != 1)
        return ResultSysopIndexWrite;
    return ResultOk;
}

// The result of a change whose work failed or whose commit failed: the
// record's DataOffset goes back to what the caller gave.
int Refused(NodeRecord& r, int32_t oldOffset, int result) {
    r.DataOffset = oldOffset;
    return result;
}

}  // namespace

int FindNodeIn(FileSetChange& change, const NodeRecord& key, NodeRecord& out) {
    NodeKey k = NodeKeyOfRecord(key);
    int32_t dataRef = 0;
    // A search that fails (a block that cannot be read) is no answer that
    // the node is absent.
    int16_t found = IndexFind(change.Nodes(), k.bytes, k.length, &dataRef);
    if (found == -1) return ResultNodeIndexOpen;
    if (found != 2) return ResultNodeNotFound;
    NodeRecord record{};
    if (int read = change.ReadRecord(dataRef, record)) return read;
    // Only the record that carries the key it was found under.
    if (!RecordCarriesNodeKey(record, k.bytes, k.length)) return ResultDataRead;
    out = record;
    return ResultOk;
}

int AddNodeIn(FileSetChange& change, NodeRecord& r, bool withSysop) {
    const int32_t oldOffset = r.DataOffset;
    if (int appended = change.Append(r)) return Refused(r, oldOffset, appended);
    NodeKey key = NodeKeyOfRecord(r);
    if (IndexInsert(change.Nodes(), key.bytes, key.length, r.DataOffset, false) != 1)
        return Refused(r, oldOffset, ResultNodeIndexWrite);
    if (withSysop) {
        std::string sysopKey = SysopKeyOf(r);
        if (IndexInsert(change.Sysops(), Bytes(sysopKey), Length(sysopKey), r.DataOffset, true) != 1)
            return Refused(r, oldOffset, ResultSysopIndexWrite);
    }
    return ResultOk;
}

int UpdateNodeIn(FileSetChange& change, NodeRecord& r) {
    const int32_t oldOffset = r.DataOffset;
    // The old record's sysop name is what the node's sysop entry is filed
    // under; a record that cannot be read leaves nothing to carry it over
    // from, and the update is refused before it changes anything.
    NodeRecord old{};
    if (int read = change.ReadRecord(oldOffset, old)) return read;
    if (int appended = change.Append(r)) return Refused(r, oldOffset, appended);
    NodeKey key = NodeKeyOfRecord(r);
    if (IndexReplace(change.Nodes(), key.bytes, key.length, oldOffset, key.bytes, key.length, r.DataOffset, false) != 1)
        return Refused(r, oldOffset, ResultNodeIndexWrite);
    if (int sysop = MoveSysopEntry(change.Sysops(), old, oldOffset, r)) return Refused(r, oldOffset, sysop);
    if (int marked = change.MarkDeleted(oldOffset)) return Refused(r, oldOffset, marked);
    return ResultOk;
}

int RemoveNodeIn(FileSetChange& change, const NodeRecord& r) {
    bool hadEntry = false;
    if (int sysop = DeleteSysopEntry(change.Sysops(), r, hadEntry)) return sysop;
    NodeKey key = NodeKeyOfRecord(r);
    if (IndexDelete(change.Nodes(), key.bytes, key.length, r.DataOffset) != 1) return ResultNodeDelete;
    // A node whose record cannot be marked is not deleted either.
    if (change.MarkDeleted(r.DataOffset) != ResultOk) return ResultNodeDelete;
    return ResultOk;
}

int ProblemBox(std::string_view text) {
    std::string copy(text);
    if (g_problemHandler) return g_problemHandler(kProblemTitle, copy.c_str(), g_problemContext) == 1 ? 1 : 0;
    std::fprintf(stderr, "%s: %s\n", kProblemTitle, copy.c_str());
    return 0;
}

int ValidateNodeRecord(const NodeRecord& r) {
    if (r.Zone == 0) return ResultZoneMissing;
    if (r.Net == 0) return ResultNetMissing;
    // Node 0 is a coordinator's own entry: a host's, and, as real nodelists
    // file them, a zone's or region's; and the points of a coordinator's
    // system have node number 0 too.
    if (r.Node == 0 && (r.Flags & (FlagHost | FlagRegion | FlagZone | FlagPoint)) == 0) return ResultNodeMissing;
    if (r.SysopName[0] == '\0') return ResultSysopMissing;
    if (r.Phone[0] == '\0') return ResultPhoneMissing;
    if (r.Baud < 300) return ResultBaudTooLow;
    if (r.Baud % 300 != 0) {
        ProblemBox("Modem baud rate must be a multiple of 300 ");
        return ResultBaudNotMultiple;
    }
    return ResultOk;
}

}  // namespace kestrin

using namespace kestrin;

extern "C" {

void V7SetProblemHandler(V7ProblemHandler handler, void* context) {
    std::lock_guard<std::mutex> hold(LibraryLock());
    g_problemHandler = handler;
    g_problemContext = context;
}

int V7AddNode(NodeRequest* request) {
    std::lock_guard<std::mutex> hold(LibraryLock());
    if (!request || !request->Record) return ResultZoneMissing;
    NodeRecord& r = *request->Record;
    if (int invalid = ValidateNodeRecord(r)) return invalid;
    const int32_t oldOffset = r.DataOffset;
    const bool withSysop = (request->Options & OptAddSysop) != 0;
    FileSetChange change(FilesOfRequest(*request), FileSetChange::NodeIndex | FileSetChange::DataWrites |
                                                       (withSysop ? FileSetChange::SysopIndex : 0));
    if (int opened = change.Open()) return opened;
    if (int added = AddNodeIn(change, r, withSysop)) return added;
    if (int committed = change.Commit()) return Refused(r, oldOffset, committed);
    return ResultOk;
}

int V7UpdateNode(NodeRequest* request) {
    std::lock_guard<std::mutex> hold(LibraryLock());
    if (!request || !request->Record) return ResultZoneMissing;
    NodeRecord& r = *request->Record;
    if (int invalid = ValidateNodeRecord(r)) return invalid;
    const int32_t oldOffset = r.DataOffset;
    FileSetChange change(FilesOfRequest(*request),
                         FileSetChange::NodeIndex | FileSetChange::SysopIndex | FileSetChange::DataWrites);
    if (int opened = change.Open()) return opened;
    if (int updated = UpdateNodeIn(change, r)) return updated;
    if (int committed = change.Commit()) return Refused(r, oldOffset, committed);
    return ResultOk;
}

int V7DeleteNode(NodeRequest* request) {
    std::lock_guard<std::mutex> hold(LibraryLock());
    if (!request || !request->Record) return ResultNodeDelete;
    const NodeRecord& r = *request->Record;
    // The deletion mark is part of the change: a node whose record cannot be
    // marked is not deleted either.
    FileSetChange change(FilesOfRequest(*request), FileSetChange::NodeIndex | FileSetChange::DataWrites);
    if (int opened = change.Open()) return opened == ResultNodeIndexWrite ? ResultNodeDelete : opened;
    NodeKey key = NodeKeyOfRecord(r);
    if (IndexDelete(change.Nodes(), key.bytes, key.length, r.DataOffset) != 1) return ResultNodeDelete;
    if (change.MarkDeleted(r.DataOffset) != ResultOk) return ResultNodeDelete;
    return change.Commit() == ResultOk ? ResultOk : ResultNodeDelete;
}

int V7DeleteSysOp(NodeRequest* request) {
    std::lock_guard<std::mutex> hold(LibraryLock());
    if (!request || !request->Record) return ResultSysopDelete;
    FileSetChange change(FilesOfRequest(*request), FileSetChange::SysopIndex);
    if (int opened = change.Open()) return opened == ResultSysopIndexWrite ? ResultSysopDelete : ResultSysopIndexOpen;
    bool hadEntry = false;
    if (int result = DeleteSysopEntry(change.Sysops(), *request->Record, hadEntry)) return result;
    if (!hadEntry) return ResultSysopDelete;
    return change.Commit() == ResultOk ? ResultOk : ResultSysopDelete;
}

}  // extern "C"

namespace kestrin {

// The node removal as one change of the three files: the sysop entry (if
// the node has one), the node entry and the deletion mark, all or nothing.
int RemoveNode(const NodelistFiles& files, NodeRecord& record) {
    std::lock_guard<std::mutex> hold(LibraryLock());
    FileSetChange change(files, FileSetChange::NodeIndex | FileSetChange::SysopIndex | FileSetChange::DataWrites);
    if (int opened = change.Open()) return opened == ResultNodeIndexWrite ? ResultNodeDelete : opened;
    if (int removed = RemoveNodeIn(change, record)) return removed;
    int committed = change.Commit();
    return committed == ResultSysopIndexWrite ? ResultSysopDelete : committed ? ResultNodeDelete : ResultOk;
}

}  // namespace kestrin
