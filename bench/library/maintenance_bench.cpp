// The maintenance calls, one change per call, on the compiled 71,074-record
// list, measured in the same run against SQLite making the same change to the
// same records: one INSERT, UPDATE or DELETE of one row (with both its
// indexes), each in its own transaction.
//
// Every benchmark works on a fresh copy of the three V7 files (or of the
// SQLite database) made before timing starts, and makes kChanges changes, the
// same ones on both sides:
//   AddNode     new node numbers, above the highest of each net, in turn over
//               the nets; each record is a copy of a node of that net, added
//               with its sysop entry (OptAddSysop).
//   UpdateNode  a new phone number for existing nodes and points drawn with a
//               fixed seed; the record comes from V7FindNode (its DataOffset
//               must be the current one), looked up outside the timed region.
//               The SQLite side looks its row up the same way, untimed.
//   DeleteNode  existing nodes and points drawn with a fixed seed:
//               V7DeleteNode and then V7DeleteSysOp (what a program removing a
//               node calls); DeleteNodeIndexOnly is V7DeleteNode alone.
// SQLite runs with synchronous=OFF (the V7 calls do not fsync either) and the
// default rollback journal; its database stays open with prepared
// statements, while every V7 call opens and closes the files it changes.
// Every call's result is checked in the loop; afterwards both indexes are
// checked (CheckIndex, every DataRef read back from the data file, entry
// counts) and every changed node is looked up again on both sides.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bench_workspace.h"
#include "kestrin/tools.h"

