// Difference files applied to text nodelists, the list's CRC, and the record
// changes between two versions of a list.
#include "library/api/nodelist_diff.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace kestrin {
namespace {

using Lines = std::vector<std::string>;

TEST(NodelistDiff, RandomCommandsMakeTheListTheyDescribe) {
    // A random edit of a random list, written as a difference file at the
    // same time as the new list it describes.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        Lines old = {";A header " + std::to_string(round)};
        int count = static_cast<int>(random() % 60);
        for (int i = 0; i < count; ++i) old.push_back(",line" + std::to_string(random() % 1000));
        Lines diff = {old[0]}, expected;
        size_t at = 0;
        while (at < old.size() || random() % 4 == 0) {
            int what = static_cast<int>(random() % 3);
            size_t left = old.size() - at;
            if (what == 0) {
                int n = static_cast<int>(random() % 4);
                diff.push_back("A" + std::to_string(n));
                for (int i = 0; i < n; ++i) {
                    std::string line = "A" + std::to_string(random() % 50);  // may look like a command
                    diff.push_back(line);
                    expected.push_back(line);
                }
            } else if (left > 0) {
                size_t n = 1 + random() % left;
                diff.push_back((what == 1 ? "C" : "D") + std::to_string(n));
                if (what == 1) expected.insert(expected.end(), old.begin() + at, old.begin() + at + n);
                at += n;
            }
        }
        DiffResult r = ApplyNodelistDiff(old, diff);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.lines, expected) << "round " << round;
    }
}

TEST(NodelistDiff, MalformedDifferenceFilesAreRefused) {
    Lines old = {";A list 1", "a", "b", "c"};
    struct Case {
        Lines diff;
        const char* error;
    };
    const Case cases[] = {
        {{}, "empty"},
        {{";A list 2", "C4"}, "not for this list"},
        {{";A list 1", "C2", "X1"}, "line 3 of the difference file is not a command"},
        {{";A list 1", "C"}, "not a command"},
        {{";A list 1", "C-1"}, "not a command"},
        {{";A list 1", "C1x"}, "not a command"},
        {{";A list 1", "C5"}, "copies 5 lines; the old list has 4 left"},
        {{";A list 1", "C2", "D3"}, "deletes 3 lines; the old list has 2 left"},
        {{";A list 1", "C4", "A2", "x"}, "adds 2 lines; the file ends before them"},
        {{";A list 1", "C3"}, "1 lines of the old list neither copied nor deleted"},
        {{";A list 1", "C99999999999999", "D1"}, "not a command"},
    };
    for (const Case& c : cases) {
        DiffResult r = ApplyNodelistDiff(old, c.diff);
        EXPECT_FALSE(r.ok) << c.error;
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
        EXPECT_TRUE(r.lines.empty());
    }
    EXPECT_FALSE(ApplyNodelistDiff(Lines{}, Lines{";A list 1"}).ok);
    DiffResult good = ApplyNodelistDiff(old, Lines{";A list 1", "D1", "A1", ";A list 2", "C1", "D1", "A0", "C1"});
    ASSERT_TRUE(good.ok) << good.error;
    EXPECT_EQ(good.lines, (Lines{";A list 2", "a", "c"}));
}

TEST(NodelistDiff, HeaderCrc) {
    EXPECT_EQ(HeaderCrc(";A FidoNet Nodelist for Friday -- Day number 003 : 02616"), 2616);
    EXPECT_EQ(HeaderCrc(";A no number : x12"), std::nullopt);
    EXPECT_EQ(HeaderCrc(";A no colon 12"), std::nullopt);
    EXPECT_EQ(HeaderCrc(";A too big : 65536"), std::nullopt);
    // The first line does not count; the real lists' CRCs are checked below.
    EXPECT_EQ(NodelistCrc(Lines{"header", "123456789"}), NodelistCrc(Lines{"other", "123456789"}));
    EXPECT_NE(NodelistCrc(Lines{"h", "123456789"}), NodelistCrc(Lines{"h", "123456780"}));
}

// The entries of a list given as text lines.
std::vector<NodelistEntry> Entries(const Lines& lines) {
    std::vector<CompileWarning> warnings;
    return NodelistRecords(lines, "list", false, warnings);
}

