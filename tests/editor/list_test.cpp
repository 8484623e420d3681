// List windows built through the I/O thread: the enumeration conversation
// and how it ends, the rows and their texts, the titles of a finished list,
// the net-list reuse rule, refresh, and a window that goes while its list
// is still being built.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>

#include "editor/core/list_entries.h"
#include "tests/editor/editor_fixture.h"

namespace editor_test {
namespace {

NodeRecord Node(int zone, int net, int node, int point = -1) {
    NodeRecord r{};
    r.Zone = static_cast<int16_t>(zone);
    r.Net = static_cast<int16_t>(net);
    r.Node = static_cast<int16_t>(node);
    if (point >= 0) {
        r.Flags = FlagPoint;
        r.HubNode = static_cast<int16_t>(point);
    }
    return r;
}

TEST(ListEntryTest, RowTexts) {
    struct Case {
        NodeRecord record;
        const char* address;
        const char* baud;
        const char* callCost;
    };
    NodeRecord hub = Node(2, 240, 10);
    hub.HubNode = 10;  // a hub's own number, not a point
    hub.Flags = FlagHub;
    hub.Baud = 33600;
    hub.CallCost = -1;
    NodeRecord point = Node(2, 240, 5, 3);
    point.Baud = 65400;
    point.CallCost = 32767;
    NodeRecord negative = Node(-1, -2, -3);
    negative.CallCost = -32768;
    const Case cases[] = {
        {hub, "2:240/10.0", "33600", "65535"},
        {point, "2:240/5.3", "65400", "32767"},
        {negative, "-1:-2/-3.0", "0", "32768"},
    };
    ListRows rows;
    for (const Case& c : cases) {
        const ListEntry& entry = rows.Append(c.record);
        EXPECT_EQ(entry.Address(), c.address);
        EXPECT_EQ(entry.Baud(), c.baud);
        EXPECT_EQ(entry.CallCost(), c.callCost);
    }
    ListRows other;
    EXPECT_NE(rows.Append(hub).id, other.Append(hub).id);

    const char* titles[] = {"Node", "SysOp", "Phone", "System Name", "Location", "Baud", "Call $"};
    for (int c = 0; c < kColumnCount; ++c) {
        EXPECT_EQ(ColumnOf(Column(c)).title, titles[c]);
        EXPECT_EQ(ColumnOf(Column(c)).rightAligned, c >= 5);
    }
    // Text columns show the record's own fields, even one filled to the brim.
    EntryList list;
    NodeRecord full = Node(1, 1, 1);
    std::memset(full.SysopName, 'S', sizeof full.SysopName);
    std::memcpy(full.Location, "Here", 5);
    list.ReplaceAll({});
    list.InsertSorted(full);
    EXPECT_EQ(list.Cell(0, Column::SysOp), std::string(26, 'S'));
    EXPECT_EQ(list.Cell(0, Column::Location), "Here");
    EXPECT_EQ(list.Cell(0, Column::Phone), "");
}

std::vector<std::string> Addresses(const EntryList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.RowCount(); ++i) out.push_back(std::string(list.Row(i).Address()));
    return out;
}

TEST(InsertEntrySortedTest, PlacesByNodeAndPointNumber) {
    EntryList list;
    ListRows rows;
    for (auto r : {Node(2, 240, 0), Node(2, 240, 5), Node(2, 240, 5, 1), Node(2, 240, 5, 4), Node(2, 240, 9)})
        rows.Append(r);
    list.ReplaceAll(std::move(rows));

    EXPECT_EQ(list.InsertSorted(Node(2, 240, 20)), 5) << "larger than every node: last";
    EXPECT_EQ(list.InsertSorted(Node(2, 240, 5, 2)), 3) << "after the points with smaller numbers";
    EXPECT_EQ(list.InsertSorted(Node(2, 240, 5, 9)), 5) << "after every point of its node";
    EXPECT_EQ(list.InsertSorted(Node(2, 240, 7)), 6);
    EXPECT_EQ(Addresses(list),
              (std::vector<std::string>{"2:240/0.0", "2:240/5.0", "2:240/5.1", "2:240/5.2", "2:240/5.4", "2:240/5.9",
                                        "2:240/7.0", "2:240/9.0", "2:240/20.0"}));
    // The rule looks at node numbers only: -1 is smaller than every row.
    EXPECT_EQ(list.InsertSorted(Node(2, 240, -1)), 0);
    // A node is placed before the next node, so after points of its own
    // number that are already listed.
    EntryList pointsFirst;
    ListRows two;
    two.Append(Node(1, 1, 3, 1));
    two.Append(Node(1, 1, 4));
    pointsFirst.ReplaceAll(std::move(two));
    EXPECT_EQ(pointsFirst.InsertSorted(Node(1, 1, 3)), 1);
}

// Random nets: nodes added without points of their own and points added to
// listed nodes keep a list in (node, point) order, and every insert lands
// where the reference order puts it.
TEST(InsertEntrySortedTest, RandomInsertsKeepTheNetInOrder) {
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        EntryList list;
        std::vector<std::pair<int, int>> model;  // (node, point or -1)
        auto key = [](const NodeRecord& r) {
            return std::make_pair(static_cast<int>(r.Node), (r.Flags & FlagPoint) ? static_cast<int>(r.HubNode) : -1);
        };
        for (int step = 0; step < 40; ++step) {
            NodeRecord r;
            if (model.empty() || random() % 2 == 0) {
                int node = static_cast<int>(random() % 200);
                bool listed = std::any_of(model.begin(), model.end(), [&](auto& k) { return k.first == node; });
                if (listed) continue;
                r = Node(1, 1, node);
            } else {
                int node = model[random() % model.size()].first;
                int point = 1 + static_cast<int>(random() % 50);
                if (std::find(model.begin(), model.end(), std::make_pair(node, point)) != model.end()) continue;
                r = Node(1, 1, node, point);
            }
            auto k = key(r);
            size_t expected = static_cast<size_t>(std::upper_bound(model.begin(), model.end(), k) - model.begin());
            ASSERT_EQ(list.InsertSorted(r), static_cast<int>(expected));
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(expected), k);
        }
        ASSERT_EQ(list.RowCount(), static_cast<int>(model.size()));
        for (int i = 0; i < list.RowCount(); ++i) ASSERT_EQ(key(list.Row(i).node), model[static_cast<size_t>(i)]);
    }
}

