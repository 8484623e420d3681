// The kestrin tool run as a user runs it: a sample nodelist compiled, then
// looked up, listed, dumped and checked, with outputs and exit statuses.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/tools/tool_run.h"

namespace {

using tool_test::Kestrin;
using tool_test::Quote;
using tool_test::Slurp;
using tool_test::ToolRun;

// The records of a JSON listing: each object's address, zone, net, node and
// sysop, in output order.
struct Row {
    std::string address, sysop;
    // hubNode and flags are captured as well; the tests treat a record with flag bit 0x1000 set as
    // a point.
    int zone, net, node, hubNode, flags;
};

// Parses JSON text by regex rather than a JSON parser, so the same call reads a dump, a find
// result or a net listing; text with no matching object, such as "[]", gives an empty vector.
std::vector<Row> Rows(const std::string& json) {
    std::vector<Row> rows;
    // Keys must appear in exactly this order with no spaces; point and system must be present but
    // are not kept, and the lazy .*? skips anything between sysop and the first following "flags".
    // Output in another key order matches nothing, so tests fail on counts rather than on a parse
    // error.
    static const std::regex object(
        R"re(\{"address":"([^"]*)","zone":(-?\d+),"net":(-?\d+),"node":(-?\d+),"point":-?\d+,"hub_node":(-?\d+),"system":"[^"]*","sysop":"([^"]*)".*?"flags":(\d+))re");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), object); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        rows.push_back(
            Row{m[1], m[6], std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[7])});
    }
    return rows;
}

class KestrinTool : public ::testing::Test {
protected:
    // Each test gets a fresh fixture and TempDir: 600 sample nodes and 40 points with seed 11 are
    // written, compiled into nl and dumped into all_. A failed ASSERT here stops the test before
    // its body runs.
    void SetUp() override {
        ToolRun s = Kestrin(dir_, {"sample", "--nodes", "600", "--points", "40", "--seed", "11", "--out",
                                   dir_.File("nodelist.txt"), "--pointlist", dir_.File("points.txt")});
        ASSERT_EQ(s.status, 0) << s.err;
        // The output directory is created before compile is asked to write into it.
        std::filesystem::create_directory(dir_.File("nl"));
        ToolRun c =
            Kestrin(dir_, {"compile", dir_.File("nodelist.txt"), dir_.File("points.txt"), "--out", dir_.File("nl")});
        ASSERT_EQ(c.status, 0) << c.err;
        // This confirms the pointlist was read as well as the nodelist.
        ASSERT_NE(c.out.find("(40 points)"), std::string::npos) << c.out;
        ToolRun d = Kestrin(dir_, {"dump", "--dir", dir_.File("nl"), "--json"});
        ASSERT_EQ(d.status, 0) << d.err;
        all_ = Rows(d.out);
    }
    std::string Nl() const { return dir_.File("nl"); }

