// Library calls from many threads at once: list windows built and rebuilt
// through the I/O thread, scans of the data file and admin trees on their
// threads, node flows on the GUI thread, searches and maintenance calls
// made directly from other threads. The library's lock
// must keep every call apart (ThreadSanitizer watches this in its build),
// every thread's changes must be exactly what it made, and the indexes must
// pass the checker afterwards.
//
// And the real nodelists: a large net and a sysop search through the editor
// give exactly what the same calls give in a plain loop.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>

#include "editor/core/node_flows.h"
#include "kestrin/tools.h"
#include "platform/file.h"
#include "tests/editor/editor_fixture.h"
#include "tools/kestrin/sample_nodelist.h"

namespace editor_test {
namespace {

// The records of an enumeration made with plain library calls.
std::vector<NodeRecord> PlainEnumeration(const NodelistFiles& files, const NodeRecord& key, bool sysop) {
    std::vector<NodeRecord> out;
    NodeRecord record = key;
    NodeRequest request = files.Request(&record);
    request.KeyLength = 4;
    int result = sysop ? V7FindFirstSysOp(&request) : V7FindFirstNode(&request);
    if (result != 0) return out;
    do out.push_back(record);
    while (V7FindNext(&request) == 0);
    V7FindClose(&request);
    return out;
}

std::vector<int32_t> Offsets(const std::vector<NodeRecord>& records) {
    std::vector<int32_t> out;
    for (auto& r : records) out.push_back(r.DataOffset);
    return out;
}

std::vector<int32_t> Offsets(const WindowContext& window) {
    std::vector<int32_t> out;
    for (int i = 0; i < window.entries.RowCount(); ++i) out.push_back(window.entries.Row(i).node.DataOffset);
    return out;
}

NodeRecord ScratchNode(int net, int node, int baud, const std::string& sysop) {
    NodeRecord r{};
    r.Zone = 32000;
    r.Net = static_cast<int16_t>(net);
    r.Node = static_cast<int16_t>(node);
    r.Baud = static_cast<uint16_t>(baud);
    std::strncpy(r.SysopName, sysop.c_str(), sizeof r.SysopName - 1);
    std::strcpy(r.Phone, "1-555-0100");
    std::strcpy(r.SystemName, "Scratch");
    std::strcpy(r.Location, "Nowhere");
    return r;
}

class StressTest : public EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        std::ostringstream list, points;
        kestrin::SampleOptions sample;
        sample.nodes = 1500;
        sample.points = 200;
        sample.seed = 14;
        kestrin::WriteSampleNodelist(sample, list, &points);
        CompileList(dir.Path(), "NODEX", list.str(), points.str());
        AddNodelist(dir.Path(), "NODEX", 1, 1);
        files = FilesOf(*editor->Settings().table.At(0));
    }

    // The nets of the sample with their records, found with plain calls.
    std::map<std::pair<int, int>, std::vector<NodeRecord>> SampleNets() {
        std::map<std::pair<int, int>, std::vector<NodeRecord>> nets;
        for (int zone = 1; zone <= 6; ++zone)
            for (int net = 1; net < 1000; ++net) {
                NodeRecord key{};
                key.Zone = static_cast<int16_t>(zone);
                key.Net = static_cast<int16_t>(net);
                auto records = PlainEnumeration(files, key, false);
                if (!records.empty()) nets[{zone, net}] = std::move(records);
            }
        return nets;
    }

    NodelistFiles files;
};

