// The admin-nodes tree: zones, regions and nets in file order with their
// nesting (a net right after its zone, empty regions and zones as leaves,
// deleted records left out), the window that shows it, the net lists its
// items open, and what happens when the data file cannot be read.
#include <gtest/gtest.h>

#include <functional>

#include "editor/core/admin_tree.h"
#include "editor/core/dat_stream.h"
#include "platform/file.h"
#include "tests/editor/data_files.h"
#include "tests/editor/editor_fixture.h"

namespace editor_test {
namespace {

const char* const kAdminNodelist =
    ";A nodelist for the admin tree\r\n"
    "Zone,1,North_America,Somewhere,Zed_One,1-1-1,9600\r\n"
    "Host,100,Independent_Net,Boston,Harry_Host,1-617-1,9600\r\n"
    ",1,Node_One,Boston,Nora_One,1-617-2,9600\r\n"
    "Region,10,Region_Ten,East,Reggie_Ten,1-10-1,9600\r\n"
    "Host,101,Net_101,New_York,Hal_Hundred,1-212-1,9600\r\n"
    "Hub,20,Hub_20,New_York,Hubert_Twenty,1-212-2,9600\r\n"
    "Host,102,Net_102,Albany,Hank_Albany,1-518-1,9600\r\n"
    "Region,11,Empty_Region,West,Rita_Eleven,1-11-1,9600\r\n"
    "Region,12,Region_Twelve,South,Rob_Twelve,1-12-1,9600\r\n"
    "Host,120,Net_120,Miami,Mia_Host,1-305-1,9600\r\n"
    "Zone,2,Empty_Zone,Europe,Zed_Two,2-2-2,9600\r\n"
    "Zone,3,Zone_Three,Asia,Zed_Three,3-3-3,9600\r\n"
    "Region,30,Region_Thirty,Japan,Ray_Thirty,3-30-1,9600\r\n"
    "Host,300,Net_300,Tokyo,Taro_Host,3-300-1,9600\r\n"
    ",5,Node_Five,Tokyo,Nana_Five,3-300-5,9600\r\n";

// The tree as an outline: one line per item, two blanks of indent per level
// of nesting.
std::vector<std::string> Outline(const AdminTree& tree) {
    std::vector<std::string> lines;
    std::function<void(int, int)> walk = [&](int parent, int depth) {
        const std::vector<int>& children = tree.Children(parent);
        for (size_t row = 0; row < children.size(); ++row) {
            const AdminItem& item = tree.Item(children[row]);
            EXPECT_EQ(item.parent, parent);
            EXPECT_EQ(item.row, static_cast<int>(row));
            lines.push_back(std::string(2 * static_cast<size_t>(depth), ' ') + item.text);
            walk(children[row], depth + 1);
        }
    };
    walk(-1, 0);
    EXPECT_EQ(lines.size(), static_cast<size_t>(tree.Size())) << "every item is reached once";
    return lines;
}

const std::vector<std::string> kAdminOutline = {
    "Zone 1 - North America",        "  Net 100 - Independent Net, Boston",
    "  Region 10 - Region Ten",      "    Net 101 - Net 101, New York",
    "    Net 102 - Net 102, Albany", "  Region 11 - Empty Region",
    "  Region 12 - Region Twelve",   "    Net 120 - Net 120, Miami",
    "Zone 2 - Empty Zone",           "Zone 3 - Zone Three",
    "  Region 30 - Region Thirty",   "    Net 300 - Net 300, Tokyo",
};

AdminBuild BuildFrom(const std::vector<uint8_t>& bytes, int failAt = 0) {
    std::atomic<bool> cancel{false};
    DatStream::OpenStatus status;
    auto stream = DatStream::Open(std::make_unique<MemorySource>(bytes, failAt), status);
    if (!stream) {
        AdminBuild failed;
        failed.failure = ResultOfOpen(status);
        return failed;
    }
    return BuildAdminTree(*stream, cancel);
}

class AdminTreeTest : public EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        CompileList(dir.Path(), "NODEX", kAdminNodelist);
        AddNodelist(dir.Path(), "NODEX", 1, 0);  // no own net: the main table stays empty
        files = FilesOf(*editor->Settings().table.At(0));
    }
    std::shared_ptr<WindowContext> OpenAdminWindow(int nodelist = 0) {
        auto window = editor->OpenAdmin(nodelist);
        EXPECT_TRUE(window);
        if (window) WaitBuilt(window);
        return window;
    }
    // Index of the item whose text begins with text.
    int ItemNamed(const AdminTree& tree, const std::string& text) {
        for (int i = 0; i < tree.Size(); ++i)
            if (tree.Item(i).text.rfind(text, 0) == 0) return i;
        ADD_FAILURE() << "no item " << text;
        return -1;
    }
    bool Registered(const std::shared_ptr<WindowContext>& context) {
        auto& all = editor->Contexts();
        return std::find(all.begin(), all.end(), context) != all.end();
    }
    NodelistFiles files;
};