    testing_support::TempDir dir_;
    std::vector<Row> all_;  // every record, in file order
};

TEST_F(KestrinTool, DumpFindAndNetAgree) {
    // The bound sits below 600 so that some entries can be dropped by the compile, as the Down
    // entries are, while still catching a dump that lost most records.
    ASSERT_GT(all_.size(), 550u);
    // Every record is found by its own address with the same sysop.
    int points = 0;
    // A step of 37 tries about 16 records spread over the whole file, since each lookup starts a
    // separate process.
    for (size_t i = 0; i < all_.size(); i += 37) {
        const Row& row = all_[i];
        ToolRun f = Kestrin(dir_, {"find", row.address, "--dir", Nl(), "--json"});
        ASSERT_EQ(f.status, 0) << row.address << ": " << f.err;
        std::vector<Row> found = Rows(f.out);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].address, row.address);
        EXPECT_EQ(found[0].sysop, row.sysop);
    }
    // The bool adds 0 or 1, so points counts records with the point bit; it must equal the
    // --points 40 given to sample.
    for (const Row& row : all_) points += (row.flags & 0x1000) != 0;
    EXPECT_EQ(points, 40);

    // A point by its four-part address, and the table form.
    auto point = std::find_if(all_.begin(), all_.end(), [](const Row& r) { return r.flags & 0x1000; });
    ASSERT_NE(point, all_.end());
    ToolRun pf = Kestrin(dir_, {"find", point->address, "--dir", Nl()});
    ASSERT_EQ(pf.status, 0) << pf.err;
    // rfind with position 0 is a starts-with test: the table form opens with an Address header.
    EXPECT_EQ(pf.out.rfind("Address", 0), 0u);
    // The trailing blank stops a longer address that merely begins with this one from satisfying
    // the check.
    EXPECT_NE(pf.out.find(point->address + " "), std::string::npos);

    // A net listing holds exactly the net's records, in key order.
    const Row& some = all_[all_.size() / 2];
    // A net is named as "zone:net", for example "1:105".
    std::string net = std::to_string(some.zone) + ":" + std::to_string(some.net);
    ToolRun n = Kestrin(dir_, {"net", net, "--dir", Nl(), "--json"});
    ASSERT_EQ(n.status, 0) << n.err;
    std::vector<Row> listed = Rows(n.out);
    size_t expected = 0;
    for (const Row& r : all_) expected += r.zone == some.zone && r.net == some.net;
    EXPECT_EQ(listed.size(), expected);
    for (size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i].net, some.net);
        // The first listed record has no predecessor to compare with.
        if (i == 0) continue;
        // Tuples compare left to right: by node, then a node's own entry (node, 0, 0) before its
        // points (node, 1, hubNode). EXPECT_LT is strict, so a repeated key fails as well as a
        // wrong order.
        auto key = [](const Row& r) {
            bool isPoint = r.flags & 0x1000;
            return std::tuple(r.node, isPoint ? 1 : 0, isPoint ? r.hubNode : 0);
        };
        EXPECT_LT(key(listed[i - 1]), key(listed[i])) << listed[i].address;
    }
}

TEST_F(KestrinTool, SysopSearchFindsEveryEntryOfTheName) {
    const Row& someone = all_[all_.size() / 3];
    ToolRun s = Kestrin(dir_, {"sysop", someone.sysop, "--dir", Nl(), "--json"});
    ASSERT_EQ(s.status, 0) << s.err;
    std::multiset<std::string> found, expected;
    // Multisets keep duplicates, so an address returned twice would not equal the expected set.
    for (const Row& r : Rows(s.out)) found.insert(r.address);
    // "John Smith" also finds "John Smithers"; the dump tells which share the
    // key prefix.
    std::string surname = someone.sysop.substr(someone.sysop.rfind(' ') + 1);
    // Everything before the last blank is the given part; "Anna Maria Lee" gives surname "Lee" and
    // given "Anna Maria", so the prefix sought is "Lee, Anna Maria".
    std::string given = someone.sysop.substr(0, someone.sysop.rfind(' '));
    for (const Row& r : all_) {
        size_t blank = r.sysop.rfind(' ');
        std::string key =
            blank == std::string::npos ? r.sysop : r.sysop.substr(blank + 1) + ", " + r.sysop.substr(0, blank);
        if (key.rfind(surname + ", " + given, 0) == 0) expected.insert(r.address);
    }
    // This keeps the comparison below from passing on two empty sets.
    EXPECT_FALSE(found.empty());
    EXPECT_EQ(found, expected);
}

