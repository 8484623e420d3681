/*
 * Tests of the outbound scan, each building files under the fixture's root, rescanning and
 * checking the rows, items or sink messages that come out. Rows() gives one string per row with
 * the address, label, size and name cells joined by '|', and FillListView() gives the same rows as
 * cells. A blank address cell marks a row in the same address run as the row above it. Reset() or
 * Rescan() must follow each change on disk before the items reflect it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <random>
#include <set>

#include "outbound/core/asked.h"
#include "outbound/core/scan.h"
#include "platform/directory.h"
#include "tests/outbound/outbound_fixture.h"

namespace orv_test {
namespace {

using orv::Button;

// Adds nothing to OutboundTree; it only gives these tests their own fixture name.
class Scan : public OutboundTree {};

TEST_F(Scan, RowsOfOneDestinationInKindOrderWithLinesBehindTheirList) {
    Mkdir("files");
    Write("files/a.zip", "12345");
    // The name 00FA0012 reads as net 0x00FA = 250 and node 0x0012 = 18, which is the 250/18.0 of
    // the first expected row.
    Write("out/00FA0012.clo", Root() + "/files/a.zip\n#" + Root() + "/files/b.zip\n");
    Write("out/00FA0012.req", "FILES !PW\n");
    Write("out/00FA0012.$$2", std::string("\x03\x00", 2));
    WriteBytes("out/0000FFFF.su0", 10);
    std::string clo = Root() + "/files/a.zip";
    // The list's own size is read back from disk because its text embeds Root(), whose length
    // varies between runs.
    EXPECT_EQ(Rows(), (std::vector<std::string>{
                          "250/18.0|FiAt Crsh|" + std::string("     ") +
                              std::to_string(Read("out/00FA0012.clo").size()) + "|00FA0012.clo",
                          "||      5|" + clo,
                          "||Missing|#" + Root() + "/files/b.zip",
                          "|ArcMail|     10|0000FFFF.su0",
                          "|FileReq|     10|00FA0012.req",
                          "|||FILES !PW",
                          "|NoConnect|      2|00FA0012.$$2 (3 Tries)",
                      }));
    // The missing file: "Missing", no date or time.
    auto rows = Manager().FillListView();
    // Row 2 is the '#' line naming files/b.zip, which was never written.
    EXPECT_EQ(rows[2].cells[4], "Missing");
    EXPECT_EQ(rows[2].cells[2], "");
    EXPECT_EQ(rows[2].cells[3], "");
    // The present a.zip line does carry a date, unlike the missing one.
    EXPECT_NE(rows[1].cells[2], "");
    EXPECT_TRUE(sink_.messages.empty());
}

TEST_F(Scan, MixedCaseNamesAreFoundAndShownWithLowerCaseExtensions) {
    Mkdir("out/00fa0011.pnt");
    Write("out/00FA0012.CLO", "");
    Write("out/00fa0012.Out", std::string(60, '\0'));
    Write("out/00fa0011.pnt/00000005.HUT", std::string(60, '\0'));
    Write("out/00fa0011.pnt/0000FFFB.Th0", "x");
    auto rows = Rows();
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "250/17.5|ArcMail|      1|0000FFFB.th0",
                        "|Poll Hold|     60|00000005.hut",
                        "250/18.0|Poll Crsh|      0|00FA0012.clo",
                        "|Poll Norm|     60|00fa0012.out",
                    }));
    // The item keeps its real name; the list shows the extension folded.
    EXPECT_EQ(Item("00FA0012.CLO").name, "00FA0012.CLO");
    EXPECT_EQ(Item("00FA0012.CLO").DisplayedName(), "00FA0012.clo");
    // The lookup uses a lower-case spec, but ItemSpec returns the path under the outbound with the
    // file's real case.
    EXPECT_EQ(Manager().ItemSpec(Item("00fa0011.pnt/00000005.hut")), "00fa0011.pnt/00000005.HUT");
}

TEST_F(Scan, TicksTakeTheAddressOfTheFirstLineNamingThem) {
    Write("out/abc.tic", "tick");
    Write("out/lost.tic", "tick");
    Write("out/Named.Zip", "zip");
    Write("out/00FA0012.flo", Out() + "/named.zip\n");
    Write("out/README", "x");
    auto rows = Rows();
    // Six rows: three ticks or other files, README, the flo list and its single line.
    ASSERT_EQ(rows.size(), 6u);
    // Unaddressed ticks sort first, then other files, then 250/18.
    EXPECT_EQ(rows[0], "N/A|Tick|      4|abc.tic");
    EXPECT_EQ(rows[1], "|Tick|      4|lost.tic");
    EXPECT_EQ(rows[2], "||      1|README");  // no extension: blank label; same run (0/0.0)
    EXPECT_EQ(rows[3], "|Other|      3|Named.zip");
    EXPECT_EQ(rows[4].substr(0, 19), "250/18.0|FiAt Norm|");
    EXPECT_EQ(rows[5], "||      3|" + Out() + "/named.zip");
    // Named.Zip.tic is a second tick whose name only starts like the attached zip; the first Reset
    // rescans with both ticks before the list mentions either.
    Write("out/named.tic", "tick");
    Write("out/Named.Zip.tic", "x");
    Reset();
    // Once the list names named.tic, the tick takes that list's address, zone included, on the
    // next rescan.
    Write("out/00FA0012.flo", Out() + "/named.zip\n" + Out() + "/named.tic\n");
    Reset();
    auto& tick = Item("named.tic");
    EXPECT_EQ(tick.address, (orv::FidoAddress{2, 250, 18, 0}));
    EXPECT_EQ(tick.addressText, "250/18.0");
}

TEST_F(Scan, SentLinesAreNeverMissingAndLastLineWithoutLineEndCounts) {
    Write("out/00FA0012.flo", "~/nowhere/sent.zip\r\n/nowhere/gone.zip\n/nowhere/last.zip");
    auto rows = Manager().FillListView();
    // The list row plus its three lines; the last line lacks an LF but is still read.
    ASSERT_EQ(rows.size(), 4u);
    // The '~' line names a path that does not exist, yet shows "Sent" instead of "Missing".
    EXPECT_EQ(rows[1].cells[4], "Sent");
    EXPECT_EQ(rows[1].cells[5], "~/nowhere/sent.zip");
    EXPECT_EQ(rows[2].cells[4], "Missing");
    EXPECT_EQ(rows[3].cells[5], "/nowhere/last.zip");
}

TEST_F(Scan, LongLinesAreReadAsSeveralLines) {
    std::string longLine(300, 'a');
    Write("out/00FA0012.req", longLine + "\nB\n");
    auto rows = Manager().FillListView();
    ASSERT_EQ(rows.size(), 4u);
    // 300 bytes split into pieces of 254 and 300 - 254 = 46.
    EXPECT_EQ(rows[1].cells[5], std::string(254, 'a'));
    EXPECT_EQ(rows[2].cells[5], std::string(46, 'a'));
    EXPECT_EQ(rows[3].cells[5], "B");
}

TEST_F(Scan, EmptyAttachListShowsPollLabelAndShortCounterItsName) {
    Write("out/00FA0012.hlo", "");
    Write("out/00FA0012.$$1", "x");  // shorter than its count: plain name
    EXPECT_EQ(Rows(),
              (std::vector<std::string>{"250/18.0|Poll Hold|      0|00FA0012.hlo", "|NoConnect|      1|00FA0012.$$1"}));
}

TEST_F(Scan, FilterFlags) {
    WriteBytes("out/0000FFFF.mo0", 0);
    WriteBytes("out/0000FFFF.tu0", 1);
    Write("out/00FA0012.bsy", "");
    // Both .mo0 (zero bytes) and .bsy are absent from the rows below, so only the one-byte .tu0
    // remains.
    config_.filterFlags = orv::kFilterableKinds & ~(orv::KindArcMail | orv::KindBusy);
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], "250/18.0|ArcMail|      1|0000FFFF.tu0");
    // Everything hidden: 4014.
    Reset();
    // With filterFlags at zero no row passes, and the scan reports through the sink instead of
    // returning rows.
    config_.filterFlags = 0;
    Write("out/0000FFFF.tu0", "");
    sink_.Clear();
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(sink_.Log(), (std::vector<std::string>{"YO! Orvane sez...|No matching files found"}));
}

TEST_F(Scan, EmptyOutboundSays4013) {
    Manager().Rescan();
    EXPECT_EQ(sink_.Log(), (std::vector<std::string>{"YO! Orvane sez...|Outbound path is empty"}));
}

TEST_F(Scan, AddressRunsIgnoreTheZone) {
    Write("out/00FA0012.out", "");
    Write("out/00fa0012.flo", "");
    auto rows = Manager().FillListView();
    // 00FA0012.out and 00fa0012.flo share net and node, so the second row continues the run with a
    // blank address.
    EXPECT_EQ(rows[0].cells[0], "250/18.0");
    EXPECT_EQ(rows[1].cells[0], "");
}

TEST(ScanTexts, DateAndTime) {
    struct tm t {};
    t.tm_year = 101;
    t.tm_mon = 2;
    t.tm_mday = 4;
    t.tm_hour = 14;
    t.tm_min = 5;
    // tm_isdst -1 lets mktime decide daylight saving, so the hour read back stays 14.
    t.tm_isdst = -1;
    time_t when = mktime(&t);
    // tm_year 101 and tm_mon 2 give year 2001 and March, shown as yymmdd "010304".
    EXPECT_EQ(orv::DateText(when), "010304");
    EXPECT_EQ(orv::TimeText(when), "1405");
    t.tm_year = 94;
    t.tm_mon = 0;
    t.tm_mday = 18;
    EXPECT_EQ(orv::DateText(mktime(&t)), "940118");
    // Two digits of the year keep the six characters of the field.
    for (int year : {100, 126, 199, 200}) {
        t.tm_year = year;
        t.tm_mon = 11;
        t.tm_mday = 13;
        std::string text = orv::DateText(mktime(&t));
        EXPECT_EQ(text.size(), 6u) << year;
        // For 200, 200 % 100 = 0 gets the "0" prefix, giving "001213"; for 126 the text is
        // "261213".
        EXPECT_EQ(text, (year % 100 < 10 ? "0" : "") + std::to_string(year % 100) + "1213");
    }
}

TEST(ScanTexts, Title) {
    orv::OutboundSettings s;
    s.own = {2, 250, 17, 0};
    s.currentZone = 3;
    s.outboundPath = "/o.003";
    // The title omits the point when it is zero and keeps the zone and path on a second line.
    EXPECT_EQ(orv::ListTitle(s), "Local Address: 2:250/17\nOutbound Zone: 3  Dir: /o.003");
}

// The list order against a model: every file inserted by walking from the
// first item and going in front of the first greater key (the designed
// insertion), with random names that share keys.
TEST_F(Scan, OrderMatchesTheInsertionWalkOnRandomTrees) {
    std::mt19937 rng(7);
    const char* extensions[] = {".flo", ".clo", ".out", ".hut", ".su0", ".mo1", ".req", ".$$1", ".bsy", ".z", ".zip"};
    for (int round = 0; round < 5; ++round) {
        std::filesystem::remove_all(Out());
        Mkdir("out");
        std::set<std::string> names;
        for (int i = 0; i < 60; ++i) {
            char stem[16];
            // Three nets and three nodes near each other give at most nine stems, so many names
            // share an address key.
            std::snprintf(stem, sizeof stem, "%04X%04X", static_cast<unsigned>(rng() % 3 + 9990),
                          static_cast<unsigned>(rng() % 3 + 9998));
            std::string name = std::string(stem) + extensions[rng() % 11];
            // Replacing the first hex digit with 'a' adds further addresses while keeping the key
            // sharing.
            if (rng() % 2) name[0] = 'a';
            names.insert(name);
        }
        for (auto& name : names) Write("out/" + name, "");
        Reset();
        // Model: insertion walk in directory order.
        std::vector<orv::OutboundItem> order;
        std::vector<platform::DirEntry> entries;
        // The model walks files in the order the directory listing gives them, the order the
        // insertion relies on.
        platform::ListNormalFiles(Out(), entries);
        std::vector<std::pair<std::string, std::string>> model;  // key, name
        for (auto& e : entries) {
            auto c = orv::ClassifyByName(e.name);
            orv::FidoAddress a;
            // Files of kind Other keep a default address, so their key comes from the type code
            // alone.
            if (orv::KindOf(c.typeCode) != orv::KindOther)
                a = orv::AddressFromName(e.name, orv::KindOf(c.typeCode), false, config_.settings);
            std::string key = orv::ItemSortKey(a, c.typeCode);
            // Only a strictly greater key stops the walk, so equal keys stay in directory order.
            auto at = std::find_if(model.begin(), model.end(), [&](auto& m) { return m.first > key; });
            model.insert(at, {key, e.name});
        }
        std::vector<std::string> expected, got;
        for (auto& m : model) expected.push_back(m.second);
        for (auto& item : Manager().Items()) got.push_back(item.name);
        EXPECT_EQ(got, expected);
    }
}

}  // namespace
}  // namespace orv_test

namespace orv_test {
namespace {

// Hostile contents: a FIFO put in the place of a list or counter after the
// directory was read, NUL bytes and overlong lines, names that are no
// addresses. Nothing hangs or crashes, and nothing is lost.
TEST_F(Scan, HostileFilesNeitherHangNorLoseAnything) {
    // 5000 bytes make ceil(5000 / 254) = 20 pieces (19 of 254 and one of 174), which with the NUL
    // line gives the 21 line items.
    Write("out/00FA0012.flo", std::string("/a\0b\n", 5) + std::string(5000, 'z') + "\n");
    Write("out/zzzzzzzz.out", "");
    Write("out/.hidden.flo", "/x\n");
    // These FIFOs stand where a list and a counter of 250/19 would be; neither becomes an item.
    ASSERT_EQ(::mkfifo((Out() + "/00FA0013.flo").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((Out() + "/00FA0013.$$1").c_str(), 0644), 0);
    auto& items = Manager().Items();
    // The FIFOs and the dot-file are not normal files; the list reads 1 + 20 lines.
    EXPECT_EQ(items.size(), 23u);
    EXPECT_EQ(Item("00FA0012.flo:1").line, std::string("/a\0b", 4));
    // A name that is not hex yields net and node 0 in zone 2 instead of failing the scan.
    EXPECT_EQ(Item("zzzzzzzz.out").address, (orv::FidoAddress{2, 0, 0, 0}));
    // A list replaced by a FIFO after the scan: the erase fails, it does not block.
    std::filesystem::remove(Out() + "/00FA0012.flo");
    ASSERT_EQ(::mkfifo((Out() + "/00FA0012.flo").c_str(), 0644), 0);
    // Erasing a line rewrites its list, so opening the FIFO must fail at once instead of waiting
    // for a writer.
    EXPECT_FALSE(orv::asked::Erase(Manager(), Item("00FA0012.flo:2"), false));
    EXPECT_EQ(sink_.Log(), (std::vector<std::string>{"Erase File Error|Unable to open file"}));
    sink_.Clear();
    lookup_.Add({2, 250, 19, 0});
    // 250/19 maps to 00fa0013.flo (0x13 = 19), the FIFO made above, so polling fails to open it
    // and reports through the sink.
    EXPECT_FALSE(orv::asked::Poll(Manager(), "250/19", orv::FlavorNormal));  // 00fa0013.flo is a FIFO
    EXPECT_EQ(sink_.Log(), (std::vector<std::string>{"YO! Orvane sez...|Unable to open file"}));
}

}  // namespace
}  // namespace orv_test
