// The ten exported lookup calls, end to end: on a small nodelist built here,
// and on the Version 7 files another compiler made from a real nodelist.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <thread>

#include "kestrin.h"
#include "kestrin/tools.h"
#include "library/api/record.h"
#include "library/engine/block.h"
#include "library/engine/engine.h"
#include "library/engine/format.h"
#include "platform/file.h"
#include "tests/support/test_support.h"
#include "tests/support/tree_builder.h"

using namespace kestrin;
using testing_support::Pair;
using testing_support::TempDir;

namespace {

NodeRecord Node(int zone, int net, int node, const char* sysop, int point = 0) {
    NodeRecord r{};
    r.Zone = static_cast<int16_t>(zone);
    r.Net = static_cast<int16_t>(net);
    r.Node = static_cast<int16_t>(node);
    std::snprintf(r.SysopName, sizeof r.SysopName, "%s", sysop);
    std::snprintf(r.SystemName, sizeof r.SystemName, "System %d:%d/%d.%d", zone, net, node, point);
    std::snprintf(r.Phone, sizeof r.Phone, "1-555-%04d", node);
    std::snprintf(r.Location, sizeof r.Location, "Town %d", net);
    r.Baud = 9600;
    r.Flags = node == 0 ? FlagHost : 0;
    if (point) {
        r.Flags = FlagPoint;
        r.HubNode = static_cast<int16_t>(point);
    }
    return r;
}

// A nodelist of three files written with the record codec and the test tree
// builder; the records in file order are kept for comparison.
struct SmallNodelist {
    TempDir dir;
    std::vector<NodeRecord> records;  // as read back, with DataOffset
    std::string ndx, sysop, dat;

    explicit SmallNodelist(const std::vector<NodeRecord>& nodes, int leafCapacity = 3) {
        ndx = dir.File("NODEX.NDX");
        sysop = dir.File("SYSOP.NDX");
        dat = dir.File("NODEX.DAT");
        std::vector<uint8_t> bytes;
        std::vector<Pair> nodeKeys, sysopKeys;
        for (const NodeRecord& r : nodes) {
            uint8_t buffer[kRecordMaxSize];
            int length = BuildDataRecord(r, buffer);
            int32_t offset = static_cast<int32_t>(bytes.size());
            bytes.insert(bytes.end(), buffer, buffer + length);
            NodeRecord back{};
            EXPECT_TRUE(
                (DecodeDataRecord(std::span<const uint8_t>(buffer, static_cast<size_t>(length)), offset, back).status ==
                 RecordStatus::Complete));
            records.push_back(back);
            std::string key = (r.Flags & FlagPoint) ? testing_support::PointKeyText(r.Zone, r.Net, r.Node, r.HubNode)
                                                    : testing_support::NodeKeyText(r.Zone, r.Net, r.Node);
            nodeKeys.push_back({key, offset});
            sysopKeys.push_back({MakeSysopKey(back.SysopName), offset});
        }
        auto sortBy = [](std::vector<Pair>& pairs, CompareFunction order) {
            std::sort(pairs.begin(), pairs.end(), [order](const Pair& a, const Pair& b) {
                int c = order(reinterpret_cast<const uint8_t*>(a.key.data()), static_cast<int16_t>(a.key.size()),
                              reinterpret_cast<const uint8_t*>(b.key.data()), static_cast<int16_t>(b.key.size()));
                return c != 0 ? c < 0 : a.dataRef < b.dataRef;
            });
        };
        sortBy(nodeKeys, NodeKeyCompare);
        sortBy(sysopKeys, SysopKeyOrder);
        EXPECT_TRUE(testing_support::BuildIndexFile(ndx, nodeKeys, {512, leafCapacity, 3, false}));
        EXPECT_TRUE(testing_support::BuildIndexFile(sysop, sysopKeys, {512, leafCapacity, 3, true}));
        EXPECT_TRUE(testing_support::WriteBytes(dat, bytes));
    }
    NodeRequest Request(NodeRecord* r) {
        return NodeRequest{ndx.c_str(), sysop.c_str(), dat.c_str(), r, 0, 0, nullptr};
    }
};

// The request is byte-packed: read its pointer by value, never by reference.
SearchContext* ContextOf(const NodeRequest& q) { return q.Context; }

void ExpectSameRecord(const NodeRecord& a, const NodeRecord& b) { EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0); }

