// The exported lookups: V7Initialize, V7Finish, V7FindNode, the find-first /
// find-next searches and the open-index lookups.
//
// Each call opens the index and data files it needs, works through the
// engine and closes them before it returns, except between V7OpenIndex and
// V7CloseIndex and between a find-first call and V7FindClose, where the
// SearchContext holds them. V7FindNode reads its one descent without the
// engine's open files and pool where it can (QuickFindNode), and through the
// engine otherwise.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "library/api/change_journal.h"
#include "library/api/data_file.h"
#include "library/api/file_set_change.h"
#include "library/api/record.h"
#include "library/api/search_context.h"
#include "library/engine/quick_find.h"

namespace kestrin {
namespace {

int g_initialised = 0;
bool g_quickLookups = true;

std::set<const SearchContext*>& LiveContexts() {
    static std::set<const SearchContext*> live;
    return live;
}

// Opens an index for a lookup. An index left marked by a change that was
// killed while it wrote is put right by that change's journal (the whole
// set goes back to where it was before the change), and opened again.
CursorHandle OpenIndexShared(const NodeRequest& request, const char* path, CompareFunction compare) {
    if (!path) return nullptr;
    CursorHandle cursor(IndexOpen(platform::Access::ReadWrite, platform::Share::DenyNone, path, compare));
    if (!cursor && LastIndexError().errorClass == ErrInterruptedChange &&
        RecoverFileSet(FilesOfRequest(request), true) != Recovery::Busy)
        cursor.reset(IndexOpen(platform::Access::ReadWrite, platform::Share::DenyNone, path, compare));
    return cursor;
}

void CloseContext(NodeRequest* request) {
    SearchContext* context = request->Context;
    if (!IsLiveContext(context)) return;
    context->data.Close();
    context->cursor.reset();
    FreeSearchContext(context);
    request->Context = nullptr;
}

// Reads the record the node index entry under the cursor leads to. A
// record that does not carry the entry's key (a damaged data file, or an
// index that leads to the wrong place) is a read error, never an answer
// for another node.
int ReadNodeOfEntry(IndexCursor* cursor, int32_t dataRef, const std::function<int(int32_t, NodeRecord&)>& read,
                    NodeRecord& out) {
    uint8_t key[60] = {};
    int16_t length = 0;
    if (IndexKeyLength(cursor, &length) != 1 || IndexKeyText(cursor, key, sizeof key) != 1) return ResultDataRead;
    NodeRecord record = out;
    int result = read(dataRef, record);
    if (result != ResultOk) return result;
    if (!RecordCarriesNodeKey(record, key, length)) return ResultDataRead;
    out = record;
    return ResultOk;
}

// A search's record: for the node index, only one that carries the key of
// the entry it was found under.
int ReadSearchEntry(SearchContext& context, int32_t dataRef, NodeRecord& out) {
    if (context.compare != NodeKeyCompare) return ReadSearchRecord(context, dataRef, out);
    return ReadNodeOfEntry(
        context.cursor.get(), dataRef,
        [&](int32_t offset, NodeRecord& r) { return ReadSearchRecord(context, offset, r); }, out);
}

// Starts a search on an open cursor whose IndexFind returned 2: opens the
// data file, builds the context and reads the first record.
int StartSearch(NodeRequest* request, CursorHandle cursor, int32_t dataRef, CompareFunction compare, const uint8_t* key,
                int16_t keyLength) {
    platform::File data;
    if (!OpenDataFile(data, request->DataPath)) return ResultDataOpen;
    SearchContext* context = NewSearchContext();
    context->cursor = std::move(cursor);
    context->data = std::move(data);
    context->dataOffset = dataRef;
    context->compare = compare;
    context->keyLength = keyLength;
    std::memcpy(context->key, key, static_cast<size_t>(std::clamp<int16_t>(keyLength, 0, 59)));
    request->Context = context;
    int result = ReadSearchEntry(*context, dataRef, *request->Record);
    if (result != ResultOk) CloseContext(request);
    return result;
}

// V7FindNode as most calls meet it, with nothing of the engine's open files,
// cursors or buffer pool, nothing allocated and one read per block: the
// node index opened read-only with a shared lock had at once (which keeps
// every change of the set out, as each holds the node index exclusively
// while it writes the data file), one descent, the data file read without
// a lock of its own. true with the result when that answered the call;
// false when anything asks for the full path (a lock to wait for, a name
// in another letter case, a file replaced or marked by a killed change, a
// block that fails a check, a record that cannot be read or does not
// carry its key), which then makes the call from the start.
bool QuickFindNode(const NodeRequest& request, const NodeKey& key, int& result) {
    if (!g_quickLookups || !request.NodeIndexPath || IndexPathIsOpen(request.NodeIndexPath)) return false;
    platform::QuickFile index;
    if (!index.OpenShared(request.NodeIndexPath)) return false;
    QuickEntry entry;
    switch (QuickFindKey(index, NodeKeyCompare, key.bytes, key.length, entry)) {
        case QuickFindResult::Absent:
            result = ResultNodeNotFound;
            return true;
        case QuickFindResult::Unsure:
            return false;
        case QuickFindResult::Found:
            break;
    }
    platform::QuickFile data;
    if (!data.OpenUnlocked(request.DataPath)) return false;
    NodeRecord record = *request.Record;
    if (ReadNodeRecord(data, entry.dataRef, record) != ResultOk ||
        !RecordCarriesNodeKey(record, entry.key, entry.keyLength))
        return false;
    *request.Record = record;
    result = ResultOk;
    return true;
}

// One attempt at a sysop search with a key text; ResultSysopNotFound when
// the index has no key that starts with it.
int FindFirstSysopWithKey(NodeRequest* request, const std::string& keyText) {
    uint8_t key[60] = {};
    int16_t length = static_cast<int16_t>(std::min<size_t>(keyText.size(), 59));
    std::memcpy(key, keyText.data(), static_cast<size_t>(length));
    CursorHandle cursor = OpenIndexShared(*request, request->SysopIndexPath, SysopKeyCompare);
    if (!cursor) return ResultSysopIndexOpen;
    int32_t dataRef = 0;
    if (IndexFind(cursor.get(), key, length, &dataRef) != 2) return ResultSysopNotFound;
    return StartSearch(request, std::move(cursor), dataRef, SysopKeyCompare, key, length);
}

}  // namespace

void SetQuickLookups(bool on) {
    std::lock_guard<std::mutex> hold(LibraryLock());
    g_quickLookups = on;
}

std::mutex& LibraryLock() {
    static std::mutex lock;
    return lock;
}

SearchContext* NewSearchContext() {
    auto context = std::make_unique<SearchContext>();
    SearchContext* raw = context.release();
    LiveContexts().insert(raw);
    return raw;
}

bool IsLiveContext(const SearchContext* context) { return context != nullptr && LiveContexts().count(context) != 0; }

void FreeSearchContext(SearchContext* context) {
    if (LiveContexts().erase(context) != 0) std::unique_ptr<SearchContext> owned(context);
}

int ReadSearchRecord(SearchContext& context, int32_t offset, NodeRecord& r) {
    constexpr size_t kWindow = 4096;
    if (offset < 0) return ResultDataSeek;
    if (context.windowGeneration != DataWriteGeneration()) {
        for (auto& w : context.windows) w.length = 0;
        context.windowGeneration = DataWriteGeneration();
    }
    // A record that lies whole in a window is decoded from it.
    auto decodeFrom = [&](SearchContext::Window& w) -> int {
        int64_t at = offset - w.start;
        if (at < 0 || static_cast<size_t>(at) + kRecordHeaderSize > w.length) return -1;
        auto bytes =
            std::span<const uint8_t>(w.bytes).subspan(static_cast<size_t>(at), w.length - static_cast<size_t>(at));
        if (DecodeDataRecord(bytes, offset, r).status != RecordStatus::Complete) return -1;
        w.used = ++context.windowClock;
        return ResultOk;
    };
    for (auto& w : context.windows)
        if (int result = decodeFrom(w); result >= 0) return result;
    // The least recently used window is filled from the record on.
    SearchContext::Window& w =
        context.windows[0].used <= context.windows[1].used ? context.windows[0] : context.windows[1];
    w.bytes.resize(kWindow);
    int64_t got = context.data.ReadSomeAt(offset, w.bytes);
    w.start = offset;
    w.length = got > 0 ? static_cast<size_t>(got) : 0;
    if (int result = decodeFrom(w); result >= 0) return result;
    // Not whole in what could be read: read on its own, which also tells the
    // failures apart.
    return ReadNodeRecord(context.data, offset, r);
}

}  // namespace kestrin

