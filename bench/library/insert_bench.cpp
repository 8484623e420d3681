// Inserting 70,000 node keys and 70,000 sysop keys, one at a time in random
// order, into empty index files, measured in the same run against SQLite
// inserting the same keys into an indexed table, and beside the compiler's
// bulk loader writing the same pairs at once.
//
// The keys are those of 70,000 records of the generated list (drawn with a
// fixed seed): the node key of each record and the sysop key the compiler
// filed for it, each with the record's DataOffset. Sides, per index:
//   V7Pool5     the engine with the library's default pool (IndexInit(0, 0):
//               5 buffers of 512 bytes): IndexOpen on an empty index file,
//               every IndexInsert through that one cursor, IndexClose.
//   V7Pool8192  the same with a pool that holds the whole index
//               (IndexInit(8192, 512)).
//   SQLite      open a database holding the empty table and its index, one
//               transaction with every INSERT, close (synchronous=OFF: the
//               engine does not fsync either).
//   Bulk        the compiler's way: sort the pairs, BulkLoadIndex.
// Each iteration starts from an empty file made outside the timed region.
// After the last iteration the file is checked (CheckIndex: Ok, with every
// DataRef read back from the data file), its leaf chain must hold exactly the
// expected pairs, and its size and average node fill are reported.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/bench_workspace.h"
#include "kestrin/tools.h"
#include "library/api/record.h"
#include "library/engine/bulk_load.h"
#include "library/engine/engine.h"
#include "library/engine/format.h"

