// The searches that read the whole data file (types 2-5): the matching rule
// of each type, the results window they fill in file order, what it says
// when nothing matches or the file cannot be read, and the real nodelist
// searched against plain loops over its records and against its SysOp
// index.
#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <set>
#include <sstream>

#include "editor/core/data_search.h"
#include "kestrin/tools.h"
#include "platform/file.h"
#include "tests/editor/data_files.h"
#include "tests/editor/editor_fixture.h"
#include "tools/kestrin/sample_nodelist.h"

namespace editor_test {
namespace {

NodeRecord Named(const char* sysop, const char* phone, const char* system, const char* location) {
    NodeRecord r{};
    std::strncpy(r.SysopName, sysop, sizeof r.SysopName - 1);
    std::strncpy(r.Phone, phone, sizeof r.Phone - 1);
    std::strncpy(r.SystemName, system, sizeof r.SystemName - 1);
    std::strncpy(r.Location, location, sizeof r.Location - 1);
    return r;
}

// Each type compares its own text, from its beginning, without regard to
// case; names in the form the data file gives them back.
TEST(SearchMatcherTest, EachTypeWithItsRule) {
    // Records as the data file gives them: names capitalised, punctuation
    // of names turned into blanks.
    const NodeRecord johnny = Named("Johnny Smith", "1-212-555-0100", "Tom   Jerry Bbs", "St  Louis Mo");
    const NodeRecord smithson = Named("John Smithson", "-Unpublished-", "The O'Brien-Smith Board", "Saint Paul");
    const NodeRecord public_ = Named("John Q  Public", "49-69-100", "Net 240 Host", "Frankfurt");
    struct Case {
        SearchType type;
        const char* text;
        const NodeRecord* record;
        bool matches;
    };
    const Case cases[] = {
        // 2: the argument's key "Smith, John" begins "Smith, Johnny", not "Smithson, John".
        {SearchType::SysopScan, "John Smith", &johnny, true},
        {SearchType::SysopScan, "John Smith", &smithson, false},
        {SearchType::SysopScan, "JOHN SMITH", &johnny, true},
        {SearchType::SysopScan, "smith", &johnny, true},
        {SearchType::SysopScan, "smith", &smithson, true},
        {SearchType::SysopScan, "Johnny", &johnny, false},  // a first name alone is a surname key
        {SearchType::SysopScan, "John Q. Public", &public_, true},
        {SearchType::SysopScan, "Public", &public_, true},
        // 3: the phone as stored, from its beginning.
        {SearchType::Phone, "1-212", &johnny, true},
        {SearchType::Phone, "1-213", &johnny, false},
        {SearchType::Phone, "212", &johnny, false},
        {SearchType::Phone, "-unpub", &smithson, true},
        {SearchType::Phone, "1-212-555-0100-9", &johnny, false},  // longer than the phone
        // 4: the system name.
        {SearchType::SystemName, "tom & jerry", &johnny, true},
        {SearchType::SystemName, "Tom   Jerry BBS", &johnny, true},
        {SearchType::SystemName, "Jerry", &johnny, false},
        {SearchType::SystemName, "the o'brien-smith", &smithson, true},
        {SearchType::SystemName, "Net.240", &public_, true},
        // 5: the location.
        {SearchType::Location, "St. Louis", &johnny, true},
        {SearchType::Location, "st louis", &johnny, false},  // one blank where the file has two
        {SearchType::Location, "Saint", &smithson, true},
        {SearchType::Location, "Frankfurt am Main", &public_, false},
        {SearchType::Location, "Frankfurt", &johnny, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.type)) + " \"" + c.text + "\" in " + c.record->SysopName);
        EXPECT_EQ(SearchMatcher(c.type, c.text).Matches(*c.record), c.matches);
    }
}

TEST(SearchMatcherTest, StoredTextAndSysopKeyAreTheLibrarys) {
    EXPECT_EQ(kestrin::StoredText("Tom & Jerry BBS"), "Tom   Jerry Bbs");
    EXPECT_EQ(kestrin::StoredText("O'BRIEN-SMITH"), "O'Brien-Smith");
    EXPECT_EQ(kestrin::StoredText("ab"), "Ab");
    EXPECT_EQ(kestrin::StoredText(""), "");
    EXPECT_EQ(kestrin::SysopKey("john q public"), "Public, John Q");
    EXPECT_EQ(kestrin::SysopKey("Smith"), "Smith");
    EXPECT_EQ(kestrin::SysopKey("John "), ", John");
}