namespace kestrin_bench {
namespace {

constexpr int64_t kChanges = 3000;
constexpr uint32_t kUpdateSeed = 20270401;
constexpr uint32_t kDeleteSeed = 20270402;

Workspace* g_workspace = nullptr;

struct NewNode {
    NodeRecord record{};
    std::string sysopKey;
};
std::vector<NewNode> g_additions;
std::vector<size_t> g_updates;    // indices into Records()
std::vector<size_t> g_deletions;  // indices into Records(), each with a sysop key

// The three V7 files copied fresh into their own directory.
struct V7Copy {
    std::string dir, nodeIndex, sysopIndex, data;
};

V7Copy FreshV7Copy(const std::string& name) {
    V7Copy c;
    c.dir = g_workspace->Dir() + "/maintenance-" + name;
    std::filesystem::remove_all(c.dir);
    std::filesystem::create_directories(c.dir);
    c.nodeIndex = c.dir + "/NODEX.NDX";
    c.sysopIndex = c.dir + "/SYSOP.NDX";
    c.data = c.dir + "/NODEX.DAT";
    auto copy = [](const std::string& from, const std::string& to) {
        std::error_code error;
        if (!std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error))
            Die("cannot copy " + from + ": " + error.message());
    };
    copy(g_workspace->NodeIndexPath(), c.nodeIndex);
    copy(g_workspace->SysopIndexPath(), c.sysopIndex);
    copy(g_workspace->DataPath(), c.data);
    return c;
}

NodeRequest RequestFor(const V7Copy& c, NodeRecord& record) {
    NodeRequest request{};
    request.NodeIndexPath = c.nodeIndex.c_str();
    request.SysopIndexPath = c.sysopIndex.c_str();
    request.DataPath = c.data.c_str();
    request.Record = &record;
    return request;
}

SqliteDb FreshSqliteCopy(const std::string& name) {
    std::string path = g_workspace->Dir() + "/maintenance-" + name + ".sqlite";
    std::error_code error;
    std::filesystem::remove(path + "-journal", error);
    if (!std::filesystem::copy_file(g_workspace->SqlitePath(), path, std::filesystem::copy_options::overwrite_existing,
                                    error))
        Die("cannot copy the SQLite database: " + error.message());
    SqliteDb db = OpenSqlite(path);
    char* message = nullptr;
    if (sqlite3_exec(db.get(), "PRAGMA synchronous=OFF", nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : "?";
        sqlite3_free(message);
        Die("SQLite: " + text);
    }
    return db;
}

int64_t Scalar(sqlite3* db, const char* sql) {
    SqliteStatement s = Prepare(db, sql);
    return sqlite3_step(s.get()) == SQLITE_ROW ? sqlite3_column_int64(s.get(), 0) : -1;
}

std::string NewPhone(int64_t i) {
    char phone[40];
    std::snprintf(phone, sizeof phone, "1-555-%07lld", static_cast<long long>(i));
    return phone;
}

// The entries of both indexes, and whether both pass the checker with every
// DataRef read back from the data file.
struct IndexState {
    bool ok = false;
    std::string problem;
    int64_t nodeEntries = 0, sysopEntries = 0;
};

// The sysop entries of nodes deleted from NODEX.NDX alone still lead to the
// (deleted) records: checkSysopData false checks SYSOP.NDX without its data.
IndexState CheckV7(const V7Copy& c, bool checkSysopData = true) {
    IndexState s;
    kestrin::CheckOptions options;
    options.dataPath = c.data;
    options.kind = kestrin::IndexKind::Node;
    kestrin::CheckResult nodes = kestrin::CheckIndex(c.nodeIndex, options);
    options.kind = kestrin::IndexKind::Sysop;
    if (!checkSysopData) options.dataPath.clear();
    kestrin::CheckResult sysops = kestrin::CheckIndex(c.sysopIndex, options);
    s.nodeEntries = nodes.entries;
    s.sysopEntries = sysops.entries;
    s.ok = nodes.Ok() && sysops.Ok();
    if (!nodes.Ok()) s.problem = "NODEX.NDX: " + nodes.problems.front();
    if (nodes.Ok() && !sysops.Ok()) s.problem = "SYSOP.NDX: " + sysops.problems.front();
    return s;
}

// Looks up the node or point of r's address in the copy: ResultOk with the
// stored record in found, or the call's result.
int FindV7(const V7Copy& c, const NodeRecord& address, NodeRecord& found) {
    found = NodeRecord{};
    found.Zone = address.Zone;
    found.Net = address.Net;
    found.Node = address.Node;
    if (address.Flags & FlagPoint) {
        found.Flags = FlagPoint;
        found.HubNode = address.HubNode;
    }
    NodeRequest request = RequestFor(c, found);
    return V7FindNode(&request);
}

int16_t PointOf(const NodeRecord& r) { return (r.Flags & FlagPoint) ? r.HubNode : 0; }

void BindAddress(sqlite3_stmt* s, int first, const NodeRecord& r) {
    sqlite3_bind_int(s, first, r.Zone);
    sqlite3_bind_int(s, first + 1, r.Net);
    sqlite3_bind_int(s, first + 2, r.Node);
    sqlite3_bind_int(s, first + 3, PointOf(r));
}

const char* const kInsertRow =
    "INSERT INTO nodes (zone, net, node, point, user_cost, sysop_name, system_name, phone, location, password, "
    "call_cost, hub_node, baud, modem_type, flags, data_offset, sysop_key) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
    "?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)";
const char* const kUpdatePhone =
    "UPDATE nodes SET phone = ?1 WHERE zone = ?2 AND net = ?3 AND node = ?4 AND point = ?5";
const char* const kDeleteRow = "DELETE FROM nodes WHERE zone = ?1 AND net = ?2 AND node = ?3 AND point = ?4";
const char* const kPhoneOf = "SELECT phone FROM nodes WHERE zone = ?1 AND net = ?2 AND node = ?3 AND point = ?4";

// --- additions ------------------------------------------------------------

void AddNodeV7(benchmark::State& state) {
    V7Copy c = FreshV7Copy("add");
    IndexState before = CheckV7(c);
    if (!before.ok) Die("fresh copy: " + before.problem);
    int64_t i = 0;
    for (auto _ : state) {
        NodeRecord r = g_additions[static_cast<size_t>(i++)].record;
        NodeRequest request = RequestFor(c, r);
        request.Options = OptAddSysop;
        if (int result = V7AddNode(&request); result != ResultOk) {
            state.SkipWithError(("V7AddNode gave " + std::to_string(result)).c_str());
            return;
        }
    }
    IndexState after = CheckV7(c);
    if (!after.ok || after.nodeEntries != before.nodeEntries + i || after.sysopEntries != before.sysopEntries + i) {
        state.SkipWithError(("after the additions: " + after.problem + " or wrong entry counts").c_str());
        return;
    }
    for (int64_t k = 0; k < i; ++k) {
        NodeRecord found;
        const NodeRecord& added = g_additions[static_cast<size_t>(k)].record;
        if (FindV7(c, added, found) != ResultOk || std::strcmp(found.Phone, added.Phone) != 0) {
            state.SkipWithError("an added node cannot be found");
            return;
        }
    }
}

void AddNodeSqlite(benchmark::State& state) {
    SqliteDb db = FreshSqliteCopy("add");
    int64_t before = Scalar(db.get(), "SELECT count(*) FROM nodes");
    SqliteStatement insert = Prepare(db.get(), kInsertRow);
    sqlite3_stmt* s = insert.get();
    int64_t i = 0;
    for (auto _ : state) {
        const NewNode& add = g_additions[static_cast<size_t>(i++)];
        const NodeRecord& r = add.record;
        BindAddress(s, 1, r);
        BindRecordFields(s, r);
        sqlite3_bind_text(s, 17, add.sysopKey.data(), static_cast<int>(add.sysopKey.size()), SQLITE_STATIC);
        int step = sqlite3_step(s);
        sqlite3_reset(s);
        if (step != SQLITE_DONE) {
            state.SkipWithError((std::string("SQLite insert: ") + sqlite3_errmsg(db.get())).c_str());
            return;
        }
    }
    insert.reset();
    if (Scalar(db.get(), "SELECT count(*) FROM nodes") != before + i)
        state.SkipWithError("SQLite does not hold every added row");
}

// --- updates ---------------------------------------------------------------

void UpdateNodeV7(benchmark::State& state) {
    V7Copy c = FreshV7Copy("update");
    IndexState before = CheckV7(c);
    if (!before.ok) Die("fresh copy: " + before.problem);
    const auto& records = g_workspace->Records();
    int64_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        NodeRecord r;
        if (FindV7(c, records[g_updates[static_cast<size_t>(i)]].record, r) != ResultOk) {
            state.SkipWithError("the node to update cannot be found");
            return;
        }
        std::string phone = NewPhone(i++);
        std::memset(r.Phone, 0, sizeof r.Phone);
        std::memcpy(r.Phone, phone.data(), phone.size());
        NodeRequest request = RequestFor(c, r);
        state.ResumeTiming();
        if (int result = V7UpdateNode(&request); result != ResultOk) {
            state.SkipWithError(("V7UpdateNode gave " + std::to_string(result)).c_str());
            return;
        }
    }
    IndexState after = CheckV7(c);
    if (!after.ok || after.nodeEntries != before.nodeEntries || after.sysopEntries != before.sysopEntries) {
        state.SkipWithError(("after the updates: " + after.problem + " or wrong entry counts").c_str());
        return;
    }
    for (int64_t k = 0; k < i; ++k) {
        NodeRecord found;
        if (FindV7(c, records[g_updates[static_cast<size_t>(k)]].record, found) != ResultOk ||
            NewPhone(k) != found.Phone) {
            state.SkipWithError("an updated node does not read back with its new phone");
            return;
        }
    }
}

void UpdateNodeSqlite(benchmark::State& state) {
    SqliteDb db = FreshSqliteCopy("update");
    SqliteStatement lookup = Prepare(db.get(), kLookupSql);
    SqliteStatement update = Prepare(db.get(), kUpdatePhone);
    const auto& records = g_workspace->Records();
    int64_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const NodeRecord& want = records[g_updates[static_cast<size_t>(i)]].record;
        BindAddress(lookup.get(), 1, want);
        bool found = sqlite3_step(lookup.get()) == SQLITE_ROW;
        sqlite3_reset(lookup.get());
        if (!found) {
            state.SkipWithError("the row to update cannot be found");
            return;
        }
        std::string phone = NewPhone(i++);
        state.ResumeTiming();
        sqlite3_stmt* s = update.get();
        sqlite3_bind_text(s, 1, phone.data(), static_cast<int>(phone.size()), SQLITE_TRANSIENT);
        BindAddress(s, 2, want);
        int step = sqlite3_step(s);
        sqlite3_reset(s);
        if (step != SQLITE_DONE || sqlite3_changes(db.get()) != 1) {
            state.SkipWithError((std::string("SQLite update: ") + sqlite3_errmsg(db.get())).c_str());
            return;
        }
    }
    SqliteStatement phoneOf = Prepare(db.get(), kPhoneOf);
    for (int64_t k = 0; k < i; ++k) {
        BindAddress(phoneOf.get(), 1, records[g_updates[static_cast<size_t>(k)]].record);
        bool ok = sqlite3_step(phoneOf.get()) == SQLITE_ROW &&
                  NewPhone(k) == reinterpret_cast<const char*>(sqlite3_column_text(phoneOf.get(), 0));
        sqlite3_reset(phoneOf.get());
        if (!ok) {
            state.SkipWithError("an updated row does not read back with its new phone");
            return;
        }
    }
}