namespace kestrin_bench {
namespace {

constexpr size_t kKeyCount = 70000;
constexpr uint32_t kOrderSeed = 20270311;
constexpr int kBlockSize = 512;
constexpr int16_t kLargePool = 8192;

struct KeyItem {
    int16_t zone = 0, net = 0, node = 0, point = 0;
    std::string nodeKey;
    std::string sysopKey;
    int32_t dataRef = 0;
};

enum class Which { Node, Sysop };

Workspace* g_workspace = nullptr;
std::vector<KeyItem> g_items;  // in insertion order
// The pairs of each index in storage order, as the compiler sorts them.
std::vector<kestrin::IndexPair> g_sortedNode, g_sortedSysop;

const std::string& KeyOf(const KeyItem& item, Which which) {
    return which == Which::Node ? item.nodeKey : item.sysopKey;
}
kestrin::CompareFunction OpenCompare(Which which) {
    return which == Which::Node ? kestrin::NodeKeyCompare : kestrin::SysopKeyCompare;
}
kestrin::CompareFunction StorageOrder(Which which) {
    return which == Which::Node ? kestrin::NodeKeyCompare : kestrin::SysopKeyOrder;
}
const std::vector<kestrin::IndexPair>& Sorted(Which which) {
    return which == Which::Node ? g_sortedNode : g_sortedSysop;
}

int64_t FileSize(const std::string& path) {
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    return error ? -1 : static_cast<int64_t>(size);
}

void SortPairs(std::vector<kestrin::IndexPair>& pairs, kestrin::CompareFunction order) {
    std::sort(pairs.begin(), pairs.end(), [order](const kestrin::IndexPair& a, const kestrin::IndexPair& b) {
        int c = order(reinterpret_cast<const uint8_t*>(a.key.data()), static_cast<int16_t>(a.key.size()),
                      reinterpret_cast<const uint8_t*>(b.key.data()), static_cast<int16_t>(b.key.size()));
        return c != 0 ? c < 0 : a.dataRef < b.dataRef;
    });
}

// Draws the keys: a fixed-seed permutation of the records that have a sysop
// key, the first kKeyCount of it (fewer on a list shrunk for a trial run).
void ChooseKeys() {
    std::vector<size_t> eligible;
    const auto& records = g_workspace->Records();
    for (size_t i = 0; i < records.size(); ++i)
        if (!records[i].sysopKey.empty()) eligible.push_back(i);
    std::mt19937 draw(kOrderSeed);
    for (size_t i = eligible.size(); i > 1; --i) std::swap(eligible[i - 1], eligible[draw() % i]);
    bool shrunk = std::getenv("KESTRIN_BENCH_NODES") || std::getenv("KESTRIN_BENCH_POINTS");
    if (eligible.size() < kKeyCount && !shrunk)
        Die("only " + std::to_string(eligible.size()) + " records with a sysop key, fewer than " +
            std::to_string(kKeyCount));
    eligible.resize(std::min(eligible.size(), kKeyCount));
    for (size_t i : eligible) {
        const ListRecord& lr = records[i];
        KeyItem item;
        item.zone = lr.record.Zone;
        item.net = lr.record.Net;
        item.node = lr.record.Node;
        item.point = lr.point;
        item.nodeKey = kestrin::NodeKeyOf(lr.record);
        item.sysopKey = lr.sysopKey;
        item.dataRef = lr.record.DataOffset;
        g_items.push_back(std::move(item));
    }
    for (const KeyItem& item : g_items) {
        g_sortedNode.push_back({item.nodeKey, item.dataRef});
        g_sortedSysop.push_back({item.sysopKey, item.dataRef});
    }
    SortPairs(g_sortedNode, kestrin::NodeKeyCompare);
    SortPairs(g_sortedSysop, kestrin::SysopKeyOrder);
}

// An empty index file: the control block alone, BlockSize 512, every other
// field 0, parity set.
void WriteEmptyIndex(const std::string& path) {
    std::vector<uint8_t> block(kBlockSize, 0);
    kestrin::ControlBlock control;
    control.blockSize = kBlockSize;
    kestrin::EncodeControl(control, block.data());
    kestrin::StoreControlParity(block.data());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    out.close();
    if (!out) Die("cannot write " + path);
}

// Every (key text, DataRef) along the leaf chain of the index at path, each
// block checked before anything in it is followed; empty with a message in
// error when the file is malformed.
std::vector<kestrin::IndexPair> LeafPairs(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<kestrin::IndexPair> pairs;
    if (bytes.size() < static_cast<size_t>(kestrin::kControlBlockMinSize)) {
        error = "file too short";
        return {};
    }
    kestrin::ControlBlock control = kestrin::DecodeControl(bytes.data());
    if (control.blockSize < kestrin::kControlBlockMinSize || bytes.size() % control.blockSize != 0) {
        error = "block size does not fit the file";
        return {};
    }
    const int64_t blocks = static_cast<int64_t>(bytes.size() / control.blockSize);
    int64_t steps = 0;
    for (int32_t b = control.firstLeaf; b != 0;) {
        if (b < 0 || b >= blocks || ++steps > blocks) {
            error = "leaf chain leaves the file or loops at block " + std::to_string(b);
            return {};
        }
        uint8_t* data = bytes.data() + static_cast<size_t>(b) * control.blockSize;
        if (!kestrin::NodeIsWellFormed(data, control.blockSize) ||
            !kestrin::NodeView(data, control.blockSize).IsLeaf()) {
            error = "block " + std::to_string(b) + " on the leaf chain is not a well-formed leaf";
            return {};
        }
        kestrin::NodeView leaf(data, control.blockSize);
        for (int i = 0; i < leaf.EntryCount(); ++i)
            pairs.push_back(
                {std::string(reinterpret_cast<const char*>(leaf.Text(i)), leaf.TextLength(i)), leaf.DataRef(i)});
        b = leaf.NextBlock();
    }
    return pairs;
}

// Checks the finished index and reports its size and fill; false (with the
// benchmark stopped) when it is not exactly the expected index.
bool CheckResultFile(benchmark::State& state, const std::string& path, Which which) {
    kestrin::CheckOptions options;
    options.kind = which == Which::Node ? kestrin::IndexKind::Node : kestrin::IndexKind::Sysop;
    options.dataPath = g_workspace->DataPath();
    kestrin::CheckResult check = kestrin::CheckIndex(path, options);
    if (!check.Ok()) {
        state.SkipWithError(("CheckIndex: " + check.problems.front()).c_str());
        return false;
    }
    std::string error;
    std::vector<kestrin::IndexPair> pairs = LeafPairs(path, error);
    const auto& want = Sorted(which);
    if (!error.empty() || pairs.size() != want.size() ||
        !std::equal(pairs.begin(), pairs.end(), want.begin(),
                    [](const auto& a, const auto& b) { return a.key == b.key && a.dataRef == b.dataRef; })) {
        state.SkipWithError(("the leaves do not hold the inserted pairs " + error).c_str());
        return false;
    }
    state.counters["file_bytes"] = static_cast<double>(FileSize(path));
    state.counters["fill_pct"] = 100.0 * check.Fill();
    state.counters["levels"] = check.levels;
    state.counters["blocks"] = static_cast<double>(check.leaves + check.indexNodes + check.freeBlocks);
    return true;
}

// --- the engine, one cursor for every insertion ---------------------------

void InsertV7(benchmark::State& state, Which which, int16_t poolBuffers) {
    if (kestrin::IndexInit(poolBuffers, poolBuffers ? kBlockSize : 0) != 1) {
        state.SkipWithError("IndexInit failed");
        return;
    }
    std::string path = g_workspace->Dir() + (which == Which::Node ? "/insert-node.ndx" : "/insert-sysop.ndx");
    const bool allowDuplicates = which == Which::Sysop;
    bool ok = true;
    for (auto _ : state) {
        state.PauseTiming();
        WriteEmptyIndex(path);
        state.ResumeTiming();
        kestrin::IndexCursor* cursor =
            kestrin::IndexOpen(platform::Access::ReadWrite, platform::Share::Exclusive, path, OpenCompare(which));
        if (!cursor) {
            state.SkipWithError("IndexOpen failed");
            ok = false;
            break;
        }
        for (const KeyItem& item : g_items) {
            const std::string& key = KeyOf(item, which);
            if (kestrin::IndexInsert(cursor, reinterpret_cast<const uint8_t*>(key.data()),
                                     static_cast<int16_t>(key.size()), item.dataRef, allowDuplicates) != 1) {
                kestrin::IndexErrorState e = kestrin::LastIndexError();
                state.SkipWithError(("IndexInsert failed: class " + std::to_string(e.errorClass) + " location " +
                                     std::to_string(e.errorLocation))
                                        .c_str());
                ok = false;
                break;
            }
        }
        if (kestrin::IndexClose(cursor) != 1 && ok) {
            state.SkipWithError("IndexClose failed");
            ok = false;
        }
        if (!ok) break;
    }
    kestrin::IndexFinish();
    if (ok) CheckResultFile(state, path, which);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g_items.size()));
}

