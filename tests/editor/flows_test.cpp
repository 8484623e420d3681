// Adding, editing and deleting nodes as the dialogs will drive it: by number
// and by row, with the operator's answers given as arguments, on a real
// nodelist; and how every open table follows each change.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "editor/core/node_flows.h"
#include "kestrin/tools.h"
#include "platform/file.h"
#include "tests/editor/editor_fixture.h"

namespace editor_test {
namespace {

// NodeRecord is byte-packed: its numbers are compared as values (unary +),
// never bound to the references the assertion macros take.

// What a table's view was told.
class RecordingObserver : public ListModelObserver {
public:
    void BeginReset() override { ++resets; }
    void BeginInsert(int row) override { inserted.push_back(row); }
    void EndInsert() override { ++insertsEnded; }
    void BeginRemove(int row) override { removed.push_back(row); }
    void EndRemove() override { ++removesEnded; }
    void RowsChanged(int first, int last) override { changed.push_back({first, last}); }

    int resets = 0, insertsEnded = 0, removesEnded = 0;
    std::vector<int> inserted, removed;
    std::vector<std::pair<int, int>> changed;
};

// Each test starts from a compiled NODEX nodelist and four windows: the main window, the net lists
// 2:240 and 2:250, and a SysOp search for "smith". Every window gets its own RecordingObserver, so
// a test can see which tables were told of a change and at which rows.
class FlowsTest : public EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        // The nodelist files are compiled and added before Start, so the editor starts with NODEX
        // in its nodelist table.
        CompileList(dir.Path(), "NODEX", kSmallNodelist, kSmallPointlist);
        AddNodelist(dir.Path(), "NODEX", 2, 240);
        Start();
        main = editor->MainContext();
        net240 = editor->OpenList({2, 240, 0, 0});
        net250 = editor->OpenList({2, 250, 0, 0});
        smiths = editor->OpenSearch({"smith", SearchType::SysopIndex, 0});
        // Observers are attached only after every list is built. The resets and inserts of
        // building are therefore not recorded, and a test sees only what its own flow caused.
        for (auto& w : {net240, net250, smiths}) WaitBuilt(w);
        // The order here must match the all[] array in Observer: observers[i] belongs to the i-th
        // of main, net240, net250 and smiths.
        for (auto& w : {main, net240, net250, smiths}) {
            observers.push_back(std::make_unique<RecordingObserver>());
            w->entries.SetObserver(observers.back().get());
        }
        // Calls and messages made during setup are cleared, so a test's expected call list starts
        // with its own flow. dataSize is the baseline against which "nothing was written" is
        // checked.
        calls.Reset();
        sink.Clear();
        dataSize = DataSize();
    }
    void TearDown() override {
        // Observers are detached before the base teardown, because the windows can outlive the
        // observers that this fixture owns and destroys.
        for (auto& w : {main, net240, net250, smiths}) w->entries.SetObserver(nullptr);
        EditorFixture::TearDown();
    }

    // This is the size of NODEX.dat on disk. Tests compare it with dataSize taken in SetUp to show
    // that no record was appended.
    uintmax_t DataSize() const { return std::filesystem::file_size(platform::ResolvePathCase(dir.File("NODEX.dat"))); }
    // Finds a window's observer by comparing shared pointers, in the same order as SetUp. A window
    // opened inside a test, such as a new search, has no observer, and asking for one throws.
    RecordingObserver& Observer(const std::shared_ptr<WindowContext>& w) {
        const std::shared_ptr<WindowContext>* all[] = {&main, &net240, &net250, &smiths};
        for (size_t i = 0; i < 4; ++i)
            if (*all[i] == w) return *observers[i];
        throw std::logic_error("no observer");
    }
    // Asks the library directly through V7FindNode against the first nodelist in the settings
    // table, bypassing the editor's flows. A point is keyed by FlagPoint with its number in
    // HubNode. The result is 0 when found. r is the record the request points at, and it is copied
    // out through found.
    int FindNode(int net, int node, int point, NodeRecord* found = nullptr) {
        NodeRecord r{};
        r.Zone = 2;
        r.Net = static_cast<int16_t>(net);
        r.Node = static_cast<int16_t>(node);
        if (point) {
            r.Flags = FlagPoint;
            r.HubNode = static_cast<int16_t>(point);
        }
        NodelistFiles files = FilesOf(*editor->Settings().table.At(0));
        NodeRequest request = files.Request(&r);
        int result = V7FindNode(&request);
        if (found) *found = r;
        return result;
    }
    // The row of address in a window, -1 when it has none.
    static int RowOf(const WindowContext& w, const std::string& address) {
        for (int i = 0; i < w.entries.RowCount(); ++i)
            if (w.entries.Row(i).Address() == address) return i;
        return -1;
    }
    // Checks both the node index and the SysOp index against the data file. On failure, the first
    // problem the checker reported is printed.
    void ExpectIndexesSound() {
        kestrin::CheckOptions node;
        node.kind = kestrin::IndexKind::Node;
        node.dataPath = platform::ResolvePathCase(dir.File("NODEX.dat"));
        auto checked = kestrin::CheckIndex(platform::ResolvePathCase(dir.File("NODEX.ndx")), node);
        EXPECT_TRUE(checked.Ok()) << checked.problems.front();
        // The copy keeps the data path, so the only difference is the kind of index checked.
        kestrin::CheckOptions sysop = node;
        sysop.kind = kestrin::IndexKind::Sysop;
        checked = kestrin::CheckIndex(platform::ResolvePathCase(dir.File("sysop.ndx")), sysop);
        EXPECT_TRUE(checked.Ok()) << checked.problems.front();
    }