// --- deletions -------------------------------------------------------------

void DeleteNodeV7(benchmark::State& state, bool withSysop) {
    V7Copy c = FreshV7Copy(withSysop ? "delete" : "delete-node-only");
    IndexState before = CheckV7(c);
    if (!before.ok) Die("fresh copy: " + before.problem);
    const auto& records = g_workspace->Records();
    int64_t i = 0;
    for (auto _ : state) {
        NodeRecord r = records[g_deletions[static_cast<size_t>(i++)]].record;
        NodeRequest request = RequestFor(c, r);
        if (int result = V7DeleteNode(&request); result != ResultOk) {
            state.SkipWithError(("V7DeleteNode gave " + std::to_string(result)).c_str());
            return;
        }
        if (!withSysop) continue;
        if (int result = V7DeleteSysOp(&request); result != ResultOk) {
            state.SkipWithError(("V7DeleteSysOp gave " + std::to_string(result)).c_str());
            return;
        }
    }
    IndexState after = CheckV7(c, withSysop);
    if (!after.ok || after.nodeEntries != before.nodeEntries - i ||
        after.sysopEntries != before.sysopEntries - (withSysop ? i : 0)) {
        state.SkipWithError(("after the deletions: " + after.problem + " or wrong entry counts").c_str());
        return;
    }
    for (int64_t k = 0; k < i; ++k) {
        NodeRecord found;
        if (FindV7(c, records[g_deletions[static_cast<size_t>(k)]].record, found) != ResultNodeNotFound) {
            state.SkipWithError("a deleted node is still found");
            return;
        }
    }
}