// Random appends (copied, and filled in place with records written over
// before they are taken), inserts, erasures, clears and moves of a row list
// beside a plain vector of what it must hold: the same records in the same
// order, every row made with an id no other row has had, and a row that
// stays in the list never moves (a reference taken when it was made still
// finds it). Lists long enough to span many blocks.
TEST(ListRowsTest, RandomEditsMatchAModel) {
    std::mt19937 random(14);
    std::set<uint64_t> idsSeen;
    int madeRows = 0;
    for (int round = 0; round < 60; ++round) {
        ListRows rows;
        struct Kept {
            NodeRecord record;
            const ListEntry* where;
            uint64_t id;
        };
        std::vector<Kept> model;
        auto fresh = [&](const ListEntry& row) {
            EXPECT_TRUE(idsSeen.insert(row.id).second) << "id " << row.id << " given twice";
            ++madeRows;
        };
        auto randomRecord = [&] {
            NodeRecord r = Node(1 + static_cast<int>(random() % 4), static_cast<int>(random() % 500),
                                static_cast<int>(random() % 32000));
            r.DataOffset = static_cast<int32_t>(random());
            std::snprintf(r.SystemName, sizeof r.SystemName, "System %u", static_cast<unsigned>(random()));
            return r;
        };
        int steps = 1 + static_cast<int>(random() % 1500);
        for (int step = 0; step < steps; ++step) {
            unsigned what = random() % 100;
            if (what < 35) {
                NodeRecord r = randomRecord();
                const ListEntry& row = rows.Append(r);
                fresh(row);
                model.push_back({r, &row, row.id});
            } else if (what < 70) {
                // Written in place, maybe several times over, then taken.
                NodeRecord r;
                for (unsigned tries = 1 + random() % 3; tries > 0; --tries) {
                    r = randomRecord();
                    rows.NextRecord() = r;
                }
                const ListEntry& row = rows.TakeNext();
                fresh(row);
                model.push_back({r, &row, row.id});
            } else if (what < 80) {
                size_t at = random() % (model.size() + 1);
                NodeRecord r = randomRecord();
                const ListEntry& row = rows.Insert(at, r);
                fresh(row);
                model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), {r, &row, row.id});
            } else if (what < 93) {
                if (model.empty()) continue;
                size_t at = random() % model.size();
                rows.Erase(at);
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
            } else if (what < 95) {
                rows.NextRecord() = randomRecord();  // written, never taken
            } else if (what < 97) {
                ListRows moved(std::move(rows));
                ASSERT_TRUE(rows.Empty());
                rows = std::move(moved);
            } else if (what < 98) {
                rows.Clear();
                model.clear();
            }
            ASSERT_EQ(rows.Size(), model.size());
            ASSERT_EQ(rows.Empty(), model.empty());
        }
        for (size_t i = 0; i < model.size(); ++i) {
            ASSERT_EQ(&rows[i], model[i].where) << "row " << i << " moved";
            ASSERT_EQ(rows[i].id, model[i].id);
            ASSERT_EQ(std::memcmp(&rows[i].node, &model[i].record, sizeof(NodeRecord)), 0) << "row " << i;
        }
        // A fresh row's record holds zeros until written.
        NodeRecord zero{};
        EXPECT_EQ(std::memcmp(&ListRows().NextRecord(), &zero, sizeof zero), 0);
        // Shown through a list: the same rows, in the same order.
        EntryList list;
        list.ReplaceAll(std::move(rows));
        ASSERT_EQ(list.RowCount(), static_cast<int>(model.size()));
        for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(&list.Row(static_cast<int>(i)), model[i].where);
    }
    EXPECT_GT(madeRows, 20000);
}