    std::shared_ptr<WindowContext> main, net240, net250, smiths;
    std::vector<std::unique_ptr<RecordingObserver>> observers;
    uintmax_t dataSize = 0;
};

// These are the operator's answers for a new node. addToSysopIndex set to true is what makes the
// AddNode call carry options 3. With it set to false, as in the point test, the options are 0.
UpdateFields NewNodeAnswers() {
    UpdateFields f;
    f.sysopName = "Ada Added";
    f.systemName = "Added System";
    f.location = "Frankfurt";
    f.phone = "49-69-107";
    f.baud = 9600;
    f.cm = true;
    f.addToSysopIndex = true;
    return f;
}

// The dialog's starting key comes from the window. The main window and net lists give zone 2 and
// their net, while a search window gives zone 0 and net 0.
TEST_F(FlowsTest, TheNodeNumberDialogStartsFromTheIssuingWindow) {
    NodeNumberStart fromMain = StartByNumber(*editor, *main);
    EXPECT_EQ(fromMain.key.zone, 2);
    EXPECT_EQ(fromMain.key.net, 240);
    EXPECT_EQ(fromMain.nodelist, 0);
    EXPECT_EQ(StartByNumber(*editor, *net250).key.net, 250);
    NodeNumberStart fromSearch = StartByNumber(*editor, *smiths);
    EXPECT_EQ(fromSearch.key.zone, 0) << "only net lists give their net";
    EXPECT_EQ(fromSearch.key.net, 0);
}

TEST_F(FlowsTest, AddByNumberInsertsTheNodeIntoEveryListOfItsNet) {
    // For Add, CheckByNumber first asks the library with FindNode. Because 2:240/7 is absent, the
    // flow goes on to the update dialog.
    ByNumberStep step = CheckByNumber(*editor, NodeCommand::Add, {2, 240, 7, 0}, 0);
    ASSERT_EQ(step.next, ByNumberStep::Next::Update);
    NodeUpdate update(*editor, step);
    EXPECT_TRUE(update.Adding());
    EXPECT_FALSE(update.IsPoint());
    EXPECT_EQ(update.Title(), "Adding Node 2:240/7.0");
    EXPECT_EQ(update.Shown().baud, 9600);
    EXPECT_EQ(update.Shown().userCost, 0);

    ASSERT_TRUE(update.Accept(NewNodeAnswers()));
    auto made = calls.Calls();
    // FindNode comes from CheckByNumber and AddNode from Accept; there is no second lookup.
    ASSERT_EQ(calls.Names(), (std::vector<std::string>{"FindNode", "AddNode"}));
    EXPECT_EQ(made[1].options, 3) << "the SysOp index box sets the options to 3";
    Drain();

    NodeRecord stored{};
    ASSERT_EQ(FindNode(240, 7, 0, &stored), 0);
    EXPECT_STREQ(stored.SysopName, "Ada Added");
    EXPECT_EQ(stored.Flags & FlagCM, FlagCM);
    // Both 2:240 tables place the new node at row 5. Before the add, 2:240/5.3 was row 4 and
    // 2:240/10.0 was row 5, so the insert pushes 10.0 down to row 6.
    for (auto& w : {main, net240}) {
        int row = RowOf(*w, "2:240/7.0");
        EXPECT_EQ(row, 5) << "between 2:240/5.3 and 2:240/10.0";
        EXPECT_EQ(+w->entries.Row(row).node.DataOffset, +stored.DataOffset);
        EXPECT_EQ(Observer(w).inserted, std::vector<int>{5});
        EXPECT_EQ(Observer(w).insertsEnded, 1);
    }
    // Rows are copied per window, so each gets its own id. This is why Choose needs a window
    // together with an id.
    EXPECT_NE(main->entries.Row(5).id, net240->entries.Row(5).id) << "each window has its own copy";
    EXPECT_EQ(RowOf(*net250, "2:240/7.0"), -1);
    EXPECT_EQ(RowOf(*smiths, "2:240/7.0"), -1) << "search results are not changed by an add";
    EXPECT_TRUE(sink.messages.empty());
    // It went into the SysOp index too.
    auto search = editor->OpenSearch({"Ada Added", SearchType::SysopIndex, 0});
    WaitBuilt(search);
    EXPECT_EQ(RowAddresses(*search), std::vector<std::string>{"2:240/7.0"});
    ExpectIndexesSound();
}