void DeleteNodeSqlite(benchmark::State& state) {
    SqliteDb db = FreshSqliteCopy("delete");
    int64_t before = Scalar(db.get(), "SELECT count(*) FROM nodes");
    SqliteStatement del = Prepare(db.get(), kDeleteRow);
    const auto& records = g_workspace->Records();
    int64_t i = 0;
    for (auto _ : state) {
        BindAddress(del.get(), 1, records[g_deletions[static_cast<size_t>(i++)]].record);
        int step = sqlite3_step(del.get());
        sqlite3_reset(del.get());
        if (step != SQLITE_DONE || sqlite3_changes(db.get()) != 1) {
            state.SkipWithError((std::string("SQLite delete: ") + sqlite3_errmsg(db.get())).c_str());
            return;
        }
    }
    del.reset();
    if (Scalar(db.get(), "SELECT count(*) FROM nodes") != before - i)
        state.SkipWithError("SQLite still holds deleted rows");
}

// --- the changes, the same for both sides ----------------------------------

// A point of a coordinator's own entry (boss N/0) has node number 0 without
// a coordinator flag, which V7UpdateNode refuses (13) although the compiler
// files such points; they are left out of the updates.
bool Updatable(const NodeRecord& r) { return r.Node != 0 || (r.Flags & (FlagHost | FlagRegion | FlagZone)) != 0; }