// The cells a list makes and keeps (address, baud, call cost) against the
// row's own texts, through random rebuilds, inserts, removals and cost
// changes followed by a refresh: a cell always shows its own row's record,
// never a text kept for a row that has gone or moved, nor a cost from
// before the refresh.
TEST(EntryListTest, KeptCellTextsFollowTheirRows) {
    std::mt19937 random(41);
    auto randomRecord = [&] {
        NodeRecord r = Node(static_cast<int>(random() % 70000) - 35000, static_cast<int>(random() % 70000) - 35000,
                            static_cast<int>(random() % 70000) - 35000,
                            random() % 3 == 0 ? static_cast<int>(random() % 32768) : -1);
        r.Baud = static_cast<uint16_t>(random());
        r.CallCost = static_cast<int16_t>(random());
        return r;
    };
    EntryList list;
    auto check = [&](int row) {
        const ListEntry& e = list.Row(row);
        ASSERT_EQ(list.Cell(row, Column::Node), e.Address()) << "row " << row;
        ASSERT_EQ(list.Cell(row, Column::Baud), e.Baud()) << "row " << row;
        ASSERT_EQ(list.Cell(row, Column::CallCost), e.CallCost()) << "row " << row;
    };
    for (int step = 0; step < 4000; ++step) {
        unsigned what = random() % 100;
        if (what < 3 || list.Empty()) {
            ListRows rows;
            for (int n = static_cast<int>(random() % 60); n > 0; --n) rows.Append(randomRecord());
            list.ReplaceAll(std::move(rows));
        } else if (what < 30) {
            list.InsertSorted(randomRecord());
        } else if (what < 50) {
            list.Remove(list.Row(static_cast<int>(random() % list.RowCount())).id);
        } else if (what < 60) {
            for (int n = 0; n < 5; ++n) {
                ListEntry& e = list.Row(static_cast<int>(random() % list.RowCount()));
                e.node.Baud = static_cast<uint16_t>(random());
                e.node.CallCost = static_cast<int16_t>(random());
            }
            list.RefreshCostTexts();
        }
        if (list.Empty()) continue;
        for (int n = 0; n < 8; ++n) check(static_cast<int>(random() % list.RowCount()));
    }
    for (int row = 0; row < list.RowCount(); ++row) check(row);
}

class ListTest : public EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        CompileList(dir.Path(), "NODEX", kSmallNodelist, kSmallPointlist);
        AddNodelist(dir.Path(), "NODEX", 2, 240);
    }
    bool Registered(const std::shared_ptr<WindowContext>& context) {
        auto& all = editor->Contexts();
        return std::find(all.begin(), all.end(), context) != all.end();
    }
    // Runs until the window has gone (released and unregistered).
    void WaitClosed(const std::shared_ptr<WindowContext>& context) {
        RunUntil([&] { return context->released && !Registered(context); });
    }
    bool AnyCallOnThisThread() {
        auto made = calls.Calls();
        return std::any_of(made.begin(), made.end(), [](auto& c) { return c.thread == std::this_thread::get_id(); });
    }
};