class Lookup : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(V7Initialize(), 1); }
    void TearDown() override {
        EXPECT_EQ(PinnedBufferCount(), 0);
        while (V7Finish() > 0) {
        }
    }
    // Records of the small nodelist in file order:
    //  0 1:2/0 host  1 1:2/3  2 1:2/3.1  3 1:2/5  4 1:3/1  5 2:1/1  6 1:2/4.2 (a point of a node without entry)
    SmallNodelist list{{Node(1, 2, 0, "Harry Host"), Node(1, 2, 3, "John Smith"), Node(1, 2, 3, "Pat Point", 1),
                        Node(1, 2, 5, "Ann Smithers"), Node(1, 3, 1, "JOHN SMITH"), Node(2, 1, 1, "Zed Last"),
                        Node(1, 2, 4, "Orphan Point", 2)}};
};

TEST_F(Lookup, FindNodeFindsNodesAndPoints) {
    struct Case {
        int zone, net, node, point;
        bool pointFlag;
        int want;  // index into records, -1 not found
    };
    for (Case c :
         {Case{1, 2, 3, 0, false, 1}, Case{1, 2, 3, 1, true, 2}, Case{1, 2, 3, 1, false, 1}, Case{1, 2, 0, 0, false, 0},
          Case{1, 2, 4, 0, false, -1}, Case{1, 2, 4, 2, true, 6}, Case{9, 9, 9, 0, false, -1}}) {
        SCOPED_TRACE(std::to_string(c.zone) + ":" + std::to_string(c.net) + "/" + std::to_string(c.node));
        NodeRecord r{};
        r.Zone = static_cast<int16_t>(c.zone);
        r.Net = static_cast<int16_t>(c.net);
        r.Node = static_cast<int16_t>(c.node);
        r.HubNode = static_cast<int16_t>(c.point);
        r.Flags = c.pointFlag ? FlagPoint : 0;
        NodeRecord before = r;
        NodeRequest q = list.Request(&r);
        if (c.want < 0) {
            EXPECT_EQ(V7FindNode(&q), ResultNodeNotFound);
            ExpectSameRecord(r, before);  // a failed lookup leaves the record alone
        } else {
            EXPECT_EQ(V7FindNode(&q), ResultOk);
            ExpectSameRecord(r, list.records[static_cast<size_t>(c.want)]);
        }
    }
}

TEST_F(Lookup, NetEnumerationVisitsTheNetInKeyOrder) {
    NodeRecord r{};
    r.Zone = 1;
    r.Net = 2;
    NodeRequest q = list.Request(&r);
    q.KeyLength = 4;
    ASSERT_EQ(V7FindFirstNode(&q), ResultOk);
    ASSERT_NE(ContextOf(q), nullptr);
    std::vector<std::string> seen;
    auto name = [](const NodeRecord& n) {
        return std::to_string(n.Net) + "/" + std::to_string(n.Node) +
               ((n.Flags & FlagPoint) ? "." + std::to_string(n.HubNode) : "");
    };
    seen.push_back(name(r));
    while (V7FindNext(&q) == ResultOk) seen.push_back(name(r));
    EXPECT_EQ(seen, (std::vector<std::string>{"2/0", "2/3", "2/3.1", "2/4.2", "2/5"}));
    // The record now holds the first entry of the next net.
    EXPECT_EQ(int64_t{r.Net}, 3);
    EXPECT_EQ(V7FindNext(&q), ResultNoMore);  // 2:1/1 does not match either
    EXPECT_EQ(int64_t{r.Zone}, 2);
    EXPECT_EQ(V7FindNext(&q), ResultNoMore);  // the end: record unchanged
    EXPECT_EQ(int64_t{r.Zone}, 2);
    V7FindClose(&q);
    EXPECT_EQ(ContextOf(q), nullptr);

    // Length 6: a node and its points; a node without an entry is not found.
    r = NodeRecord{};
    r.Zone = 1, r.Net = 2, r.Node = 3;
    q = list.Request(&r);
    q.KeyLength = 6;
    ASSERT_EQ(V7FindFirstNode(&q), ResultOk);
    EXPECT_EQ(V7FindNext(&q), ResultOk);
    EXPECT_EQ(int64_t{r.HubNode}, 1);
    EXPECT_EQ(V7FindNext(&q), ResultNoMore);
    V7FindClose(&q);
    r = NodeRecord{};
    r.Zone = 1, r.Net = 2, r.Node = 4;
    q = list.Request(&r);
    q.KeyLength = 6;
    EXPECT_EQ(V7FindFirstNode(&q), ResultNodeNotFound);
    EXPECT_EQ(ContextOf(q), nullptr);
}

