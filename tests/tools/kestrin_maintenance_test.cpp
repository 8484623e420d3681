// kestrin add, update, delete, rebuild, compact and apply-diff, run as a user
// runs them; lookups before and after are compared through the library.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kestrin.h"
#include "kestrin/tools.h"
#include "library/api/data_file.h"
#include "library/api/nodelist_diff.h"
#include "library/api/record.h"
#include "platform/file.h"
#include "tests/support/test_support.h"
#include "tests/tools/tool_run.h"

namespace {

using tool_test::Kestrin;
using tool_test::Quote;
using tool_test::Slurp;
using tool_test::ToolRun;

// For a point record, the number after the full stop is taken from HubNode when FlagPoint is set.
std::string Address(const NodeRecord& r) {
    std::string s = std::to_string(r.Zone) + ":" + std::to_string(r.Net) + "/" + std::to_string(r.Node);
    if (r.Flags & FlagPoint) s += "." + std::to_string(r.HubNode);
    return s;
}

// The live records of a data file, by address (read without the indexes).
std::map<std::string, NodeRecord> LiveRecords(const std::string& dataPath) {
    // A later live record of the same address overwrites an earlier one in the map. The read must
    // stop at End rather than at an error, so a damaged data file fails the test here.
    std::map<std::string, NodeRecord> records;
    kestrin::DataFileReader reader;
    EXPECT_TRUE(reader.Open(dataPath)) << dataPath;
    kestrin::DataRecordView view;
    kestrin::DataRecordReader::Step step;
    while ((step = reader.Next(view)) == kestrin::DataRecordReader::Step::Record)
        if (!view.Deleted()) records[Address(view.record)] = view.record;
    EXPECT_EQ(step, kestrin::DataRecordReader::Step::End) << dataPath;
    return records;
}

struct Files {
    std::string ndx, sysop, dat;
    explicit Files(const std::string& dir, const std::string& name = "NODEX")
        : ndx(platform::ResolvePathCase(dir + "/" + name + ".NDX")),
          sysop(platform::ResolvePathCase(dir + "/SYSOP.NDX")),
          dat(platform::ResolvePathCase(dir + "/" + name + ".DAT")) {}
};

// What the lookups answer: every address's record (without its offset), and
// for each sysop name the addresses a sysop search for it finds.
struct Answers {
    // Keyed by address text, so the comparison does not depend on the order of the lookups.
    std::map<std::string, NodeRecord> nodes;
    // A multiset, because one name can find several addresses, and a repeated address still shows.
    std::map<std::string, std::multiset<std::string>> sysops;
};

bool SameFields(NodeRecord a, NodeRecord b) {
    // DataOffset differs between separately written files, so it is zeroed in both by-value copies
    // before the byte comparison; the callers' records are not changed.
    a.DataOffset = b.DataOffset = 0;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

Answers Lookups(const Files& f, const std::vector<NodeRecord>& keys, const std::set<std::string>& names) {
    Answers answers;
    // Each batch of lookups is bracketed by V7Initialize, which must return 1, and V7Finish.
    EXPECT_EQ(V7Initialize(), 1);
    for (const NodeRecord& key : keys) {
        // The key is copied so that the lookup fills r. Only addresses that answer ResultOk are
        // recorded, so a missing node shows up as a size difference.
        NodeRecord r = key;
        NodeRequest q{f.ndx.c_str(), f.sysop.c_str(), f.dat.c_str(), &r, 0, 0, nullptr};
        if (V7FindNode(&q) == ResultOk) answers.nodes[Address(key)] = r;
    }
    for (const std::string& name : names) {
        NodeRecord r{};
        // Copying at most size-1 bytes leaves the zeroed last byte of r, so even a full-length
        // name stays terminated.
        std::strncpy(r.SysopName, name.c_str(), sizeof r.SysopName - 1);
        NodeRequest q{f.ndx.c_str(), f.sysop.c_str(), f.dat.c_str(), &r, 0, 0, nullptr};
        // operator[] creates the entry before the search, so a name with no match is still
        // recorded, as an empty set.
        std::multiset<std::string>& found = answers.sysops[name];
        int result = V7FindFirstSysOp(&q);
        if (result != ResultOk) continue;
        // The first match is already in r. V7FindNext refills r until it stops returning ResultOk,
        // and then the search is closed.
        do found.insert(Address(r));
        while (V7FindNext(&q) == ResultOk);
        V7FindClose(&q);
    }
    V7Finish();
    return answers;
}

void ExpectSameAnswers(const Answers& a, const Answers& b) {
    // The sizes are checked first, so the loop below only has to look up a's addresses in b.
    ASSERT_EQ(a.nodes.size(), b.nodes.size());
    int differ = 0;
    for (const auto& [address, r] : a.nodes) {
        auto it = b.nodes.find(address);
        if (it == b.nodes.end() || !SameFields(r, it->second)) {
            // Only the first four differing addresses are reported by name, so a badly failing run
            // stays readable; differ still counts every one.
            if (++differ < 5) ADD_FAILURE() << address << " answers differently";
        }
    }
    EXPECT_EQ(differ, 0);
    EXPECT_TRUE(a.sysops == b.sysops);
}

// With sysopToo false, only the node index is checked, for files whose sysop index order the
// checker would report.
void ExpectIndexesPass(const Files& f, bool sysopToo = true) {
    for (auto [path, kind] :
         {std::pair{f.ndx, kestrin::IndexKind::Node}, std::pair{f.sysop, kestrin::IndexKind::Sysop}}) {
        if (kind == kestrin::IndexKind::Sysop && !sysopToo) continue;
        kestrin::CheckResult r = kestrin::CheckIndex(path, {kind, f.dat, 5});
        EXPECT_TRUE(r.Ok()) << path << ": " << (r.problems.empty() ? "" : r.problems.front());
    }
}

class KestrinMaintenance : public ::testing::Test {
protected:
    // Each test starts from a fresh compile of a generated list of 400 nodes and 30 points, built
    // from a fixed seed into nl under the test's own TempDir.
    void SetUp() override {
        ToolRun s = Kestrin(dir_, {"sample", "--nodes", "400", "--points", "30", "--seed", "5", "--out",
                                   dir_.File("list.txt"), "--pointlist", dir_.File("points.txt")});
        ASSERT_EQ(s.status, 0) << s.err;
        std::filesystem::create_directory(Nl());
        ToolRun c = Kestrin(dir_, {"compile", dir_.File("list.txt"), dir_.File("points.txt"), "--out", Nl()});
        ASSERT_EQ(c.status, 0) << c.err;
    }
    std::string Nl() const { return dir_.File("nl"); }
    // Every maintenance command is pointed at the compiled files by appending --dir.
    ToolRun Run(std::vector<std::string> args) {
        args.push_back("--dir");
        args.push_back(Nl());
        return Kestrin(dir_, args);
    }
    // Every address and sysop name of the live records, and their answers.
    Answers Snapshot() {
        // keys_ is rebuilt on each call, but names_ only grows. Names from an earlier snapshot
        // therefore keep being searched, and must then answer alike on both sides.
        std::map<std::string, NodeRecord> live = LiveRecords(Nl() + "/NODEX.DAT");
        keys_.clear();
        for (const auto& [address, r] : live) keys_.push_back(r);
        for (const auto& [address, r] : live) names_.insert(r.SysopName);
        return Lookups(Files(Nl()), keys_, names_);
    }
    testing_support::TempDir dir_;
    std::vector<NodeRecord> keys_;
    std::set<std::string> names_;
};

TEST_F(KestrinMaintenance, AddUpdateDeleteRoundTrip) {
    // A node with its sysop entry, a point without one.
    ToolRun add =
        Run({"add", "1:9999/7", "--system", "Test System", "--sysop", "John Q. Tester", "--location", "Testville",
             "--phone", "1-555-0007", "--baud", "9600", "--flags", "cm,hub", "--hub", "7", "--add-sysop", "--json"});
    ASSERT_EQ(add.status, 0) << add.err;
    // add prints the record as JSON, and find later prints the very same text. The flags number is
    // the one the listed flags give.
    EXPECT_NE(add.out.find("\"flags\":17"), std::string::npos) << add.out;
    ToolRun point = Run({"add", "1:9999/7.3", "--sysop", "Pat Point", "--phone", "-Unpublished-", "--baud", "300"});
    ASSERT_EQ(point.status, 0) << point.err;
    ToolRun found = Run({"find", "1:9999/7", "--json"});
    ASSERT_EQ(found.status, 0) << found.err;
    // The full stop packs as a blank; the name as typed still finds it.
    EXPECT_NE(found.out.find("\"sysop\":\"John Q  Tester\""), std::string::npos) << found.out;
    EXPECT_EQ(add.out, found.out);
    EXPECT_NE(found.out.find("\"hub_node\":7"), std::string::npos);
    EXPECT_NE(Run({"sysop", "John Q. Tester"}).out.find("1:9999/7 "), std::string::npos);
    // Status 1 means not found. The point was added without --add-sysop, so its sysop has no
    // entry.
    EXPECT_EQ(Run({"sysop", "Pat Point"}).status, 1);  // added without --add-sysop
    ExpectIndexesPass(Files(Nl()));

    // Update: only the given fields change; the sysop entry follows the name.
    ToolRun update = Run({"update", "1:9999/7", "--sysop", "Jane Tester", "--baud", "2400", "--json"});
    ASSERT_EQ(update.status, 0) << update.err;
    found = Run({"find", "1:9999/7", "--json"});
    EXPECT_NE(found.out.find("\"sysop\":\"Jane Tester\""), std::string::npos) << found.out;
    EXPECT_NE(found.out.find("\"system\":\"Test System\""), std::string::npos) << found.out;
    EXPECT_NE(found.out.find("\"baud\":2400"), std::string::npos) << found.out;
    EXPECT_NE(found.out.find("\"flags\":17"), std::string::npos) << found.out;
    EXPECT_EQ(Run({"sysop", "John Q. Tester"}).status, 1);
    EXPECT_NE(Run({"sysop", "Jane Tester"}).out.find("1:9999/7 "), std::string::npos);
    ExpectIndexesPass(Files(Nl()));

    // Delete: the node and its sysop entry go; a node without a sysop entry
    // is deleted all the same.
    ToolRun del = Run({"delete", "1:9999/7"});
    ASSERT_EQ(del.status, 0) << del.err;
    ToolRun gone = Run({"find", "1:9999/7"});
    EXPECT_EQ(gone.status, 1);
    // The message is the library's own text, prefixed by the tool name and followed by the
    // address.
    EXPECT_EQ(gone.err, "kestrin: Nodenumber not found: 1:9999/7\n");
    EXPECT_EQ(Run({"sysop", "Jane Tester"}).status, 1);
    // The point has no sysop entry, yet deleting it must still succeed.
    EXPECT_EQ(Run({"delete", "1:9999/7.3"}).status, 0);
    EXPECT_EQ(Run({"find", "1:9999/7.3"}).status, 1);
    ExpectIndexesPass(Files(Nl()));
}

TEST_F(KestrinMaintenance, RefusalsUseTheLibraryTextsAndExitStatuses) {
    // Any existing address will do for the duplicate-add case, so the map's first one is used.
    std::map<std::string, NodeRecord> live = LiveRecords(Nl() + "/NODEX.DAT");
    std::string existing = live.begin()->first;
    // The bytes before the refusals, to show that none of them appended to the data file.
    std::vector<uint8_t> before = testing_support::ReadBytes(Nl() + "/NODEX.DAT");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* err;
    };
    // Status 1 cases are refusals by the library's checks, carrying its text. Status 2 cases are
    // arguments the tool rejects itself.
    const Case cases[] = {
        {{"add", "1:9999/1", "--sysop", "A B", "--baud", "9600"}, 1, "A phone number is required"},
        {{"add", "1:9999/1", "--phone", "1", "--baud", "9600"}, 1, "The SysOp name is required"},
        {{"add", "1:9999/0", "--sysop", "A B", "--phone", "1", "--baud", "9600"}, 1, "The Node number is required"},
        {{"add", "0:9999/1", "--sysop", "A B", "--phone", "1", "--baud", "9600"}, 1, "The Zone number is required"},
        {{"add", "1:9999/1", "--sysop", "A B", "--phone", "1", "--baud", "200"}, 1, "Baud rate is less than 300"},
        {{"add", "1:9999/1", "--sysop", "A B", "--phone", "1", "--baud", "1000"},
         1,
         "Baud rate must be a multiple of 300"},
        {{"add", existing, "--sysop", "A B", "--phone", "1", "--baud", "9600"}, 1, "is in the nodelist already"},
        {{"update", "1:9999/1", "--baud", "9600"}, 1, "Nodenumber not found"},
        {{"delete", "1:9999/1"}, 1, "Nodenumber not found"},
        {{"add", "1:9999/1", "--sysop", std::string(26, 'x')}, 2, "--sysop takes at most 25 characters"},
        {{"add", "1:9999/1", "--baud", "fast"}, 2, "--baud takes a whole number"},
        {{"add", "1:9999/1", "--flags", "cm,boss"}, 2, "unknown flag 'boss'"},
        {{"add", "1:9999/1.2", "--hub", "3"}, 2, "--hub is not for a point"},
        {{"update", existing, "--call-cost", "99999"}, 2, "--call-cost takes a whole number"},
        {{"delete"}, 2, "delete takes one address"},
        {{"delete", "1:2"}, 2, "not an address"},
        {{"rebuild", "x"}, 2, "rebuild takes no arguments"},
        {{"apply-diff", "x"}, 2, "apply-diff takes the old list and the difference file"},
    };
    for (const Case& c : cases) {
        ToolRun r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1] << ": " << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    // The data file is byte for byte as it was after every refusal.
    EXPECT_EQ(testing_support::ReadBytes(Nl() + "/NODEX.DAT"), before);  // nothing appended
    for (const char* command : {"add", "update", "delete", "rebuild", "compact", "apply-diff"}) {
        ToolRun help = Kestrin(dir_, {command, "--help"});
        EXPECT_EQ(help.status, 0) << command;
        // rfind at position 0 checks that the output begins with the usage line.
        EXPECT_EQ(help.out.rfind(std::string("usage: kestrin ") + command, 0), 0u) << help.out;
    }
}

TEST_F(KestrinMaintenance, RebuildRestoresADamagedIndex) {
    // Some changes first, so the data file has deleted records and
    // replaced versions.
    ASSERT_EQ(Run({"add", "2:9999/1", "--sysop", "Ann Added", "--phone", "1", "--baud", "9600", "--add-sysop"}).status,
              0);
    std::map<std::string, NodeRecord> live = LiveRecords(Nl() + "/NODEX.DAT");
    auto it = live.begin();
    // it++ takes two different addresses, one for the update and one for the delete.
    ASSERT_EQ(Run({"update", (it++)->first, "--sysop", "Ulla Updated"}).status, 0);
    ASSERT_EQ(Run({"delete", (it++)->first}).status, 0);
    Answers before = Snapshot();
    ASSERT_GT(before.nodes.size(), 400u);

    for (const char* damaged : {"NODEX.NDX", "SYSOP.NDX"}) {
        SCOPED_TRACE(damaged);
        // A leaf block overwritten with junk, then the index removed.
        std::vector<uint8_t> bytes = testing_support::ReadBytes(Nl() + "/" + damaged);
        ASSERT_GT(bytes.size(), 1024u);
        // Bytes 512 to 1023 get an arbitrary pattern so that check fails. The rebuild must then
        // give back exactly the answers taken before.
        for (size_t i = 512; i < 1024; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
        ASSERT_TRUE(testing_support::WriteBytes(Nl() + "/" + damaged, bytes));
        EXPECT_EQ(Run({"check"}).status, 1);
        ToolRun rebuilt = Run({"rebuild"});
        ASSERT_EQ(rebuilt.status, 0) << rebuilt.err;
        EXPECT_NE(rebuilt.out.find("rebuilt: " + std::to_string(before.nodes.size()) + " nodes"), std::string::npos)
            << rebuilt.out;
        EXPECT_NE(rebuilt.out.find(" 2 deleted records skipped"), std::string::npos) << rebuilt.out;
        EXPECT_EQ(Run({"check"}).status, 0);
        // keys_ and names_ come from the Snapshot above, so each rebuilt index answers the same
        // set of lookups.
        ExpectSameAnswers(Lookups(Files(Nl()), keys_, names_), before);
    }
    // An index that is missing entirely is rebuilt as well, and no temporary file may be left
    // beside it.
    std::filesystem::remove(Nl() + "/NODEX.NDX");
    ASSERT_EQ(Run({"rebuild"}).status, 0);
    ExpectSameAnswers(Lookups(Files(Nl()), keys_, names_), before);
    EXPECT_FALSE(std::filesystem::exists(Nl() + "/NODEX.NDX.kestrin-tmp"));
}

TEST_F(KestrinMaintenance, RebuildKeepsTheLaterOfTwoRecordsOfOneAddress) {
    // A second live record of an address appended behind the index's back.
    std::map<std::string, NodeRecord> live = LiveRecords(Nl() + "/NODEX.DAT");
    // A copy of a live record with a new system name is appended through the library with no index
    // paths given, so only the data file holds it.
    NodeRecord copy = live.begin()->second;
    std::strcpy(copy.SystemName, "Second Copy");
    std::string dat = Nl() + "/NODEX.DAT";
    NodeRequest q{nullptr, nullptr, dat.c_str(), &copy, 0, 0, nullptr};
    ASSERT_EQ(kestrin::AppendNodeRecord(q), ResultOk);
    ToolRun rebuilt = Run({"rebuild"});
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.err;
    // The rebuild must keep the record at the higher offset and report the earlier one as left
    // out. copy.DataOffset is read after the append.
    EXPECT_NE(rebuilt.out.find("left out: " + live.begin()->first + " at offset " +
                               std::to_string(live.begin()->second.DataOffset) + ", a later record at offset " +
                               std::to_string(copy.DataOffset)),
              std::string::npos)
        << rebuilt.out;
    ToolRun found = Run({"find", live.begin()->first, "--json"});
    EXPECT_NE(found.out.find("\"system\":\"Second Copy\""), std::string::npos) << found.out;
    ExpectIndexesPass(Files(Nl()));
}

TEST_F(KestrinMaintenance, RebuildAndCompactRefuseWithoutChangingAnything) {
    std::vector<uint8_t> dat = testing_support::ReadBytes(Nl() + "/NODEX.DAT");
    std::vector<uint8_t> ndx = testing_support::ReadBytes(Nl() + "/NODEX.NDX");
    // A record cut short at the end of the data file: compact refuses to
    // drop it and changes nothing; rebuild salvages the records before it,
    // names the damage and exits 1.
    std::vector<uint8_t> cut(dat.begin(), dat.end() - 3);
    ASSERT_TRUE(testing_support::WriteBytes(Nl() + "/NODEX.DAT", cut));
    ToolRun refused = Run({"compact"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("damaged data: "), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("nothing was changed"), std::string::npos) << refused.err;
    // A refused compact must leave both files identical byte for byte.
    EXPECT_EQ(testing_support::ReadBytes(Nl() + "/NODEX.NDX"), ndx);
    EXPECT_EQ(testing_support::ReadBytes(Nl() + "/NODEX.DAT"), cut);
    ToolRun salvaged = Run({"rebuild"});
    EXPECT_EQ(salvaged.status, 1);
    EXPECT_NE(salvaged.err.find("damaged data: "), std::string::npos) << salvaged.err;
    EXPECT_NE(salvaged.out.find("rebuilt: "), std::string::npos) << salvaged.out;
    // The rebuild writes the indexes but leaves the data file as it was, cut end and all.
    EXPECT_EQ(testing_support::ReadBytes(Nl() + "/NODEX.DAT"), cut);
    ASSERT_TRUE(testing_support::WriteBytes(Nl() + "/NODEX.DAT", dat));
    ASSERT_EQ(Run({"rebuild"}).status, 0);
    // With the data restored, the rebuild must produce the same index bytes the compile did.
    ASSERT_EQ(testing_support::ReadBytes(Nl() + "/NODEX.NDX"), ndx);
    // The new data file cannot be written: a directory has its temporary name.
    ASSERT_EQ(Run({"delete", LiveRecords(Nl() + "/NODEX.DAT").begin()->first}).status, 0);
    dat = testing_support::ReadBytes(Nl() + "/NODEX.DAT");
    ndx = testing_support::ReadBytes(Nl() + "/NODEX.NDX");
    // A directory at the temporary file's path keeps the new data file from being created, so
    // compact must fail before replacing either file.
    std::filesystem::create_directory(Nl() + "/NODEX.DAT.kestrin-tmp");
    ToolRun r = Run({"compact"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("nothing was changed"), std::string::npos) << r.err;
    EXPECT_EQ(testing_support::ReadBytes(Nl() + "/NODEX.DAT"), dat);
    EXPECT_EQ(testing_support::ReadBytes(Nl() + "/NODEX.NDX"), ndx);
    // Another process holding the index keeps a rebuild out.
    std::filesystem::remove(Nl() + "/NODEX.DAT.kestrin-tmp");
    platform::File held;
    platform::OpenOptions options;
    // DenyNone opens the sysop index the way another holder would. The rebuild must refuse while
    // it is held and succeed once it is closed.
    options.share = platform::Share::DenyNone;
    ASSERT_TRUE(held.Open(Nl() + "/SYSOP.NDX", options));
    ToolRun kept = Run({"rebuild"});
    EXPECT_EQ(kept.status, 1);
    EXPECT_NE(kept.err.find("another process has it open"), std::string::npos) << kept.err;
    EXPECT_EQ(testing_support::ReadBytes(Nl() + "/NODEX.NDX"), ndx);
    held.Close();
    EXPECT_EQ(Run({"rebuild"}).status, 0);
}

TEST_F(KestrinMaintenance, CompactDropsDeletedRecordsAndKeepsEveryLookup) {
    std::map<std::string, NodeRecord> live = LiveRecords(Nl() + "/NODEX.DAT");
    int n = 0;
    for (const auto& [address, r] : live) {
        // Among the first 121 records, every ninth one starting at the first is deleted, and every
        // ninth one starting at the fifth is moved to a new location. This leaves deleted records
        // and replaced versions behind.
        if (n % 9 == 0) {
            ASSERT_EQ(Run({"delete", address}).status, 0);
        }
        if (n % 9 == 4) {
            ASSERT_EQ(Run({"update", address, "--location", "Moved " + std::to_string(n)}).status, 0);
        }
        if (++n > 120) break;
    }
    Answers before = Snapshot();
    size_t oldSize = std::filesystem::file_size(Nl() + "/NODEX.DAT");
    namespace fs = std::filesystem;
    // Group read and write are set on all three files beforehand, to show that compact carries
    // them over to the files it writes.
    const fs::perms shared =
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write;
    for (const char* name : {"NODEX.DAT", "NODEX.NDX", "SYSOP.NDX"}) fs::permissions(Nl() + "/" + name, shared);
    ToolRun c = Run({"compact"});
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_NE(c.out.find("compacted: " + std::to_string(before.nodes.size()) + " nodes"), std::string::npos) << c.out;
    EXPECT_LT(std::filesystem::file_size(Nl() + "/NODEX.DAT"), oldSize);
    for (const char* name : {"NODEX.DAT", "NODEX.NDX", "SYSOP.NDX"})
        EXPECT_EQ(fs::status(Nl() + "/" + name).permissions(), shared) << name;
    // No deleted record is left; every live one is there with its fields.
    std::vector<uint8_t> bytes = testing_support::ReadBytes(Nl() + "/NODEX.DAT");
    std::map<std::string, NodeRecord> after = LiveRecords(Nl() + "/NODEX.DAT");
    size_t records = 0;
    // Steps through the data file by each record header's length, counting every record whether
    // deleted or not. An equal live count means compact kept no deleted records.
    for (size_t offset = 0; offset + kestrin::kRecordHeaderSize <= bytes.size(); ++records)
        offset += static_cast<size_t>(
            kestrin::RecordLength(std::span<const uint8_t>(bytes.data() + offset, kestrin::kRecordHeaderSize)));
    EXPECT_EQ(records, after.size());
    EXPECT_EQ(after.size(), before.nodes.size());
    ExpectIndexesPass(Files(Nl()));
    ExpectSameAnswers(Lookups(Files(Nl()), keys_, names_), before);
    // The files stay usable for further changes.
    ASSERT_EQ(Run({"delete", after.begin()->first}).status, 0);
    ExpectIndexesPass(Files(Nl()));
}

// The V7 files of a compile of the old list, brought to the new one by the
// difference file, answer every lookup as a compile of the new list does.
TEST(KestrinApplyDiff, TheRealWeekMatchesACompileOfTheNextList) {
    REQUIRE_SHARED_DATA(data);
    testing_support::TempDir dir;
    std::string lists = data + "/nodelists/";
    std::filesystem::create_directory(dir.File("old"));
    std::filesystem::create_directory(dir.File("new"));
    // Both weeks are compiled separately. The old files are then brought forward by the difference
    // file and compared with the new compile.
    ASSERT_EQ(Kestrin(dir, {"compile", lists + "NODELIST.362", "--out", dir.File("old")}).status, 0);
    ASSERT_EQ(Kestrin(dir, {"compile", lists + "NODELIST.003", "--out", dir.File("new")}).status, 0);
    // Kept to show that both refused runs left the data file unchanged.
    std::vector<uint8_t> untouched = testing_support::ReadBytes(dir.File("old/NODEX.DAT"));

    // Refused: a difference file for another list, a new list whose CRC
    // does not match.
    ToolRun wrong =
        Kestrin(dir, {"apply-diff", lists + "NODELIST.003", lists + "NODEDIFF.003", "--dir", dir.File("old")});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("is not for this list"), std::string::npos) << wrong.err;
    std::string diff = Slurp(lists + "NODEDIFF.003");
    // Finds a line that begins with a comma beyond the first 200 bytes and changes one character
    // of it. The list the difference file produces then no longer matches the CRC it names.
    size_t at = diff.find("\n,", 200);
    ASSERT_NE(at, std::string::npos);
    diff[at + 3] = diff[at + 3] == '9' ? '8' : '9';
    std::string bad = dir.File("BAD.DIFF");
    ASSERT_TRUE(testing_support::WriteBytes(bad, std::vector<uint8_t>(diff.begin(), diff.end())));
    ToolRun crc = Kestrin(dir, {"apply-diff", lists + "NODELIST.362", bad, "--dir", dir.File("old")});
    EXPECT_EQ(crc.status, 1);
    EXPECT_NE(crc.err.find("CRC"), std::string::npos) << crc.err;
    EXPECT_EQ(testing_support::ReadBytes(dir.File("old/NODEX.DAT")), untouched);

    ToolRun applied =
        Kestrin(dir, {"apply-diff", lists + "NODELIST.362", lists + "NODEDIFF.003", "--dir", dir.File("old")});
    ASSERT_EQ(applied.status, 0) << applied.err;
    EXPECT_EQ(applied.err, "");
    // These are the counts of this real difference file.
    EXPECT_NE(applied.out.find("187 deleted, 157 updated, 59 added"), std::string::npos) << applied.out;

    std::map<std::string, NodeRecord> expected = LiveRecords(dir.File("new/NODEX.DAT"));
    std::map<std::string, NodeRecord> got = LiveRecords(dir.File("old/NODEX.DAT"));
    std::vector<NodeRecord> keys;
    std::set<std::string> names;
    // Keys and names are taken from both sides, so a record present on one side only is looked up
    // in both and shows as a difference.
    for (const auto& [address, r] : expected) keys.push_back(r), names.insert(r.SysopName);
    for (const auto& [address, r] : got) keys.push_back(r), names.insert(r.SysopName);
    ExpectIndexesPass(Files(dir.File("old")));
    Answers ours = Lookups(Files(dir.File("old")), keys, names);
    Answers theirs = Lookups(Files(dir.File("new")), keys, names);
    EXPECT_EQ(ours.nodes.size(), expected.size());
    ExpectSameAnswers(ours, theirs);
    // The same set of node keys: the net listings of each zone agree too.
    kestrin::CheckResult a = kestrin::CheckIndex(Files(dir.File("old")).ndx, {kestrin::IndexKind::Node, "", 5});
    kestrin::CheckResult b = kestrin::CheckIndex(Files(dir.File("new")).ndx, {kestrin::IndexKind::Node, "", 5});
    EXPECT_EQ(a.entries, b.entries);
}

// The same on a copy of another compiler's files: every lookup answers as
// that compiler's files of the next list, except where its known ways with
// Pvt and Hold entries (phone emptied, call cost -1, CM dropped) explain it.
TEST(KestrinApplyDiff, AnotherCompilersFilesMatchItsNextWeek) {
    REQUIRE_SHARED_DATA(data);
    testing_support::TempDir dir;
    std::string lists = data + "/nodelists/";
    // The other compiler's files of the old list are copied in, with owner write added, and
    // updated in place.
    for (const char* name : {"NODEX.NDX", "NODEX.DAT", "SYSOP.NDX"})
        ASSERT_TRUE(testing_support::CopyFile(data + "/v7/fastlst-362/" + name, dir.File(name)));
    ToolRun applied = Kestrin(dir, {"apply-diff", lists + "NODELIST.362", lists + "NODEDIFF.003", "--dir", dir.Path()});
    ASSERT_EQ(applied.status, 0) << applied.err;
    EXPECT_NE(applied.out.find("187 deleted, 157 updated, 59 added"), std::string::npos) << applied.out;
    // Their sysop index orders equal names by address, which the checker
    // reports on their untouched files as well; the node index must pass.
    ExpectIndexesPass(Files(dir.Path()), false);

    Files theirs(data + "/v7/fastlst-003");
    std::map<std::string, NodeRecord> expected = LiveRecords(theirs.dat);
    std::vector<NodeRecord> keys;
    std::set<std::string> names;
    for (const auto& [address, r] : expected) keys.push_back(r), names.insert(r.SysopName);
    Answers ours = Lookups(Files(dir.Path()), keys, names);
    Answers next = Lookups(theirs, keys, names);
    ASSERT_EQ(ours.nodes.size(), expected.size());
    ASSERT_EQ(next.nodes.size(), expected.size());
    int explained = 0;
    for (const auto& [address, a] : ours.nodes) {
        NodeRecord b = next.nodes[address];
        if (SameFields(a, b)) continue;
        // Their Pvt and Hold entries: what we wrote from the list's line.
        NodeRecord x = a;
        std::memset(x.Phone, 0, sizeof x.Phone);
        x.CallCost = -1;
        x.Flags &= static_cast<uint16_t>(~FlagCM);
        EXPECT_TRUE(SameFields(x, b)) << address;
        EXPECT_EQ(+b.CallCost, -1) << address;
        ++explained;
    }
    // Fewer than 20 such records are allowed, so a broad mismatch cannot pass as explained.
    EXPECT_LT(explained, 20);
    // A sysop search finds the same nodes in both.
    int searchesDiffer = 0;
    // except where a node we wrote has a sysop name that packing changes:
    // that compiler keys the list's own text ("postmaster@cjbbs.com"), we key
    // the name the data file gives back ("Postmaster Cjbbs Com").
    std::vector<std::string> oldLines, diffLines;
    std::string why;
    ASSERT_TRUE(kestrin::ReadTextLines(lists + "NODELIST.362", oldLines, why));
    ASSERT_TRUE(kestrin::ReadTextLines(lists + "NODEDIFF.003", diffLines, why));
    // The difference is replayed through the library to learn the list's sysop text for each
    // address that apply-diff added or updated.
    kestrin::DiffResult diff = kestrin::ApplyNodelistDiff(oldLines, diffLines);
    std::vector<kestrin::CompileWarning> warnings;
    std::map<std::string, std::string> writtenSysop;  // address -> the list's sysop text
    for (const kestrin::NodelistChange& c :
         kestrin::NodelistChanges(kestrin::NodelistRecords(oldLines, "old", false, warnings),
                                  kestrin::NodelistRecords(diff.lines, "new", false, warnings)))
        if (c.kind != kestrin::NodelistChange::Kind::Delete) writtenSysop[Address(c.record)] = c.record.SysopName;
    // A name changes when packed if any of its characters, upper-cased, is outside kPackAlphabet.
    auto packingChanges = [](const std::string& name) {
        return std::any_of(name.begin(), name.end(), [](char c) {
            char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return kestrin::kPackAlphabet.find(upper) == std::string_view::npos;
        });
    };
    int explainedSearches = 0;
    for (const auto& [name, found] : ours.sysops) {
        const std::multiset<std::string>& other = next.sysops[name];
        if (found == other) continue;
        std::vector<std::string> apart;
        // The addresses found by one side only; each must be a written node whose list text
        // changes when packed.
        std::set_symmetric_difference(found.begin(), found.end(), other.begin(), other.end(),
                                      std::back_inserter(apart));
        for (const std::string& address : apart) {
            auto it = writtenSysop.find(address);
            bool explainedHere = it != writtenSysop.end() && packingChanges(it->second);
            EXPECT_TRUE(explainedHere) << "a search for '" << name << "' differs at " << address;
            searchesDiffer += !explainedHere;
        }
        // Counts the names whose searches differ at all; fewer than 10 are allowed.
        ++explainedSearches;
    }
    EXPECT_EQ(searchesDiffer, 0);
    EXPECT_LT(explainedSearches, 10);

    // Rebuilt, the files keep every node's answer and get a sysop index in
    // our own order, which the checker passes.
    ToolRun rebuilt = Kestrin(dir, {"rebuild", "--dir", dir.Path()});
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.err;
    ExpectIndexesPass(Files(dir.Path()));
    Answers again = Lookups(Files(dir.Path()), keys, names);
    EXPECT_EQ(again.nodes.size(), ours.nodes.size());
    int differ = 0;
    for (const auto& [address, r] : ours.nodes) differ += !SameFields(r, again.nodes[address]);
    EXPECT_EQ(differ, 0);
}

// Random edits of the real list (lines removed, changed, added, moved; hubs
// made and unmade and net numbers changed, which changes how the unchanged
// lines after them read; addresses repeated), written as a difference file:
// apply-diff on the old list's files answers every lookup as a compile of
// the edited list does, and its files pass the checker.
TEST(KestrinApplyDiff, RandomEditsOfTheRealListMatchACompileOfTheEditedList) {
    REQUIRE_SHARED_DATA(data);
    testing_support::TempDir dir;
    std::vector<std::string> old;
    std::string why;
    ASSERT_TRUE(kestrin::ReadTextLines(data + "/nodelists/NODELIST.362", old, why)) << why;
    ASSERT_GT(old.size(), 1000u);
    std::filesystem::create_directory(dir.File("old"));
    ASSERT_EQ(Kestrin(dir, {"compile", data + "/nodelists/NODELIST.362", "--out", dir.File("old")}).status, 0);
    // A fixed seed makes the edits, and so any failure, repeat from run to run.
    std::mt19937 random(3613);
    // Splits a line at its commas and changes one field chosen at random. A line with fewer than
    // seven fields gets _x appended instead.
    auto edited = [&](std::string line) {
        std::vector<std::string> fields;
        for (size_t start = 0;;) {
            size_t comma = line.find(',', start);
            fields.push_back(line.substr(start, comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        if (fields.size() < 7) return line + "_x";
        switch (random() % 6) {
            case 0:
                fields[4] = "Rand_Om_" + std::to_string(random() % 50);
                break;
            case 1:
                fields[5] = "7-" + std::to_string(random() % 100000);
                break;
            case 2:
                fields[0] = fields[0].empty() ? "Hub" : "";  // a hub made or unmade
                break;
            case 3:
                fields[1] = std::to_string(1 + random() % 900);  // another node, or net
                break;
            case 4:
                fields[6] = std::to_string(300 * (1 + random() % 200));
                break;
            default:
                fields.push_back("CM");
        }
        std::string text;
        // Rejoins the fields with commas. The test on &f keeps the first field from getting a
        // leading comma, and still puts a comma before the second field when the first one is
        // empty.
        for (const std::string& f : fields) text += (text.empty() && &f == &fields[0] ? "" : ",") + f;
        return text;
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The edited list and its difference file, made together; the
        // header is replaced so that it names the new list's CRC.
        std::vector<std::string> now = {""}, diff = {old[0], "D1", "A1", ""}, moved;
        auto command = [&](char letter, size_t n) {
            if (n == 0) return;
            std::string last = diff.back();
            // Back-to-back D or C commands are merged, for example C1 after C4 becomes C5. A is
            // never merged, because its one line must follow it directly.
            if (!last.empty() && last[0] == letter && letter != 'A' &&
                std::all_of(last.begin() + 1, last.end(), ::isdigit))
                diff.back() = letter + std::to_string(std::stoul(last.substr(1)) + n);
            else
                diff.push_back(letter + std::to_string(n));
        };
        auto add = [&](const std::string& line) {
            diff.push_back("A1");
            diff.push_back(line);
            now.push_back(line);
        };
        for (size_t i = 1; i < old.size(); ++i) {
            // Out of 400: values 0 to 3 delete the line, and 0 or 1 also save it to add again
            // later; 4 to 9 replace it with an edited copy; higher values keep it, after first
            // adding an edited copy of a random line for 10 to 12 and a saved line for 10 to 14.
            unsigned what = random() % 400;
            if (what < 4) {  // removed, perhaps to come back further on
                command('D', 1);
                if (what < 2) moved.push_back(old[i]);
            } else if (what < 10) {  // changed
                command('D', 1);
                add(edited(old[i]));
            } else {
                if (what < 13) add(edited(old[1 + random() % (old.size() - 1)]));  // new, or a repeat
                if (what < 15 && !moved.empty()) {
                    add(moved.back());
                    moved.pop_back();
                }
                command('C', 1);
                now.push_back(old[i]);
            }
        }
        // The CRC is computed over the new list while its header line is still empty. It is
        // appended to the old header's text up to its last colon, and the same line goes into the
        // difference file.
        std::string header = old[0].substr(0, old[0].rfind(':') + 1) + " ";
        now[0] = header + std::to_string(kestrin::NodelistCrc(now));
        diff[3] = now[0];
        std::string listPath = dir.File("EDITED.TXT"), diffPath = dir.File("EDITED.DIF");
        auto write = [](const std::string& path, const std::vector<std::string>& lines) {
            std::string text;
            // Every line is written with a CR LF ending.
            for (const std::string& line : lines) text += line + "\r\n";
            return testing_support::WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
        };
        ASSERT_TRUE(write(listPath, now) && write(diffPath, diff));

        std::string applied = dir.File("applied"), compiled = dir.File("compiled");
        std::filesystem::remove_all(applied);
        std::filesystem::remove_all(compiled);
        // Each round works on fresh copies of the old compile, so the rounds do not build on each
        // other.
        std::filesystem::copy(dir.File("old"), applied);
        std::filesystem::create_directory(compiled);
        ToolRun apply = Kestrin(dir, {"apply-diff", data + "/nodelists/NODELIST.362", diffPath, "--dir", applied});
        ASSERT_EQ(apply.status, 0) << apply.err;
        ASSERT_EQ(Kestrin(dir, {"compile", listPath, "--out", compiled}).status, 0);

        ExpectIndexesPass(Files(applied));
        std::map<std::string, NodeRecord> expected = LiveRecords(Files(compiled).dat);
        std::vector<NodeRecord> keys;
        std::set<std::string> names;
        for (const auto& [address, r] : expected) keys.push_back(r), names.insert(r.SysopName);
        // As in the real-week test, keys come from both the compiled and the applied files, so a
        // record on either side alone shows as a difference.
        for (const auto& [address, r] : LiveRecords(Files(applied).dat)) keys.push_back(r), names.insert(r.SysopName);
        Answers ours = Lookups(Files(applied), keys, names);
        EXPECT_EQ(ours.nodes.size(), expected.size());
        ExpectSameAnswers(ours, Lookups(Files(compiled), keys, names));
    }
}

}  // namespace