const std::vector<std::string> kNet240 = {"2:240/0.0", "2:240/1.0",  "2:240/5.0",  "2:240/5.1",
                                          "2:240/5.3", "2:240/10.0", "2:240/11.0", "2:240/12.0"};

TEST_F(ListTest, TheMainWindowListsTheOwnNetOfTheDefaultNodelist) {
    Start();
    auto main = editor->MainContext();
    EXPECT_EQ(RowAddresses(*main), kNet240);
    EXPECT_EQ(main->title, "ORV Nodelist Editor v1.00 - Zone 2, Net 240 - Frankfurt");
    // The conversation: find-first, find-next until 8, find-close.
    std::vector<std::string> expected = {"FindFirstNode"};
    expected.insert(expected.end(), 8, "FindNext");
    expected.push_back("FindClose");
    EXPECT_EQ(calls.Names(), expected);
    EXPECT_FALSE(AnyCallOnThisThread()) << "the GUI thread never waits for the library";
    EXPECT_EQ(main->entries.Cell(7, Column::Phone), "-Unpublished-");
    EXPECT_EQ(main->entries.Cell(5, Column::Baud), "14400");
    EXPECT_EQ(main->entries.Cell(1, Column::SysOp), "John Smith");
    EXPECT_TRUE(sink.messages.empty());
}

TEST_F(ListTest, NetListWindowsAndTheirTitles) {
    Start();
    struct Case {
        ListRequest request;
        std::vector<std::string> rows;
        const char* title;
    };
    const Case cases[] = {
        {{2, 250, 0, 0}, {"2:250/0.0", "2:250/3.0"}, "Node Listing for Zone 2, Net 250 - Berlin"},
        {{2, 2, -1, 0}, {"2:2/0.0"}, "Zone 2 - Independent Zone Nodes"},
        {{2, 24, -2, 0}, {"2:24/0.0"}, "Zone 2, Region 24 - Independent Region Nodes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        auto window = editor->OpenList(c.request);
        ASSERT_TRUE(window);
        EXPECT_EQ(window->kind, ContextKind::NetList);
        ASSERT_EQ(host.opened.back(), window);
        WaitBuilt(window);
        EXPECT_EQ(RowAddresses(*window), c.rows);
        RecordingWindow* shown = host.WindowOf(*window);
        EXPECT_EQ(shown->titles, (std::vector<std::string>{"Reading Nodelist..., PLEASE WAIT", c.title}));
        EXPECT_EQ(shown->focused, 1);
        EXPECT_TRUE(Registered(window));
    }
    EXPECT_TRUE(sink.messages.empty());
}

TEST_F(ListTest, ANetAlreadyShownIsBroughtForward) {
    int second = AddNodelist(dir.Path(), "NODEX", 2, 250);
    Start();
    auto first = editor->OpenList({2, 250, 0, 0});
    WaitBuilt(first);
    size_t windows = host.opened.size();
    // Same zone:net of the same nodelist, whatever the title kind.
    EXPECT_EQ(editor->OpenList({2, 250, 0, 0}), first);
    EXPECT_EQ(editor->OpenList({2, 250, -1, 0}), first);
    EXPECT_EQ(host.WindowOf(*first)->activated, 2);
    EXPECT_EQ(host.opened.size(), windows);
    // The main window's own net is not a net-list window: it opens one.
    auto own = editor->OpenList({2, 240, 0, 0});
    EXPECT_NE(own, editor->MainContext());
    // Another nodelist's copy of the net is another list.
    auto other = editor->OpenList({2, 250, 0, static_cast<int16_t>(second)});
    EXPECT_NE(other, first);
    // A search opens a new window each time.
    SearchRequest search{"smith", SearchType::SysopIndex, 0};
    auto s1 = editor->OpenSearch(search);
    auto s2 = editor->OpenSearch(search);
    EXPECT_NE(s1, s2);
    for (auto& w : {own, other, s1, s2}) WaitBuilt(w);
    // A nodelist index outside the table opens nothing.
    EXPECT_FALSE(editor->OpenList({2, 250, 0, 7}));
}

// A first request that fails shows its message and sends nothing more; the
// window, having no rows, closes.
TEST_F(ListTest, AFailingFirstRequestShowsItsMessageAndClosesTheWindow) {
    std::string empty = dir.File("empty");
    std::filesystem::create_directory(empty);
    int missing = AddNodelist(empty, "NODEX", 2, 240);
    Start();
    struct Case {
        std::function<std::shared_ptr<WindowContext>()> open;
        int id;
        const char* text;
        const char* firstCall;
    };
    const Case cases[] = {
        {[&] {
             return editor->OpenList({2, 999, 0, 0});
         },
         3081, "Nodenumber not found", "FindFirstNode"},
        {[&] {
             return editor->OpenSearch({"Nobody", SearchType::SysopIndex, 0});
         },
         3082, "SysOp name not found", "FindFirstSysOp"},
        {[&] {
             return editor->OpenList({2, 240, 0, static_cast<int16_t>(missing)});
         },
         3078, "Open of the nodelist index failed", "FindFirstNode"},
        {[&] {
             return editor->OpenSearch({"Smith", SearchType::SysopIndex, missing});
         },
         3079, "Open of the SysOp index failed", "FindFirstSysOp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        calls.Reset();
        sink.Clear();
        auto window = c.open();
        ASSERT_TRUE(window);
        WaitClosed(window);
        ASSERT_EQ(sink.messages.size(), 1u);
        EXPECT_EQ(sink.messages[0].id, c.id);
        EXPECT_EQ(sink.messages[0].text, c.text);
        EXPECT_EQ(sink.messages[0].title, "ORV sez..., Nodelist Problem");
        EXPECT_EQ(calls.Names(), std::vector<std::string>{c.firstCall}) << "no find-next, no find-close";
        EXPECT_TRUE(host.WindowOf(*window)->released);
    }
}

// A find-next that fails after rows have come shows its message; the rows
// stay, and the open search is still closed.
TEST_F(ListTest, AFailureAfterRowsKeepsThemAndClosesTheSearch) {
    Start();
    calls.Reset();
    calls.replace = [](const std::string& name, int nth) -> std::optional<int> {
        if (name == "FindNext" && nth == 3) return ResultDataRead;
        return std::nullopt;
    };
    auto window = editor->OpenList({2, 240, 0, 0});
    WaitBuilt(window);
    EXPECT_EQ(RowAddresses(*window), (std::vector<std::string>{"2:240/0.0", "2:240/1.0", "2:240/5.0"}));
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].text, "Error reading nodelist .DAT file");
    EXPECT_EQ(calls.Names(),
              (std::vector<std::string>{"FindFirstNode", "FindNext", "FindNext", "FindNext", "FindClose"}));
    EXPECT_EQ(window->title, "Node Listing for Zone 2, Net 240 - Frankfurt");
    EXPECT_FALSE(window->released);
}