TEST_F(Lookup, SysopSearches) {
    auto search = [&](const char* name) {
        NodeRecord r{};
        std::snprintf(r.SysopName, sizeof r.SysopName, "%s", name);
        NodeRequest q = list.Request(&r);
        std::vector<int32_t> offsets;
        int first = V7FindFirstSysOp(&q);
        if (first != ResultOk) return std::make_pair(first, offsets);
        offsets.push_back(r.DataOffset);
        while (V7FindNext(&q) == ResultOk) offsets.push_back(r.DataOffset);
        V7FindClose(&q);
        return std::make_pair(first, offsets);
    };
    auto at = [&](int i) { return list.records[static_cast<size_t>(i)].DataOffset; };
    // Two nodes with the same sysop (in different letter case) in file order.
    EXPECT_EQ(search("john smith"), std::make_pair(0, std::vector<int32_t>{at(1), at(4)}));
    // A surname alone finds every key that starts with it.
    EXPECT_EQ(search("Smith"), std::make_pair(0, std::vector<int32_t>{at(1), at(4), at(3)}));
    EXPECT_EQ(search("Nobody Here"), std::make_pair(5, std::vector<int32_t>{}));
    // An empty name matches every key: the whole index in key order.
    auto all = search("");
    EXPECT_EQ(all.first, 0);
    EXPECT_EQ(all.second.size(), list.records.size());
}

TEST_F(Lookup, OpenIndexAndReadIndex) {
    NodeRecord r{};
    NodeRequest q = list.Request(&r);
    ASSERT_EQ(V7OpenIndex(&q), ResultOk);
    for (int i : {3, 2, 5, 0}) {
        const NodeRecord& want = list.records[static_cast<size_t>(i)];
        r = NodeRecord{};
        r.Zone = want.Zone, r.Net = want.Net, r.Node = want.Node;
        r.HubNode = (want.Flags & FlagPoint) ? want.HubNode : 0;
        EXPECT_EQ(V7ReadIndex(&q), ResultOk);
        ExpectSameRecord(r, want);
    }
    r = NodeRecord{};
    r.Zone = 7;
    EXPECT_EQ(V7ReadIndex(&q), ResultNodeNotFound);
    V7CloseIndex(&q);
    V7CloseIndex(&q);  // a second close does no harm
    EXPECT_EQ(V7ReadIndex(&q), ResultNodeNotFound);
}

TEST_F(Lookup, MissingFilesGiveTheirResultCodes) {
    NodeRecord r = list.records[1];
    std::string missing = list.dir.File("nothing");
    NodeRequest q = list.Request(&r);
    q.NodeIndexPath = missing.c_str();
    EXPECT_EQ(V7FindNode(&q), ResultNodeIndexOpen);
    EXPECT_EQ(V7OpenIndex(&q), ResultNodeIndexOpen);
    EXPECT_EQ(ContextOf(q), nullptr);
    V7CloseIndex(&q);
    q = list.Request(&r);
    q.DataPath = missing.c_str();
    EXPECT_EQ(V7FindNode(&q), ResultDataOpen);
    EXPECT_EQ(V7OpenIndex(&q), ResultDataOpen);
    EXPECT_EQ(ContextOf(q), nullptr);
    q.KeyLength = 6;
    EXPECT_EQ(V7FindFirstNode(&q), ResultDataOpen);
    q = list.Request(&r);
    q.SysopIndexPath = missing.c_str();
    EXPECT_EQ(V7FindFirstSysOp(&q), ResultSysopIndexOpen);
    // A record offset beyond the end of the data file: positioning fails and
    // nothing changes.
    std::string truncated = list.dir.File("short.dat");
    testing_support::WriteBytes(truncated, std::vector<uint8_t>(10, 0));
    q = list.Request(&r);
    q.DataPath = truncated.c_str();
    NodeRecord before = r;
    EXPECT_EQ(V7FindNode(&q), ResultDataSeek);
    ExpectSameRecord(r, before);
    q.KeyLength = 6;
    EXPECT_EQ(V7FindFirstNode(&q), ResultDataSeek);
    EXPECT_EQ(ContextOf(q), nullptr);
}