TEST_F(FlowsTest, AddingAPointOrAFirstNode) {
    // A point is added under 2:240/5. It takes row 4 of the 2:240 list, pushing 2:240/5.3 down to
    // row 5.
    ByNumberStep point = CheckByNumber(*editor, NodeCommand::Add, {2, 240, 5, 2}, 0);
    ASSERT_EQ(point.next, ByNumberStep::Next::Update);
    NodeUpdate addPoint(*editor, point);
    EXPECT_TRUE(addPoint.IsPoint());
    EXPECT_EQ(addPoint.Title(), "Adding Node 2:240/5.2");
    UpdateFields answers = NewNodeAnswers();
    answers.hubNode = 2;  // a point's HubNode is its point number
    answers.addToSysopIndex = false;
    ASSERT_TRUE(addPoint.Accept(answers));
    EXPECT_EQ(calls.Calls().back().options, 0);
    Drain();
    EXPECT_EQ(RowOf(*net240, "2:240/5.2"), 4) << "after 2:240/5.1, before 2:240/5.3";
    EXPECT_EQ(FindNode(240, 5, 2), 0);

    // A node numbered below every listed one becomes the first row of 2:250.
    ByNumberStep first = CheckByNumber(*editor, NodeCommand::Add, {2, 250, -5, 0}, 0);
    NodeUpdate addFirst(*editor, first);
    ASSERT_TRUE(addFirst.Accept(NewNodeAnswers()));
    Drain();
    EXPECT_EQ(RowOf(*net250, "2:250/-5.0"), 0);
    EXPECT_EQ(RowOf(*main, "2:250/-5.0"), -1);
    ExpectIndexesSound();
}

TEST_F(FlowsTest, AddOfAnExistingNodeChangesNothing) {
    // 2:240/5.0 already exists, so the add stops after the single FindNode, shows its message, and
    // leaves the data file at its setup size.
    ByNumberStep step = CheckByNumber(*editor, NodeCommand::Add, {2, 240, 5, 0}, 0);
    EXPECT_EQ(step.next, ByNumberStep::Next::Stop);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].text, "Node Currently Exists");
    EXPECT_EQ(sink.messages[0].title, "ORV sez..., Can't Do That");
    EXPECT_EQ(calls.Names(), std::vector<std::string>{"FindNode"});
    EXPECT_EQ(DataSize(), dataSize);
}

TEST_F(FlowsTest, EditOrDeleteOfAMissingNodeSaysSo) {
    // Edit and Delete share one "not found" path for a number the lookup misses.
    for (NodeCommand command : {NodeCommand::Edit, NodeCommand::Delete}) {
        sink.Clear();
        ByNumberStep step = CheckByNumber(*editor, command, {2, 240, 77, 0}, 0);
        EXPECT_EQ(step.next, ByNumberStep::Next::Stop);
        ASSERT_EQ(sink.messages.size(), 1u);
        EXPECT_EQ(sink.messages[0].text, "Nodenumber not found");
        EXPECT_EQ(sink.messages[0].title, "ORV sez Drats...");
    }
    // A nodelist index outside the table stops without asking the library.
    calls.Reset();
    // Nodelist index 5 is outside the table, so the check fails before any library call.
    EXPECT_EQ(CheckByNumber(*editor, NodeCommand::Edit, {2, 240, 1, 0}, 5).next, ByNumberStep::Next::Stop);
    EXPECT_TRUE(calls.Names().empty());
}