TEST(NodelistDiff, ChangesFollowTheLinesMeaningNotTheirText) {
    Lines old = {
        "Zone,1,Z1,Here,Zed_Coordinator,1-555-0001,9600", "Host,2,Net_Two,There,Hal_Host,1-555-0002,9600",
        "Hub,10,Hub_Ten,There,Hugh_Hub,1-555-0010,9600",  ",11,Leaf,There,Lee_Leaf,1-555-0011,9600",
        ",12,Gone,There,Gus_Gone,1-555-0012,9600",        ",13,Same,There,Sam_Same,1-555-0013,9600",
        ",13,Again,There,Dup_Line,1-555-0099,9600",
    };
    // Node 12 is taken out, node 14 comes in, node 10 stops being a hub:
    // the unchanged lines of 11 and 13 now belong to no hub, and 10 itself
    // changes; the second 13 is ignored as the compiler ignores it.
    Lines now = {
        old[0], old[1], ",10,Hub_Ten,There,Hugh_Hub,1-555-0010,9600",  old[3],
        old[5], old[6], "Down,15,Down,There,Dan_Down,1-555-0015,9600", ",14,New,There,Ned_New,1-555-0014,9600,CM",
    };
    std::vector<NodelistChange> changes = NodelistChanges(Entries(old), Entries(now));
    std::vector<std::string> seen;
    for (const NodelistChange& c : changes) {
        static const char* const kinds[] = {"delete", "update", "add"};
        seen.push_back(std::string(kinds[static_cast<int>(c.kind)]) + " " + std::to_string(c.record.Node) + " hub " +
                       std::to_string(c.record.HubNode) + " line " + std::to_string(c.line));
    }
    EXPECT_EQ(seen,
              (std::vector<std::string>{"delete 12 hub 10 line 5", "update 10 hub 0 line 3", "update 11 hub 0 line 4",
                                        "update 13 hub 0 line 5", "add 14 hub 0 line 8"}));
    EXPECT_EQ(changes.back().record.Flags, FlagCM);
    EXPECT_TRUE(NodelistChanges(Entries(old), Entries(old)).empty());
}

// A random line of a nodelist from a small vocabulary, so that addresses
// repeat, zones, nets and hubs change, and every kind of line the compiler
// skips or warns about turns up.
std::string RandomListLine(std::mt19937& random) {
    static const char* const keywords[] = {"",    "",    "",     "",     "Pvt",    "Hold", "Down",
                                           "Hub", "Hub", "Host", "Zone", "Region", "hOsT", " Hub "};
    static const char* const sysops[] = {"Ann_Able", "Bob_Baker", "Cy_Cole"};
    switch (random() % 20) {
        case 0:
            return ";S comment " + std::to_string(random() % 5);
        case 1:
            return random() % 2 ? "" : "   ";
        case 2:
            return ",7,Few,Fields";  // too few fields
        case 3:
            return "Bogus,3,Sys,Here,Ann_Able,1-555,9600";  // unknown keyword
        case 4:
            return ",0,Sys,Here,Ann_Able,1-555,9600";  // bad number
        case 5:
            return "Hub,4,Sys,Here,Ann_Able,1-555,fast";  // bad baud, yet a hub
        default:
            break;
    }
    std::string keyword = keywords[random() % std::size(keywords)];
    int number = 1 + static_cast<int>(random() % 5);
    static const char* const bauds[] = {"9600", "9600", "33600", "9601", "0"};
    std::string line = keyword + "," + std::to_string(number) + ",Sys_" + std::to_string(random() % 3) + ",Town," +
                       sysops[random() % 3] + ",1-555-" + std::to_string(random() % 4) + "," + bauds[random() % 5];
    if (random() % 4 == 0) line += ",CM";
    if (random() % 6 == 0) line += ",XA";
    return line;
}