TEST_F(StressTest, EnumerationsSearchesAndChangesFromManyThreadsAtOnce) {
    ASSERT_EQ(V7Initialize(), 1);
    auto nets = SampleNets();
    ASSERT_GE(nets.size(), 10u);
    std::vector<std::pair<int, int>> netKeys;
    for (auto& [key, records] : nets) netKeys.push_back(key);
    // Sysop searches of names of the sample, with what each finds now.
    std::vector<std::pair<std::string, std::vector<int32_t>>> sysops;
    for (size_t i = 0; i < netKeys.size() && sysops.size() < 6; i += 3) {
        NodeRecord s{};
        std::strcpy(s.SysopName, nets[netKeys[i]].front().SysopName);
        auto found = Offsets(PlainEnumeration(files, s, true));
        ASSERT_FALSE(found.empty()) << s.SysopName;
        sysops.push_back({s.SysopName, found});
    }
    Start();

    std::atomic<bool> failed{false};
    std::mutex whyMutex;
    std::string why;  // the first failure
    auto fail = [&](std::string what) {
        std::lock_guard<std::mutex> hold(whyMutex);
        if (why.empty()) why = std::move(what);
        failed = true;
    };
    std::atomic<int> enumerations{0};
    // Threads that enumerate nets and sysops directly; the nets they read are
    // not changed, so every pass must give the same records.
    auto reader = [&](uint32_t seed) {
        std::mt19937 random(seed);
        for (int pass = 0; pass < 40 && !failed; ++pass) {
            auto key = netKeys[random() % netKeys.size()];
            NodeRecord k{};
            k.Zone = static_cast<int16_t>(key.first);
            k.Net = static_cast<int16_t>(key.second);
            if (Offsets(PlainEnumeration(files, k, false)) != Offsets(nets[key])) fail("net enumeration differs");
            const auto& [name, expected] = sysops[random() % sysops.size()];
            NodeRecord s{};
            std::strcpy(s.SysopName, name.c_str());
            if (Offsets(PlainEnumeration(files, s, true)) != expected) fail("sysop search differs for " + name);
            // Lookups with the index kept open.
            NodeRecord one = nets[key][random() % nets[key].size()];
            NodeRecord probe{};
            probe.Zone = one.Zone;
            probe.Net = one.Net;
            probe.Node = one.Node;
            probe.HubNode = (one.Flags & FlagPoint) ? one.HubNode : 0;
            NodeRequest open = files.Request(&probe);
            int opened = V7OpenIndex(&open);
            int read = opened == 0 ? V7ReadIndex(&open) : -1;
            if (opened != 0 || read != 0 || probe.DataOffset != one.DataOffset)
                fail("indexed lookup: open " + std::to_string(opened) + " read " + std::to_string(read));
            V7CloseIndex(&open);
            ++enumerations;
        }
    };
    // Threads that add, change and delete nodes of a scratch net of their
    // own, keeping a model of what the net must hold.
    std::vector<std::map<int, int>> models(3);
    auto changer = [&](int who) {
        std::mt19937 random(static_cast<uint32_t>(100 + who));
        std::map<int, int>& model = models[static_cast<size_t>(who)];
        int net = 100 + who;
        for (int op = 0; op < 120 && !failed; ++op) {
            int node = 1 + static_cast<int>(random() % 40);
            int baud = 300 * (1 + static_cast<int>(random() % 32));
            NodeRecord r = ScratchNode(net, node, baud, "Stress Sysop" + std::to_string(who));
            NodeRequest request = files.Request(&r);
            bool exists = model.count(node) != 0;
            int result;
            switch (random() % 3) {
                case 0:
                    request.Options = OptAddSysop;
                    result = V7AddNode(&request);
                    if (exists ? result == 0 : result != 0) fail("add gave " + std::to_string(result));
                    if (!exists && result == 0) model[node] = baud;
                    break;
                case 1:
                    if (!exists) break;
                    result = V7FindNode(&request);
                    r.Baud = static_cast<uint16_t>(baud);
                    if (result != 0) fail("find before update gave " + std::to_string(result));
                    if (int updated = V7UpdateNode(&request); updated != 0)
                        fail("update gave " + std::to_string(updated));
                    model[node] = baud;
                    break;
                default:
                    if (!exists) break;
                    if (V7FindNode(&request) != 0) fail("find before delete failed");
                    if (int deleted = V7DeleteNode(&request); deleted != 0)
                        fail("delete gave " + std::to_string(deleted));
                    V7DeleteSysOp(&request);
                    model.erase(node);
                    break;
            }
        }
    };

    std::atomic<int> running{5};
    std::vector<std::thread> threads;
    for (uint32_t i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            reader(7 + i);
            --running;
        });
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&, i] {
            changer(i);
            --running;
        });

    // Meanwhile the GUI thread keeps list windows building through the I/O
    // thread and runs node flows on a scratch net of its own.
    std::vector<std::shared_ptr<WindowContext>> windows;
    for (size_t i = 0; i < 4; ++i) {
        auto key = netKeys[(i * 7) % netKeys.size()];
        windows.push_back(editor->OpenList({static_cast<int16_t>(key.first), static_cast<int16_t>(key.second), 0, 0}));
    }
    windows.push_back(editor->OpenSearch({"M", SearchType::SysopIndex, 0}));
    // And scans of the data file while it grows: a location search, whose
    // matches lie outside the scratch nets, and an admin tree per round.
    std::string location(nets[netKeys[1]].front().Location, 4);
    auto scan = editor->OpenSearch({location, SearchType::Location, 0});
    windows.push_back(scan);
    std::vector<int32_t> scanned;
    int adminItems = -1;
    std::map<int, int> guiModel;
    std::mt19937 random(99);
    // At least 25 rounds, and on for as long as the other threads work.
    int rounds = 0;
    for (; rounds < 25 || running > 0; ++rounds) {
        for (auto& w : windows) {
            WaitBuilt(w);
            ASSERT_FALSE(w->entries.Empty());
            if (auto list = w->AsList()) {
                EXPECT_EQ(Offsets(*w), Offsets(nets[{list->zone, list->net}]));
            }
            if (w == scan) {
                if (scanned.empty()) scanned = Offsets(*w);
                EXPECT_EQ(Offsets(*w), scanned);
            }
            editor->Refresh(w);
        }
        auto admin = editor->OpenAdmin(0);
        WaitBuilt(admin);
        ASSERT_FALSE(admin->admin.Empty());
        if (adminItems < 0) adminItems = admin->admin.Size();
        EXPECT_EQ(admin->admin.Size(), adminItems);
        editor->CloseWindow(admin);
        int node = 1 + static_cast<int>(random() % 20);
        ByNumberStep step = CheckByNumber(*editor, guiModel.count(node) ? NodeCommand::Delete : NodeCommand::Add,
                                          {32000, 99, static_cast<int16_t>(node), 0}, 0);
        if (step.next == ByNumberStep::Next::Update) {
            NodeUpdate update(*editor, step);
            UpdateFields answers;
            answers.sysopName = "Gui Sysop";
            answers.phone = "1-555-0199";
            answers.baud = 2400;
            answers.addToSysopIndex = true;
            ASSERT_TRUE(update.Accept(answers));
            guiModel[node] = 2400;
        } else {
            ASSERT_EQ(step.next, ByNumberStep::Next::Delete);
            ASSERT_TRUE(DoDelete(*editor, AskDelete(step.record, step.nodelist), true));
            guiModel.erase(node);
        }
    }
    for (auto& w : windows) WaitBuilt(w);
    for (auto& t : threads) t.join();
    std::cout << "[          ] " << rounds << " rounds of list builds and node flows on the GUI thread\n";
    EXPECT_FALSE(failed) << why;
    EXPECT_EQ(enumerations.load(), 80);
    EXPECT_TRUE(sink.messages.empty()) << sink.messages.front().text;

    // Every scratch net holds exactly what its thread made of it.
    models.push_back(guiModel);
    for (size_t who = 0; who < models.size(); ++who) {
        NodeRecord key{};
        key.Zone = 32000;
        key.Net = static_cast<int16_t>(who < 3 ? 100 + who : 99);
        std::map<int, int> found;
        for (auto& r : PlainEnumeration(files, key, false)) found[r.Node] = r.Baud;
        EXPECT_EQ(found, models[who]) << "net " << key.Net;
    }
    editor->StopAllThreads();
    kestrin::CheckOptions node;
    node.kind = kestrin::IndexKind::Node;
    node.dataPath = platform::ResolvePathCase(files.data);
    auto checked = kestrin::CheckIndex(platform::ResolvePathCase(files.nodeIndex), node);
    EXPECT_TRUE(checked.Ok()) << checked.problems.front();
    kestrin::CheckOptions sysop = node;
    sysop.kind = kestrin::IndexKind::Sysop;
    checked = kestrin::CheckIndex(platform::ResolvePathCase(files.sysopIndex), sysop);
    EXPECT_TRUE(checked.Ok()) << checked.problems.front();
    V7Finish();
}