TEST_F(KestrinTool, FailuresUseTheLibraryTextsAndExitStatuses) {
    // err is searched for as a substring of stderr, so some cases hold the whole message and
    // others only a telling fragment. In this table, lookup and open failures exit 1 and usage
    // errors exit 2.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    // This path is never created, so every open under it fails.
    const std::string missing = dir_.File("missing");
    // Not found names what was asked for; a failed open the file and why.
    const Case cases[] = {
        {{"find", "9:9/9", "--dir", Nl()}, 1, "Nodenumber not found: 9:9/9\n"},
        {{"find", "1:1/0", "--dir", missing},
         1,
         "Open of the nodelist index failed: " + missing + "/NODEX.NDX: No such file or directory\n"},
        {{"find", "1:1/0", "--dir", Nl() + "/NODEX.DAT"}, 1, "/NODEX.DAT/NODEX.NDX: Not a directory\n"},
        {{"net", "9:9", "--dir", Nl()}, 1, "Nodenumber not found: 9:9\n"},
        {{"sysop", "Nobody Atall", "--dir", Nl()}, 1, "SysOp name not found: Nobody Atall\n"},
        {{"sysop", "Someone", "--dir", missing},
         1,
         "Open of the SysOp index failed: " + missing + "/SYSOP.NDX: No such file or directory\n"},
        {{"dump", "--dir", missing}, 1, "Open of the nodelist .DAT file failed"},
        {{"check", "--dir", missing}, 1, "Open of the nodelist index failed"},
        {{"find", "not-an-address", "--dir", Nl()}, 2, "not an address"},
        {{"find", "1:1/99999", "--dir", Nl()}, 2, "not an address"},
        {{"find", "--dir", Nl()}, 2, "one address"},
        {{"find", "1:1/0", "--name", "../NODEX", "--dir", Nl()}, 2, "plain file name"},
        {{"find", "1:1/0", "--bogus"}, 2, "unknown option"},
        {{"frobnicate"}, 2, "unknown command"},
        {{"compile", dir_.File("nodelist.txt")}, 2, "--out"},
        {{"compile", missing, "--out", Nl()}, 1, "cannot open the nodelist"},
        {{"sample", "--nodes", "x", "--out", dir_.File("s.txt")}, 2, "whole numbers"},
    };
    for (const Case& c : cases) {
        ToolRun r = Kestrin(dir_, c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args[0] << ": " << r.err;
    }
    // An empty result of a lookup is still a JSON list.
    for (std::vector<std::string> args :
         {std::vector<std::string>{"find", "9:9/9"}, {"net", "9:9"}, {"sysop", "Nobody Atall"}}) {
        // args is a copy of each list, so appending --dir and --json does not touch the
        // initializer list.
        args.insert(args.end(), {"--dir", Nl(), "--json"});
        ToolRun r = Kestrin(dir_, args);
        // A miss keeps exit status 1 even with --json; only stdout changes, to an empty JSON list.
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.out, "[]\n") << args[0];
    }
    // --help on each command exits 0 and prints its usage line on stdout.
    for (const char* command : {"compile", "find", "net", "sysop", "dump", "check", "sample"}) {
        ToolRun h = Kestrin(dir_, {command, "--help"});
        EXPECT_EQ(h.status, 0) << command;
        EXPECT_NE(h.out.find("usage: kestrin " + std::string(command)), std::string::npos) << command;
    }
}

TEST_F(KestrinTool, CheckPassesAndCatchesDamage) {
    // An untouched compile must pass the check before the damage below means anything.
    ToolRun ok = Kestrin(dir_, {"check", "--dir", Nl()});
    EXPECT_EQ(ok.status, 0) << ok.out << ok.err;
    EXPECT_NE(ok.out.find("ok"), std::string::npos);
    ToolRun json = Kestrin(dir_, {"check", "--dir", Nl(), "--json"});
    EXPECT_EQ(json.status, 0);
    EXPECT_NE(json.out.find("\"ok\":true"), std::string::npos);

    // Two leaf references swapped in the node index: out of order.
    std::string index = Nl() + "/NODEX.NDX";
    std::vector<uint8_t> bytes = testing_support::ReadBytes(index);
    ASSERT_GT(bytes.size(), 1024u);
    // The 8 bytes at offset 528 are exchanged with the 8 at offset 536; the size check above keeps
    // both ranges inside the file.
    std::swap_ranges(bytes.begin() + 512 + 16, bytes.begin() + 512 + 24, bytes.begin() + 512 + 24);
    ASSERT_TRUE(testing_support::WriteBytes(index, bytes));
    ToolRun bad = Kestrin(dir_, {"check", "--dir", Nl()});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("FAILED"), std::string::npos);

    // A data file whose every record is shifted by a byte: every entry leads
    // nowhere, more problems than a report lists, and the report says how
    // many it left out.
    std::vector<uint8_t> data = testing_support::ReadBytes(Nl() + "/NODEX.DAT");
    ASSERT_GT(data.size(), 100u);
    // Swapping each byte with the next carries the first byte forward. With 6 bytes, at runs 0 to
    // 2 and d0..d5 become d1 d2 d3 d0 d4 d5; the last two bytes are never moved.
    for (size_t at = 0; at + 3 < data.size(); ++at) std::swap(data[at], data[at + 1]);
    ASSERT_TRUE(testing_support::WriteBytes(Nl() + "/NODEX.DAT", data));
    ToolRun many = Kestrin(dir_, {"check", "--dir", Nl(), "--json"});
    EXPECT_EQ(many.status, 1);
    std::smatch leftOut;
    // The JSON report must state how many problems it left out, and the number must be positive.
    ASSERT_TRUE(std::regex_search(many.out, leftOut, std::regex("\"problems_left_out\":([0-9]+)"))) << many.out;
    EXPECT_GT(std::stoi(leftOut[1]), 0) << many.out;
    ToolRun text = Kestrin(dir_, {"check", "--dir", Nl()});
    // The text report ends its cut list with a line giving the count left out.
    EXPECT_TRUE(std::regex_search(text.out, std::regex("\\.\\.\\. and [0-9]+ more problems, not listed"))) << text.out;
}