// --- SQLite, one transaction ------------------------------------------------

const char* const kNodeTable =
    "CREATE TABLE node_keys (zone INTEGER NOT NULL, net INTEGER NOT NULL, node INTEGER NOT NULL, "
    "point INTEGER NOT NULL, data_ref INTEGER NOT NULL);"
    "CREATE UNIQUE INDEX node_keys_address ON node_keys (zone, net, node, point)";
const char* const kNodeInsert = "INSERT INTO node_keys VALUES (?1, ?2, ?3, ?4, ?5)";
const char* const kSysopTable =
    "CREATE TABLE sysop_keys (sysop_key TEXT NOT NULL COLLATE NOCASE, data_ref INTEGER NOT NULL);"
    "CREATE INDEX sysop_keys_key ON sysop_keys (sysop_key)";
const char* const kSysopInsert = "INSERT INTO sysop_keys VALUES (?1, ?2)";

void ExecOrDie(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : "?";
        sqlite3_free(message);
        Die(std::string("SQLite: ") + sql + ": " + text);
    }
}

void InsertSqlite(benchmark::State& state, Which which) {
    std::string path = g_workspace->Dir() + (which == Which::Node ? "/insert-node.sqlite" : "/insert-sysop.sqlite");
    bool ok = true;
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        std::filesystem::remove(path + "-journal", ignored);
        {
            sqlite3* raw = nullptr;
            if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
                Die("SQLite: cannot create " + path);
            SqliteDb created(raw);
            ExecOrDie(created.get(), which == Which::Node ? kNodeTable : kSysopTable);
        }
        state.ResumeTiming();
        SqliteDb db = OpenSqlite(path);
        ExecOrDie(db.get(), "PRAGMA synchronous=OFF");
        ExecOrDie(db.get(), "BEGIN");
        SqliteStatement insert = Prepare(db.get(), which == Which::Node ? kNodeInsert : kSysopInsert);
        sqlite3_stmt* s = insert.get();
        for (const KeyItem& item : g_items) {
            if (which == Which::Node) {
                sqlite3_bind_int(s, 1, item.zone);
                sqlite3_bind_int(s, 2, item.net);
                sqlite3_bind_int(s, 3, item.node);
                sqlite3_bind_int(s, 4, item.point);
                sqlite3_bind_int(s, 5, item.dataRef);
            } else {
                sqlite3_bind_text(s, 1, item.sysopKey.data(), static_cast<int>(item.sysopKey.size()), SQLITE_STATIC);
                sqlite3_bind_int(s, 2, item.dataRef);
            }
            if (sqlite3_step(s) != SQLITE_DONE) {
                state.SkipWithError((std::string("SQLite insert: ") + sqlite3_errmsg(db.get())).c_str());
                ok = false;
                break;
            }
            sqlite3_reset(s);
        }
        insert.reset();
        if (!ok) break;
        ExecOrDie(db.get(), "COMMIT");
    }
    if (ok) {
        SqliteDb db = OpenSqlite(path);
        SqliteStatement count = Prepare(
            db.get(), which == Which::Node ? "SELECT count(*) FROM node_keys" : "SELECT count(*) FROM sysop_keys");
        if (sqlite3_step(count.get()) != SQLITE_ROW ||
            sqlite3_column_int64(count.get(), 0) != static_cast<int64_t>(g_items.size()))
            state.SkipWithError("SQLite table does not hold every key");
        state.counters["file_bytes"] = static_cast<double>(FileSize(path));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g_items.size()));
}