// The real nodelist, copied: its largest net and a common surname through
// the editor against the same calls in a plain loop.
TEST_F(EditorFixture, ARealNodelistListsAsThePlainCallsDo) {
    REQUIRE_SHARED_DATA(shared);
    std::string from = shared + "/v7/fastlst-362";
    for (const char* name : {"NODEX.DAT", "NODEX.NDX", "SYSOP.NDX"})
        ASSERT_TRUE(testing_support::CopyFile(from + "/" + name, dir.File(name)));
    AddNodelist(dir.Path(), "NODEX", 2, 5020);
    Start();
    auto main = editor->MainContext();
    NodelistFiles files = FilesOf(*editor->Settings().table.At(0));
    NodeRecord net{};
    net.Zone = 2;
    net.Net = 5020;
    auto plainNet = PlainEnumeration(files, net, false);
    ASSERT_GT(plainNet.size(), 700u);
    EXPECT_EQ(Offsets(*main), Offsets(plainNet));
    EXPECT_EQ(main->entries.Row(0).Address(), "2:5020/0.0");

    auto smiths = editor->OpenSearch({"Smith", SearchType::SysopIndex, 0});
    WaitBuilt(smiths);
    NodeRecord smith{};
    std::strcpy(smith.SysopName, "Smith");
    auto plainSmiths = PlainEnumeration(files, smith, true);
    ASSERT_GT(plainSmiths.size(), 100u);
    EXPECT_EQ(Offsets(*smiths), Offsets(plainSmiths));
    for (int i = 0; i < smiths->entries.RowCount(); ++i) {
        std::string_view sysop = smiths->entries.Cell(i, Column::SysOp);
        ASSERT_NE(sysop.find("Smith"), std::string_view::npos) << sysop;
    }
    EXPECT_TRUE(sink.messages.empty());
}

}  // namespace
}  // namespace editor_test