TEST_F(FlowsTest, AnEditWithoutChangesWritesNothingButRefreshesTheRows) {
    // Accepting the answers unchanged returns true but writes nothing, so only CheckByNumber's
    // FindNode was called. Each window showing 2:240/1 still receives exactly one RowsChanged.
    ByNumberStep step = CheckByNumber(*editor, NodeCommand::Edit, {2, 240, 1, 0}, 0);
    ASSERT_EQ(step.next, ByNumberStep::Next::Update);
    NodeUpdate update(*editor, step);
    EXPECT_FALSE(update.Adding());
    EXPECT_EQ(update.Title(), "Editing Node 2:240/1.0");
    EXPECT_EQ(update.Shown().baud, 2400);
    ASSERT_TRUE(update.Accept(update.Shown()));
    EXPECT_FALSE(update.Wrote());
    EXPECT_EQ(calls.Names(), std::vector<std::string>{"FindNode"});
    EXPECT_EQ(DataSize(), dataSize);
    Drain();
    // 2:240/1 is in the main window, the 2:240 list and the Smith results.
    for (auto& w : {main, net240, smiths}) EXPECT_EQ(Observer(w).changed.size(), 1u);
    EXPECT_TRUE(Observer(net250).changed.empty());
}

TEST_F(FlowsTest, AnEditedRowChangesInEveryTableThatShowsTheNode) {
    // A row edit starts from the chosen row's record: no FindNode is made, and the only library
    // call is the UpdateNode from Accept.
    int row = RowOf(*net240, "2:240/11.0");
    editor->Choose(*net240, net240->entries.Row(row).id);
    std::optional<NodeUpdate> update = StartRowEdit(*editor, *net240);
    ASSERT_TRUE(update);
    EXPECT_EQ(update->Title(), "Editing Node 2:240/11.0");
    UpdateFields answers = update->Shown();
    EXPECT_EQ(answers.sysopName, "Johnny Smith");
    EXPECT_TRUE(answers.hub == false && answers.hubNode == 10);
    answers.baud = 2400;
    // The CallCost cell is expected to read 65535, the 16-bit unsigned form of -1.
    answers.callCost = -1;
    answers.location = "Wiesbaden";
    ASSERT_TRUE(update->Accept(answers));
    EXPECT_TRUE(update->Wrote());
    EXPECT_EQ(calls.Names(), std::vector<std::string>{"UpdateNode"});
    Drain();

    NodeRecord stored{};
    ASSERT_EQ(FindNode(240, 11, 0, &stored), 0);
    EXPECT_EQ(+stored.Baud, 2400);
    EXPECT_STREQ(stored.Location, "Wiesbaden");
    for (auto& w : {main, net240, smiths}) {
        int at = RowOf(*w, "2:240/11.0");
        ASSERT_GE(at, 0);
        EXPECT_EQ(w->entries.Cell(at, Column::Baud), "2400");
        EXPECT_EQ(w->entries.Cell(at, Column::CallCost), "65535");
        EXPECT_EQ(w->entries.Cell(at, Column::Location), "Wiesbaden");
        EXPECT_EQ(+w->entries.Row(at).node.DataOffset, +stored.DataOffset) << "the rows follow the new record";
    }
    // Another node of the net is not touched.
    EXPECT_EQ(main->entries.Cell(RowOf(*main, "2:240/10.0"), Column::Baud), "14400");
    ExpectIndexesSound();
}

TEST_F(FlowsTest, AnEditedPointChangesOnlyThatPointsRows) {
    ByNumberStep step = CheckByNumber(*editor, NodeCommand::Edit, {2, 240, 5, 1}, 0);
    ASSERT_EQ(step.next, ByNumberStep::Next::Update);
    NodeUpdate update(*editor, step);
    EXPECT_TRUE(update.IsPoint());
    EXPECT_EQ(update.Title(), "Editing Node 2:240/5.1");
    UpdateFields answers = update.Shown();
    answers.baud = 1200;
    answers.hub = true;  // a box the dialog hides for points: FlagPoint stays all the same
    ASSERT_TRUE(update.Accept(answers));
    // Even with the hub box ticked, the accepted record keeps its FlagPoint.
    EXPECT_EQ(update.Record().Flags & FlagPoint, FlagPoint);
    Drain();
    // Only the edited point's row changes. Its node 2:240/5.0 and sibling point 5.3 keep a baud of
    // 9600.
    EXPECT_EQ(main->entries.Cell(RowOf(*main, "2:240/5.1"), Column::Baud), "1200");
    EXPECT_EQ(main->entries.Cell(RowOf(*main, "2:240/5.0"), Column::Baud), "9600");
    EXPECT_EQ(main->entries.Cell(RowOf(*main, "2:240/5.3"), Column::Baud), "9600");
}

