// The four maintenance calls: V7AddNode, V7UpdateNode, V7DeleteNode and
// V7DeleteSysOp.
//
// The data file only grows: an addition appends a record, an update appends
// the new version and marks the old one deleted, a deletion marks the record
// deleted. A record appended by an addition or update that then fails is
// marked deleted too, so that a reader walking the file never takes it for a
// live node. Sysop keys are always made from the name as the data file gives
// it back (packed and unpacked), so that the key an addition makes is the key
// a later update or deletion makes from the stored record.
#include "library/api/maintenance.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "library/api/data_file.h"
#include "library/api/index_change.h"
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

// Finds the stored text of the sysop entry that leads to dataRef: first
// among the keys equal to key (the entries of one text may come in any
// DataRef order in files of another compiler), then among the keys that start
// with the same letters, for keys written from the nodelist's own spelling
// ("M.Sainz, Carlos" where the record says "M Sainz"). 1 found, 0 there is
// none, -1 the index could not be read.
int16_t FindSysopEntry(IndexCursor* cursor, const std::string& key, int32_t dataRef, std::string& stored) {
    auto walk = [&](const std::string& prefix, bool wholeKey) -> int16_t {
        int32_t ref = 0;
        int16_t found = IndexFind(cursor, Bytes(prefix), Length(prefix), &ref);
        for (int steps = 0; (found == 2 || found == 1) && steps < 100000; ++steps) {
            uint8_t text[600];
            int16_t length = 0;
            if (IndexKeyLength(cursor, &length) != 1 || IndexKeyText(cursor, text, sizeof text) != 1) return -1;
            if (SysopKeyCompare(Bytes(prefix), Length(prefix), text, length) != 0) return 0;
            bool sameText = SysopKeyOrder(Bytes(key), Length(key), text, length) == 0;
            if (ref == dataRef && (!wholeKey || sameText)) {
                stored.assign(reinterpret_cast<char*>(text), static_cast<size_t>(std::min<int16_t>(length, 600)));
                return 1;
            }
            found = IndexNext(cursor, &ref);
        }
        return found == -1 ? -1 : 0;
    };
    if (int16_t whole = walk(key, true); whole != 0) return whole;
    size_t letters = 0;
    while (letters < key.size() && std::isalpha(static_cast<unsigned char>(key[letters]))) ++letters;
    return letters > 0 ? walk(key.substr(0, letters), false) : 0;
}

// Deletes the record's sysop entry: 0 when it is gone or there was none,
// ResultSysopDelete when it is there and could not be deleted (the index is
// then as it was), ResultSysopIndexOpen. hadEntry says whether one went.
int DeleteSysopEntry(const NodeRequest& request, bool& hadEntry) {
    hadEntry = false;
    const NodeRecord& r = *request.Record;
    IndexChange sysops(request.SysopIndexPath, platform::Share::DenyNone, SysopKeyCompare);
    if (!sysops) return ResultSysopIndexOpen;
    std::string key = SysopKeyOf(r);
    int16_t deleted = IndexDelete(sysops.Cursor(), Bytes(key), Length(key), r.DataOffset);
    if (deleted != 1) {
        int16_t why = LastIndexError().errorClass;
        if (why != ErrPairMissing && why != ErrEmptyTree) return ResultSysopDelete;
        sysops.Abandon();
        std::string stored;
        int16_t found = FindSysopEntry(sysops.Cursor(), key, r.DataOffset, stored);
        if (found == 0) return ResultOk;
        if (found < 0 || IndexDelete(sysops.Cursor(), Bytes(stored), Length(stored), r.DataOffset) != 1)
            return ResultSysopDelete;
    }
    if (sysops.Commit() != 1) return ResultSysopDelete;
    hadEntry = true;
    return ResultOk;
}

// Moves the node's sysop entry, if it has one, to the new record and, when
// the name changed, to the new name. 0, or 20 when the entry is there and
// could not be moved (it then still leads to the old record).
int MoveSysopEntry(const NodeRequest& request, const std::string& oldSysopKey, int32_t oldOffset, const NodeRecord& r) {
    IndexChange sysops(request.SysopIndexPath, platform::Share::Exclusive, SysopKeyCompare);
    if (!sysops) return ResultSysopIndexOpen;
    std::string stored;
    int16_t found = oldSysopKey.empty() ? 0 : FindSysopEntry(sysops.Cursor(), oldSysopKey, oldOffset, stored);
    if (found == 0) return ResultOk;
    if (found < 0) return ResultSysopIndexWrite;
    std::string newSysopKey = SysopKeyOf(r);
    if (IndexReplace(sysops.Cursor(), Bytes(stored), Length(stored), oldOffset, Bytes(newSysopKey), Length(newSysopKey),
                     r.DataOffset, true) != 1 ||
        sysops.Commit() != 1)
        return ResultSysopIndexWrite;
    return ResultOk;
}

}  // namespace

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
    int32_t oldOffset = r.DataOffset;
    // One open of the data file serves the append and, should the index
    // refuse the node, taking the record back.
    platform::File data;
    if (!OpenDataForChange(data, request->DataPath)) return ResultDataOpen;
    if (int appended = AppendNodeRecord(data, r)) return appended;
    auto takeBack = [&](int result) {
        MarkRecordDeleted(data, r.DataOffset);
        r.DataOffset = oldOffset;
        return result;
    };
    {
        IndexChange nodes(request->NodeIndexPath, platform::Share::Exclusive, NodeKeyCompare);
        if (!nodes) return takeBack(ResultNodeIndexOpen);
        NodeKey key = NodeKeyOfRecord(r);
        if (IndexInsert(nodes.Cursor(), key.bytes, key.length, r.DataOffset, false) != 1 || nodes.Commit() != 1)
            return takeBack(ResultNodeIndexWrite);
    }
    data.Close();
    if ((request->Options & OptAddSysop) == 0) return ResultOk;

    IndexChange sysops(request->SysopIndexPath, platform::Share::Exclusive, SysopKeyCompare);
    if (!sysops) return ResultSysopIndexOpen;
    std::string sysopKey = SysopKeyOf(r);
    if (IndexInsert(sysops.Cursor(), Bytes(sysopKey), Length(sysopKey), r.DataOffset, true) != 1 ||
        sysops.Commit() != 1)
        return ResultSysopIndexWrite;
    return ResultOk;
}

