/*
 * Builds the benchmarks' shared workspace in a fresh temporary directory. The constructor writes a
 * sample nodelist and pointlist, compiles them, reads every live data record, gives each record
 * its sysop-index key and its root-to-leaf path through the node index, and then copies the
 * records into an SQLite table with matching indexes. The steps must run in that order, since
 * records_ from LoadRecords feeds WalkPaths and BuildSqlite. IndexImage holds a whole index file
 * in memory and checks every block it hands out. Die reports any setup failure, removes the
 * directory registered in g_workspaceDir and exits with status 2.
 */
#include "bench/support/bench_workspace.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <span>

#include "kestrin/tools.h"
#include "library/engine/format.h"
#include "tools/kestrin/sample_nodelist.h"

namespace kestrin_bench {

// The column order here and in the four SELECT statements matches the column indexes RowToRecord
// reads, from 0 for zone to 14 for data_offset.
const char* const kSelectColumns =
    "zone, net, node, user_cost, sysop_name, system_name, phone, location, password, call_cost, hub_node, baud, "
    "modem_type, flags, data_offset";
// ?1 to ?4 are zone, net, node and point, and nodes are stored with point 0; the unique address
// index allows at most one row.
const char* const kLookupSql =
    "SELECT zone, net, node, user_cost, sysop_name, system_name, phone, location, password, call_cost, hub_node, "
    "baud, modem_type, flags, data_offset FROM nodes WHERE zone = ?1 AND net = ?2 AND node = ?3 AND point = ?4";
const char* const kNetSql =
    "SELECT zone, net, node, user_cost, sysop_name, system_name, phone, location, password, call_cost, hub_node, "
    "baud, modem_type, flags, data_offset FROM nodes WHERE zone = ?1 AND net = ?2 ORDER BY zone, net, node, point";
// A half-open range on the NOCASE key: binding a prefix as ?1 and PrefixUpperBound(prefix) as ?2
// selects every key that starts with that prefix.
const char* const kSysopRangeSql =
    "SELECT zone, net, node, user_cost, sysop_name, system_name, phone, location, password, call_cost, hub_node, "
    "baud, modem_type, flags, data_offset FROM nodes WHERE sysop_key >= ?1 AND sysop_key < ?2 ORDER BY sysop_key";
const char* const kSysopLikeSql =
    "SELECT zone, net, node, user_cost, sysop_name, system_name, phone, location, password, call_cost, hub_node, "
    "baud, modem_type, flags, data_offset FROM nodes WHERE sysop_key LIKE ?1 ORDER BY sysop_key";

namespace {

// The sysop key column compares ASCII letters without regard to case, as
// the sysop index does; that collation also lets LIKE 'prefix%' use the
// column's index.
const char* const kCreateTable =
    "CREATE TABLE nodes (zone INTEGER NOT NULL, net INTEGER NOT NULL, node INTEGER NOT NULL, point INTEGER NOT NULL, "
    "user_cost INTEGER, sysop_name TEXT, system_name TEXT, phone TEXT, location TEXT, password TEXT, "
    "call_cost INTEGER, hub_node INTEGER, baud INTEGER, modem_type INTEGER, flags INTEGER, data_offset INTEGER, "
    "sysop_key TEXT COLLATE NOCASE)";
// Seventeen parameters in table column order: the address in ?1 to ?4 (bound in BuildSqlite), the
// record fields in ?5 to ?16 (BindRecordFields) and the sysop key in ?17.
const char* const kInsert =
    "INSERT INTO nodes VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
    "?15, ?16, ?17)";
// Two statements in one string, so it must go through sqlite3_exec rather than a single prepare.
// Because the index is built after the rows, a duplicate address makes the CREATE UNIQUE INDEX
// fail.
const char* const kCreateIndexes =
    "CREATE UNIQUE INDEX nodes_address ON nodes (zone, net, node, point);"
    "CREATE INDEX nodes_sysop ON nodes (sysop_key)";

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Die("cannot read " + path);
    // Binary mode keeps every byte as stored; an empty file gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An index file held in memory, read block by block with every offset
// checked before it is followed.
class IndexImage {
public:
    // Block 0 is decoded as the control block, and the file must then be a whole number of blocks
    // of the size it declares.
    explicit IndexImage(const std::string& path) : path_(path), bytes_(ReadWholeFile(path)) {
        if (bytes_.size() < static_cast<size_t>(kestrin::kControlBlockMinSize)) Die(path + ": too short");
        control_ = kestrin::DecodeControl(bytes_.data());
        if (control_.blockSize < kestrin::kControlBlockMinSize || bytes_.size() % control_.blockSize != 0)
            Die(path + ": block size does not fit the file");
    }

