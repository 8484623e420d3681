// The four maintenance calls: validation, additions, updates and deletions
// on compiled nodelists, beside open searches and other processes, on the
// files of another compiler, and a randomized run against a model.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <tuple>

#include "kestrin.h"
#include "kestrin/tools.h"
#include "library/api/maintenance.h"
#include "library/api/record.h"
#include "library/engine/block.h"
#include "library/engine/engine.h"
#include "tests/support/test_support.h"
#include "tests/support/tree_builder.h"

using namespace kestrin;
using testing_support::TempDir;

namespace {

// A compiled nodelist in a temporary directory.
struct Nodelist {
    // Holds the nodelist text and the three compiled files for one test.
    TempDir dir;
    // Paths of the node index, the sysop index and the data file as the compiler reported them.
    // Request hands out their c_str pointers, so those pointers hold only while this object lives
    // and the strings stay unchanged.
    std::string ndx, sysop, dat;

    // Writes the text as NODELIST.TXT and compiles it into the same directory with default
    // options. A failed compile is reported with EXPECT rather than ASSERT, so the test goes on
    // with whatever paths the result holds.
    explicit Nodelist(const std::string& text) {
        std::string list = dir.File("NODELIST.TXT");
        testing_support::WriteBytes(list, std::vector<uint8_t>(text.begin(), text.end()));
        CompileOptions options;
        options.nodelistPath = list;
        options.outDir = dir.Path();
        CompileResult r = CompileNodelist(options);
        EXPECT_TRUE(r.ok) << r.error;
        ndx = r.nodeIndexPath;
        sysop = r.sysopIndexPath;
        dat = r.dataPath;
    }
    // Builds a request over the three files for the record r. The options value is passed through,
    // and the remaining fields are left 0 and null.
    NodeRequest Request(NodeRecord* r, int16_t options = 0) {
        return NodeRequest{ndx.c_str(), sysop.c_str(), dat.c_str(), r, 0, options, nullptr};
    }
    // Runs the checker on each index with the data file cross-checked and at most 20 problems
    // each. Every problem is joined as a "path: problem" line, so an empty string means both
    // indexes passed.
    std::string Problems() {
        std::string all;
        for (auto [path, kind] : {std::pair{ndx, IndexKind::Node}, std::pair{sysop, IndexKind::Sysop}}) {
            CheckResult r = CheckIndex(path, {kind, dat, 20});
            for (const auto& p : r.problems) all += path + ": " + p + "\n";
        }
        return all;
    }
};

// Zone 1 with nets 2 and 3: 1:1/0, 1:2/0, 1:2/3, 1:2/5, 1:3/0 and 1:3/1. John Smith runs two of
// them (1:2/3 and 1:3/1), which the update test relies on.
const char* kList =
    ";A small nodelist\r\n"
    "Zone,1,Zone_One,Somewhere,Zed_Coordinator,1-555-0001,9600,CM\r\n"
    "Host,2,Net_Two,Town,Harry_Host,1-555-0002,9600\r\n"
    ",3,Node_Three,Town,John_Smith,1-555-0003,2400\r\n"
    ",5,Node_Five,Town,Ann_Smithers,1-555-0005,9600,CM\r\n"
    "Host,3,Net_Three,City,Jane_Doe,1-555-0030,9600\r\n"
    ",1,Node_One,City,John_Smith,1-555-0031,9600\r\n";

// A record that passes validation as it stands (nonzero address, a sysop, a phone, baud 9600).
// snprintf cuts each text to its field and ends it with a zero, so a longer name is truncated
// rather than overflowing.
NodeRecord MakeNode(int zone, int net, int node, const char* sysop, const char* phone = "1-555-9999") {
    NodeRecord r{};
    r.Zone = static_cast<int16_t>(zone);
    r.Net = static_cast<int16_t>(net);
    r.Node = static_cast<int16_t>(node);
    std::snprintf(r.SysopName, sizeof r.SysopName, "%s", sysop);
    std::snprintf(r.SystemName, sizeof r.SystemName, "New System");
    std::snprintf(r.Phone, sizeof r.Phone, "%s", phone);
    std::snprintf(r.Location, sizeof r.Location, "New Town");
    r.Baud = 9600;
    return r;
}

// Looks a node up by address alone, clearing every other field first so nothing from an earlier
// use takes part; the found record, DataOffset included, comes back in out. A point is asked for
// with FlagPoint set and its point number in HubNode, the way the addition of point 1 of 1:2/3
// stores it.
int Find(Nodelist& list, int zone, int net, int node, NodeRecord& out, int point = 0) {
    out = NodeRecord{};
    out.Zone = static_cast<int16_t>(zone);
    out.Net = static_cast<int16_t>(net);
    out.Node = static_cast<int16_t>(node);
    if (point) {
        out.Flags = FlagPoint;
        out.HubNode = static_cast<int16_t>(point);
    }
    NodeRequest q = list.Request(&out);
    return V7FindNode(&q);
}

// Collects the data offset of every sysop-index entry the name matches, in the order the search
// returns them; an empty vector means no match. FindClose runs only after a successful first find.
std::vector<int32_t> SysopOffsets(Nodelist& list, const char* name) {
    NodeRecord r{};
    std::snprintf(r.SysopName, sizeof r.SysopName, "%s", name);
    NodeRequest q = list.Request(&r);
    std::vector<int32_t> offsets;
    if (V7FindFirstSysOp(&q) != ResultOk) return offsets;
    do offsets.push_back(r.DataOffset);
    while (V7FindNext(&q) == ResultOk);
    V7FindClose(&q);
    return offsets;
}

// Reads the two bytes at a record's offset as a little-endian 16-bit value, which the tests read
// as the record's zone. Bytes 01 00 give 1; bytes FF FF give 0xFFFF, cast to -1, the mark an
// update or deletion leaves on a dropped record.
int16_t ZoneAt(Nodelist& list, int32_t offset) {
    auto bytes = testing_support::ReadBytes(list.dat);
    return static_cast<int16_t>(bytes[static_cast<size_t>(offset)] | (bytes[static_cast<size_t>(offset) + 1] << 8));
}

class Maintenance : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(V7Initialize(), 1); }
    // Clears the problem handler so no later validation calls into a stale context, and checks the
    // test left no buffer pinned. It then calls V7Finish until it stops returning a positive
    // value, so no setup carries over to the next test.
    void TearDown() override {
        V7SetProblemHandler(nullptr, nullptr);
        EXPECT_EQ(PinnedBufferCount(), 0);
        while (V7Finish() > 0) {
        }
    }
};