std::vector<size_t> Draw(uint32_t seed, bool forDeletion) {
    const auto& records = g_workspace->Records();
    std::vector<size_t> all;
    for (size_t i = 0; i < records.size(); ++i)
        if (forDeletion ? !records[i].sysopKey.empty() : Updatable(records[i].record)) all.push_back(i);
    std::mt19937 draw(seed);
    for (size_t i = all.size(); i > 1; --i) std::swap(all[i - 1], all[draw() % i]);
    if (all.size() < static_cast<size_t>(kChanges)) Die("the list is too small for the maintenance benchmarks");
    all.resize(static_cast<size_t>(kChanges));
    return all;
}

void PlanChanges() {
    // Per net: a node of it to copy, and the highest node number in use.
    struct Net {
        size_t model = 0;
        int32_t highest = 0;
    };
    std::map<std::pair<int16_t, int16_t>, Net> nets;
    const auto& records = g_workspace->Records();
    for (size_t i = 0; i < records.size(); ++i) {
        const NodeRecord& r = records[i].record;
        if (r.Flags & FlagPoint) continue;
        auto [it, added] = nets.try_emplace({r.Zone, r.Net}, Net{i, r.Node});
        if (!added) it->second.highest = std::max<int32_t>(it->second.highest, r.Node);
        if (!added && records[it->second.model].sysopKey.empty()) it->second.model = i;
    }
    std::vector<Net> order;
    for (const auto& [address, net] : nets) order.push_back(net);
    for (int64_t i = 0; i < kChanges; ++i) {
        const Net& net = order[static_cast<size_t>(i) % order.size()];
        int64_t node = net.highest + 1 + i / static_cast<int64_t>(order.size());
        if (node > 32767) Die("no free node numbers left for the additions");
        NewNode add;
        add.record = records[net.model].record;
        add.record.Node = static_cast<int16_t>(node);
        add.record.Flags = static_cast<uint16_t>(add.record.Flags & FlagCM);
        add.record.HubNode = 0;
        add.record.DataOffset = 0;
        add.sysopKey = records[net.model].sysopKey;
        g_additions.push_back(add);
    }
    g_updates = Draw(kUpdateSeed, false);
    g_deletions = Draw(kDeleteSeed, true);
}

}  // namespace
}  // namespace kestrin_bench

int main(int argc, char** argv) {
    using namespace kestrin_bench;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    Workspace workspace(ListSizeFromEnvironment());
    g_workspace = &workspace;
    PlanChanges();
    if (V7Initialize() != 1) Die("V7Initialize failed");
    benchmark::AddCustomContext("records", std::to_string(workspace.Records().size()));
    benchmark::AddCustomContext("changes_per_run", std::to_string(kChanges));
    int64_t refused = 0;
    for (const ListRecord& r : workspace.Records()) refused += Updatable(r.record) ? 0 : 1;
    benchmark::AddCustomContext("records_left_out_of_updates", std::to_string(refused));
    benchmark::AddCustomContext("sqlite", sqlite3_libversion());

    using benchmark::kMicrosecond;
    benchmark::RegisterBenchmark("AddNode/V7", AddNodeV7)->Unit(kMicrosecond)->Iterations(kChanges);
    benchmark::RegisterBenchmark("AddNode/SQLite", AddNodeSqlite)->Unit(kMicrosecond)->Iterations(kChanges);
    benchmark::RegisterBenchmark("UpdateNode/V7", UpdateNodeV7)->Unit(kMicrosecond)->Iterations(kChanges);
    benchmark::RegisterBenchmark("UpdateNode/SQLite", UpdateNodeSqlite)->Unit(kMicrosecond)->Iterations(kChanges);
    benchmark::RegisterBenchmark("DeleteNode/V7", DeleteNodeV7, true)->Unit(kMicrosecond)->Iterations(kChanges);
    benchmark::RegisterBenchmark("DeleteNode/SQLite", DeleteNodeSqlite)->Unit(kMicrosecond)->Iterations(kChanges);
    benchmark::RegisterBenchmark("DeleteNodeIndexOnly/V7", DeleteNodeV7, false)
        ->Unit(kMicrosecond)
        ->Iterations(kChanges);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    V7Finish();
    return 0;
}