class SearchTest : public EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        CompileList(dir.Path(), "NODEX", kSmallNodelist, kSmallPointlist);
        AddNodelist(dir.Path(), "NODEX", 2, 240);
        files = FilesOf(*editor->Settings().table.At(0));
    }
    bool Registered(const std::shared_ptr<WindowContext>& context) {
        auto& all = editor->Contexts();
        return std::find(all.begin(), all.end(), context) != all.end();
    }
    // Opens a search and runs until it has its rows or its window has gone.
    std::shared_ptr<WindowContext> Search(SearchType type, const std::string& text, int nodelist = 0) {
        auto window = editor->OpenSearch({text, type, nodelist});
        EXPECT_TRUE(window);
        if (!window) return window;
        EXPECT_EQ(window->kind, ContextKind::SearchResults);
        RunUntil([&] { return window->buildsRunning == 0 && (!window->released || !Registered(window)); });
        return window;
    }
    NodelistFiles files;
};

TEST_F(SearchTest, EachTypeListsItsMatchesInFileOrder) {
    Start();
    calls.Reset();
    struct Case {
        SearchType type;
        const char* text;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {SearchType::Phone, "49-69", {"2:240/0.0", "2:240/1.0", "2:240/5.0", "2:240/5.1", "2:240/5.3"}},
        {SearchType::Phone, "49-6151", {"2:240/10.0", "2:240/11.0"}},
        {SearchType::Phone, "-unpub", {"2:240/12.0"}},
        {SearchType::SysopScan, "John Smith", {"2:240/1.0", "2:240/11.0"}},
        {SearchType::SysopScan, "smith", {"2:240/1.0", "2:240/11.0", "2:250/3.0"}},
        {SearchType::SysopScan, "Point", {"2:240/5.1", "2:240/5.3"}},
        {SearchType::SystemName, "net 2", {"2:240/0.0", "2:250/0.0"}},
        {SearchType::SystemName, "Net_250", {"2:250/0.0"}},
        {SearchType::Location, "darmstadt", {"2:240/10.0", "2:240/11.0"}},
        {SearchType::Location, "Off", {"2:240/5.0", "2:240/5.1", "2:240/5.3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.type)) + " \"" + c.text + "\"");
        auto window = Search(c.type, c.text);
        EXPECT_EQ(RowAddresses(*window), c.rows);
        EXPECT_EQ(window->title, "Results of Search for \"" + std::string(c.text) + "\"");
        RecordingWindow* shown = host.WindowOf(*window);
        EXPECT_EQ(shown->titles.front(), "Reading Nodelist..., PLEASE WAIT");
        EXPECT_EQ(shown->focused, 1);
        EXPECT_FALSE(window->released);
    }
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_TRUE(calls.Names().empty()) << "a scan makes no library request";
}

// Refresh runs the same search again over the file as it is now; a record
// deleted since is not a match any more.
TEST_F(SearchTest, RefreshSearchesTheFileAsItIsNow) {
    Start();
    auto window = Search(SearchType::SysopScan, "smith");
    ASSERT_EQ(RowAddresses(*window), (std::vector<std::string>{"2:240/1.0", "2:240/11.0", "2:250/3.0"}));
    NodeRecord added{};
    added.Zone = 2;
    added.Net = 250;
    added.Node = 7;
    std::strcpy(added.SysopName, "Anna Smithers");
    std::strcpy(added.Phone, "49-30-107");
    added.Baud = 9600;
    NodeRequest add = files.Request(&added);
    ASSERT_EQ(V7AddNode(&add), 0);
    NodeRecord gone{};
    gone.Zone = 2;
    gone.Net = 240;
    gone.Node = 11;
    NodeRequest remove = files.Request(&gone);
    ASSERT_EQ(V7FindNode(&remove), 0);
    ASSERT_EQ(V7DeleteNode(&remove), 0);

    editor->Refresh(window);
    EXPECT_EQ(window->title, "Reading Nodelist..., PLEASE WAIT");
    RunUntil([&] { return window->buildsRunning == 0; });
    EXPECT_EQ(RowAddresses(*window), (std::vector<std::string>{"2:240/1.0", "2:250/3.0", "2:250/7.0"}));
    EXPECT_EQ(window->title, "Results of Search for \"smith\"");
    EXPECT_TRUE(sink.messages.empty());
}

// Nothing found: "No entries matching search criteria were found" and the
// window closes. A file that cannot be opened, or whose first block cannot
// be read, says so instead; a read error later drops the rows found before
// it and then says nothing matched.
TEST_F(SearchTest, ASearchWithoutRowsSaysWhyAndItsWindowCloses) {
    testing_support::TempDir empty, large;
    int missing = AddNodelist(empty.Path(), "NODEX", 2, 240);
    std::ostringstream sample;
    kestrin::SampleOptions options;
    options.nodes = 1200;
    kestrin::WriteSampleNodelist(options, sample, nullptr);
    CompileList(large.Path(), "NODEX", sample.str());
    int big = AddNodelist(large.Path(), "NODEX", 1, 1);
    ASSERT_GT(testing_support::ReadBytes(large.File("NODEX.DAT")).size(), 3 * DatStream::kBufferSize);
    Start();
    const std::string noMatch = "3026|ORV sez..., Can't Find it|No entries matching search criteria were found";
    const std::string readError = "3083|ORV sez..., Nodelist Problem|Error reading nodelist .DAT file";
    struct Case {
        const char* what;
        SearchType type;
        const char* text;
        int nodelist;
        int failAt;  // the read of the data file that fails, 0 for none
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"nothing matches", SearchType::Location, "Atlantis", 0, 0, {noMatch}},
        {"deleted records are no match", SearchType::SysopScan, "John Smithson", 0, 0, {noMatch}},
        {"no data file",
         SearchType::Phone,
         "49",
         missing,
         0,
         {"3080|ORV sez..., Nodelist Problem|Open of the nodelist .DAT file failed"}},
        {"the first read fails", SearchType::Phone, "1", big, 1, {readError}},
        {"a later read fails", SearchType::Phone, "1", big, 3, {readError, noMatch}},
    };
    NodeRecord smithson{};
    smithson.Zone = 2;
    smithson.Net = 250;
    smithson.Node = 3;
    NodeRequest remove = files.Request(&smithson);
    ASSERT_EQ(V7FindNode(&remove), 0);
    ASSERT_EQ(V7DeleteNode(&remove), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sink.Clear();
        editor->SetDataOpener([failAt = c.failAt](const std::string& path) -> std::unique_ptr<kestrin::DataSource> {
            if (failAt == 0) return OpenDataFile(path);
            return std::make_unique<MemorySource>(testing_support::ReadBytes(platform::ResolvePathCase(path)), failAt);
        });
        auto window = Search(c.type, c.text, c.nodelist);
        EXPECT_TRUE(window->released);
        EXPECT_FALSE(Registered(window));
        EXPECT_TRUE(window->entries.Empty());
        EXPECT_EQ(sink.LogWithIds(), c.messages);
    }
    // The same file read whole has matches.
    editor->SetDataOpener(OpenDataFile);
    sink.Clear();
    auto window = Search(SearchType::Phone, "1", big);
    EXPECT_FALSE(window->entries.Empty());
    EXPECT_TRUE(sink.messages.empty());
}