TEST_F(Maintenance, ValidationInOrderAndTheProblemBox) {
    // Records what the problem handler was shown and how often; the handler's return of 1 is its
    // answer to the box.
    struct Asked {
        std::string title, text;
        int times = 0;
    } asked;
    V7SetProblemHandler(
        [](const char* title, const char* text, void* context) {
            auto* a = static_cast<Asked*>(context);
            a->title = title;
            a->text = text;
            ++a->times;
            return 1;
        },
        &asked);
    // Each case changes a valid record in one way and names the result ValidateNodeRecord must
    // give. "sysop before phone" empties both and expects 15, the empty sysop's result, so the
    // sysop is checked before the phone.
    struct Case {
        const char* what;
        std::function<void(NodeRecord&)> change;
        int result;
    };
    // clang-format off
    std::vector<Case> cases = {
        {"valid", [](NodeRecord&) {}, 0},
        {"zone 0", [](NodeRecord& r) { r.Zone = 0; r.Net = 0; }, 11},
        {"net 0", [](NodeRecord& r) { r.Net = 0; }, 12},
        {"node 0", [](NodeRecord& r) { r.Node = 0; }, 13},
        {"host", [](NodeRecord& r) { r.Node = 0; r.Flags = FlagHost; }, 0},
        {"zone coordinator", [](NodeRecord& r) { r.Node = 0; r.Flags = FlagZone; }, 0},
        {"region coordinator", [](NodeRecord& r) { r.Node = 0; r.Flags = FlagRegion; }, 0},
        {"point of a coordinator", [](NodeRecord& r) { r.Node = 0; r.Flags = FlagPoint; r.HubNode = 4; }, 0},
        {"sysop before phone", [](NodeRecord& r) { r.SysopName[0] = 0; r.Phone[0] = 0; }, 15},
        {"phone", [](NodeRecord& r) { r.Phone[0] = 0; }, 14},
        {"baud 0", [](NodeRecord& r) { r.Baud = 0; }, 16},
        {"baud 299", [](NodeRecord& r) { r.Baud = 299; }, 16},
        {"baud 2400", [](NodeRecord& r) { r.Baud = 2400; }, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        // A fresh valid record for every case, so only that case's change decides the result.
        NodeRecord r = MakeNode(1, 2, 7, "Someone");
        c.change(r);
        EXPECT_EQ(ValidateNodeRecord(r), c.result) << c.what;
    }
    // None of those results, 16 for baud 0 and baud 299 included, brought up the problem box.
    EXPECT_EQ(asked.times, 0);
    NodeRecord r = MakeNode(1, 2, 7, "Someone");
    // 1000 is above 300 but not a multiple of it: the only case here that brings up the box,
    // exactly once, and it yields 17.
    r.Baud = 1000;
    EXPECT_EQ(ValidateNodeRecord(r), 17);
    EXPECT_EQ(asked.times, 1);
    EXPECT_EQ(asked.title, "ORV sez..., Nodelist Problem");
    EXPECT_EQ(asked.text, "Modem baud rate must be a multiple of 300 ");
    // A refused record leaves the files alone.
    Nodelist list(kList);
    auto before = testing_support::ReadBytes(list.dat);
    // The record still carries baud 1000, so V7AddNode refuses it with the same 17 that validation
    // gave.
    NodeRequest q = list.Request(&r);
    EXPECT_EQ(V7AddNode(&q), 17);
    EXPECT_EQ(testing_support::ReadBytes(list.dat), before);
}

TEST_F(Maintenance, AddingNodesPointsAndSysops) {
    Nodelist list(kList);
    NodeRecord added = MakeNode(1, 2, 7, "John Q. Public");
    // Options 3 makes a sysop entry as well as the node entry; the addition with 0 further down
    // makes none.
    NodeRequest q = list.Request(&added, 3);
    ASSERT_EQ(V7AddNode(&q), ResultOk);
    NodeRecord found;
    ASSERT_EQ(Find(list, 1, 2, 7, found), ResultOk);
    // V7AddNode writes the new record's data offset back into the record it was handed.
    EXPECT_EQ(found.DataOffset, added.DataOffset);
    EXPECT_STREQ(found.Phone, "1-555-9999");
    // The typed name and the stored one both find the new sysop entry.
    EXPECT_EQ(SysopOffsets(list, "John Q. Public"), std::vector<int32_t>{added.DataOffset});
    EXPECT_EQ(SysopOffsets(list, "Public"), std::vector<int32_t>{added.DataOffset});

    // The same node again: refused, and the data file is as it was (a
    // refused change appends nothing).
    auto dataBefore = testing_support::ReadBytes(list.dat);
    NodeRecord again = MakeNode(1, 2, 7, "Other Person");
    q = list.Request(&again, 3);
    // A second record for 1:2/7 is refused with ResultNodeIndexWrite.
    EXPECT_EQ(V7AddNode(&q), ResultNodeIndexWrite);
    EXPECT_EQ(testing_support::ReadBytes(list.dat), dataBefore);
    // Nor does the refused addition leave a sysop entry behind.
    EXPECT_EQ(SysopOffsets(list, "Other Person").size(), 0u);

    // A point of an existing node, and a second node of the same sysop.
    NodeRecord point = MakeNode(1, 2, 3, "Pat Point");
    // Point 1 of 1:2/3: FlagPoint set and the point number in HubNode, matching how Find asks for
    // it.
    point.Flags = FlagPoint;
    point.HubNode = 1;
    q = list.Request(&point, 3);
    EXPECT_EQ(V7AddNode(&q), ResultOk);
    ASSERT_EQ(Find(list, 1, 2, 3, found, 1), ResultOk);
    EXPECT_EQ(found.DataOffset, point.DataOffset);
    NodeRecord second = MakeNode(1, 3, 9, "john q. public");
    q = list.Request(&second, 3);
    EXPECT_EQ(V7AddNode(&q), ResultOk);
    // Case and the dot don't matter to the sysop search: both additions come back, the first one
    // first.
    EXPECT_EQ(SysopOffsets(list, "John Q Public"), (std::vector<int32_t>{added.DataOffset, second.DataOffset}));
    // Without the option no sysop entry is made.
    NodeRecord quiet = MakeNode(1, 3, 10, "Quiet Person");
    q = list.Request(&quiet, 0);
    EXPECT_EQ(V7AddNode(&q), ResultOk);
    EXPECT_TRUE(SysopOffsets(list, "Quiet Person").empty());
    EXPECT_EQ(list.Problems(), "");
}

TEST_F(Maintenance, UpdatesMoveBothEntriesToTheNewRecord) {
    Nodelist list(kList);
    NodeRecord node;
    ASSERT_EQ(Find(list, 1, 2, 3, node), ResultOk);
    // Kept to show the update wrote a new record instead of changing the old one in place.
    int32_t old = node.DataOffset;
    std::snprintf(node.Phone, sizeof node.Phone, "1-555-7777");
    NodeRequest q = list.Request(&node);
    ASSERT_EQ(V7UpdateNode(&q), ResultOk);
    // The update wrote a new record and put its offset into node; the old record now reads -1.
    EXPECT_NE(node.DataOffset, old);
    EXPECT_EQ(ZoneAt(list, old), -1);
    NodeRecord found;
    ASSERT_EQ(Find(list, 1, 2, 3, found), ResultOk);
    EXPECT_STREQ(found.Phone, "1-555-7777");
    EXPECT_EQ(found.DataOffset, node.DataOffset);
    // The sysop entry moved with the node: John Smith's entries include the new offset and no
    // longer the old one.
    auto smiths = SysopOffsets(list, "John Smith");
    EXPECT_NE(std::find(smiths.begin(), smiths.end(), node.DataOffset), smiths.end());
    EXPECT_EQ(std::find(smiths.begin(), smiths.end(), old), smiths.end());

    // A new sysop name takes the node's sysop entry with it.
    std::snprintf(node.SysopName, sizeof node.SysopName, "Mary O'Neil-Baker");
    // The offset before this update, whose John Smith entry must be gone once the name changes.
    int32_t before = node.DataOffset;
    q = list.Request(&node);
    ASSERT_EQ(V7UpdateNode(&q), ResultOk);
    EXPECT_EQ(SysopOffsets(list, "Mary O'Neil-Baker"), std::vector<int32_t>{node.DataOffset});
    smiths = SysopOffsets(list, "John Smith");
    EXPECT_EQ(std::find(smiths.begin(), smiths.end(), before), smiths.end());
    EXPECT_EQ(smiths.size(), 1u);  // the other John Smith, of 1:3/1

    // An update of a node that is not there: 19, and the data file is as it
    // was (nothing appended, nothing marked).
    NodeRecord ghost = MakeNode(1, 2, 99, "Nobody");
    // Set to 0 so the last check can show the refused update wrote no offset back.
    ghost.DataOffset = 0;
    auto dataBefore = testing_support::ReadBytes(list.dat);
    q = list.Request(&ghost);
    EXPECT_EQ(V7UpdateNode(&q), ResultNodeIndexWrite);
    EXPECT_EQ(testing_support::ReadBytes(list.dat), dataBefore);
    EXPECT_EQ(ghost.DataOffset, 0);
    EXPECT_EQ(list.Problems(), "");
}

// Another compiler makes sysop keys from the nodelist's own spelling of the
// name, which the record keeps only in the packing alphabet and to 25
// characters. The checker counts such keys as warnings (a key that names
// somebody else stays a problem), and an update of the node and the deletion
// of its sysop entry find the entry however it begins.
TEST_F(Maintenance, SysopKeysInTheNodelistsSpellingGoWithTheirNode) {
    // Sysop names that the other compiler's keys spell differently from the record: a dot, an
    // ampersand, a name longer than 25 characters, a bracketed word, and a name in asterisks.
    Nodelist list(
        "Zone,1,Zone_One,Somewhere,Zed_Coordinator,1-555-0001,9600,CM\r\n"
        "Host,2,Net_Two,Town,Harry_Host,1-555-0002,9600\r\n"
        ",1,Dotted,Town,Sergey_G.Kovalchuk,1-555-0011,9600\r\n"
        ",2,Joined,Town,Jym_&_Myra_Fox,1-555-0012,9600\r\n"
        ",3,Long,Town,Christopher_Alexander_Smithsonian_Jones,1-555-0013,9600\r\n"
        ",4,Bracketed,Town,Giancarlo_Girardi_(Temporary),1-555-0014,9600\r\n"
        ",5,Marked,Town,*PLACEHOLDER*,1-555-0015,9600\r\n");
    struct Spelling {
        int node;
        const char* key;  // as the other compiler writes it
    };
    // The key the other compiler files for each node of 1:2. Six keys but at most five warnings
    // below, so the host's "Host, Harry" is the one the checker takes as matching.
    const Spelling spellings[] = {{0, "Host, Harry"},
                                  {1, "G.Kovalchuk, Sergey"},
                                  {2, "Fox, Jym & Myra"},
                                  {3, "Jones, Christopher Alexander Smithsonian"},
                                  {4, "(Temporary), Giancarlo Girardi"},
                                  {5, "*PLACEHOLDER*"}};
    // Rebuilds the sysop index by hand from these keys and each node's data offset, using the
    // given key for node 2 when it isn't empty. Pairs are sorted by SysopKeyOrder and then by
    // offset, so equal keys are filed by data offset.
    auto writeSysopIndex = [&](const std::string& wrongKeyOfNode2) {
        std::vector<testing_support::Pair> pairs;
        for (const Spelling& s : spellings) {
            NodeRecord r;
            EXPECT_EQ(Find(list, 1, 2, s.node, r), ResultOk);
            pairs.push_back({s.node == 2 && !wrongKeyOfNode2.empty() ? wrongKeyOfNode2 : s.key, r.DataOffset});
        }
        auto bytes = [](const std::string& k) { return reinterpret_cast<const uint8_t*>(k.data()); };
        std::sort(pairs.begin(), pairs.end(), [&](const auto& a, const auto& b) {
            int c = SysopKeyOrder(bytes(a.key), static_cast<int16_t>(a.key.size()), bytes(b.key),
                                  static_cast<int16_t>(b.key.size()));
            return c != 0 ? c < 0 : a.dataRef < b.dataRef;
        });
        ASSERT_TRUE(testing_support::BuildIndexFile(list.sysop, pairs, {512, 4, 3, true}));
    };
    // Checks only the sysop index, cross-checked against the data file, listing at most
    // maxProblems problems.
    auto check = [&](size_t maxProblems = 20) {
        return CheckIndex(list.sysop, {IndexKind::Sysop, list.dat, maxProblems});
    };

    // Node 2 filed under another sysop's name: that key is the one problem, and the four remaining
    // other-compiler spellings stay warnings.
    writeSysopIndex("Smith, John");
    CheckResult wrong = check();
    ASSERT_EQ(wrong.problems.size(), 1u);
    EXPECT_NE(wrong.problems[0].find("\"Smith, John\" does not match"), std::string::npos) << wrong.problems[0];
    EXPECT_EQ(wrong.warningCount, 4);
    // With room for no problems, the list is empty, yet the result still fails and counts the one
    // it left out.
    CheckResult cut = check(0);
    EXPECT_FALSE(cut.Ok());
    EXPECT_TRUE(cut.problems.empty());
    EXPECT_EQ(cut.problemsLeftOut, 1);

    // Node 2 back to its own spelling: no problems and five warnings, reported as one warning line
    // that gives the count.
    writeSysopIndex("");
    CheckResult spelled = check();
    EXPECT_TRUE(spelled.Ok()) << spelled.problems[0];
    EXPECT_EQ(spelled.warningCount, 5);
    ASSERT_EQ(spelled.warnings.size(), 1u);
    EXPECT_NE(spelled.warnings[0].find("nodelist's spelling of the record's name (as another compiler writes them): 5"),
              std::string::npos)
        << spelled.warnings[0];
    // A search by the key's first word finds node 1's entry.
    EXPECT_EQ(SysopOffsets(list, "G.Kovalchuk").size(), 1u);

    NodeRecord node;
    ASSERT_EQ(Find(list, 1, 2, 1, node), ResultOk);
    // Renaming the sysop must find the old entry by its other spelling and leave the node filed
    // only under the new name.
    std::snprintf(node.SysopName, sizeof node.SysopName, "Sergey Kovalchuk");
    NodeRequest q = list.Request(&node);
    ASSERT_EQ(V7UpdateNode(&q), ResultOk);
    EXPECT_EQ(SysopOffsets(list, "Sergey Kovalchuk"), std::vector<int32_t>{node.DataOffset});
    // Deleting nodes 2 to 5 with their sysop entries removes every remaining other-compiler
    // spelling. That leaves the host's entry and node 1's new one, with no warnings.
    for (int n : {2, 3, 4, 5}) {
        SCOPED_TRACE(n);
        ASSERT_EQ(Find(list, 1, 2, n, node), ResultOk);
        q = list.Request(&node);
        ASSERT_EQ(V7DeleteNode(&q), ResultOk);
        ASSERT_EQ(V7DeleteSysOp(&q), ResultOk);
    }
    for (const char* gone : {"G.Kovalchuk", "Fox", "Jones", "(Temporary)", "*PLACEHOLDER*"})
        EXPECT_TRUE(SysopOffsets(list, gone).empty()) << gone;
    CheckResult after = check();
    EXPECT_TRUE(after.Ok()) << after.problems[0];
    EXPECT_EQ(after.warningCount, 0);
    EXPECT_EQ(after.entries, 2);
}

TEST_F(Maintenance, DeletionsOfNodesAndSysops) {
    Nodelist list(kList);
    NodeRecord node;
    // 1:2/5, Ann Smithers' node.
    ASSERT_EQ(Find(list, 1, 2, 5, node), ResultOk);
    NodeRequest q = list.Request(&node);
    ASSERT_EQ(V7DeleteNode(&q), ResultOk);
    // Deleting the node marks its data record -1 but leaves the sysop entry, which still names
    // that record until V7DeleteSysOp removes it.
    EXPECT_EQ(ZoneAt(list, node.DataOffset), -1);
    NodeRecord gone;
    EXPECT_EQ(Find(list, 1, 2, 5, gone), ResultNodeNotFound);
    // A second deletion finds no index entry and gives ResultNodeDelete; the sysop deletion below
    // behaves the same way.
    EXPECT_EQ(V7DeleteNode(&q), ResultNodeDelete);
    EXPECT_EQ(SysopOffsets(list, "Ann Smithers"), std::vector<int32_t>{node.DataOffset});
    EXPECT_EQ(V7DeleteSysOp(&q), ResultOk);
    EXPECT_TRUE(SysopOffsets(list, "Ann Smithers").empty());
    EXPECT_EQ(V7DeleteSysOp(&q), ResultSysopDelete);
    EXPECT_EQ(list.Problems(), "");
}

// An index the user may not write is searched, but a change to it is
// refused: nothing is marked deleted and the lookups answer as before.
TEST_F(Maintenance, ReadOnlyIndexesRefuseChanges) {
    Nodelist list(kList);
    NodeRecord node;
    ASSERT_EQ(Find(list, 1, 2, 5, node), ResultOk);
    // Only the indexes are made read-only; the data file stays writable, so the unchanged 1 below
    // shows the refused deletion wrote nothing there either.
    ASSERT_EQ(::chmod(list.ndx.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(list.sysop.c_str(), 0444), 0);
    NodeRequest q = list.Request(&node);
    EXPECT_EQ(V7DeleteNode(&q), ResultNodeDelete);
    EXPECT_EQ(V7DeleteSysOp(&q), ResultSysopDelete);
    EXPECT_EQ(ZoneAt(list, node.DataOffset), 1);
    NodeRecord found;
    EXPECT_EQ(Find(list, 1, 2, 5, found), ResultOk);
    EXPECT_EQ(SysopOffsets(list, "Ann Smithers"), std::vector<int32_t>{node.DataOffset});
}

// A search left open sees the changes the same process makes, and keeps its
// place; the files are not refused to the process's own calls.
TEST_F(Maintenance, AnOpenSearchFollowsChangesOfTheSameProcess) {
    Nodelist list(kList);
    NodeRecord r{};
    // KeyLength 4 with zone and net set makes this a search over the nodes of 1:2, placed at its
    // first entry.
    r.Zone = 1, r.Net = 2;
    NodeRequest search = list.Request(&r);
    search.KeyLength = 4;
    ASSERT_EQ(V7FindFirstNode(&search), ResultOk);  // 1:2/0
    // 1:2/4 is added after the search's place and 1:2/3 is deleted ahead of it, so the search
    // yields the new node and skips the removed one.
    NodeRecord added = MakeNode(1, 2, 4, "Fresh Node");
    NodeRequest q = list.Request(&added, 3);
    ASSERT_EQ(V7AddNode(&q), ResultOk);
    NodeRecord three;
    ASSERT_EQ(Find(list, 1, 2, 3, three), ResultOk);
    q = list.Request(&three);
    ASSERT_EQ(V7DeleteNode(&q), ResultOk);
    std::vector<int> nodes;
    while (V7FindNext(&search) == ResultOk) nodes.push_back(r.Node);
    V7FindClose(&search);
    EXPECT_EQ(nodes, (std::vector<int>{4, 5}));
}

// Another process holding the node index open (a lookup) keeps every change
// out: an addition and a deletion alike wait for it a bounded time and then
// fail having changed nothing; a change that meets a holder letting go
// within the wait goes through.
TEST_F(Maintenance, AnotherProcessHoldingTheIndexKeepsChangesWaiting) {
    Nodelist list(kList);
    int toChild[2], toParent[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    // Two pipes order the steps: the child reports 'y' once it holds the node index open, then
    // waits for the parent's go.
    pid_t child = ::fork();
    if (child == 0) {
        // The reader: holds the node index open as a search does, says so,
        // and lets go a little after it is told to.
        IndexFinish();
        IndexInit(0, 0);
        IndexCursor* reader =
            IndexOpen(platform::Access::ReadWrite, platform::Share::DenyNone, list.ndx, NodeKeyCompare);
        char c = reader ? 'y' : 'n';
        // Any pipe failure ends the child with 2, which the final wait counts as a failure.
        if (::write(toParent[1], &c, 1) != 1) ::_exit(2);
        if (::read(toChild[0], &c, 1) != 1) ::_exit(2);
        ::usleep(300 * 1000);
        IndexClose(reader);
        ::_exit(0);
    }
    // The current lock wait, put back at the end so later tests keep it.
    const auto wait = platform::LockWait();
    char ready = 0;
    ASSERT_EQ(::read(toParent[0], &ready, 1), 1);
    ASSERT_EQ(ready, 'y');
    // A 200 ms wait, so the changes below give up while the child still holds the index.
    platform::SetLockWait(std::chrono::milliseconds(200));
    const auto before = testing_support::SnapshotDirectory(list.dir.Path());
    NodeRecord added = MakeNode(1, 2, 8, "Blocked Add");
    NodeRequest q = list.Request(&added, 3);
    // The addition can't get the node index and fails with ResultNodeIndexOpen.
    EXPECT_EQ(V7AddNode(&q), ResultNodeIndexOpen);
    NodeRecord node;
    ASSERT_EQ(Find(list, 1, 2, 5, node), ResultOk);  // lookups go on beside the reader
    NodeRequest del = list.Request(&node);
    EXPECT_EQ(V7DeleteNode(&del), ResultNodeIndexOpen);
    EXPECT_EQ(V7DeleteSysOp(&del), ResultOk);  // the sysop index is not held
    q = list.Request(&node);
    // Nothing of the refused calls reached the files but the sysop deletion.
    auto after = testing_support::SnapshotDirectory(list.dir.Path());
    // The node index and the data file are byte for byte as before, and the directory holds no
    // more files than it did.
    for (const char* name : {"NODEX.NDX", "NODEX.DAT"}) EXPECT_TRUE(after.at(name) == before.at(name)) << name;
    EXPECT_EQ(after.size(), before.size());

    // The reader lets go 300 ms after it is told; a change waiting up to
    // 5 seconds gets the files then.
    platform::SetLockWait(std::chrono::milliseconds(5000));
    char go = 'g';
    ASSERT_EQ(::write(toChild[1], &go, 1), 1);
    // Timed from the go: the deletion has to wait out the child's 300 ms sleep, so finishing in
    // under 150 ms would mean it never waited.
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(V7DeleteNode(&del), ResultOk);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(150));
    EXPECT_EQ(ZoneAt(list, node.DataOffset), -1);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child exits 0 only when it opened the index and both pipe steps worked.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    q = list.Request(&added, 3);
    // The addition refused earlier now goes through.
    EXPECT_EQ(V7AddNode(&q), ResultOk);
    platform::SetLockWait(wait);
    EXPECT_EQ(list.Problems(), "");
    // Closes all four pipe ends in the parent; the child's copies ended with it.
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) ::close(fd);
}

// Random additions, updates and deletions against a model of the nodelist;
// the checker (with the data file cross-check) after every few calls.
TEST_F(Maintenance, RandomCallsAgainstAModel) {
    Nodelist list(kList);
    // What the test expects of each node: its data offset, sysop name and phone as the library
    // last returned them.
    struct Entry {
        int32_t offset;
        std::string sysop;
        std::string phone;
    };
    // Keyed by zone, net and node, and seeded with the compiled list's six nodes, including the
    // zone coordinator and the hosts.
    std::map<std::tuple<int, int, int>, Entry> model;
    // The compiled list's own nodes.
    for (auto [net, node] : {std::pair{1, 0}, {2, 0}, {2, 3}, {2, 5}, {3, 0}, {3, 1}}) {
        NodeRecord r;
        ASSERT_EQ(Find(list, 1, net, node, r), ResultOk);
        model[{1, net, node}] = {r.DataOffset, r.SysopName, r.Phone};
    }
    // A fixed seed makes every run issue the same calls.
    std::mt19937 rng(4242);
    const char* names[] = {"John Smith", "Ann Smithers", "Bob Jones", "Carla O'Brien", "Dee Dee Ramone"};
    // KESTRIN_STRESS_CALLS sets the number of calls; without it the run makes 3000.
    const char* env = std::getenv("KESTRIN_STRESS_CALLS");
    int calls = env ? std::atoi(env) : 3000;
    for (int call = 0; call < calls; ++call) {
        // Nets 2 to 5 and nodes 1 to 60, so additions land in nets the list has and in ones it
        // lacks, and keys repeat often enough to hit existing nodes.
        int net = 2 + static_cast<int>(rng() % 4), node = 1 + static_cast<int>(rng() % 60);
        auto key = std::make_tuple(1, net, node);
        auto it = model.find(key);
        unsigned dice = static_cast<unsigned>(rng() % 3);
        char phone[16];
        std::snprintf(phone, sizeof phone, "1-555-%04u", static_cast<unsigned>(rng() % 10000));
        // A die of 0 adds the node: refused with ResultNodeIndexWrite when the model holds it,
        // otherwise added and recorded with the offset the call wrote back.
        if (dice == 0) {
            NodeRecord r = MakeNode(1, net, node, names[rng() % 5], phone);
            NodeRequest q = list.Request(&r, 3);
            int result = V7AddNode(&q);
            if (it != model.end()) {
                ASSERT_EQ(result, ResultNodeIndexWrite) << call;
            } else {
                ASSERT_EQ(result, ResultOk) << call;
                model[key] = {r.DataOffset, r.SysopName, r.Phone};
            }
        } else if (it != model.end() && dice == 1) {
            // A 1 on an existing node updates its phone and, one time in three, its sysop, then
            // records the offset the update wrote back.
            NodeRecord r;
            ASSERT_EQ(Find(list, 1, net, node, r), ResultOk) << call;
            std::snprintf(r.Phone, sizeof r.Phone, "%s", phone);
            if (rng() % 3 == 0) std::snprintf(r.SysopName, sizeof r.SysopName, "%s", names[rng() % 5]);
            NodeRequest q = list.Request(&r);
            ASSERT_EQ(V7UpdateNode(&q), ResultOk) << call;
            it->second = {r.DataOffset, r.SysopName, r.Phone};
        } else if (it != model.end()) {
            // A 2 on an existing node deletes both its node entry and its sysop entry.
            NodeRecord r;
            ASSERT_EQ(Find(list, 1, net, node, r), ResultOk) << call;
            NodeRequest q = list.Request(&r);
            ASSERT_EQ(V7DeleteNode(&q), ResultOk) << call;
            ASSERT_EQ(V7DeleteSysOp(&q), ResultOk) << call;
            model.erase(it);
        } else {
            // A 1 or 2 on a node the model lacks expects the deletion to find nothing.
            NodeRecord r = MakeNode(1, net, node, "Nobody");
            NodeRequest q = list.Request(&r);
            ASSERT_EQ(V7DeleteNode(&q), ResultNodeDelete) << call;
        }
        // Runs the checker after calls 299, 599 and so on, once every 300 calls.
        if (call % 300 == 299) {
            ASSERT_EQ(list.Problems(), "") << "after call " << call;
        }
    }
    // Every node of the model is found with its record; every sysop search
    // finds its nodes.
    for (auto& [key, entry] : model) {
        // Each surviving node must be found at its last recorded offset with its phone, and a
        // search by its sysop name must include that offset.
        NodeRecord r;
        ASSERT_EQ(Find(list, std::get<0>(key), std::get<1>(key), std::get<2>(key), r), ResultOk);
        EXPECT_EQ(r.DataOffset, entry.offset);
        EXPECT_EQ(std::string(r.Phone), entry.phone);
        auto offsets = SysopOffsets(list, entry.sysop.c_str());
        EXPECT_NE(std::find(offsets.begin(), offsets.end(), entry.offset), offsets.end()) << entry.sysop;
    }
    EXPECT_EQ(list.Problems(), "");
}

// The files of another compiler: updates and sysop deletions find their
// entries although that compiler files equal sysop names by address.
TEST_F(Maintenance, ChangesToAnotherCompilersFiles) {
    REQUIRE_SHARED_DATA(shared);
    // The other compiler's three files are copied here, so the changes below leave the shared
    // copies as they were.
    TempDir dir;
    for (const char* name : {"NODEX.NDX", "NODEX.DAT", "SYSOP.NDX"})
        ASSERT_TRUE(testing_support::CopyFile(shared + "/v7/fastlst-122/" + name, dir.File(name)));
    std::string ndx = dir.File("NODEX.NDX"), sysop = dir.File("SYSOP.NDX"), dat = dir.File("NODEX.DAT");
    auto bytes = testing_support::ReadBytes(dat);
    std::vector<NodeRecord> records;
    // Walks the data file record by record, decoding each at its offset and advancing by its
    // length, until fewer bytes than a header remain; every record must decode complete.
    for (size_t at = 0; at + kRecordHeaderSize <= bytes.size();) {
        NodeRecord r{};
        ASSERT_TRUE(
            (DecodeDataRecord(std::span<const uint8_t>(bytes).subspan(at), static_cast<int32_t>(at), r).status ==
             RecordStatus::Complete));
        records.push_back(r);
        at += static_cast<size_t>(RecordLength(std::span<const uint8_t>(bytes).subspan(at)));
    }
    int updated = 0, refused = 0, sysopsDeleted = 0;
    // Every ninth record gets a new phone; q points at r, so the phone set after q is built is the
    // one the update sees.
    for (size_t i = 0; i < records.size(); i += 9) {
        NodeRecord r = records[i];
        NodeRequest q{ndx.c_str(), sysop.c_str(), dat.c_str(), &r, 0, 0, nullptr};
        std::snprintf(r.Phone, sizeof r.Phone, "7-777-%04zu", i);
        int result = V7UpdateNode(&q);
        if (result == ResultOk) {
            ++updated;
        } else {
            ++refused;  // records the validation refuses (no phone, odd baud)
        }
        // Updated records at even i, that is every 18th record, also lose their sysop entry.
        if (i % 2 == 0 && result == ResultOk && V7DeleteSysOp(&q) == ResultOk) ++sysopsDeleted;
    }
    // With 900 records, 900 / 9 * 3 / 4 is 75, so at least 76 of the 100 sampled must update.
    // About half of those sit at even i, so more than a third must have their sysop entry deleted.
    EXPECT_GT(updated, static_cast<int>(records.size() / 9 * 3 / 4));
    EXPECT_GT(sysopsDeleted, updated / 3);
    // Only the node index is checked against the data file.
    CheckResult nodes = CheckIndex(ndx, {IndexKind::Node, dat, 20});
    EXPECT_TRUE(nodes.Ok()) << (nodes.problems.empty() ? "" : nodes.problems[0]);
    std::cout << "updated " << updated << ", refused " << refused << ", sysop entries deleted " << sysopsDeleted
              << "\n";
}

}  // namespace
