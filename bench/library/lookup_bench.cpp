// Lookups and searches on a generated nodelist, each measured in the same
// run against SQLite holding the same records and, for the single-node
// lookups, against the bare system calls such a lookup cannot do without.
//
// Benchmarks are named Operation/Side: V7 (the library), SQLite, SQLiteLike
// (the sysop search written with LIKE), Floor (bare open/pread/close on
// the same files) and LockedFloor (the same with the shared lock and the
// control block read that a correct lookup needs). Lookups draw existing addresses from a fixed sequence, so
// every side answers exactly the same questions, and each answer is checked
// inside the timed loop (a wrong answer stops the benchmark with an error).
// The V7 lookups also count the heap allocations they make (allocations per
// call; every operator new of the process is counted).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bench_workspace.h"

namespace kestrin_bench {
namespace {

std::atomic<uint64_t> g_allocations{0};

}  // namespace
}  // namespace kestrin_bench

void* operator new(size_t size) {
    kestrin_bench::g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace kestrin_bench {
namespace {

// The allocations made since start, per iteration of the benchmark.
void ReportAllocations(benchmark::State& state, uint64_t start) {
    state.counters["allocs_per_call"] =
        benchmark::Counter(static_cast<double>(g_allocations.load() - start), benchmark::Counter::kAvgIterations);
}

constexpr size_t kSequenceLength = 4096;  // a power of two
constexpr uint32_t kSequenceSeed = 20270101;

struct NetQuery {
    int16_t zone = 0, net = 0;
    int64_t expected = 0;
};

struct SysopQuery {
    std::string typedName;  // what a caller types: "Jo Smith"
    std::string keyPrefix;  // the key text it stands for: "Smith, Jo"
    std::string upperBound;
    std::string likePattern;
    int64_t expected = 0;
};

Workspace* g_workspace = nullptr;
std::vector<size_t> g_lookups;  // indices into Records()
std::vector<NetQuery> g_nets;
std::vector<SysopQuery> g_sysops;

NodeRequest MakeRequest(NodeRecord& record) {
    NodeRequest request{};
    request.NodeIndexPath = g_workspace->NodeIndexPath().c_str();
    request.SysopIndexPath = g_workspace->SysopIndexPath().c_str();
    request.DataPath = g_workspace->DataPath().c_str();
    request.Record = &record;
    return request;
}

const ListRecord& LookupAt(size_t i) { return g_workspace->Records()[g_lookups[i & (kSequenceLength - 1)]]; }

// --- single lookups, opening everything per call -------------------------

void FindNodeV7(benchmark::State& state) {
    NodeRecord r{};
    NodeRequest request = MakeRequest(r);
    size_t i = 0;
    const uint64_t allocations = g_allocations.load();
    for (auto _ : state) {
        const ListRecord& want = LookupAt(i++);
        r = NodeRecord{};
        r.Zone = want.record.Zone;
        r.Net = want.record.Net;
        r.Node = want.record.Node;
        if (want.point) {
            r.Flags = FlagPoint;
            r.HubNode = want.point;
        }
        if (V7FindNode(&request) != ResultOk || r.DataOffset != want.record.DataOffset) {
            state.SkipWithError("V7FindNode gave a wrong answer");
            break;
        }
    }
    ReportAllocations(state, allocations);
}

int64_t SqliteLookup(sqlite3_stmt* s, const ListRecord& want, NodeRecord& r) {
    sqlite3_bind_int(s, 1, want.record.Zone);
    sqlite3_bind_int(s, 2, want.record.Net);
    sqlite3_bind_int(s, 3, want.record.Node);
    sqlite3_bind_int(s, 4, want.point);
    int64_t found = -1;
    if (sqlite3_step(s) == SQLITE_ROW) {
        RowToRecord(s, r);
        found = r.DataOffset;
    }
    sqlite3_reset(s);
    return found;
}

void FindNodeSqlite(benchmark::State& state) {
    NodeRecord r{};
    size_t i = 0;
    for (auto _ : state) {
        const ListRecord& want = LookupAt(i++);
        sqlite3* db = nullptr;
        sqlite3_stmt* s = nullptr;
        bool ok =
            sqlite3_open_v2(g_workspace->SqlitePath().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, kLookupSql, -1, &s, nullptr) == SQLITE_OK &&
            SqliteLookup(s, want, r) == want.record.DataOffset;
        sqlite3_finalize(s);
        sqlite3_close(db);
        if (!ok) {
            state.SkipWithError("SQLite lookup gave a wrong answer");
            break;
        }
    }
}

// Reads the path's index blocks and the record; false on a short read.
bool ReadPath(int index, int data, const LookupPath& path, uint8_t* block, int blockSize, uint8_t* record) {
    for (int32_t b : path.blocks) {
        if (::pread(index, block, static_cast<size_t>(blockSize), static_cast<off_t>(b) * blockSize) != blockSize)
            return false;
    }
    return ::pread(data, record, static_cast<size_t>(path.recordLength), path.dataOffset) == path.recordLength;
}

// The floor: the index path and the record read with bare calls, the files
// opened and closed around them. It takes no lock and does not read the
// control block; a lookup that waits for a change in progress and finds the
// root cannot do without either, and the locked floor adds them: a shared
// lock on the node index (which keeps every change of the set out) and the
// control block read.
void FindNodeFloor(benchmark::State& state, bool locked) {
    const int blockSize = g_workspace->BlockSize();
    std::vector<uint8_t> block(static_cast<size_t>(blockSize)), record(1024);
    size_t i = 0;
    for (auto _ : state) {
        const LookupPath& path = g_workspace->PathOf(g_lookups[i++ & (kSequenceLength - 1)]);
        int index = ::open(g_workspace->NodeIndexPath().c_str(), O_RDWR | O_CLOEXEC);
        bool ok = index >= 0 && (!locked || (::flock(index, LOCK_SH | LOCK_NB) == 0 &&
                                             ::pread(index, block.data(), block.size(), 0) == blockSize));
        int data = ok ? ::open(g_workspace->DataPath().c_str(), (locked ? O_RDONLY : O_RDWR) | O_CLOEXEC) : -1;
        ok = ok && data >= 0 && ReadPath(index, data, path, block.data(), blockSize, record.data());
        if (index >= 0) ::close(index);
        if (data >= 0) ::close(data);
        benchmark::DoNotOptimize(record.data());
        if (!ok) {
            state.SkipWithError("bare reads failed");
            break;
        }
    }
}

// --- repeated lookups on files kept open ----------------------------------

void ReadIndexV7(benchmark::State& state) {
    NodeRecord r{};
    NodeRequest request = MakeRequest(r);
    if (V7OpenIndex(&request) != ResultOk) {
        state.SkipWithError("V7OpenIndex failed");
        return;
    }
    size_t i = 0;
    const uint64_t allocations = g_allocations.load();
    for (auto _ : state) {
        const ListRecord& want = LookupAt(i++);
        r = NodeRecord{};
        r.Zone = want.record.Zone;
        r.Net = want.record.Net;
        r.Node = want.record.Node;
        r.HubNode = want.point;
        if (V7ReadIndex(&request) != ResultOk || r.DataOffset != want.record.DataOffset) {
            state.SkipWithError("V7ReadIndex gave a wrong answer");
            break;
        }
    }
    ReportAllocations(state, allocations);
    V7CloseIndex(&request);
}

void ReadIndexSqlite(benchmark::State& state) {
    SqliteDb db = OpenSqlite(g_workspace->SqlitePath());
    SqliteStatement s = Prepare(db.get(), kLookupSql);
    NodeRecord r{};
    size_t i = 0;
    for (auto _ : state) {
        const ListRecord& want = LookupAt(i++);
        if (SqliteLookup(s.get(), want, r) != want.record.DataOffset) {
            state.SkipWithError("SQLite lookup gave a wrong answer");
            break;
        }
    }
}

void ReadIndexFloor(benchmark::State& state) {
    const int blockSize = g_workspace->BlockSize();
    std::vector<uint8_t> block(static_cast<size_t>(blockSize)), record(1024);
    int index = ::open(g_workspace->NodeIndexPath().c_str(), O_RDWR | O_CLOEXEC);
    int data = ::open(g_workspace->DataPath().c_str(), O_RDWR | O_CLOEXEC);
    if (index < 0 || data < 0) Die("cannot open the V7 files");
    size_t i = 0;
    for (auto _ : state) {
        const LookupPath& path = g_workspace->PathOf(g_lookups[i++ & (kSequenceLength - 1)]);
        bool ok = ReadPath(index, data, path, block.data(), blockSize, record.data());
        benchmark::DoNotOptimize(record.data());
        if (!ok) {
            state.SkipWithError("bare reads failed");
            break;
        }
    }
    ::close(index);
    ::close(data);
}

// --- whole-net enumeration -------------------------------------------------

// Every node and point of the net through the library; -1 when the search
// cannot be started.
int64_t EnumerateNetV7(const NetQuery& q) {
    NodeRecord r{};
    r.Zone = q.zone;
    r.Net = q.net;
    NodeRequest request = MakeRequest(r);
    request.KeyLength = 4;
    if (V7FindFirstNode(&request) != ResultOk) return -1;
    int64_t count = 1;
    int result;
    while ((result = V7FindNext(&request)) == ResultOk) ++count;
    V7FindClose(&request);
    return result == ResultNoMore ? count : -1;
}

int64_t EnumerateNetSqlite(sqlite3_stmt* s, const NetQuery& q) {
    sqlite3_bind_int(s, 1, q.zone);
    sqlite3_bind_int(s, 2, q.net);
    NodeRecord r{};
    int64_t count = 0;
    int step;
    while ((step = sqlite3_step(s)) == SQLITE_ROW) {
        RowToRecord(s, r);
        ++count;
    }
    sqlite3_reset(s);
    return step == SQLITE_DONE ? count : -1;
}

void NetEnumerationV7(benchmark::State& state) {
    size_t i = 0;
    int64_t records = 0;
    for (auto _ : state) {
        const NetQuery& q = g_nets[i++ % g_nets.size()];
        int64_t n = EnumerateNetV7(q);
        if (n != q.expected) {
            state.SkipWithError("V7 net enumeration gave a wrong count");
            break;
        }
        records += n;
    }
    state.SetItemsProcessed(records);
}

void NetEnumerationSqlite(benchmark::State& state) {
    SqliteDb db = OpenSqlite(g_workspace->SqlitePath());
    SqliteStatement s = Prepare(db.get(), kNetSql);
    size_t i = 0;
    int64_t records = 0;
    for (auto _ : state) {
        const NetQuery& q = g_nets[i++ % g_nets.size()];
        int64_t n = EnumerateNetSqlite(s.get(), q);
        if (n != q.expected) {
            state.SkipWithError("SQLite net query gave a wrong count");
            break;
        }
        records += n;
    }
    state.SetItemsProcessed(records);
}

// --- sysop prefix search ---------------------------------------------------

int64_t SearchSysopV7(const SysopQuery& q) {
    NodeRecord r{};
    std::strncpy(r.SysopName, q.typedName.c_str(), sizeof r.SysopName - 1);
    NodeRequest request = MakeRequest(r);
    if (V7FindFirstSysOp(&request) != ResultOk) return -1;
    int64_t count = 1;
    int result;
    while ((result = V7FindNext(&request)) == ResultOk) ++count;
    V7FindClose(&request);
    return result == ResultNoMore ? count : -1;
}

int64_t SearchSysopSqlite(sqlite3_stmt* s, const SysopQuery& q, bool like) {
    if (like) {
        sqlite3_bind_text(s, 1, q.likePattern.data(), static_cast<int>(q.likePattern.size()), SQLITE_STATIC);
    } else {
        sqlite3_bind_text(s, 1, q.keyPrefix.data(), static_cast<int>(q.keyPrefix.size()), SQLITE_STATIC);
        sqlite3_bind_text(s, 2, q.upperBound.data(), static_cast<int>(q.upperBound.size()), SQLITE_STATIC);
    }
    NodeRecord r{};
    int64_t count = 0;
    int step;
    while ((step = sqlite3_step(s)) == SQLITE_ROW) {
        RowToRecord(s, r);
        ++count;
    }
    sqlite3_reset(s);
    return step == SQLITE_DONE ? count : -1;
}

void SysopPrefixV7(benchmark::State& state) {
    size_t i = 0;
    int64_t records = 0;
    for (auto _ : state) {
        const SysopQuery& q = g_sysops[i++ % g_sysops.size()];
        int64_t n = SearchSysopV7(q);
        if (n != q.expected) {
            state.SkipWithError("V7 sysop search gave a wrong count");
            break;
        }
        records += n;
    }
    state.SetItemsProcessed(records);
}

void SysopPrefixSqlite(benchmark::State& state, bool like) {
    SqliteDb db = OpenSqlite(g_workspace->SqlitePath());
    SqliteStatement s = Prepare(db.get(), like ? kSysopLikeSql : kSysopRangeSql);
    size_t i = 0;
    int64_t records = 0;
    for (auto _ : state) {
        const SysopQuery& q = g_sysops[i++ % g_sysops.size()];
        int64_t n = SearchSysopSqlite(s.get(), q, like);
        if (n != q.expected) {
            state.SkipWithError("SQLite sysop query gave a wrong count");
            break;
        }
        records += n;
    }
    state.SetItemsProcessed(records);
}

// --- setup -----------------------------------------------------------------

void MakeQueries() {
    const std::vector<ListRecord>& records = g_workspace->Records();
    std::mt19937 draw(kSequenceSeed);
    auto below = [&](size_t n) { return static_cast<size_t>(draw() % n); };

    for (size_t i = 0; i < kSequenceLength; ++i) g_lookups.push_back(below(records.size()));

    std::map<std::pair<int16_t, int16_t>, int64_t> nets;
    for (const ListRecord& r : records) ++nets[{r.record.Zone, r.record.Net}];
    std::vector<NetQuery> allNets;
    for (const auto& [key, count] : nets) allNets.push_back(NetQuery{key.first, key.second, count});
    for (size_t i = 0; i < 1024; ++i) g_nets.push_back(allNets[below(allNets.size())]);

    // Sysop searches: a surname and the first letters of a given name, as a
    // caller types them ("Jo Smith" finds every "Smith, Jo...").
    while (g_sysops.size() < 1024) {
        const ListRecord& r = records[below(records.size())];
        size_t comma = r.sysopKey.find(", ");
        if (comma == std::string::npos || comma == 0) continue;
        std::string surname = r.sysopKey.substr(0, comma);
        std::string given = r.sysopKey.substr(comma + 2, 2);
        given = given.substr(0, given.find(' '));
        if (given.empty() || surname.find(' ') != std::string::npos) continue;
        SysopQuery q;
        q.typedName = given + " " + surname;
        q.keyPrefix = surname + ", " + given;
        if (q.typedName.size() >= sizeof(NodeRecord::SysopName) || q.keyPrefix.find_first_of("%_") != std::string::npos)
            continue;
        q.upperBound = PrefixUpperBound(q.keyPrefix);
        q.likePattern = q.keyPrefix + "%";
        for (const ListRecord& other : records)
            if (!other.sysopKey.empty() && StartsWithNoCase(other.sysopKey, q.keyPrefix)) ++q.expected;
        g_sysops.push_back(std::move(q));
    }
}

// The SQLite side must use its indexes, or the comparison says nothing.
void CheckPlans() {
    SqliteDb db = OpenSqlite(g_workspace->SqlitePath());
    struct Expect {
        const char* sql;
        const char* index;
    };
    for (const Expect& e : {Expect{kLookupSql, "nodes_address"}, Expect{kNetSql, "nodes_address"},
                            Expect{kSysopRangeSql, "nodes_sysop"}}) {
        std::string plan = QueryPlan(db.get(), e.sql);
        if (plan.find(e.index) == std::string::npos || plan.find("TEMP B-TREE") != std::string::npos)
            Die("SQLite plan does not use " + std::string(e.index) + ": " + plan);
    }
    // LIKE uses the index only for a pattern that starts with plain text,
    // which SQLite sees when the statement is prepared again for the bound
    // value; check with a literal pattern.
    std::string like = kSysopLikeSql;
    like.replace(like.find("?1"), 2, "'Smith, J%'");
    std::string plan = QueryPlan(db.get(), like.c_str());
    if (plan.find("nodes_sysop") == std::string::npos) Die("SQLite LIKE plan does not use nodes_sysop: " + plan);
}

// Every query once on every side before any timing: the answers must agree
// with the model, and the first touch of each file is not measured.
void CheckAnswers() {
    SqliteDb db = OpenSqlite(g_workspace->SqlitePath());
    SqliteStatement net = Prepare(db.get(), kNetSql);
    SqliteStatement rangeQuery = Prepare(db.get(), kSysopRangeSql);
    SqliteStatement likeQuery = Prepare(db.get(), kSysopLikeSql);
    for (const NetQuery& q : g_nets) {
        int64_t v7 = EnumerateNetV7(q), sqlite = EnumerateNetSqlite(net.get(), q);
        if (v7 != q.expected || sqlite != q.expected)
            Die("net " + std::to_string(q.zone) + ":" + std::to_string(q.net) + " enumerates to " + std::to_string(v7) +
                " records through V7, " + std::to_string(sqlite) + " through SQLite; the list has " +
                std::to_string(q.expected));
    }
    for (const SysopQuery& q : g_sysops) {
        int64_t v7 = SearchSysopV7(q), range = SearchSysopSqlite(rangeQuery.get(), q, false),
                like = SearchSysopSqlite(likeQuery.get(), q, true);
        if (v7 != q.expected || range != q.expected || like != q.expected)
            Die("sysop search '" + q.typedName + "' finds " + std::to_string(v7) + " records through V7, " +
                std::to_string(range) + " and " + std::to_string(like) + " through SQLite; the list has " +
                std::to_string(q.expected) + " whose key starts with '" + q.keyPrefix + "'");
    }
}

}  // namespace
}  // namespace kestrin_bench

int main(int argc, char** argv) {
    using namespace kestrin_bench;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (V7Initialize() != 1) Die("V7Initialize failed");

    Workspace workspace(ListSizeFromEnvironment());
    g_workspace = &workspace;
    MakeQueries();
    CheckPlans();
    CheckAnswers();

    int64_t netRecords = 0, sysopRecords = 0;
    for (const NetQuery& q : g_nets) netRecords += q.expected;
    for (const SysopQuery& q : g_sysops) sysopRecords += q.expected;
    benchmark::AddCustomContext("nodes", std::to_string(workspace.NodeCount()));
    benchmark::AddCustomContext("points", std::to_string(workspace.PointCount()));
    benchmark::AddCustomContext("index_levels", std::to_string(workspace.Levels()));
    benchmark::AddCustomContext("block_size", std::to_string(workspace.BlockSize()));
    benchmark::AddCustomContext("records_per_net_search",
                                std::to_string(static_cast<double>(netRecords) / static_cast<double>(g_nets.size())));
    benchmark::AddCustomContext("records_per_sysop_search", std::to_string(static_cast<double>(sysopRecords) /
                                                                           static_cast<double>(g_sysops.size())));
    benchmark::AddCustomContext("sqlite", sqlite3_libversion());

    using benchmark::kMicrosecond;
    benchmark::RegisterBenchmark("FindNode/V7", FindNodeV7)->Unit(kMicrosecond);
    benchmark::RegisterBenchmark("FindNode/SQLite", FindNodeSqlite)->Unit(kMicrosecond);
    benchmark::RegisterBenchmark("FindNode/Floor", FindNodeFloor, false)->Unit(kMicrosecond);
    benchmark::RegisterBenchmark("FindNode/LockedFloor", FindNodeFloor, true)->Unit(kMicrosecond);
    benchmark::RegisterBenchmark("ReadIndex/V7", ReadIndexV7)->Unit(kMicrosecond);
    benchmark::RegisterBenchmark("ReadIndex/SQLite", ReadIndexSqlite)->Unit(kMicrosecond);
    benchmark::RegisterBenchmark("ReadIndex/Floor", ReadIndexFloor)->Unit(kMicrosecond);
    benchmark::RegisterBenchmark("NetEnumeration/V7", NetEnumerationV7)->Unit(kMicrosecond);
    benchmark::RegisterBenchmark("NetEnumeration/SQLite", NetEnumerationSqlite)->Unit(kMicrosecond);
    benchmark::RegisterBenchmark("SysopPrefix/V7", SysopPrefixV7)->Unit(kMicrosecond);
    benchmark::RegisterBenchmark("SysopPrefix/SQLite", SysopPrefixSqlite, false)->Unit(kMicrosecond);
    benchmark::RegisterBenchmark("SysopPrefix/SQLiteLike", SysopPrefixSqlite, true)->Unit(kMicrosecond);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    V7Finish();
    return 0;
}