// The other compiler's files pass with their tolerated findings counted as
// warnings; a cut report says how much it left out.
TEST_F(KestrinTool, CheckCountsTheOtherCompilersWaysAsWarnings) {
    REQUIRE_SHARED_DATA(shared);
    for (const char* set : {"fastlst-003", "fastlst-122", "fastlst-362", "fastlst-pt"}) {
        // Failures inside the loop are labelled with the data set's name.
        SCOPED_TRACE(set);
        ToolRun run = Kestrin(dir_, {"check", "--dir", shared + "/v7/" + set});
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.out.find("FAILED"), std::string::npos) << run.out;
        // icase lets the index name match in either case.
        EXPECT_TRUE(std::regex_search(run.out, std::regex("SYSOP.ndx +ok, [0-9]+ warnings", std::regex::icase)))
            << run.out;
        EXPECT_NE(run.out.find("warning: sysop keys keep the nodelist's spelling"), std::string::npos) << run.out;
        ToolRun json = Kestrin(dir_, {"check", "--dir", shared + "/v7/" + set, "--json"});
        EXPECT_EQ(json.status, 0);
        EXPECT_TRUE(std::regex_search(json.out, std::regex("\"warning_count\":[1-9]"))) << json.out;
        // None of these reports is cut short.
        EXPECT_NE(json.out.find("\"problems_left_out\":0"), std::string::npos) << json.out;
    }
}

TEST_F(KestrinTool, NamesAreFoundWhateverTheirCaseAndNameOptionWorks) {
    // Mixed-case file names must still be found by a lookup.
    std::filesystem::rename(Nl() + "/NODEX.NDX", Nl() + "/NODEX.ndx");
    std::filesystem::rename(Nl() + "/NODEX.DAT", Nl() + "/nodex.dat");
    ToolRun f = Kestrin(dir_, {"find", all_[0].address, "--dir", Nl()});
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_NE(f.out.find(all_[0].address), std::string::npos);

    std::filesystem::create_directory(dir_.File("named"));
    // Only the nodelist is compiled here, so the NET5 files hold no points, but they do hold the
    // entries --keep-down keeps.
    ToolRun c = Kestrin(dir_, {"compile", dir_.File("nodelist.txt"), "--out", dir_.File("named"), "--name", "NET5",
                               "--keep-down", "--json"});
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_NE(c.out.find("NET5.NDX"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir_.File("named/NET5.DAT")));
    ToolRun d = Kestrin(dir_, {"dump", "--dir", dir_.File("named"), "--name", "NET5", "--json"});
    ASSERT_EQ(d.status, 0) << d.err;
    // --keep-down keeps the Down entries that the first compile left out;
    // no points this time.
    size_t withoutPoints = 0;
    for (const Row& r : all_) withoutPoints += (r.flags & 0x1000) == 0;
    // all_ without its points is the first compile's node count; the NET5 dump must hold more than
    // that.
    EXPECT_GT(Rows(d.out).size(), withoutPoints);
}

}  // namespace