// A lookup never writes: every kind of lookup leaves the three files' bytes
// and modification times as they were, so programs that watch the nodelist's
// time (a mailer that reloads it, a backup) see no change.
TEST_F(Lookup, LookupsLeaveTheFilesAlone) {
    const std::string paths[] = {list.ndx, list.sysop, list.dat};
    const timespec past[2] = {{946684800, 0}, {946684800, 0}};  // 2000-01-01
    std::vector<std::vector<uint8_t>> before;
    for (const std::string& path : paths) {
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
        before.push_back(testing_support::ReadBytes(path));
    }
    for (int round = 0; round < 3; ++round) {
        NodeRecord r = list.records[1];
        NodeRequest q = list.Request(&r);
        ASSERT_EQ(V7FindNode(&q), ResultOk);
        r = NodeRecord{};
        r.Zone = 1, r.Net = 2;
        q = list.Request(&r);
        q.KeyLength = 4;
        ASSERT_EQ(V7FindFirstNode(&q), ResultOk);
        while (V7FindNext(&q) == ResultOk) {
        }
        V7FindClose(&q);
        r = NodeRecord{};
        std::snprintf(r.SysopName, sizeof r.SysopName, "Smith");
        q = list.Request(&r);
        ASSERT_EQ(V7FindFirstSysOp(&q), ResultOk);
        V7FindClose(&q);
        r = list.records[3];
        q = list.Request(&r);
        ASSERT_EQ(V7OpenIndex(&q), ResultOk);
        r.HubNode = 0;
        EXPECT_EQ(V7ReadIndex(&q), ResultOk);
        V7CloseIndex(&q);
    }
    for (size_t i = 0; i < std::size(paths); ++i) {
        SCOPED_TRACE(paths[i]);
        struct stat st;
        ASSERT_EQ(::stat(paths[i].c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, past[1].tv_sec);
        EXPECT_EQ(testing_support::ReadBytes(paths[i]), before[i]);
    }
}

// A record is given only under the key it carries: a data record whose
// address was damaged, or one marked deleted that an index still leads to,
// is a read error (6) for every lookup that reaches it, and the caller's
// record is left as it was.
TEST_F(Lookup, ARecordThatDoesNotCarryItsKeyIsAReadError) {
    struct Case {
        const char* what;
        size_t record;  // in file order
        int field;      // byte offset of the 16-bit field damaged
        int16_t value;
    };
    const Case cases[] = {
        {"another net", 1, 2, 45},     // 1:2/3 reads as 1:45/3
        {"another zone", 3, 0, 66},    // 1:2/5 reads as 66:2/5
        {"marked deleted", 3, 0, -1},  // 1:2/5 with zone -1
        {"another point", 2, 6, 7},    // 1:2/3.1 reads as 1:2/3.7
        {"another node", 1, 4, 9},     // 1:2/3 reads as 1:2/9
    };
    const auto intact = testing_support::ReadBytes(list.dat);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = intact;
        const size_t at = static_cast<size_t>(list.records[c.record].DataOffset) + static_cast<size_t>(c.field);
        bytes[at] = static_cast<uint8_t>(c.value & 0xFF);
        bytes[at + 1] = static_cast<uint8_t>((c.value >> 8) & 0xFF);
        ASSERT_TRUE(testing_support::WriteBytes(list.dat, bytes));
        const NodeRecord& want = list.records[c.record];
        NodeRecord r = want;
        r.DataOffset = 12345;
        NodeRequest q = list.Request(&r);
        EXPECT_EQ(V7FindNode(&q), ResultDataRead);
        EXPECT_EQ(r.DataOffset, 12345);
        // The search of the net reaches it as the first entry or a later one.
        r = NodeRecord{};
        r.Zone = 1, r.Net = 2;
        q = list.Request(&r);
        q.KeyLength = 4;
        int result = V7FindFirstNode(&q);
        while (result == ResultOk) result = V7FindNext(&q);
        EXPECT_EQ(result, ResultDataRead);
        V7FindClose(&q);
        r = want;
        q = list.Request(&r);
        ASSERT_EQ(V7OpenIndex(&q), ResultOk);
        if (!(want.Flags & FlagPoint)) r.HubNode = 0;
        EXPECT_EQ(V7ReadIndex(&q), ResultDataRead);
        V7CloseIndex(&q);
    }
    ASSERT_TRUE(testing_support::WriteBytes(list.dat, intact));
    NodeRecord r = list.records[1];
    NodeRequest q = list.Request(&r);
    EXPECT_EQ(V7FindNode(&q), ResultOk);
}