// The library's validation keeps the dialog open with what was typed;
// Cancel then gives the record back as it was.
TEST_F(FlowsTest, ARefusedEditKeepsTheDialogOpenAndCancelRestores) {
    // before is a byte copy of the record as it was loaded. Cancel must bring the record back to
    // exactly these bytes.
    ByNumberStep step = CheckByNumber(*editor, NodeCommand::Edit, {2, 240, 1, 0}, 0);
    NodeUpdate update(*editor, step);
    NodeRecord before = update.Record();
    const UpdateFields original = update.Shown();
    struct Case {
        std::function<void(UpdateFields&)> spoil;
        const char* text;
    };
    // Each case spoils one field of the original answers. The library's validation rejects it with
    // the message shown, under the "Drats" title.
    const Case cases[] = {
        {[](UpdateFields& f) { f.baud = 1000; }, "Baud rate must be a multiple of 300"},
        {[](UpdateFields& f) { f.baud = 0; }, "Baud rate is less than 300"},
        {[](UpdateFields& f) { f.sysopName.clear(); }, "The SysOp name is required"},
        {[](UpdateFields& f) { f.phone.clear(); }, "A phone number is required"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        sink.Clear();
        UpdateFields answers = original;
        c.spoil(answers);
        EXPECT_FALSE(update.Accept(answers));
        ASSERT_EQ(sink.messages.size(), 1u);
        EXPECT_EQ(sink.messages[0].text, c.text);
        EXPECT_EQ(sink.messages[0].title, "ORV sez Drats...");
        // NodeRecord is packed, so memcmp over sizeof compares every field. Inequality shows that
        // the refused values stayed in the dialog's record.
        EXPECT_NE(std::memcmp(&update.Record(), &before, sizeof before), 0) << "the entered values stay";
    }
    // Cancel restores the record. Because nothing was accepted, no table gets a RowsChanged and
    // the data file keeps its size.
    update.Cancel();
    EXPECT_EQ(std::memcmp(&update.Record(), &before, sizeof before), 0);
    Drain();
    for (auto& w : {main, net240, smiths}) EXPECT_TRUE(Observer(w).changed.empty());
    EXPECT_EQ(DataSize(), dataSize) << "nothing refused was written";
}

// Over-long text is cut to the field's width: 40 'a's become 25, and the password keeps 8
// characters. modemType keeps only its low byte, so 300 becomes 300 % 256 = 44.
TEST_F(FlowsTest, TextFieldsAreCutToTheirWidths) {
    ByNumberStep step = CheckByNumber(*editor, NodeCommand::Edit, {2, 240, 1, 0}, 0);
    NodeUpdate update(*editor, step);
    UpdateFields answers = update.Shown();
    answers.sysopName = std::string(40, 'a');
    answers.password = "longerthaneight";
    answers.modemType = 300;
    ASSERT_TRUE(update.Accept(answers));
    EXPECT_EQ(std::string(update.Record().SysopName), std::string(25, 'a'));
    EXPECT_EQ(std::string(update.Record().Password), "longerth");
    EXPECT_EQ(+update.Record().ModemType, 300 % 256);
}

TEST_F(FlowsTest, ADeletedNodeLeavesEveryTableThatShowsItsRecord) {
    // The delete question is filled from the row chosen in the search window, not from a fresh
    // lookup.
    int row = RowOf(*smiths, "2:240/1.0");
    editor->Choose(*smiths, smiths->entries.Row(row).id);
    std::optional<DeleteQuestion> question = StartRowDelete(*smiths);
    ASSERT_TRUE(question);
    EXPECT_EQ(question->node, "2:240/1.0");
    EXPECT_EQ(question->sysopName, "John Smith");
    EXPECT_EQ(question->systemName, "First System");
    EXPECT_EQ(question->location, "Frankfurt");
    EXPECT_EQ(question->phone, "49-69-101");

    // Answering No to the question makes no library call at all.
    EXPECT_FALSE(DoDelete(*editor, *question, false)) << "Cancel deletes nothing";
    EXPECT_TRUE(calls.Names().empty());

    ASSERT_TRUE(DoDelete(*editor, *question, true));
    // The node is deleted first and its SysOp entry after, so a failed DeleteNode means no SysOp
    // delete is attempted, as the second attempt below shows.
    EXPECT_EQ(calls.Names(), (std::vector<std::string>{"DeleteNode", "DeleteSysOp"}));
    Drain();
    EXPECT_EQ(FindNode(240, 1, 0), ResultNodeNotFound);
    for (auto& w : {main, net240, smiths}) {
        EXPECT_EQ(RowOf(*w, "2:240/1.0"), -1);
        EXPECT_EQ(Observer(w).removed.size(), 1u);
    }
    // In the main window 2:240/1.0 was row 1, and that is the row the view was told to remove.
    EXPECT_EQ(Observer(main).removed, std::vector<int>{1});
    EXPECT_TRUE(Observer(net250).removed.empty());
    EXPECT_TRUE(sink.messages.empty());
    // The sysop entry went too: "John Smith" now finds only Johnny.
    auto search = editor->OpenSearch({"John Smith", SearchType::SysopIndex, 0});
    WaitBuilt(search);
    EXPECT_EQ(RowAddresses(*search), std::vector<std::string>{"2:240/11.0"});
    ExpectIndexesSound();

    // The same question again: the node is gone, the delete fails and no
    // table changes.
    sink.Clear();
    calls.Reset();
    // The node is already gone, so DeleteNode fails, the flow reports it and stops before
    // DeleteSysOp. Each view's count of removals stays at 1.
    EXPECT_FALSE(DoDelete(*editor, *question, true));
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].text, "Node Delete Failed");
    EXPECT_EQ(sink.messages[0].title, "ORV sez..., Nodelist Problem");
    EXPECT_EQ(calls.Names(), std::vector<std::string>{"DeleteNode"});
    Drain();
    EXPECT_EQ(Observer(main).removed.size(), 1u);
}