    const kestrin::ControlBlock& Control() const { return control_; }
    int32_t BlockCount() const { return static_cast<int32_t>(bytes_.size() / control_.blockSize); }

    // The node in block n; dies when n is outside the file or the block is
    // not a well-formed node.
    kestrin::NodeView Node(int32_t n) const {
        // Block 0 is the control block, so nodes start at 1; n equal to BlockCount is one past the
        // last block.
        if (n <= 0 || n >= BlockCount()) Die(path_ + ": block " + std::to_string(n) + " outside the file");
        auto* data = const_cast<uint8_t*>(bytes_.data()) + static_cast<size_t>(n) * control_.blockSize;
        if (!kestrin::NodeIsWellFormed(data, control_.blockSize))
            Die(path_ + ": block " + std::to_string(n) + " is not a well-formed node");
        return kestrin::NodeView(data, control_.blockSize);
    }

    // Every (key text, DataRef) of the leaf chain, in order.
    template <typename Visit>
    void ForEachLeafEntry(Visit visit) const {
        // A chain that visits more blocks than the file holds must revisit one, so it is reported
        // as a loop instead of being followed forever.
        int32_t steps = 0;
        // A next-block of zero or below ends the chain.
        for (int32_t b = control_.firstLeaf; b > 0; b = Node(b).NextBlock()) {
            if (++steps > BlockCount()) Die(path_ + ": the leaf chain loops");
            kestrin::NodeView leaf = Node(b);
            if (!leaf.IsLeaf()) Die(path_ + ": the leaf chain reaches an index node");
            for (int i = 0; i < leaf.EntryCount(); ++i)
                visit(leaf.Text(i), static_cast<int16_t>(leaf.TextLength(i)), leaf.DataRef(i));
        }
    }

    // The blocks from the root down to every leaf: visit(path, leaf) for
    // each leaf, left to right.
    template <typename Visit>
    void ForEachLeafPath(Visit visit) const {
        std::vector<int32_t> path;
        WalkDown(control_.rootBlock, path, visit);
    }

private:
    // Depth first: the first child comes before the children of entries 0 to EntryCount-1, so
    // leaves are reached left to right. path holds the blocks from the root to the current block
    // and is popped on return, so siblings share their prefix.
    template <typename Visit>
    void WalkDown(int32_t block, std::vector<int32_t>& path, Visit& visit) const {
        // Caps recursion, so a cycle among index nodes dies at 33 levels instead of exhausting the
        // stack.
        if (path.size() > 32) Die(path_ + ": tree deeper than 32 levels");
        path.push_back(block);
        kestrin::NodeView node = Node(block);
        if (node.IsLeaf()) {
            visit(path, node);
        } else {
            WalkDown(node.FirstChild(), path, visit);
            for (int i = 0; i < node.EntryCount(); ++i) WalkDown(node.ChildBlock(i), path, visit);
        }
        path.pop_back();
    }

    std::string path_;
    std::vector<uint8_t> bytes_;
    kestrin::ControlBlock control_;
};

// Leaves error untouched on success, so callers can chain steps and check error once. On failure
// it records the first 60 characters of the SQL with SQLite's message.
void Exec(sqlite3* db, const char* sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        error = std::string(sql).substr(0, 60) + ": " + (message ? message : "?");
        sqlite3_free(message);
    }
}

// Zero-fills the field first, so the text is always NUL-terminated and cut to size-1 bytes; a NULL
// column gives an empty field. size must be at least 1.
void CopyText(char* out, size_t size, const unsigned char* text) {
    std::memset(out, 0, size);
    if (text) std::strncpy(out, reinterpret_cast<const char*>(text), size - 1);
}

// The workspace directory, removed when setup fails as well.
std::string g_workspaceDir;

}  // namespace

// The directory is removed here because std::exit does not run the destructors of locals such as
// the Workspace.
void Die(const std::string& message) {
    std::cerr << "bench: " << message << "\n";
    if (!g_workspaceDir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(g_workspaceDir, ignored);
    }
    std::exit(2);
}