// A window closed while its scan runs drops what the scan finds; stopping
// all threads waits for scans still running.
TEST_F(SearchTest, AWindowClosedWhileItsFileIsScannedGetsNoRows) {
    Start();
    std::atomic<int> opened{0};
    Gate gate;
    editor->SetDataOpener([&](const std::string& path) {
        ++opened;
        gate.Wait();
        return OpenDataFile(path);
    });
    auto window = editor->OpenSearch({"49", SearchType::Phone, 0});
    ASSERT_TRUE(gate.WaitEntered(std::chrono::seconds(10)));
    editor->CloseWindow(window);
    gate.Open();
    RunUntil([&] { return window->buildsRunning == 0 && !Registered(window); });
    EXPECT_TRUE(window->entries.Empty());
    EXPECT_TRUE(sink.messages.empty());

    Gate second;
    editor->SetDataOpener([&](const std::string& path) {
        second.Wait();
        return OpenDataFile(path);
    });
    auto running = editor->OpenSearch({"49", SearchType::Phone, 0});
    ASSERT_TRUE(second.WaitEntered(std::chrono::seconds(10)));
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        second.Open();
    });
    editor->StopAllThreads();  // returns once the scan has ended
    opener.join();
    Drain();
    EXPECT_TRUE(running->entries.Empty());
    EXPECT_TRUE(sink.messages.empty());
}