int V7UpdateNode(NodeRequest* request) {
    std::lock_guard<std::mutex> hold(LibraryLock());
    if (!request || !request->Record) return ResultZoneMissing;
    NodeRecord& r = *request->Record;
    if (int invalid = ValidateNodeRecord(r)) return invalid;
    int32_t oldOffset = r.DataOffset;

    // One open of the data file serves reading the old record (its sysop
    // name is what the node's sysop entry is filed under), the append and
    // the deletion mark.
    platform::File data;
    if (!OpenDataForChange(data, request->DataPath)) return ResultDataOpen;
    // A record that cannot be read leaves nothing to carry the sysop entry
    // over from; the update is refused before it changes anything.
    NodeRecord old{};
    if (int read = ReadNodeRecord(data, oldOffset, old)) return read;
    std::string oldSysopKey = SysopKeyOf(old);
    if (int appended = AppendNodeRecord(data, r)) return appended;
    int32_t newOffset = r.DataOffset;
    auto takeBack = [&](int result) {
        MarkRecordDeleted(data, newOffset);
        r.DataOffset = oldOffset;
        return result;
    };
    {
        IndexChange nodes(request->NodeIndexPath, platform::Share::Exclusive, NodeKeyCompare);
        if (!nodes) return takeBack(ResultNodeIndexOpen);
        NodeKey key = NodeKeyOfRecord(r);
        if (IndexReplace(nodes.Cursor(), key.bytes, key.length, oldOffset, key.bytes, key.length, newOffset, false) !=
                1 ||
            nodes.Commit() != 1)
            return takeBack(ResultNodeIndexWrite);
    }
    // The old record is marked deleted only once no index leads to it: a
    // sysop entry that could not be moved keeps leading to a live record,
    // the old version of the node, and the call reports the failure.
    int sysop = MoveSysopEntry(*request, oldSysopKey, oldOffset, r);
    if (sysop == ResultOk) MarkRecordDeleted(data, oldOffset);
    return sysop;
}

int V7DeleteNode(NodeRequest* request) {
    std::lock_guard<std::mutex> hold(LibraryLock());
    if (!request || !request->Record) return ResultNodeDelete;
    const NodeRecord& r = *request->Record;
    {
        IndexChange nodes(request->NodeIndexPath, platform::Share::DenyNone, NodeKeyCompare);
        if (!nodes) return ResultNodeIndexOpen;
        NodeKey key = NodeKeyOfRecord(r);
        if (IndexDelete(nodes.Cursor(), key.bytes, key.length, r.DataOffset) != 1 || nodes.Commit() != 1)
            return ResultNodeDelete;
    }
    MarkRecordDeleted(*request, r.DataOffset);
    return ResultOk;
}

int V7DeleteSysOp(NodeRequest* request) {
    std::lock_guard<std::mutex> hold(LibraryLock());
    if (!request || !request->Record) return ResultSysopDelete;
    bool hadEntry = false;
    int result = DeleteSysopEntry(*request, hadEntry);
    if (result == ResultOk && !hadEntry) return ResultSysopDelete;
    return result;
}

}  // extern "C"

namespace kestrin {

int RemoveNode(const NodelistFiles& files, NodeRecord& record) {
    NodeRequest request{files.nodeIndex.c_str(), files.sysopIndex.c_str(), files.data.c_str(), &record, 0, 0, nullptr};
    // The sysop entry goes first: should the node's own deletion fail then,
    // the node stays whole without a sysop entry, where the other order
    // would leave a sysop entry leading to a deleted record.
    {
        std::lock_guard<std::mutex> hold(LibraryLock());
        bool hadEntry = false;
        if (int sysop = DeleteSysopEntry(request, hadEntry)) return sysop;
    }
    return V7DeleteNode(&request);
}

}  // namespace kestrin