ListSize ListSizeFromEnvironment() {
    ListSize size;
    // atoll returns 0 for text that is not a number, so a malformed KESTRIN_BENCH_NODES dies as
    // out of range. Points may be 0.
    if (const char* n = std::getenv("KESTRIN_BENCH_NODES")) size.nodeEntries = std::atoll(n);
    if (const char* p = std::getenv("KESTRIN_BENCH_POINTS")) size.points = std::atoll(p);
    if (size.nodeEntries <= 0 || size.points < 0) Die("KESTRIN_BENCH_NODES / KESTRIN_BENCH_POINTS out of range");
    return size;
}

Workspace::Workspace(const ListSize& size) {
    std::string base = std::filesystem::temp_directory_path().string() + "/kestrin-bench-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so the name is copied into a writable, NUL-terminated
    // buffer.
    std::vector<char> name(base.begin(), base.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) Die("cannot create a temporary directory");
    dir_ = name.data();
    // Registered before any step runs, so a Die during setup removes the half-built directory.
    g_workspaceDir = dir_;
    Generate(size);
    Compile();
    LoadRecords();
    WalkPaths();
    // The minimum counts are checked only when both sizes are the defaults, so smaller trial sizes
    // from the environment pass.
    if (size.nodeEntries == ListSize{}.nodeEntries && size.points == ListSize{}.points &&
        (nodeCount_ < 50000 || pointCount_ < 20000))
        Die("the default list compiled to " + std::to_string(nodeCount_) + " nodes and " + std::to_string(pointCount_) +
            " points, fewer than promised");
    sqlitePath_ = dir_ + "/nodelist.sqlite";
    std::string error;
    if (!BuildSqlite(sqlitePath_, error)) Die("SQLite: " + error);
}

Workspace::~Workspace() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    // Cleared so a Die after destruction does not try to remove the directory again.
    g_workspaceDir.clear();
}

void Workspace::Generate(const ListSize& size) {
    nodelistPath_ = dir_ + "/NODELIST.001";
    pointlistPath_ = dir_ + "/POINTS.001";
    std::ofstream nodelist(nodelistPath_, std::ios::binary);
    std::ofstream pointlist(pointlistPath_, std::ios::binary);
    kestrin::SampleOptions options;
    options.nodes = size.nodeEntries;
    options.points = size.points;
    options.seed = size.seed;
    options.largeNetEntries = size.largeNetEntries;
    options.largeNetOneSysop = size.largeNetOneSysop;
    kestrin::WriteSampleNodelist(options, nodelist, &pointlist);
    nodelist.close();
    pointlist.close();
    // The streams are checked after close, so an error from the final flush is caught too.
    if (!nodelist || !pointlist) Die("cannot write the sample nodelist");
}

void Workspace::Compile() {
    v7Dir_ = dir_ + "/v7";
    std::filesystem::create_directory(v7Dir_);
    kestrin::CompileOptions options;
    options.nodelistPath = nodelistPath_;
    options.pointlistPath = pointlistPath_;
    options.outDir = v7Dir_;
    // The three output paths are taken from the compile result rather than built here.
    kestrin::CompileResult result = kestrin::CompileNodelist(options);
    if (!result.ok) Die("compile failed: " + result.error);
    nodeIndexPath_ = result.nodeIndexPath;
    sysopIndexPath_ = result.sysopIndexPath;
    dataPath_ = result.dataPath;
}

void Workspace::LoadRecords() {
    kestrin::DataFileReader data;
    if (!data.Open(dataPath_)) Die("cannot read " + dataPath_);
    // Maps each record's offset in the data file to its position in records_, which is what the
    // sysop index's data references point to.
    std::map<int32_t, size_t> byOffset;
    kestrin::DataRecordView view;
    kestrin::DataRecordReader::Step step;
    while ((step = data.Next(view)) == kestrin::DataRecordReader::Step::Record) {
        // Deleted records are skipped, so records_, the counts and the SQLite rows hold only live
        // ones.
        if (view.Deleted()) continue;
        ListRecord r;
        r.record = view.record;
        r.recordLength = static_cast<int32_t>(view.bytes.size());
        // A point record carries FlagPoint and keeps its point number in HubNode; a node gets 0.
        r.point = (r.record.Flags & FlagPoint) ? r.record.HubNode : 0;
        byOffset[view.offset] = records_.size();
        records_.push_back(r);
        (r.point ? pointCount_ : nodeCount_)++;
    }
    // Any step other than End means the reader stopped before the end of the file.
    if (step != kestrin::DataRecordReader::Step::End)
        Die("the data file cannot be read whole (stopped at offset " + std::to_string(data.Position()) + ")");
    // The sysop key of each record is whatever the sysop index holds for it.
    IndexImage sysops(sysopIndexPath_);
    int64_t sysopEntries = 0;
    // A record with no sysop index entry keeps an empty key, which BuildSqlite stores as NULL. A
    // later entry for the same record overwrites the earlier one.
    sysops.ForEachLeafEntry([&](const uint8_t* text, int16_t length, int32_t dataRef) {
        auto it = byOffset.find(dataRef);
        if (it == byOffset.end()) Die("sysop index entry leads to no record");
        records_[it->second].sysopKey.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
        ++sysopEntries;
    });
    if (sysopEntries == 0) Die("the sysop index is empty");
}