TEST_F(FlowsTest, DeleteByNumberOfAPoint) {
    // For Delete, a found point leads to the Delete step. AskDelete then builds the question from
    // the record the step found.
    ByNumberStep step = CheckByNumber(*editor, NodeCommand::Delete, {2, 240, 5, 3}, 0);
    ASSERT_EQ(step.next, ByNumberStep::Next::Delete);
    DeleteQuestion question = AskDelete(step.record, step.nodelist);
    EXPECT_EQ(question.node, "2:240/5.3");
    EXPECT_EQ(question.sysopName, "Paul Point");
    ASSERT_TRUE(DoDelete(*editor, question, true));
    Drain();
    EXPECT_EQ(RowOf(*main, "2:240/5.3"), -1);
    // Only point 3 goes: point 5.1 keeps its row, and its node 2:240/5.0 is still in the nodelist.
    EXPECT_GE(RowOf(*main, "2:240/5.1"), 0);
    EXPECT_EQ(FindNode(240, 5, 3), ResultNodeNotFound);
    EXPECT_EQ(FindNode(240, 5, 0), 0);
    ExpectIndexesSound();
}

TEST_F(FlowsTest, RowFlowsNeedAChosenRowThatIsStillThere) {
    // With no row chosen, neither a row edit nor a row delete can start.
    EXPECT_FALSE(StartRowEdit(*editor, *net240));
    EXPECT_FALSE(StartRowDelete(*net240));
    editor->Choose(*net240, net240->entries.Row(0).id);
    // The window is rebuilt: its rows are new and the choice names none of them.
    editor->Refresh(net240);
    WaitBuilt(net240);
    EXPECT_FALSE(StartRowEdit(*editor, *net240));
    EXPECT_FALSE(StartRowDelete(*net240));
}

// A deletion notice for a row that a rebuild has replaced in the meantime
// finds nothing to remove.
TEST_F(FlowsTest, ANoticeForARowThatHasGoneIsHarmless) {
    // The deletion's notice to net250 is still pending when the rows are refreshed and cleared
    // below.
    ByNumberStep step = CheckByNumber(*editor, NodeCommand::Delete, {2, 250, 3, 0}, 0);
    ASSERT_EQ(step.next, ByNumberStep::Next::Delete);
    ASSERT_TRUE(DoDelete(*editor, AskDelete(step.record, step.nodelist), true));
    editor->Refresh(net250);  // posted after the notice, but the rows change under it
    // Clearing the rows means that the notice, when it is handled, finds no row holding the
    // deleted record. The rebuild then leaves only 2:250/0.0.
    net250->entries.Clear();
    WaitBuilt(net250);
    EXPECT_EQ(RowAddresses(*net250), std::vector<std::string>{"2:250/0.0"});
}

}  // namespace
}  // namespace editor_test
