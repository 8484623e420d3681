// The shared ground of the benchmarks (library and editor): one generated nodelist,
// compiled into the three Version 7 files, and the same records in an SQLite
// database, all in a temporary directory that lives for one run.
//
// Everything here is set up before any timing starts, and checked: the
// compiled list has the size the benchmarks promise, the SQLite plans use
// their indexes, and the pre-walked index paths lead to the records SQLite
// holds for the same addresses.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kestrin.h"

namespace kestrin_bench {

// Size of the generated list. At least 50,000 nodes and 20,000 points are
// compiled; the generator's Down entries (about 2%) are left out by the
// compiler, hence the margin.
struct ListSize {
    int64_t nodeEntries = 52000;
    int64_t points = 20000;
    uint32_t seed = 7;
    // One more net of this many live entries (none for the library's
    // benchmarks), the first largeNetOneSysop of its nodes run by one sysop:
    // kestrin::SampleOptions.
    int64_t largeNetEntries = 0;
    int64_t largeNetOneSysop = 0;
};

// Reads KESTRIN_BENCH_NODES and KESTRIN_BENCH_POINTS when set (for quick trial
// runs on a smaller list); the minimums above apply only to the default.
ListSize ListSizeFromEnvironment();

// One record of the list as the data file holds it.
struct ListRecord {
    NodeRecord record{};
    int16_t point = 0;     // point number, 0 for a node
    std::string sysopKey;  // the key the sysop index holds; empty: none
    int32_t recordLength = 0;
};

// The blocks a lookup of one address reads: the root-to-leaf path through
// the node index and the record in the data file.
struct LookupPath {
    std::vector<int32_t> blocks;
    int32_t dataOffset = 0;
    int32_t recordLength = 0;
};

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using SqliteDb = std::unique_ptr<sqlite3, SqliteCloser>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Column list and statements the benchmarks share, so the V7 and SQLite
// sides return the same fields.
extern const char* const kSelectColumns;
extern const char* const kLookupSql;
extern const char* const kNetSql;
extern const char* const kSysopRangeSql;
extern const char* const kSysopLikeSql;

class Workspace {
public:
    // Generates, compiles and loads everything; exits the process with a
    // message when any step fails, since no benchmark could mean anything.
    explicit Workspace(const ListSize& size);
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    const std::string& Dir() const { return dir_; }
    const std::string& NodelistPath() const { return nodelistPath_; }
    const std::string& PointlistPath() const { return pointlistPath_; }
    const std::string& NodeIndexPath() const { return nodeIndexPath_; }
    const std::string& SysopIndexPath() const { return sysopIndexPath_; }
    const std::string& DataPath() const { return dataPath_; }
    const std::string& SqlitePath() const { return sqlitePath_; }
    int BlockSize() const { return blockSize_; }
    int16_t Levels() const { return levels_; }

    const std::vector<ListRecord>& Records() const { return records_; }
    int64_t NodeCount() const { return nodeCount_; }
    int64_t PointCount() const { return pointCount_; }

    // The index path of records_[i], walked from the file once.
    const LookupPath& PathOf(size_t i) const { return paths_[i]; }

    // Builds the SQLite database at path from the records: one transaction
    // with the table, every row and both indexes. Returns false with a
    // message on failure.
    bool BuildSqlite(const std::string& path, std::string& error) const;

private:
    void Generate(const ListSize& size);
    void Compile();
    void LoadRecords();
    void WalkPaths();

    std::string dir_, nodelistPath_, pointlistPath_, v7Dir_;
    std::string nodeIndexPath_, sysopIndexPath_, dataPath_, sqlitePath_;
    int blockSize_ = 0;
    int16_t levels_ = 0;
    std::vector<ListRecord> records_;
    std::vector<LookupPath> paths_;
    int64_t nodeCount_ = 0, pointCount_ = 0;
};

// Fails the process with a message: setup problems are not benchmark results.
[[noreturn]] void Die(const std::string& message);

// Opens the database read-write; dies on failure.
SqliteDb OpenSqlite(const std::string& path);
SqliteStatement Prepare(sqlite3* db, const char* sql);
// The query plan text of sql (EXPLAIN QUERY PLAN), details joined by "; ".
std::string QueryPlan(sqlite3* db, const char* sql);

// Fills r from the current row of a statement that selects kSelectColumns.
// Binds a record's fields after its address (parameters 5 to 16 of the
// benchmark table's insert: user cost to data offset).
void BindRecordFields(sqlite3_stmt* s, const NodeRecord& r);
void RowToRecord(sqlite3_stmt* s, NodeRecord& r);

// The first key after every key that starts with prefix, in the sysop
// column's NOCASE order.
std::string PrefixUpperBound(const std::string& prefix);

// True when key starts with prefix, ASCII letters without regard to case
// (the rule of the sysop index).
bool StartsWithNoCase(const std::string& key, const std::string& prefix);

}  // namespace kestrin_bench
