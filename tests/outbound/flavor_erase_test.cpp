// Flavor change and merge, erase and the cleanups, delete all mail.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "outbound/core/asked.h"
#include "tests/outbound/outbound_fixture.h"

namespace orv_test {
namespace {

using orv::Button;
using S = std::vector<std::string>;

// A packet: 58-byte header (filled with 'H'), messages, two-byte end marker.
std::string Packet(const std::string& messages) { return std::string(58, 'H') + messages + std::string(2, '\0'); }

class Flavor : public OutboundTree {};

// A list with a line renamed to Crash gets the .clo extension and is relabelled as an attach list.
TEST_F(Flavor, RenameToTheNewFlavorAndRelabel) {
    Write("out/00FA0011.flo", "/x\n");
    // An empty list with an upper-case extension becomes a poll.
    Write("out/00FA0012.FLO", "");
    ASSERT_TRUE(orv::asked::ChangeFlavor(Manager(), Item("00FA0011.flo"), orv::FlavorCrash));
    EXPECT_EQ(Names("out"), (S{"00FA0011.clo", "00FA0012.FLO"}));
    EXPECT_EQ(orv::ItemTypeTable[Item("00FA0011.clo").row].label, "FiAt Crsh");
    // An empty list is a poll; the stem keeps its case, the extension is the table's.
    ASSERT_TRUE(orv::asked::ChangeFlavor(Manager(), Item("00FA0012.FLO"), orv::FlavorCrash));
    // Empty, so the row is labelled as a poll rather than as an attach list.
    EXPECT_EQ(orv::ItemTypeTable[Item("00FA0012.clo").row].label, "Poll Crsh");
    EXPECT_TRUE(sink_.messages.empty());
}

// The first list already has the Crash flavor; a bundle and a request cannot change flavor at all.
// Each refusal returns false and shows one message, in order.
TEST_F(Flavor, RefusalsWithTheirTexts) {
    Write("out/00FA0011.clo", "");
    Write("out/0000FFFF.su0", "x");
    Write("out/00FA0011.req", "A\n");
    EXPECT_FALSE(orv::asked::ChangeFlavor(Manager(), Item("00FA0011.clo"), orv::FlavorCrash));
    EXPECT_FALSE(orv::asked::ChangeFlavor(Manager(), Item("0000FFFF.su0"), orv::FlavorHold));
    EXPECT_FALSE(orv::asked::ChangeFlavor(Manager(), Item("00FA0011.req"), orv::FlavorHold));
    EXPECT_EQ(sink_.Log(), (S{"Flavor Change Error|Selected entry is same flavor",
                              "Flavor Change Error|The file is not a bundle or file list",
                              "Flavor Change Error|The file is not a bundle or file list"}));
    EXPECT_EQ(sink_.messages[0].style, orv::MessageStyle::OkCritical);
}

TEST_F(Flavor, ListMergeKeepsALastLineWithoutLineEnd) {
    // Neither list ends with a line end; the merge inserts one between "/b" and "/c" but adds none
    // at the end.
    Write("out/00FA0011.flo", "/a\n/b");  // the target's last line has no line end either
    Write("out/00FA0011.clo", "/c\n/d");
    // The target .flo exists, so the merge question is asked; the default answer merges.
    ASSERT_TRUE(orv::asked::ChangeFlavor(Manager(), Item("00FA0011.clo"), orv::FlavorNormal));
    EXPECT_EQ(sink_.Log(), (S{"Flavor Change Error|New type exists, merge into it?"}));
    EXPECT_EQ(Read("out/00FA0011.flo"), "/a\n/b\n/c\n/d");
    EXPECT_FALSE(Exists("out/00FA0011.clo"));
    // The rescan shows one list with four lines.
    EXPECT_EQ(Manager().Items().size(), 5u);
}

// The stems differ only in case and the merge is still proposed; answering No leaves both files
// byte for byte.
TEST_F(Flavor, MergeAnsweredNoChangesNothing) {
    Write("out/00FA0011.flo", "/a\n");
    Write("out/00fa0011.CLO", "/c\n");
    sink_.Answer(Button::No);
    EXPECT_FALSE(orv::asked::ChangeFlavor(Manager(), Item("00fa0011.CLO"), orv::FlavorNormal));
    EXPECT_EQ(Read("out/00FA0011.flo"), "/a\n");
    EXPECT_EQ(Read("out/00fa0011.CLO"), "/c\n");
}

// The merged packet keeps the target's header and messages, appends the source's messages without
// its header and ends with a single marker: 58 'H' + "two" + "one" + 2 NUL.
TEST_F(Flavor, PacketMergeKeepsOneEndMarker) {
    Write("out/00FA0011.out", Packet("one"));
    Write("out/00FA0011.hut", Packet("two"));
    ASSERT_TRUE(orv::asked::ChangeFlavor(Manager(), Item("00FA0011.out"), orv::FlavorHold));
    EXPECT_EQ(Read("out/00FA0011.hut"), std::string(58, 'H') + "two" + "one" + std::string(2, '\0'));
    EXPECT_FALSE(Exists("out/00FA0011.out"));
    EXPECT_EQ(Manager().Items().size(), 1u);
}

// Packet("") is header plus marker only, so merging adds nothing and the source is just erased.
TEST_F(Flavor, SixtyBytePacketIsMergedByErasingIt) {
    Write("out/00FA0011.out", Packet(""));
    Write("out/00FA0011.hut", Packet("two"));
    ASSERT_TRUE(orv::asked::ChangeFlavor(Manager(), Item("00FA0011.out"), orv::FlavorHold));
    EXPECT_EQ(Read("out/00FA0011.hut"), Packet("two"));
    EXPECT_EQ(Names("out"), (S{"00FA0011.hut"}));
}

// The HUT appeared after the scan, so the rename refuses rather than overwrite it, and both
// packets stay intact.
TEST_F(Flavor, ExistingFileUnknownToTheListIsNotOverwritten) {
    Write("out/00FA0011.out", Packet("one"));
    Manager();
    Write("out/00FA0011.HUT", Packet("two"));  // appeared after the scan
    EXPECT_FALSE(orv::asked::ChangeFlavor(Manager(), Item("00FA0011.out"), orv::FlavorHold));
    EXPECT_EQ(sink_.Log(), (S{"Flavor Change Error|Unable to rename bundle or file list"}));
    EXPECT_EQ(Read("out/00FA0011.HUT"), Packet("two"));
    EXPECT_EQ(Read("out/00FA0011.out"), Packet("one"));
}

class Erase : public OutboundTree {};

// Erasing with the question on asks first; emptying the list brings a second question. The No
// answer keeps the empty file, which the rescan shows as a poll of size 0.
TEST_F(Erase, OnlyLineOfAnAttachListAsksAboutTheEmptyList) {
    Write("out/00FA0011.flo", "/nowhere/a.zip\n");
    sink_.Answer(Button::Yes);  // ARE YOU SURE?
    sink_.Answer(Button::No);   // delete the empty list?
    ASSERT_TRUE(orv::asked::Erase(Manager(), Item("00FA0011.flo:1"), true));
    EXPECT_EQ(sink_.Log(), (S{"YO! Orvane sez...|ARE YOU SURE?",
                              "ORV wants to know...|Cleanup caused 00FA0011.flo to be empty. Should I delete the "
                              "empty FLO file?"}));
    EXPECT_EQ(Read("out/00FA0011.flo"), "");
    Manager().Rescan();
    EXPECT_EQ(Rows(), (S{"250/17.0|Poll Norm|      0|00FA0011.flo"}));
}

// No question is asked even for the emptied request; the file is removed outright.
TEST_F(Erase, OnlyLineOfARequestDeletesTheRequestWithoutAQuestion) {
    Write("out/00FA0011.req", "A.ZIP \n");
    ASSERT_TRUE(orv::asked::Erase(Manager(), Item("00FA0011.req:1"), false));
    EXPECT_TRUE(sink_.messages.empty());
    EXPECT_FALSE(Exists("out/00FA0011.req"));
    EXPECT_TRUE(Manager().Items().empty());
}

// The scan saw "/a", "~/b" and "/c". Erasing the third line removes only "/c" and keeps the
// mailer's mark on "/a", its CRLF and the new "/d".
TEST_F(Erase, LineEraseKeepsWhatTheMailerChangedSinceTheScan) {
    Write("out/00FA0011.flo", "/a\r\n~/b\n/c\n");
    Manager();
    // The mailer sent /a meanwhile and added a line.
    Write("out/00FA0011.flo", "~/a\r\n~/b\n/c\n/d\n");
    ASSERT_TRUE(orv::asked::Erase(Manager(), Item("00FA0011.flo:3"), false));
    EXPECT_EQ(Read("out/00FA0011.flo"), "~/a\r\n~/b\n/d\n");
    // The line that moved up is still found by its number.
    ASSERT_TRUE(orv::asked::Erase(Manager(), Item("00FA0011.flo:2"), false));
    EXPECT_EQ(Read("out/00FA0011.flo"), "~/a\r\n/d\n");
}

// Both files are removed behind the scan's back. Each erase fails with its own text and style, and
// all three items (list, its line, packet) stay.
TEST_F(Erase, UnopenableListAndUndeletableFileReportAndKeepTheItem) {
    Write("out/00FA0011.flo", "/a\n");
    Write("out/00FA0011.out", Packet(""));
    Manager();
    std::filesystem::remove(Out() + "/00FA0011.flo");
    EXPECT_FALSE(orv::asked::Erase(Manager(), Item("00FA0011.flo:1"), false));
    std::filesystem::remove(Out() + "/00FA0011.out");
    EXPECT_FALSE(orv::asked::Erase(Manager(), Item("00FA0011.out"), false));
    EXPECT_EQ(sink_.Log(), (S{"Erase File Error|Unable to open file", "Erase File Error|Error erasing file"}));
    EXPECT_EQ(sink_.messages[0].style, orv::MessageStyle::OkPlain);
    EXPECT_EQ(sink_.messages[1].style, orv::MessageStyle::OkCritical);
    EXPECT_EQ(Manager().Items().size(), 3u);
}

// No to ARE YOU SURE returns false and keeps the file.
TEST_F(Erase, AnsweringNoToAreYouSureKeepsTheFile) {
    Write("out/00FA0011.out", Packet(""));
    sink_.Answer(Button::No);
    EXPECT_FALSE(orv::asked::Erase(Manager(), Item("00FA0011.out"), true));
    EXPECT_TRUE(Exists("out/00FA0011.out"));
    // The suppress option answers Yes without asking.
    config_.suppressAreYouSure = true;
    // Reset and Clear before the retry, so the changed config is in effect and the log starts
    // empty.
    Reset();
    sink_.Clear();
    EXPECT_TRUE(orv::asked::Erase(Manager(), Item("00FA0011.out"), true));
    EXPECT_TRUE(sink_.messages.empty());
}

// The list and its two line items go; the remaining packet's row now carries the address cell.
TEST_F(Erase, ErasingAListTakesItsLinesAndFixesAddressRuns) {
    Write("out/00FA0011.flo", "/a\n/b\n");
    Write("out/00FA0011.out", Packet(""));
    ASSERT_TRUE(orv::asked::Erase(Manager(), Item("00FA0011.flo"), false));
    EXPECT_EQ(Manager().Items().size(), 1u);
    EXPECT_EQ(Manager().Rows()[0].cells[0], "250/17.0");
}

class Cleanup : public OutboundTree {};

// One confirmation covers the whole cleanup; the question about the emptied list follows for each
// list left empty. 00FA0012 keeps its sent line, so it is not asked about.
TEST_F(Cleanup, MissingFilesAsksTheEmptyListQuestionForEachList) {
    Write("out/00FA0011.flo", "/nowhere/a\n");
    Write("out/00FA0012.flo", "/nowhere/b\n~/nowhere/sent\n");
    Write("out/00FA0013.flo", "/nowhere/c\n");
    ASSERT_TRUE(orv::asked::Cleanup(Manager(), orv::CleanupCommand::MissingFiles));
    EXPECT_EQ(Manager().CleanupFailures(), 0u);
    EXPECT_EQ(sink_.Log(),
              (S{"ORV is curious...|ARE YOU SURE?",
                 "ORV wants to know...|Cleanup caused 00FA0011.flo to be empty. Should I delete the empty FLO file?",
                 "ORV wants to know...|Cleanup caused 00FA0013.flo to be empty. Should I delete the empty FLO file?"}));
    // Yes (the default answer) deleted the empty lists; the sent line stays.
    EXPECT_EQ(Names("out"), (S{"00FA0012.flo"}));
    EXPECT_EQ(Read("out/00FA0012.flo"), "~/nowhere/sent\n");
}

// After the run the busy markers, the directory, the .tu0 and the failed counter remain; the .mo0,
// the $$1 counter and junk.txt are erased.
TEST_F(Cleanup, AllOfAboveSparesBusyMarkersAndGoesOnAfterAFailure) {
    Write("out/0000FFFF.mo0", "");
    Write("out/0000FFFF.tu0", "x");
    Write("out/00FA0012.$$1", "\x01");
    Write("out/junk.txt", "");
    Write("out/00FA0013.csy", "");
    Write("out/00FA0014.bsy", "");
    Mkdir("out/00FA0015.$$2");  // a directory: not a file of the list
    Write("out/00FA0016.$$3", "");
    Manager();
    // Replace one counter by a directory behind the scan's back: its erase fails.
    std::filesystem::remove(Out() + "/00FA0016.$$3");
    Mkdir("out/00FA0016.$$3/inner");
    ASSERT_TRUE(orv::asked::Cleanup(Manager(), orv::CleanupCommand::All));
    EXPECT_EQ(Manager().CleanupFailures(), 1u);
    EXPECT_EQ(sink_.Log(), (S{"ORV is curious...|ARE YOU SURE?", "Erase File Error|Error erasing file"}));
    EXPECT_EQ(Names("out"), (S{"0000FFFF.tu0", "00FA0013.csy", "00FA0014.bsy", "00FA0015.$$2", "00FA0016.$$3"}));
}

// No to the confirmation returns false and touches nothing.
TEST_F(Cleanup, NoAnswerDoesNothing) {
    Write("out/junk.txt", "");
    sink_.Answer(Button::No);
    EXPECT_FALSE(orv::asked::Cleanup(Manager(), orv::CleanupCommand::OtherFiles));
    EXPECT_TRUE(Exists("out/junk.txt"));
}

class DeleteAll : public OutboundTree {};

TEST_F(DeleteAll, ErasesEveryFileOfTheNode) {
    // 250/18 must be known for its address to be accepted.
    lookup_.Add({2, 250, 18, 0});
    Write("out/00FA0012.flo", "/a\n");
    Write("out/00FA0012.out", Packet(""));
    Write("out/0000FFFF.su0", "x");
    Write("out/00FA0013.out", Packet(""));
    // Afterwards only 250/19's packet remains. The repeat call with the zone form finds nothing:
    // it asks, reports there was no mail and returns false.
    ASSERT_TRUE(orv::asked::DeleteAllMail(Manager(), "250/18"));
    EXPECT_EQ(Names("out"), (S{"00FA0013.out"}));
    EXPECT_EQ(sink_.Log(), (S{"ORV is Curious...|ARE YOU SURE?"}));
    sink_.Clear();
    EXPECT_FALSE(orv::asked::DeleteAllMail(Manager(), "2:250/18"));
    EXPECT_EQ(sink_.Log(),
              (S{"ORV is Curious...|ARE YOU SURE?", "ORV would like to say...|The node had no mail to be deleted"}));
}

// The packet is replaced by a directory after the scan. Its erase fails and is reported, the
// node's empty list is still erased, and the call returns true.
TEST_F(DeleteAll, AFileThatCannotBeErasedIsPassedOver) {
    lookup_.Add({2, 250, 18, 0});
    Write("out/00FA0012.out", Packet(""));
    Write("out/00FA0012.flo", "");
    Manager();
    std::filesystem::remove(Out() + "/00FA0012.out");
    Mkdir("out/00FA0012.out/x");
    ASSERT_TRUE(orv::asked::DeleteAllMail(Manager(), "250/18"));
    EXPECT_EQ(sink_.Log(), (S{"ORV is Curious...|ARE YOU SURE?", "Erase File Error|Error erasing file"}));
    EXPECT_FALSE(Exists("out/00FA0012.flo"));
}

}  // namespace
}  // namespace orv_test