// The plan that reads only what the difference touches gives exactly the
// changes of the plan that reads both lists whole (so the files it makes
// are the same), and no warning that one does not give.
TEST(NodelistDiff, ReadingOnlyTheTouchedLinesPlansTheSameChanges) {
    std::mt19937 random(20261213);
    int withChanges = 0;
    for (int round = 0; round < 3000; ++round) {
        bool keepDown = round % 3 == 0;
        Lines old = {";A header " + std::to_string(round)};
        int count = static_cast<int>(random() % 50);
        for (int i = 0; i < count; ++i) old.push_back(RandomListLine(random));
        // The edit, written as a difference file: runs of copied and
        // removed lines, with added ones between them.
        Lines diff = {old[0], "C1"};
        size_t at = 1;
        while (at < old.size() || random() % 3 == 0) {
            int what = static_cast<int>(random() % 4);
            size_t left = old.size() - at;
            if (what == 0) {
                int n = 1 + static_cast<int>(random() % 3);
                diff.push_back("A" + std::to_string(n));
                for (int i = 0; i < n; ++i) diff.push_back(RandomListLine(random));
            } else if (left > 0) {
                size_t n = 1 + random() % std::min<size_t>(left, what == 3 ? 2 : 8);
                diff.push_back((what == 3 ? "D" : "C") + std::to_string(n));
                at += n;
            }
        }
        DiffResult r = ApplyNodelistDiff(old, diff);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.origin.size(), r.lines.size());
        std::vector<CompileWarning> oldWarnings, newWarnings;
        std::vector<NodelistChange> whole =
            NodelistChanges(NodelistRecords(old, "old", keepDown, oldWarnings),
                            NodelistRecords(r.lines, "new list", keepDown, newWarnings));
        ListChanges planned = PlanListChanges(old, r.lines, r.origin, "old", keepDown);
        ASSERT_EQ(planned.changes.size(), whole.size()) << "round " << round;
        for (size_t i = 0; i < whole.size(); ++i) {
            const NodelistChange &a = planned.changes[i], &b = whole[i];
            ASSERT_EQ(a.kind, b.kind) << "round " << round << " change " << i;
            ASSERT_EQ(a.line, b.line) << "round " << round << " change " << i;
            ASSERT_EQ(a.baudCode, b.baudCode) << "round " << round << " change " << i;
            ASSERT_EQ(std::memcmp(&a.record, &b.record, sizeof a.record), 0) << "round " << round << " change " << i;
        }
        withChanges += whole.empty() ? 0 : 1;
        // Its warnings come in the order the whole reading gives them.
        size_t next = 0;
        for (const CompileWarning& w : planned.warnings) {
            while (next < newWarnings.size() && !(newWarnings[next].line == w.line &&
                                                  newWarnings[next].text == w.text && newWarnings[next].file == w.file))
                ++next;
            ASSERT_LT(next, newWarnings.size()) << "round " << round << ": " << w.line << " " << w.text;
            ++next;
        }
    }
    EXPECT_GT(withChanges, 1500);
}

TEST(NodelistDiff, TheRealWeekOfChangesGivesTheNextList) {
    REQUIRE_SHARED_DATA(data);
    Lines old, diff, next;
    std::string error;
    ASSERT_TRUE(ReadTextLines(data + "/nodelists/NODELIST.362", old, error)) << error;
    ASSERT_TRUE(ReadTextLines(data + "/nodelists/NODEDIFF.003", diff, error)) << error;
    ASSERT_TRUE(ReadTextLines(data + "/nodelists/NODELIST.003", next, error)) << error;
    EXPECT_EQ(HeaderCrc(old[0]), NodelistCrc(old));
    DiffResult r = ApplyNodelistDiff(old, diff);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.lines, next);
    EXPECT_EQ(HeaderCrc(r.lines[0]), NodelistCrc(r.lines));
    // Applied to the next list, the difference file is refused.
    EXPECT_FALSE(ApplyNodelistDiff(next, diff).ok);
}

// The week's files as distributed, zip-compressed: the same plan as from
// the plain files.
TEST(NodelistDiff, ZippedListAndDifferenceGiveTheSamePlan) {
    REQUIRE_SHARED_DATA(data);
    testing_support::TempDir dir;
    auto zip = [&](const std::string& name, const std::string& archive) {
        std::vector<uint8_t> bytes = testing_support::ReadBytes(data + "/nodelists/" + name);
        return testing_support::WriteZip(dir.File(archive), {{name, std::string(bytes.begin(), bytes.end())}});
    };
    ASSERT_TRUE(zip("NODELIST.362", "NODELIST.Z62"));
    ASSERT_TRUE(zip("NODEDIFF.003", "NODEDIFF.Z03"));
    DiffPlan plain = PlanNodelistDiff(data + "/nodelists/NODELIST.362", data + "/nodelists/NODEDIFF.003", false);
    ASSERT_TRUE(plain.ok) << plain.error;
    DiffPlan zipped = PlanNodelistDiff(dir.File("NODELIST.Z62"), dir.File("NODEDIFF.Z03"), false);
    ASSERT_TRUE(zipped.ok) << zipped.error;
    EXPECT_EQ(zipped.newLines, plain.newLines);
    EXPECT_EQ(zipped.changes.size(), plain.changes.size());
    EXPECT_TRUE(zipped.crcChecked);
}

}  // namespace
}  // namespace kestrin