TEST_F(Lookup, InitialiseCountsAndFinishClosesOpenSearches) {
    EXPECT_EQ(V7Initialize(), 1);  // already initialised: nothing happens
    NodeRecord r{};
    r.Zone = 1, r.Net = 2;
    NodeRequest q = list.Request(&r);
    q.KeyLength = 4;
    ASSERT_EQ(V7FindFirstNode(&q), ResultOk);  // left open on purpose
    EXPECT_EQ(V7Finish(), 1);                  // the engine is shut down
    EXPECT_EQ(IndexBufferSize(), 0);
    EXPECT_EQ(V7FindNext(&q), ResultNoMore);  // the search went with it
    EXPECT_EQ(V7FindNode(&q), ResultNodeIndexOpen);
    EXPECT_EQ(V7Finish(), -1);  // nothing left to finish; the counter stays at 0
    EXPECT_EQ(V7Initialize(), 1);
    EXPECT_EQ(IndexBufferSize(), 512);
}

TEST_F(Lookup, OrdinalTableNamesTheExportedCalls) {
    EXPECT_EQ(V7ExportByOrdinal(OrdinalFindNode), reinterpret_cast<void*>(&V7FindNode));
    EXPECT_EQ(V7ExportByOrdinal(OrdinalReadIndex), reinterpret_cast<void*>(&V7ReadIndex));
    EXPECT_EQ(V7ExportByOrdinal(OrdinalInitialize), reinterpret_cast<void*>(&V7Initialize));
    EXPECT_EQ(V7ExportByOrdinal(0), nullptr);
    EXPECT_EQ(V7ExportByOrdinal(15), nullptr);
    EXPECT_EQ(V7ExportByOrdinal(OrdinalAddNode), reinterpret_cast<void*>(&V7AddNode));
    EXPECT_EQ(V7ExportByOrdinal(OrdinalDeleteSysOp), reinterpret_cast<void*>(&V7DeleteSysOp));
    auto find = reinterpret_cast<int (*)(NodeRequest*)>(V7ExportByOrdinal(OrdinalFindNode));
    NodeRecord r = list.records[3];
    NodeRequest q = list.Request(&r);
    EXPECT_EQ(find(&q), ResultOk);
}

TEST_F(Lookup, CallsFromManyThreadsAreSerialised) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                const NodeRecord& want = list.records[static_cast<size_t>((i + t) % list.records.size())];
                NodeRecord r = want;
                NodeRequest q = list.Request(&r);
                if (V7FindNode(&q) != ResultOk || std::memcmp(&r, &want, sizeof r) != 0) ++wrong;
                if (i % 10 == 0) {
                    r = NodeRecord{};
                    r.Zone = 1, r.Net = 2;
                    q = list.Request(&r);
                    q.KeyLength = 4;
                    if (V7FindFirstNode(&q) == ResultOk) {
                        while (V7FindNext(&q) == ResultOk) {
                        }
                        V7FindClose(&q);
                    } else {
                        ++wrong;
                    }
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong, 0);
}