void Workspace::WalkPaths() {
    IndexImage nodes(nodeIndexPath_);
    blockSize_ = nodes.Control().blockSize;
    std::map<int32_t, size_t> byOffset;
    // Keyed by the record's own DataOffset field, which the node index's data references must
    // match.
    for (size_t i = 0; i < records_.size(); ++i) byOffset[records_[i].record.DataOffset] = i;
    paths_.resize(records_.size());
    size_t depth = 0, found = 0;
    nodes.ForEachLeafPath([&](const std::vector<int32_t>& path, const kestrin::NodeView& leaf) {
        // The first leaf sets the depth, and every other leaf must be at that depth.
        if (depth == 0) depth = path.size();
        if (path.size() != depth) Die("leaves at different depths");
        for (int e = 0; e < leaf.EntryCount(); ++e) {
            auto it = byOffset.find(leaf.DataRef(e));
            if (it == byOffset.end()) Die("a node index entry leads to no record");
            const ListRecord& r = records_[it->second];
            paths_[it->second] = LookupPath{path, r.record.DataOffset, r.recordLength};
            ++found;
        }
    });
    // found counts index entries, so it equals the record count only when the entries reach
    // exactly as many records as were loaded.
    if (found != records_.size()) Die("not every record is in the node index");
    // The depth counts the root and the leaf, so a tree that is a single leaf gives 1.
    levels_ = static_cast<int16_t>(depth);
}

bool Workspace::BuildSqlite(const std::string& path, std::string& error) const {
    std::error_code ignored;
    // Any earlier database and its journal are removed, so CREATE TABLE starts on an empty file.
    std::filesystem::remove(path, ignored);
    std::filesystem::remove(path + "-journal", ignored);
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        error = raw ? sqlite3_errmsg(raw) : "open failed";
        sqlite3_close(raw);
        return false;
    }
    SqliteDb db(raw);
    // Everything runs in one transaction. An early return closes the connection without COMMIT,
    // and SQLite then rolls the transaction back.
    Exec(db.get(), "BEGIN", error);
    if (error.empty()) Exec(db.get(), kCreateTable, error);
    if (!error.empty()) return false;
    sqlite3_stmt* insertRaw = nullptr;
    if (sqlite3_prepare_v2(db.get(), kInsert, -1, &insertRaw, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(db.get());
        return false;
    }
    SqliteStatement insert(insertRaw);
    sqlite3_stmt* s = insert.get();
    for (const ListRecord& lr : records_) {
        const NodeRecord& r = lr.record;
        sqlite3_bind_int(s, 1, r.Zone);
        sqlite3_bind_int(s, 2, r.Net);
        sqlite3_bind_int(s, 3, r.Node);
        sqlite3_bind_int(s, 4, lr.point);
        BindRecordFields(s, r);
        // An empty key is stored as NULL.
        if (lr.sysopKey.empty())
            sqlite3_bind_null(s, 17);
        else
            sqlite3_bind_text(s, 17, lr.sysopKey.data(), static_cast<int>(lr.sysopKey.size()), SQLITE_STATIC);
        if (sqlite3_step(s) != SQLITE_DONE) {
            error = sqlite3_errmsg(db.get());
            return false;
        }
        // reset lets the statement run again. All 17 parameters are bound again for each row.
        sqlite3_reset(s);
    }
    // The insert is finalized before the indexes are built and the transaction is committed.
    insert.reset();
    Exec(db.get(), kCreateIndexes, error);
    if (error.empty()) Exec(db.get(), "COMMIT", error);
    return error.empty();
}