using namespace kestrin;

extern "C" {

int V7Initialize(void) {
    std::lock_guard<std::mutex> hold(LibraryLock());
    if (g_initialised != 0) return 1;
    if (IndexInit(0, 0) != 1) return 0;
    g_initialised = 1;
    return 1;
}

int V7Finish(void) {
    std::lock_guard<std::mutex> hold(LibraryLock());
    // Without a successful V7Initialize there is nothing to finish; the
    // counter must not go below 0, or the next V7Initialize would believe the
    // engine ready.
    if (g_initialised == 0) return -1;
    if (--g_initialised != 0) return g_initialised;
    // IndexFinish closed every cursor; contexts still open are freed here.
    int result = IndexFinish();
    if (result == 1) {
        for (const SearchContext* context : std::set<const SearchContext*>(LiveContexts())) {
            static_cast<void>(const_cast<SearchContext*>(context)->cursor.release());
            FreeSearchContext(const_cast<SearchContext*>(context));
        }
    }
    return result;
}

int V7FindNode(NodeRequest* request) {
    std::lock_guard<std::mutex> hold(LibraryLock());
    if (!request || !request->Record) return ResultNodeNotFound;
    const NodeRecord& r = *request->Record;
    NodeKey key = NodeKeyOfRecord(r);
    if (int quick = 0; QuickFindNode(*request, key, quick)) return quick;
    CursorHandle cursor = OpenIndexShared(*request, request->NodeIndexPath, NodeKeyCompare);
    if (!cursor) return ResultNodeIndexOpen;
    int32_t dataRef = 0;
    // A search that fails (a block that cannot be read, or fails the
    // format's checks) is no answer that the node is absent.
    int16_t found = IndexFind(cursor.get(), key.bytes, key.length, &dataRef);
    if (found == -1) return ResultNodeIndexOpen;
    if (found != 2) return ResultNodeNotFound;
    // The node index's shared lock keeps every change of the set out (each
    // holds the node index exclusively while it writes the data file), so
    // the data file is read without a lock of its own.
    platform::File data;
    if (!OpenDataForLookup(data, request->DataPath)) return ResultDataOpen;
    int result = ReadNodeOfEntry(
        cursor.get(), dataRef, [&](int32_t offset, NodeRecord& into) { return ReadNodeRecord(data, offset, into); },
        *request->Record);
    return result != ResultOk && !data.IsRegularFile() ? ResultDataOpen : result;
}

int V7FindFirstNode(NodeRequest* request) {
    std::lock_guard<std::mutex> hold(LibraryLock());
    if (!request || !request->Record) return ResultNodeNotFound;
    CursorHandle cursor = OpenIndexShared(*request, request->NodeIndexPath, NodeKeyCompare);
    if (!cursor) return ResultNodeIndexOpen;
    int16_t length = std::clamp<int16_t>(request->KeyLength, 0, 8);
    const NodeRecord& r = *request->Record;
    NodeKey key = MakeNodeKey(r.Zone, r.Net, r.Node, r.HubNode, length);
    int32_t dataRef = 0;
    if (IndexFind(cursor.get(), key.bytes, key.length, &dataRef) != 2) return ResultNodeNotFound;
    return StartSearch(request, std::move(cursor), dataRef, NodeKeyCompare, key.bytes, key.length);
}

int V7FindFirstSysOp(NodeRequest* request) {
    std::lock_guard<std::mutex> hold(LibraryLock());
    if (!request || !request->Record) return ResultSysopNotFound;
    std::string name(request->Record->SysopName,
                     strnlen(request->Record->SysopName, sizeof request->Record->SysopName));
    std::string typed = MakeSysopKey(name);
    int result = FindFirstSysopWithKey(request, typed);
    // Keys made from a record read back from the data file have the packed
    // form ("John Q. Public" keys as "Public, John Q "); a name typed with
    // punctuation is looked up in that form too.
    if (result == ResultSysopNotFound) {
        std::string stored = SysopKeyOfStoredName(name);
        if (stored != typed) result = FindFirstSysopWithKey(request, stored);
    }
    return result;
}

int V7FindNext(NodeRequest* request) {
    std::lock_guard<std::mutex> hold(LibraryLock());
    if (!request || !request->Record || !IsLiveContext(request->Context)) return ResultNoMore;
    SearchContext* context = request->Context;
    if (!context->cursor) return ResultNoMore;
    int32_t dataRef = 0;
    if (IndexNext(context->cursor.get(), &dataRef) != 1) return ResultNoMore;
    context->dataOffset = dataRef;
    int result = ReadSearchEntry(*context, dataRef, *request->Record);
    if (result != ResultOk) return result;
    uint8_t text[60] = {};
    if (IndexKeyText(context->cursor.get(), text, sizeof text) != 1) return ResultNoMore;
    return context->compare(context->key, context->keyLength, text, context->keyLength) == 0 ? ResultOk : ResultNoMore;
}

void V7FindClose(NodeRequest* request) {
    std::lock_guard<std::mutex> hold(LibraryLock());
    if (request) CloseContext(request);
}

int V7OpenIndex(NodeRequest* request) {
    std::lock_guard<std::mutex> hold(LibraryLock());
    if (!request) return ResultNodeIndexOpen;
    SearchContext* context = NewSearchContext();
    request->Context = context;
    context->compare = NodeKeyCompare;
    context->cursor = OpenIndexShared(*request, request->NodeIndexPath, NodeKeyCompare);
    if (!context->cursor) {
        // A failed open leaves nothing behind; a V7CloseIndex on the request
        // then does nothing.
        FreeSearchContext(context);
        request->Context = nullptr;
        return ResultNodeIndexOpen;
    }
    if (!OpenDataFile(context->data, request->DataPath)) {
        CloseContext(request);
        return ResultDataOpen;
    }
    return ResultOk;
}

int V7ReadIndex(NodeRequest* request) {
    std::lock_guard<std::mutex> hold(LibraryLock());
    if (!request || !request->Record || !IsLiveContext(request->Context)) return ResultNodeNotFound;
    SearchContext* context = request->Context;
    if (!context->cursor) return ResultNodeNotFound;
    const NodeRecord& r = *request->Record;
    NodeKey key = MakeNodeKey(r.Zone, r.Net, r.Node, r.HubNode, r.HubNode != 0 ? 8 : 6);
    int32_t dataRef = 0;
    if (IndexFind(context->cursor.get(), key.bytes, key.length, &dataRef) != 2) return ResultNodeNotFound;
    context->dataOffset = dataRef;
    return ReadNodeOfEntry(
        context->cursor.get(), dataRef,
        [&](int32_t offset, NodeRecord& into) { return ReadNodeRecord(context->data, offset, into); },
        *request->Record);
}

void V7CloseIndex(NodeRequest* request) {
    std::lock_guard<std::mutex> hold(LibraryLock());
    // The context is released and the request's pointer cleared, so a second
    // close does no harm.
    if (request) CloseContext(request);
}

void* V7ExportByOrdinal(int ordinal) {
    switch (ordinal) {
        case OrdinalOpenIndex:
            return reinterpret_cast<void*>(&V7OpenIndex);
        case OrdinalFindNode:
            return reinterpret_cast<void*>(&V7FindNode);
        case OrdinalFindClose:
            return reinterpret_cast<void*>(&V7FindClose);
        case OrdinalFindNext:
            return reinterpret_cast<void*>(&V7FindNext);
        case OrdinalInitialize:
            return reinterpret_cast<void*>(&V7Initialize);
        case OrdinalCloseIndex:
            return reinterpret_cast<void*>(&V7CloseIndex);
        case OrdinalFindFirstNode:
            return reinterpret_cast<void*>(&V7FindFirstNode);
        case OrdinalFindFirstSysOp:
            return reinterpret_cast<void*>(&V7FindFirstSysOp);
        case OrdinalFinish:
            return reinterpret_cast<void*>(&V7Finish);
        case OrdinalReadIndex:
            return reinterpret_cast<void*>(&V7ReadIndex);
        case OrdinalUpdateNode:
            return reinterpret_cast<void*>(&V7UpdateNode);
        case OrdinalAddNode:
            return reinterpret_cast<void*>(&V7AddNode);
        case OrdinalDeleteSysOp:
            return reinterpret_cast<void*>(&V7DeleteSysOp);
        case OrdinalDeleteNode:
            return reinterpret_cast<void*>(&V7DeleteNode);
        default:
            return nullptr;
    }
}

}  // extern "C"