// The files another compiler made from NODELIST.362: every record of the data
// file that the node index leads to is found by V7ReadIndex with the record
// itself, and every sysop by a sysop search.
// Every key of every sysop index the other compiler made (the sets in the
// shared data) is found by the engine's search for its own text, with its
// record in the run of equal keys; the stored keys show no inversion under
// the sysop order, which folds letters to lower case (so "[{p{l{, Juha" and
// the other names that start with one of [ \ ] ^ _ ` sort before the
// letters).
// Walks a sysop index and counts the keys out of the sysop order and the
// keys the engine's search for their own text does not find with their
// record in the run of equal keys; the first few are reported.
struct SysopWalk {
    size_t keys = 0;
    int inversions = 0, missing = 0;
};
SysopWalk WalkSysopIndex(const std::string& path) {
    SysopWalk walked;
    IndexCursor* walk = IndexOpen(platform::Access::ReadOnly, platform::Share::DenyNone, path, SysopKeyCompare);
    EXPECT_NE(walk, nullptr) << path;
    if (!walk) return walked;
    std::vector<std::pair<std::string, int32_t>> keys;
    for (int32_t ref = 0; IndexNext(walk, &ref) == 1;) {
        uint8_t text[61] = {};
        int16_t length = 0;
        IndexKeyLength(walk, &length);
        IndexKeyText(walk, text, 60);
        keys.emplace_back(
            std::string(reinterpret_cast<char*>(text), static_cast<size_t>(std::min<int16_t>(length, 60))), ref);
    }
    auto bytes = [](const std::string& k) { return reinterpret_cast<const uint8_t*>(k.data()); };
    auto size = [](const std::string& k) { return static_cast<int16_t>(k.size()); };
    for (size_t i = 0; i + 1 < keys.size(); ++i)
        if (SysopKeyOrder(bytes(keys[i].first), size(keys[i].first), bytes(keys[i + 1].first),
                          size(keys[i + 1].first)) > 0 &&
            ++walked.inversions < 5)
            ADD_FAILURE() << "out of order: \"" << keys[i].first << "\" before \"" << keys[i + 1].first << "\"";
    for (const auto& [key, ref] : keys) {
        int32_t at = 0;
        bool found = false;
        if (IndexFind(walk, bytes(key), size(key), &at) == 2) {
            do {
                uint8_t text[61] = {};
                IndexKeyText(walk, text, 60);
                if (SysopKeyOrder(bytes(key), size(key), text, size(key)) != 0) break;
                found = at == ref;
            } while (!found && IndexNext(walk, &at) == 1);
        }
        if (!found && ++walked.missing < 5) ADD_FAILURE() << "not found: \"" << key << "\" at " << ref;
    }
    IndexClose(walk);
    walked.keys = keys.size();
    return walked;
}

// Every key of every sysop index the other compiler made (the sets in the
// shared data) is found by the engine's search for its own text, with its
// record in the run of equal keys; the stored keys show no inversion under
// the sysop order, which folds letters to lower case (so "[{p{l{, Juha" and
// the other names that start with one of [ \ ] ^ _ ` sort before the
// letters). A rebuild of such a set by this library keeps the order.
TEST(LookupRealFiles, EverySysopOfTheOtherCompilersIndexesIsFound) {
    REQUIRE_SHARED_DATA(shared);
    ASSERT_EQ(V7Initialize(), 1);
    int sets = 0;
    for (const char* set : {"fastlst-003", "fastlst-122", "fastlst-362", "fastlst-pt"}) {
        SCOPED_TRACE(set);
        std::string path = platform::ResolvePathCase(shared + "/v7/" + set + "/SYSOP.NDX");
        if (!platform::FileExists(path)) continue;
        ++sets;
        SysopWalk walked = WalkSysopIndex(path);
        EXPECT_GT(walked.keys, 10u);
        EXPECT_EQ(walked.inversions, 0) << "of " << walked.keys;
        EXPECT_EQ(walked.missing, 0) << "of " << walked.keys;
    }
    EXPECT_EQ(sets, 4);
    TempDir dir;
    for (const char* name : {"NODEX.NDX", "NODEX.DAT", "SYSOP.NDX"})
        ASSERT_TRUE(testing_support::CopyFile(shared + "/v7/fastlst-362/" + name, dir.File(name)));
    RebuildResult rebuilt = RebuildNodelist(NodelistFilesIn(dir.Path()), RebuildMode::Rebuild);
    ASSERT_EQ(rebuilt.code, 0) << rebuilt.error;
    SysopWalk walked = WalkSysopIndex(dir.File("SYSOP.NDX"));
    EXPECT_EQ(walked.inversions, 0) << "rebuilt, of " << walked.keys;
    EXPECT_EQ(walked.missing, 0) << "rebuilt, of " << walked.keys;
    EXPECT_EQ(V7Finish(), 1);
}