SqliteDb OpenSqlite(const std::string& path) {
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::string message = raw ? sqlite3_errmsg(raw) : "open failed";
        sqlite3_close(raw);
        Die("SQLite open: " + message);
    }
    return SqliteDb(raw);
}

SqliteStatement Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
        Die(std::string("SQLite prepare: ") + sqlite3_errmsg(db));
    return SqliteStatement(s);
}

std::string QueryPlan(sqlite3* db, const char* sql) {
    // Each EXPLAIN QUERY PLAN row carries its detail text in column 3; the details of two rows
    // come back as "first; second".
    SqliteStatement s = Prepare(db, (std::string("EXPLAIN QUERY PLAN ") + sql).c_str());
    std::string plan;
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
        if (!plan.empty()) plan += "; ";
        plan += reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 3));
    }
    return plan;
}

// With SQLITE_STATIC, r's text fields must stay unchanged until the statement is stepped. Length
// -1 makes SQLite read each field up to its NUL.
void BindRecordFields(sqlite3_stmt* s, const NodeRecord& r) {
    sqlite3_bind_int(s, 5, r.UserCost);
    sqlite3_bind_text(s, 6, r.SysopName, -1, SQLITE_STATIC);
    sqlite3_bind_text(s, 7, r.SystemName, -1, SQLITE_STATIC);
    sqlite3_bind_text(s, 8, r.Phone, -1, SQLITE_STATIC);
    sqlite3_bind_text(s, 9, r.Location, -1, SQLITE_STATIC);
    sqlite3_bind_text(s, 10, r.Password, -1, SQLITE_STATIC);
    sqlite3_bind_int(s, 11, r.CallCost);
    sqlite3_bind_int(s, 12, r.HubNode);
    sqlite3_bind_int(s, 13, r.Baud);
    sqlite3_bind_int(s, 14, r.ModemType);
    sqlite3_bind_int(s, 15, r.Flags);
    sqlite3_bind_int(s, 16, r.DataOffset);
}

// Each integer is narrowed to its field's width, and each text goes through CopyText, so it is cut
// to fit and NUL-terminated.
void RowToRecord(sqlite3_stmt* s, NodeRecord& r) {
    r.Zone = static_cast<int16_t>(sqlite3_column_int(s, 0));
    r.Net = static_cast<int16_t>(sqlite3_column_int(s, 1));
    r.Node = static_cast<int16_t>(sqlite3_column_int(s, 2));
    r.UserCost = static_cast<int16_t>(sqlite3_column_int(s, 3));
    CopyText(r.SysopName, sizeof r.SysopName, sqlite3_column_text(s, 4));
    CopyText(r.SystemName, sizeof r.SystemName, sqlite3_column_text(s, 5));
    CopyText(r.Phone, sizeof r.Phone, sqlite3_column_text(s, 6));
    CopyText(r.Location, sizeof r.Location, sqlite3_column_text(s, 7));
    CopyText(r.Password, sizeof r.Password, sqlite3_column_text(s, 8));
    r.CallCost = static_cast<int16_t>(sqlite3_column_int(s, 9));
    r.HubNode = static_cast<int16_t>(sqlite3_column_int(s, 10));
    r.Baud = static_cast<uint16_t>(sqlite3_column_int(s, 11));
    r.ModemType = static_cast<uint8_t>(sqlite3_column_int(s, 12));
    r.Flags = static_cast<uint16_t>(sqlite3_column_int(s, 13));
    r.DataOffset = sqlite3_column_int(s, 14);
}

// Folds A-Z to lowercase, drops trailing 0xFF bytes, which cannot be raised, and raises the last
// byte that remains. For example, "Sm" becomes "sm" and then "sn". An empty or all-0xFF prefix
// gives a single 0xFF byte.
std::string PrefixUpperBound(const std::string& prefix) {
    std::string bound = prefix;
    for (char& c : bound)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    while (!bound.empty() && static_cast<unsigned char>(bound.back()) == 0xFF) bound.pop_back();
    if (bound.empty()) return std::string(1, static_cast<char>(0xFF));
    bound.back() = static_cast<char>(static_cast<unsigned char>(bound.back()) + 1);
    return bound;
}

// Only A-Z are folded; every other byte must match exactly, and an empty prefix matches every key.
bool StartsWithNoCase(const std::string& key, const std::string& prefix) {
    if (key.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        unsigned char a = static_cast<unsigned char>(key[i]), b = static_cast<unsigned char>(prefix[i]);
        if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

}  // namespace kestrin_bench