// A skimmed record (the scan compares names in the packed text and decodes
// only the matches) is matched as its decoded record is, for every type, on
// the real data file and arguments made from its own names: cut, in other
// cases, with characters the packing does not know.
TEST(SearchMatcherTest, SkimmedRecordsMatchAsTheirDecodedRecords) {
    REQUIRE_SHARED_DATA(shared);
    kestrin::DataFileReader reader;
    ASSERT_TRUE(reader.Open(shared + "/v7/fastlst-362/NODEX.DAT"));
    struct Kept {
        std::vector<uint8_t> bytes;
        int32_t offset;
        NodeRecord record;
    };
    std::vector<Kept> kept;
    kestrin::DataRecordView view;
    for (int i = 0; reader.Skim(view) == kestrin::DataRecordReader::Step::Record; ++i) {
        if (i % 5 != 0) continue;
        Kept k{std::vector<uint8_t>(view.bytes.begin(), view.bytes.end()), view.offset, {}};
        view.Decode(k.record);
        kept.push_back(std::move(k));
    }
    ASSERT_GT(kept.size(), 2000u);
    std::mt19937 rng(14);
    const SearchType types[] = {SearchType::SysopScan, SearchType::Phone, SearchType::SystemName, SearchType::Location};
    size_t total = 0;
    for (int round = 0; round < 48; ++round) {
        SearchType type = types[round % 4];
        const NodeRecord& from = kept[rng() % kept.size()].record;
        std::string text = type == SearchType::Phone        ? from.Phone
                           : type == SearchType::SystemName ? from.SystemName
                           : type == SearchType::Location   ? from.Location
                                                            : from.SysopName;
        text.resize(rng() % (text.size() + 1));
        for (char& c : text) {
            if (rng() % 6 == 0) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (rng() % 25 == 0) c = "&./\xE9"[rng() % 4];
        }
        SearchMatcher matcher(type, text);
        size_t matches = 0;
        for (const Kept& k : kept) {
            kestrin::DataRecordView skimmed;
            skimmed.bytes = k.bytes;
            skimmed.offset = k.offset;
            skimmed.header = kestrin::ReadRecordHeader(k.bytes);
            bool expected = matcher.Matches(k.record);
            ASSERT_EQ(matcher.Matches(skimmed), expected)
                << "type " << static_cast<int>(type) << " text \"" << text << "\" record at " << k.offset;
            matches += expected ? 1 : 0;
        }
        total += matches;
    }
    // The arguments did find records (and not all of them).
    EXPECT_GT(total, 48u);
    EXPECT_LT(total, 48 * kept.size() / 2);
}

// The real nodelist: phone, system name and location scans give exactly the
// records a plain loop over the library's reader picks with strncasecmp,
// and a SysOp scan for a surname the records the SysOp index holds for it.
class RealSearchTest : public EditorFixture {};

TEST_F(RealSearchTest, TheRealNodelistSearchedByEachType) {
    REQUIRE_SHARED_DATA(shared);
    std::string from = shared + "/v7/fastlst-362";
    for (const char* name : {"NODEX.DAT", "NODEX.NDX", "SYSOP.NDX"})
        ASSERT_TRUE(testing_support::CopyFile(from + "/" + name, dir.File(name)));
    AddNodelist(dir.Path(), "NODEX", 2, 5020);
    Start();
    NodelistFiles files = FilesOf(*editor->Settings().table.At(0));
    auto records = ReferenceRecords(files.data);
    ASSERT_GT(records.size(), 10000u);

    struct Case {
        SearchType type;
        const char* text;
    };
    const Case cases[] = {
        {SearchType::Phone, "7-095"},
        {SearchType::SystemName, "the "},
        {SearchType::Location, "moscow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto field = [&](const NodeRecord& r) -> const char* {
            switch (c.type) {
                case SearchType::Phone:
                    return r.Phone;
                case SearchType::SystemName:
                    return r.SystemName;
                default:
                    return r.Location;
            }
        };
        std::vector<int32_t> expected;
        for (const NodeRecord& r : records)
            if (strncasecmp(field(r), c.text, std::strlen(c.text)) == 0) expected.push_back(r.DataOffset);
        ASSERT_GT(expected.size(), 10u) << "a search that finds something";
        auto window = editor->OpenSearch({c.text, c.type, 0});
        WaitBuilt(window);
        std::vector<int32_t> found;
        for (int i = 0; i < window->entries.RowCount(); ++i) found.push_back(window->entries.Row(i).node.DataOffset);
        EXPECT_EQ(found, expected);
    }

    // The SysOp index of another compiler against the scan: the same
    // records, the scan in file order.
    auto index = editor->OpenSearch({"Smith", SearchType::SysopIndex, 0});
    auto scan = editor->OpenSearch({"Smith", SearchType::SysopScan, 0});
    WaitBuilt(index);
    WaitBuilt(scan);
    std::set<int32_t> byIndex, byScan;
    for (int i = 0; i < index->entries.RowCount(); ++i) byIndex.insert(index->entries.Row(i).node.DataOffset);
    std::vector<int32_t> scanned;
    for (int i = 0; i < scan->entries.RowCount(); ++i) scanned.push_back(scan->entries.Row(i).node.DataOffset);
    byScan.insert(scanned.begin(), scanned.end());
    EXPECT_GT(byScan.size(), 100u);
    EXPECT_EQ(byScan, byIndex);
    EXPECT_TRUE(std::is_sorted(scanned.begin(), scanned.end()));
    EXPECT_TRUE(sink.messages.empty());
}

}  // namespace
}  // namespace editor_test