// Every sysop entry the other compiler made from the nodelist's spelling of a
// name ("G.Kovalchuk, Sergey", "(Temporary), Giancarlo Girardi", names longer
// than the record's 25 characters) is found from its record: deleting the
// sysop entries of all of them leaves none behind, and the checker then
// passes without such a warning.
TEST(LookupRealFiles, EverySysopEntryInTheNodelistsSpellingIsFoundFromItsRecord) {
    REQUIRE_SHARED_DATA(shared);
    ASSERT_EQ(V7Initialize(), 1);
    for (const char* set : {"fastlst-122", "fastlst-362"}) {
        SCOPED_TRACE(set);
        TempDir dir;
        for (const char* name : {"NODEX.NDX", "NODEX.DAT", "SYSOP.NDX"})
            ASSERT_TRUE(testing_support::CopyFile(platform::ResolvePathCase(shared + "/v7/" + set + "/" + name),
                                                  dir.File(name)));
        std::string ndx = dir.File("NODEX.NDX"), sysop = dir.File("SYSOP.NDX"), dat = dir.File("NODEX.DAT");
        auto bytes = testing_support::ReadBytes(dat);
        std::map<int32_t, NodeRecord> records;
        for (size_t at = 0; at + kRecordHeaderSize <= bytes.size();) {
            NodeRecord r{};
            auto rest = std::span<const uint8_t>(bytes).subspan(at);
            ASSERT_EQ(DecodeDataRecord(rest, static_cast<int32_t>(at), r).status, RecordStatus::Complete);
            records[static_cast<int32_t>(at)] = r;
            at += static_cast<size_t>(RecordLength(rest));
        }
        IndexCursor* walk = IndexOpen(platform::Access::ReadOnly, platform::Share::DenyNone, sysop, SysopKeyCompare);
        ASSERT_NE(walk, nullptr);
        std::vector<int32_t> spelled;
        size_t entries = 0;
        for (int32_t ref = 0; IndexNext(walk, &ref) == 1; ++entries) {
            uint8_t text[100] = {};
            int16_t length = 0;
            ASSERT_EQ(IndexKeyLength(walk, &length), 1);
            ASSERT_EQ(IndexKeyText(walk, text, sizeof text - 1), 1);
            ASSERT_TRUE(records.count(ref)) << ref;
            std::string own = SysopKeyOfStoredName(records[ref].SysopName);
            if (SysopKeyOrder(text, length, reinterpret_cast<const uint8_t*>(own.data()),
                              static_cast<int16_t>(own.size())) != 0)
                spelled.push_back(ref);
        }
        IndexClose(walk);
        EXPECT_GT(spelled.size(), 40u);
        int failed = 0;
        for (int32_t ref : spelled) {
            NodeRecord r = records[ref];
            NodeRequest q{ndx.c_str(), sysop.c_str(), dat.c_str(), &r, 0, 0, nullptr};
            if (V7DeleteSysOp(&q) != ResultOk && ++failed < 5) ADD_FAILURE() << "not found from " << r.SysopName;
        }
        EXPECT_EQ(failed, 0) << "of " << spelled.size();
        CheckResult check = CheckIndex(sysop, {IndexKind::Sysop, dat, 20});
        EXPECT_TRUE(check.Ok()) << (check.problems.empty() ? "" : check.problems[0]);
        EXPECT_EQ(check.entries, static_cast<int64_t>(entries - spelled.size()));
        for (const std::string& w : check.warnings) EXPECT_EQ(w.find("spelling"), std::string::npos) << w;
    }
    EXPECT_EQ(V7Finish(), 1);
}