// --- the compiler's bulk load of the same pairs ---------------------------

void BulkLoad(benchmark::State& state, Which which) {
    std::string path = g_workspace->Dir() + (which == Which::Node ? "/bulk-node.ndx" : "/bulk-sysop.ndx");
    std::vector<kestrin::IndexPair> pairs;
    for (auto _ : state) {
        state.PauseTiming();
        pairs.clear();
        for (const KeyItem& item : g_items) pairs.push_back({KeyOf(item, which), item.dataRef});
        state.ResumeTiming();
        SortPairs(pairs, StorageOrder(which));
        std::string error;
        if (!kestrin::BulkLoadIndex(path, pairs, StorageOrder(which), kBlockSize, error)) {
            state.SkipWithError(("BulkLoadIndex: " + error).c_str());
            return;
        }
    }
    CheckResultFile(state, path, which);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g_items.size()));
}

}  // namespace
}  // namespace kestrin_bench

int main(int argc, char** argv) {
    using namespace kestrin_bench;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    Workspace workspace(ListSizeFromEnvironment());
    g_workspace = &workspace;
    ChooseKeys();
    benchmark::AddCustomContext("keys_per_index", std::to_string(g_items.size()));
    benchmark::AddCustomContext("records_in_list", std::to_string(workspace.Records().size()));
    benchmark::AddCustomContext("block_size", std::to_string(kBlockSize));
    benchmark::AddCustomContext("sqlite", sqlite3_libversion());

    using benchmark::kMillisecond;
    for (Which which : {Which::Node, Which::Sysop}) {
        std::string op = which == Which::Node ? "InsertNodeKeys/" : "InsertSysopKeys/";
        benchmark::RegisterBenchmark((op + "V7Pool5").c_str(), InsertV7, which, int16_t{0})->Unit(kMillisecond);
        benchmark::RegisterBenchmark((op + "V7Pool8192").c_str(), InsertV7, which, kLargePool)->Unit(kMillisecond);
        benchmark::RegisterBenchmark((op + "SQLite").c_str(), InsertSqlite, which)->Unit(kMillisecond);
        benchmark::RegisterBenchmark((op + "Bulk").c_str(), BulkLoad, which)->Unit(kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