TEST_F(ListTest, SysopIndexSearchFindsEveryKeyThatStartsWithTheName) {
    Start();
    struct Case {
        const char* text;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        // "smith" is the key "Smith": every surname that starts with it.
        {"smith", {"2:240/1.0", "2:240/11.0", "2:250/3.0"}},
        // "John Smith" is "Smith, John": also "Smith, Johnny", not "Smithson, John".
        {"John Smith", {"2:240/1.0", "2:240/11.0"}},
        {"Jane Doe", {"2:240/5.0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        calls.Reset();
        auto window = editor->OpenSearch({c.text, SearchType::SysopIndex, 0});
        EXPECT_EQ(window->kind, ContextKind::SearchResults);
        WaitBuilt(window);
        EXPECT_EQ(RowAddresses(*window), c.rows);
        EXPECT_EQ(window->title, "Results of Search for \"" + std::string(c.text) + "\"");
        EXPECT_EQ(calls.Names().front(), "FindFirstSysOp");
        EXPECT_EQ(calls.Names().back(), "FindClose");
    }
    EXPECT_TRUE(sink.messages.empty());
}

TEST_F(ListTest, RefreshListsTheNetAsItIsNow) {
    Start();
    auto window = editor->OpenList({2, 250, 0, 0});
    WaitBuilt(window);
    // Another program adds a node to the net.
    NodeRecord added{};
    added.Zone = 2;
    added.Net = 250;
    added.Node = 2;
    std::strcpy(added.SysopName, "New Sysop");
    std::strcpy(added.Phone, "49-30-102");
    added.Baud = 9600;
    NodelistFiles files = FilesOf(*editor->Settings().table.At(0));
    NodeRequest request = files.Request(&added);
    ASSERT_EQ(V7AddNode(&request), 0);

    editor->Refresh(window);
    EXPECT_EQ(window->title, "Reading Nodelist..., PLEASE WAIT");
    WaitBuilt(window);
    EXPECT_EQ(RowAddresses(*window), (std::vector<std::string>{"2:250/0.0", "2:250/2.0", "2:250/3.0"}));
    EXPECT_EQ(window->title, "Node Listing for Zone 2, Net 250 - Berlin");
}

TEST_F(ListTest, AWindowClosedWhileItsListIsBuiltEndsTheSearchQuietly) {
    Start();
    calls.Reset();
    Gate gate;
    calls.before = [&](const std::string& name, NodeRequest*) {
        if (name == "FindNext") gate.Wait();
    };
    auto window = editor->OpenList({2, 250, 0, 0});
    ASSERT_TRUE(gate.WaitEntered(std::chrono::seconds(10)));
    editor->CloseWindow(window);
    gate.Open();  // an open gate lets every later call through
    WaitClosed(window);
    // The builder goes on to the end of its conversation, so the library
    // does not keep the search open.
    RunUntil([&] { return calls.Count("FindClose") == 1; });
    gui->RunUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(window->entries.Empty()) << "rows for a window that has gone are dropped";
    EXPECT_TRUE(sink.messages.empty());
}

TEST_F(ListTest, StoppingAllThreadsEndsEveryWindow) {
    Start();
    auto a = editor->OpenList({2, 250, 0, 0});
    auto b = editor->OpenSearch({"smith", SearchType::SysopIndex, 0});
    WaitBuilt(a);
    WaitBuilt(b);
    editor->StopAllThreads();
    EXPECT_TRUE(host.WindowOf(*a)->released);
    EXPECT_TRUE(host.WindowOf(*b)->released);
    EXPECT_TRUE(a->Closing());
    EXPECT_EQ(host.quits, 0);
    EXPECT_TRUE(sink.messages.empty());
}

// One admin-nodes window per nodelist: asking again brings it forward; it
// is registered like any window and ends with the others.
TEST_F(ListTest, AnAdminWindowPerNodelist) {
    int second = AddNodelist(dir.Path(), "NODEX", 2, 250);
    Start();
    auto admin = editor->OpenAdmin(0);
    ASSERT_TRUE(admin);
    EXPECT_EQ(admin->kind, ContextKind::AdminNodes);
    EXPECT_TRUE(Registered(admin));
    EXPECT_EQ(host.WindowOf(*admin)->titles, std::vector<std::string>{"Reading Nodelist..., PLEASE WAIT"});
    EXPECT_EQ(editor->OpenAdmin(0), admin);
    EXPECT_EQ(host.WindowOf(*admin)->activated, 1);
    auto other = editor->OpenAdmin(second);
    ASSERT_TRUE(other);
    EXPECT_NE(other, admin);
    EXPECT_FALSE(editor->OpenAdmin(9));
    editor->Settings().table.At(second)->deleted = true;
    EXPECT_FALSE(editor->OpenAdmin(second)) << "a deleted nodelist has no admin window";
    editor->CloseWindow(admin);
    WaitClosed(admin);
    EXPECT_NE(editor->OpenAdmin(0), admin) << "a closed window is not brought forward";
    editor->StopAllThreads();
    EXPECT_TRUE(host.WindowOf(*other)->released);
}

using EmptyMainTest = EditorFixture;

TEST_F(EmptyMainTest, TheMainTableStaysEmptyWithoutZoneAndNet) {
    CompileList(dir.Path(), "NODEX", kSmallNodelist);
    AddNodelist(dir.Path(), "NODEX", 2, 0);
    Start();
    auto main = editor->MainContext();
    EXPECT_TRUE(main->entries.Empty());
    EXPECT_TRUE(calls.Names().empty());
    EXPECT_EQ(main->title, "Orvane NodeList Editor v1.00");
    editor->Refresh(main);
    EXPECT_EQ(main->buildsRunning, 0) << "an empty main table is not refreshed";
    // Choosing the default nodelist again lists its net; an empty result
    // does not close the main window.
    editor->Settings().table.At(0)->net = 999;
    ASSERT_TRUE(editor->SetDefaultNodelist(0));
    EXPECT_TRUE(editor->Settings().changed);
    WaitBuilt(main);
    EXPECT_EQ(main->title, "ORV Nodelist Editor v1.00");
    EXPECT_FALSE(main->released);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].text, "Nodenumber not found");
}

}  // namespace
}  // namespace editor_test