TEST(LookupRealFiles, EveryIndexedRecordAndSysopIsFound) {
    REQUIRE_SHARED_DATA(shared);
    TempDir dir;
    for (const char* name : {"NODEX.NDX", "NODEX.DAT", "SYSOP.NDX"})
        ASSERT_TRUE(testing_support::CopyFile(shared + "/v7/fastlst-362/" + name, dir.File(name)));
    auto bytes = testing_support::ReadBytes(dir.File("NODEX.DAT"));
    std::vector<NodeRecord> records;
    for (size_t at = 0; at + kRecordHeaderSize <= bytes.size();) {
        NodeRecord r{};
        ASSERT_TRUE(
            (DecodeDataRecord(std::span<const uint8_t>(bytes).subspan(at), static_cast<int32_t>(at), r).status ==
             RecordStatus::Complete));
        records.push_back(r);
        at += static_cast<size_t>(RecordLength(std::span<const uint8_t>(bytes).subspan(at)));
    }
    ASSERT_EQ(records.size(), 32771u);

    ASSERT_EQ(V7Initialize(), 1);
    std::string ndx = dir.File("NODEX.NDX"), sysop = dir.File("SYSOP.NDX"), dat = dir.File("NODEX.DAT");
    NodeRecord r{};
    NodeRequest q{ndx.c_str(), sysop.c_str(), dat.c_str(), &r, 0, 0, nullptr};
    ASSERT_EQ(V7OpenIndex(&q), ResultOk);
    int missing = 0;
    for (const NodeRecord& want : records) {
        r = NodeRecord{};
        r.Zone = want.Zone, r.Net = want.Net, r.Node = want.Node;
        r.HubNode = (want.Flags & FlagPoint) ? want.HubNode : 0;
        if (V7ReadIndex(&q) != ResultOk || std::memcmp(&r, &want, sizeof r) != 0) ++missing;
    }
    V7CloseIndex(&q);
    EXPECT_EQ(missing, 0);

    // Every key of the sysop index is found by a search for the name it was
    // made from, and the search run holds the entry's record. Its keys keep
    // the nodelist's own letter case ("ALLEN, JUDY") and are ordered without
    // regard to case. Left out: keys whose name does not fit a NodeRecord, and
    // keys that start with punctuation, which the name typed would not give
    // back (the engine's search for those is shown above).
    IndexCursor* walk = IndexOpen(platform::Access::ReadWrite, platform::Share::DenyNone, sysop, SysopKeyCompare);
    ASSERT_NE(walk, nullptr);
    std::vector<std::pair<std::string, int32_t>> keys;
    int32_t ref = 0;
    while (IndexNext(walk, &ref) == 1) {
        uint8_t text[61] = {};
        ASSERT_EQ(IndexKeyText(walk, text, 60), 1);
        keys.emplace_back(reinterpret_cast<char*>(text), ref);
    }
    IndexClose(walk);
    ASSERT_EQ(keys.size(), 32771u);
    int searched = 0, notFound = 0;
    for (size_t i = 0; i < keys.size(); i += 3) {
        const std::string& key = keys[i].first;
        size_t comma = key.find(", ");
        std::string name = comma == std::string::npos ? key : key.substr(comma + 2) + " " + key.substr(0, comma);
        std::string again = MakeSysopKey(name);
        if (name.size() > 25 || !std::isalnum(static_cast<unsigned char>(key[0])) ||
            SysopKeyOrder(reinterpret_cast<const uint8_t*>(again.data()), static_cast<int16_t>(again.size()),
                          reinterpret_cast<const uint8_t*>(key.data()), static_cast<int16_t>(key.size())) != 0)
            continue;
        ++searched;
        r = NodeRecord{};
        std::snprintf(r.SysopName, sizeof r.SysopName, "%s", name.c_str());
        NodeRequest s{ndx.c_str(), sysop.c_str(), dat.c_str(), &r, 0, 0, nullptr};
        bool found = false;
        if (V7FindFirstSysOp(&s) == ResultOk) {
            do found = found || r.DataOffset == keys[i].second;
            while (!found && V7FindNext(&s) == ResultOk);
            V7FindClose(&s);
        }
        if (!found && ++notFound < 15) ADD_FAILURE() << "not found: " << key;
    }
    EXPECT_GT(searched, 10000);
    EXPECT_EQ(notFound, 0) << "of " << searched;
    EXPECT_EQ(V7Finish(), 1);
}

}  // namespace