TEST_F(AdminTreeTest, ZonesRegionsAndNetsNestInFileOrder) {
    std::atomic<bool> cancel{false};
    AdminBuild build = BuildAdminTree(files.data, cancel);
    EXPECT_EQ(build.failure, 0);
    EXPECT_EQ(Outline(build.tree), kAdminOutline);
    // What each item carries into the net list it opens.
    struct Case {
        const char* item;
        AdminLevel level;
        int16_t zone, net, titleKind;
    };
    const Case cases[] = {
        {"Zone 1", AdminLevel::Zone, 1, 1, -1},
        {"Region 11", AdminLevel::Region, 1, 11, -2},
        {"Net 100", AdminLevel::Net, 1, 100, 0},
        {"Net 300", AdminLevel::Net, 3, 300, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        int index = ItemNamed(build.tree, c.item);
        ASSERT_GE(index, 0);
        EXPECT_EQ(build.tree.Item(index).level, c.level);
        ListRequest request = build.tree.RequestFor(index, 7);
        EXPECT_EQ(request.zone, c.zone);
        EXPECT_EQ(request.net, c.net);
        EXPECT_EQ(request.titleKind, c.titleKind);
        EXPECT_EQ(request.nodelist, 7);
    }
}

// A deleted coordinator record is not in the tree (its nets then hang
// under the item before it of a shallower level).
TEST_F(AdminTreeTest, DeletedRecordsNeverAppear) {
    ASSERT_EQ(V7Initialize(), 1);
    for (auto address : {std::array<int16_t, 2>{1, 101}, std::array<int16_t, 2>{1, 12}}) {
        NodeRecord coordinator{};
        coordinator.Zone = address[0];
        coordinator.Net = address[1];
        NodeRequest request = files.Request(&coordinator);
        ASSERT_EQ(V7FindNode(&request), 0);
        ASSERT_EQ(V7DeleteNode(&request), 0);
    }
    V7Finish();
    std::atomic<bool> cancel{false};
    AdminBuild build = BuildAdminTree(files.data, cancel);
    std::vector<std::string> expected = {
        "Zone 1 - North America",      "  Net 100 - Independent Net, Boston",
        "  Region 10 - Region Ten",    "    Net 102 - Net 102, Albany",
        "  Region 11 - Empty Region",  "    Net 120 - Net 120, Miami",
        "Zone 2 - Empty Zone",         "Zone 3 - Zone Three",
        "  Region 30 - Region Thirty", "    Net 300 - Net 300, Tokyo",
    };
    EXPECT_EQ(Outline(build.tree), expected);
}

// Files laid out by hand: a net or a region before any zone stands at the
// top; ordinary nodes, hubs and points are passed over wherever they lie.
TEST(AdminTreeBuildTest, ItemsBeforeAnyZoneStandAtTheTop) {
    DataFileBuilder file;
    file.Add(RawRecord(1, 5, 0, FlagHost, ""));
    file.Add(RawRecord(1, 5, 1, 0, ""));
    file.Add(RawRecord(1, 50, 0, FlagRegion, ""));
    file.Add(RawRecord(1, 6, 0, FlagHost, ""));
    file.Add(RawRecord(1, 6, 2, FlagHub, ""));
    file.Add(RawRecord(1, 6, 2, FlagPoint, ""));
    file.Add(RawRecord(1, 1, 0, FlagZone, ""));
    file.Add(RawRecord(1, 7, 0, FlagHost, ""));
    AdminBuild build = BuildFrom(file.Bytes());
    EXPECT_EQ(build.failure, 0);
    EXPECT_EQ(Outline(build.tree),
              (std::vector<std::string>{"Net 5 - , ", "Region 50 - ", "  Net 6 - , ", "Zone 1 - ", "  Net 7 - , "}));
    // A zone flag outranks the others on the same record, a region flag the
    // host flag.
    DataFileBuilder both;
    both.Add(RawRecord(2, 2, 0, FlagZone | FlagHost, ""));
    both.Add(RawRecord(2, 20, 0, FlagRegion | FlagHost, ""));
    EXPECT_EQ(Outline(BuildFrom(both.Bytes()).tree), (std::vector<std::string>{"Zone 2 - ", "  Region 20 - "}));
    // No coordinator at all: an empty tree.
    DataFileBuilder nodes;
    nodes.Add(RawRecord(1, 5, 1, 0, ""));
    EXPECT_TRUE(BuildFrom(nodes.Bytes()).tree.Empty());
}

// A read error gives no tree at all, whatever was read before it.
TEST(AdminTreeBuildTest, AReadErrorLeavesNoTree) {
    DataFileBuilder file;
    file.Add(RawRecord(1, 1, 0, FlagZone, ""));
    file.FillTo(3 * DatStream::kBufferSize);
    file.Add(RawRecord(1, 100, 0, FlagHost, ""));
    AdminBuild fine = BuildFrom(file.Bytes());
    EXPECT_EQ(Outline(fine.tree), (std::vector<std::string>{"Zone 1 - ", "  Net 100 - , "}));
    for (int failAt : {1, 3}) {
        AdminBuild failed = BuildFrom(file.Bytes(), failAt);
        EXPECT_EQ(failed.failure, ResultDataRead);
        EXPECT_TRUE(failed.tree.Empty());
    }
}

TEST_F(AdminTreeTest, TheWindowShowsTheTreeAndItsItemsOpenNetLists) {
    Start();
    auto admin = OpenAdminWindow();
    ASSERT_TRUE(admin);
    EXPECT_EQ(admin->kind, ContextKind::AdminNodes);
    EXPECT_TRUE(Registered(admin));
    RecordingWindow* shown = host.WindowOf(*admin);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->titles, (std::vector<std::string>{"Reading Nodelist..., PLEASE WAIT",
                                                       "ORV Nodelist Editor v1.00 - Adminstrative Nodes"}));
    EXPECT_EQ(shown->focused, 1);
    EXPECT_EQ(Outline(admin->admin), kAdminOutline);

    struct Case {
        const char* item;
        std::vector<std::string> rows;
        const char* title;
    };
    const Case cases[] = {
        {"Zone 1", {"1:1/0.0"}, "Zone 1 - Independent Zone Nodes"},
        {"Region 10", {"1:10/0.0"}, "Zone 1, Region 10 - Independent Region Nodes"},
        {"Net 101", {"1:101/0.0", "1:101/20.0"}, "Node Listing for Zone 1, Net 101 - New York"},
        {"Net 100", {"1:100/0.0", "1:100/1.0"}, "Node Listing for Zone 1, Net 100 - Boston"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        auto list = editor->OpenAdminItem(*admin, ItemNamed(admin->admin, c.item));
        ASSERT_TRUE(list);
        EXPECT_EQ(list->kind, ContextKind::NetList);
        WaitBuilt(list);
        EXPECT_EQ(RowAddresses(*list), c.rows);
        EXPECT_EQ(list->title, c.title);
    }
    EXPECT_FALSE(editor->OpenAdminItem(*admin, admin->admin.Size()));
    EXPECT_FALSE(editor->OpenAdminItem(*admin, -1));
    EXPECT_TRUE(sink.messages.empty());
}

// An item of a nodelist the operator has since deleted lists from the
// default nodelist.
TEST_F(AdminTreeTest, ANodelistDeletedSinceListsFromTheDefault) {
    testing_support::TempDir other;
    CompileList(other.Path(), "OTHER", kAdminNodelist);
    int second = AddNodelist(other.Path(), "OTHER", 1, 0);
    Start();
    auto admin = OpenAdminWindow(second);
    ASSERT_FALSE(admin->admin.Empty());
    int net = ItemNamed(admin->admin, "Net 300");
    auto list = editor->OpenAdminItem(*admin, net);
    EXPECT_EQ(list->nodelist, second);
    ASSERT_TRUE(editor->Settings().table.MarkDeleted(second));
    editor->CloseWindow(list);
    RunUntil([&] { return !Registered(list); });
    auto fallback = editor->OpenAdminItem(*admin, net);
    EXPECT_EQ(fallback->nodelist, 0);
    WaitBuilt(fallback);
    EXPECT_EQ(RowAddresses(*fallback), (std::vector<std::string>{"3:300/0.0", "3:300/5.0"}));
}

// A window whose data file cannot be opened or read, or holds no
// coordinator, closes by itself; the first two say why.
TEST_F(AdminTreeTest, AWindowWithoutATreeCloses) {
    testing_support::TempDir empty, plain;
    DataFileBuilder nodesOnly;
    nodesOnly.Add(RawRecord(1, 5, 1, 0, "1-555-0101"));
    nodesOnly.Add(RawRecord(1, 5, 2, FlagHub, "1-555-0102"));
    ASSERT_TRUE(nodesOnly.Write(plain.File("NODEX.DAT")));
    int missing = AddNodelist(empty.Path(), "NODEX", 1, 0);
    int noCoordinators = AddNodelist(plain.Path(), "NODEX", 1, 0);
    Start();
    struct Case {
        const char* what;
        int nodelist;
        int failAt;  // a read of the data file that fails, 0 for none
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"no data file", missing, 0, {"3080|ORV sez..., Nodelist Problem|Open of the nodelist .DAT file failed"}},
        {"first read fails", 0, 1, {"3083|ORV sez..., Nodelist Problem|Error reading nodelist .DAT file"}},
        {"no coordinator", noCoordinators, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sink.Clear();
        editor->SetDataOpener([failAt = c.failAt](const std::string& path) -> std::unique_ptr<kestrin::DataSource> {
            if (failAt == 0) return OpenDataFile(path);
            auto bytes = testing_support::ReadBytes(platform::ResolvePathCase(path));
            return std::make_unique<MemorySource>(bytes, failAt);
        });
        auto window = editor->OpenAdmin(c.nodelist);
        ASSERT_TRUE(window);
        RunUntil([&] { return window->released && !Registered(window); });
        EXPECT_EQ(sink.LogWithIds(), c.messages);
        EXPECT_TRUE(host.WindowOf(*window)->released);
    }
    EXPECT_FALSE(editor->OpenAdmin(9));
}

// The real nodelist: one item per live coordinator record, in file order;
// regions under zones and nets under regions or zones of the same zone.
TEST(AdminTreeRealTest, TheRealNodelistNestsByZone) {
    REQUIRE_SHARED_DATA(shared);
    std::string path = shared + "/v7/fastlst-362/NODEX.DAT";
    std::atomic<bool> cancel{false};
    AdminBuild build = BuildAdminTree(path, cancel);
    ASSERT_EQ(build.failure, 0);
    std::vector<NodeRecord> coordinators;
    for (const NodeRecord& r : ReferenceRecords(path))
        if (r.Flags & (FlagZone | FlagRegion | FlagHost)) coordinators.push_back(r);
    ASSERT_GT(coordinators.size(), 100u);
    ASSERT_EQ(build.tree.Size(), static_cast<int>(coordinators.size()));
    int zones = 0;
    for (int i = 0; i < build.tree.Size(); ++i) {
        const AdminItem& item = build.tree.Item(i);
        ASSERT_EQ(item.zone, +coordinators[static_cast<size_t>(i)].Zone);
        ASSERT_EQ(item.net, +coordinators[static_cast<size_t>(i)].Net);
        if (item.level == AdminLevel::Zone) {
            ++zones;
            EXPECT_EQ(item.parent, -1);
            continue;
        }
        ASSERT_GE(item.parent, 0) << item.text;
        const AdminItem& parent = build.tree.Item(item.parent);
        EXPECT_LT(static_cast<int>(parent.level), static_cast<int>(item.level)) << item.text;
        EXPECT_EQ(parent.zone, item.zone) << item.text;
    }
    EXPECT_GE(zones, 1);
}

}  // namespace
}  // namespace editor_test
