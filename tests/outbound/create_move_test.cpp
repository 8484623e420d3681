// Un-orphan, re-address, poll, the three file operations, busy flags,
// address validation, zone list and node information.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "outbound/core/asked.h"
#include "platform/outbound_fs.h"
#include "tests/outbound/outbound_fixture.h"

namespace orv_test {
namespace {

using orv::Button;
using S = std::vector<std::string>;

std::string Packet(const std::string& messages) { return std::string(58, 'H') + messages + std::string(2, '\0'); }

class Unorphan : public OutboundTree {};

TEST_F(Unorphan, BundleGetsALineInTheListOfTheChosenFlavor) {
    Write("out/0000FFFF.su0", "bundle");
    ASSERT_TRUE(orv::asked::Unorphan(Manager(), Item("0000FFFF.su0"), orv::FlavorChoice{orv::FlavorCrash, "#"}));
    EXPECT_EQ(Read("out/00fa0012.clo"), std::string(1, '#') + Out() + "/0000FFFF.su0\n");
    // Now the bundle is named by a line: no longer an orphan.
    EXPECT_FALSE(orv::asked::Unorphan(Manager(), Item("0000FFFF.su0"), orv::FlavorChoice{}));
    EXPECT_EQ(sink_.Log(), (S{"YO! Orvane sez...|Selected file is not an orphan"}));
}

TEST_F(Unorphan, RefusalsAndTheRequestPoll) {
    Write("out/0000FFFF.su0", "");
    Write("out/00FA0012.out", Packet(""));
    Write("out/00FA0012.req", "A \n");
    Write("out/00FA0013.REQ", "A \n");
    Write("out/00FA0014.req", "A \n");
    Write("out/00FA0014.HLO", "");
    EXPECT_FALSE(orv::asked::Unorphan(Manager(), Item("00FA0012.out"), orv::FlavorChoice{}));
    EXPECT_FALSE(orv::asked::Unorphan(Manager(), Item("0000FFFF.su0"), orv::FlavorChoice{}));
    EXPECT_FALSE(orv::asked::Unorphan(Manager(), Item("00FA0012.req"), orv::FlavorChoice{}));
    EXPECT_FALSE(orv::asked::Unorphan(Manager(), Item("00FA0014.req"), orv::FlavorChoice{}));
    EXPECT_EQ(sink_.Log(), (S{"YO! Orvane sez...|Selected file invalid for Un-Orphan",
                              "YO! Orvane sez...|Truncated ArcMail bundles are not orphans",
                              "YO! Orvane sez...|Selected file is not an orphan",
                              "YO! Orvane sez...|Selected file is not an orphan"}));
    // Cancel of the priority dialog.
    EXPECT_FALSE(orv::asked::Unorphan(Manager(), Item("00FA0013.req"), std::nullopt));
    ASSERT_TRUE(orv::asked::Unorphan(Manager(), Item("00FA0013.req"), orv::FlavorChoice{orv::FlavorHold, ""}));
    EXPECT_TRUE(Exists("out/00fa0013.hlo"));
    EXPECT_EQ(Read("out/00fa0013.hlo"), "");
}

TEST_F(Unorphan, UnopenableListWritesNothing) {
    Write("out/0000FFFF.su0", "bundle");
    Manager();
    Mkdir("out/00fa0012.flo");  // the list's name is taken by a directory
    EXPECT_FALSE(orv::asked::Unorphan(Manager(), Item("0000FFFF.su0"), orv::FlavorChoice{orv::FlavorNormal, "^"}));
    EXPECT_EQ(sink_.Log(), (S{"YO! Orvane sez...|Unable to open file"}));
}

class Readdress : public OutboundTree {
protected:
    void SetUp() override {
        lookup_.Add({2, 250, 17, 5});
        lookup_.Add({2, 250, 18, 0});
        lookup_.Add({3, 10, 1, 0});
    }
};

TEST_F(Readdress, PacketToAnOwnPointMovesIntoThePointDirectory) {
    Mkdir("out/00FA0011.PNT");
    Write("out/00FA0011.out", Packet("m"));
    ASSERT_TRUE(orv::asked::Readdress(Manager(), Item("00FA0011.out"), "2:250/17.5"));
    EXPECT_EQ(Read("out/00FA0011.PNT/00000005.out"), Packet("m"));
    EXPECT_FALSE(Exists("out/00FA0011.out"));
    EXPECT_EQ(Manager().Items().front().address, (orv::FidoAddress{2, 250, 17, 5}));
}

TEST_F(Readdress, ForeignZoneTargetsTheZoneDirectoryOrSays4030) {
    Write("out/00FA0011.out", Packet("m"));
    // A file where the zone's directory would be made: 4030.
    Write("out.003", "");
    EXPECT_FALSE(orv::asked::Readdress(Manager(), Item("00FA0011.out"), "3:10/1"));
    EXPECT_EQ(sink_.Log(), (S{"ORV sez, ReAddress Error...|Outbound for target node does not exist"}));
    EXPECT_TRUE(Exists("out/00FA0011.out"));
    std::filesystem::remove(Root() + "/out.003");
    ASSERT_TRUE(orv::asked::Readdress(Manager(), Item("00FA0011.out"), "3:10/1"));
    EXPECT_EQ(Names("out.003"), (S{"000a0001.out"}));
}

TEST_F(Readdress, PacketOntoAnExistingPacketIsMerged) {
    Write("out/00FA0011.out", Packet("one"));
    Write("out/00fa0012.out", Packet("two"));
    ASSERT_TRUE(orv::asked::Readdress(Manager(), Item("00FA0011.out"), "250/18"));
    EXPECT_EQ(Names("out"), (S{"00fa0012.out"}));
    EXPECT_EQ(Read("out/00fa0012.out"), std::string(58, 'H') + "two" + "one" + std::string(2, '\0'));
}

TEST_F(Readdress, BundleOntoAnExistingNameTakesTheNextFreeNameOfThatDay) {
    // Bundle for 250/17 (0000 0000) re-addressed to 250/18 (0000FFFF) where .mo0 and .mo1 exist.
    Write("out/00000000.mo0", "mine");
    Write("out/0000FFFF.mo0", "old0");
    Write("out/0000ffff.MO1", "old1");
    ASSERT_TRUE(orv::asked::Readdress(Manager(), Item("00000000.mo0"), "250/18"));
    EXPECT_EQ(sink_.Log(), (S{"ReAddress Warning|Re-address will unsynch parent attach list"}));
    EXPECT_EQ(Read("out/0000ffff.mo2"), "mine");
    EXPECT_EQ(Read("out/0000FFFF.mo0"), "old0");
    EXPECT_EQ(Read("out/0000ffff.MO1"), "old1");
    // Cancel at the warning leaves everything.
    sink_.Answer(Button::Cancel);
    EXPECT_FALSE(orv::asked::Readdress(Manager(), Item("0000ffff.mo2"), "250/17"));
    EXPECT_TRUE(Exists("out/0000ffff.mo2"));
}

TEST_F(Readdress, BundleToAnOwnPointIsNamedRelativeToTheOwnNode) {
    Mkdir("out/00fa0011.pnt");
    Write("out/0000FFFF.th3", "bundle");  // for 2:250/18
    ASSERT_TRUE(orv::asked::Readdress(Manager(), Item("0000FFFF.th3"), "2:250/17.5"));
    EXPECT_EQ(Read("out/00fa0011.pnt/0000fffb.th3"), "bundle");
    auto& moved = Item("00fa0011.pnt/0000fffb.th3");
    EXPECT_EQ(moved.address, (orv::FidoAddress{2, 250, 17, 5}));
    // And from the point directory back out to a node of another net.
    lookup_.Add({2, 251, 1, 0});
    ASSERT_TRUE(orv::asked::Readdress(Manager(), moved, "251/1"));
    EXPECT_EQ(Read("out/ffff0010.th3"), "bundle");  // 250 - 251 and 17 - 1, modulo 65536
    EXPECT_EQ(Names("out/00fa0011.pnt"), S{});
}

TEST_F(Readdress, NoFreeBundleNameIsSaid) {
    Write("out/00000000.we0", "mine");
    for (char c : std::string("0123456789abcdefghijklmnopqrstuvwxyz")) Write(std::string("out/0000FFFF.we") + c, "x");
    EXPECT_FALSE(orv::asked::Readdress(Manager(), Item("00000000.we0"), "250/18"));
    EXPECT_EQ(sink_.Log().back(), "ORV sez, ReAddress Error...|No free bundle name left for 0000ffff.we0");
    EXPECT_EQ(Read("out/00000000.we0"), "mine");
}

TEST_F(Readdress, AttachListOntoAnExistingListAppendsAndOtherKindsAreRefused) {
    Write("out/00FA0011.flo", "/a\n");
    Write("out/00FA0012.FLO", "/b");
    Write("out/00FA0011.$$1", "\x01");
    ASSERT_TRUE(orv::asked::Readdress(Manager(), Item("00FA0011.flo"), "250/18"));
    EXPECT_EQ(Read("out/00FA0012.FLO"), "/b\n/a\n");
    EXPECT_FALSE(orv::asked::Readdress(Manager(), Item("00FA0011.$$1"), "250/18"));
    EXPECT_EQ(sink_.Log(), (S{"ORV sez, ReAddress Error...|Can't re-address that file type"}));
    // Onto itself: nothing is appended or lost.
    ASSERT_TRUE(orv::asked::Readdress(Manager(), Item("00FA0012.FLO"), "250/18"));
    EXPECT_EQ(Read("out/00FA0012.FLO"), "/b\n/a\n");
}

class Poll : public OutboundTree {
protected:
    void SetUp() override {
        lookup_.Add({2, 250, 18, 0});
        lookup_.Add({2, 250, 17, 3});
        lookup_.Add({3, 1, 1, 0});
    }
};

TEST_F(Poll, CrashThenAgainThenNormalThenHold) {
    ASSERT_TRUE(orv::asked::Poll(Manager(), "2:250/18", orv::FlavorCrash));
    EXPECT_EQ(Names("out"), (S{"00fa0012.clo"}));
    EXPECT_FALSE(orv::asked::Poll(Manager(), "2:250/18", orv::FlavorCrash));
    EXPECT_FALSE(orv::asked::Poll(Manager(), "250/18", orv::FlavorNormal));
    EXPECT_EQ(sink_.Log(), (S{"YO! Orvane sez...|Poll of requested type already exists",
                              "YO! Orvane sez...|Poll of requested type already exists"}));
    EXPECT_EQ(sink_.messages[0].style, orv::MessageStyle::OkInformation);
    ASSERT_TRUE(orv::asked::Poll(Manager(), "250/18", orv::FlavorHold));
    EXPECT_EQ(Names("out"), (S{"00fa0012.clo", "00fa0012.hlo"}));
}

TEST_F(Poll, OwnPointAndForeignZoneDirectoriesAreMadeUnlessSomethingIsInTheWay) {
    Write("out/00fa0011.pnt", "");
    Write("out.003", "");
    EXPECT_FALSE(orv::asked::Poll(Manager(), "2:250/17.3", orv::FlavorNormal));
    EXPECT_FALSE(orv::asked::Poll(Manager(), "3:1/1", orv::FlavorNormal));
    EXPECT_EQ(sink_.Log(), (S{"YO! Orvane sez...|Outbound for target node does not exist",
                              "YO! Orvane sez...|Outbound for target node does not exist"}));
    std::filesystem::remove(Out() + "/00fa0011.pnt");
    std::filesystem::remove(Root() + "/out.003");
    ASSERT_TRUE(orv::asked::Poll(Manager(), "2:250/17.3", orv::FlavorNormal));
    ASSERT_TRUE(orv::asked::Poll(Manager(), "3:1/1", orv::FlavorNormal));
    EXPECT_EQ(Names("out/00fa0011.pnt"), (S{"00000003.flo"}));
    EXPECT_EQ(Names("out.003"), (S{"00010001.flo"}));
}

TEST_F(Poll, UpperNameCaseWritesTheDesignedNames) {
    config_.settings.nameCase = orv::NameCase::Upper;
    ASSERT_TRUE(orv::asked::Poll(Manager(), "250/18", orv::FlavorDirect));
    EXPECT_EQ(Names("out"), (S{"00FA0012.dlo"}));
}

class Busy : public OutboundTree {
protected:
    void SetUp() override { lookup_.Add({2, 250, 18, 0}); }
};

TEST_F(Busy, ABusyDestinationIsRefusedAndNothingChanges) {
    Write("out/00FA0012.out", Packet("m"));
    Write("out/00FA0012.BSY", "");
    Write("out/00FA0013.csy", "");
    Write("out/00FA0013.flo", "/a\n");
    EXPECT_FALSE(orv::asked::ChangeFlavor(Manager(), Item("00FA0012.out"), orv::FlavorCrash));
    EXPECT_FALSE(orv::asked::Erase(Manager(), Item("00FA0013.flo:1"), false));
    EXPECT_FALSE(orv::asked::Poll(Manager(), "250/18", orv::FlavorNormal));
    EXPECT_EQ(sink_.Log(), (S{"Flavor Change Error|Node 2:250/18.0 is busy (mailer session in progress)",
                              "Erase File Error|Node 2:250/19.0 is busy (mailer session in progress)",
                              "YO! Orvane sez...|Node 2:250/18.0 is busy (mailer session in progress)"}));
    EXPECT_EQ(Names("out"), (S{"00FA0012.BSY", "00FA0012.out", "00FA0013.csy", "00FA0013.flo"}));
    EXPECT_EQ(Read("out/00FA0013.flo"), "/a\n");
    // A flag that names no process can still be erased after its question,
    // and then the destination is free.
    sink_.Clear();
    ASSERT_TRUE(orv::asked::Erase(Manager(), Item("00FA0012.BSY"), false));
    EXPECT_EQ(sink_.Log(), (S{"Erase File Error|Busy flag 00FA0012.BSY names no process. Remove it only when no "
                              "mailer session with the node runs. Remove it?"}));
    sink_.Clear();
    ASSERT_TRUE(orv::asked::ChangeFlavor(Manager(), Item("00FA0012.out"), orv::FlavorCrash));
    EXPECT_TRUE(sink_.messages.empty());
    // Our own flag is gone after the operation.
    EXPECT_EQ(Names("out"), (S{"00FA0012.cut", "00FA0013.csy", "00FA0013.flo"}));
}

// What the steps that change files see, for the test below.
std::string g_flagPath;
std::vector<bool> g_flagAtStep;
void RecordFlag(long) { g_flagAtStep.push_back(std::filesystem::exists(g_flagPath)); }

TEST_F(Busy, OwnFlagIsHeldWhileFilesChangeAndNeverAtAQuestion) {
    // Every step that changes the list sees our flag on disk; a message box
    // never does: neither "ARE YOU SURE?" nor the question whether to
    // delete a list that erasing its last line emptied.
    Write("out/00FA0012.flo", "/a\n");
    struct Peek : ScriptedSink {
        std::string dir;
        std::vector<bool> sawFlag;
        orv::Button Show(const orv::Message& m) override {
            sawFlag.push_back(std::filesystem::exists(dir + "/00fa0012.bsy"));
            return ScriptedSink::Show(m);
        }
    } peek;
    peek.dir = Out();
    g_flagPath = Out() + "/00fa0012.bsy";
    g_flagAtStep.clear();
    orv::OutboundManager manager(config_, peek, lookup_);
    manager.Rescan();
    platform::OutboundFaults::SetObserver(RecordFlag);
    bool erased = orv::asked::Erase(manager, *manager.FindItem("00FA0012.flo:1"), true);
    platform::OutboundFaults::SetObserver(nullptr);
    ASSERT_TRUE(erased);
    EXPECT_EQ(peek.sawFlag, (std::vector<bool>{false, false}));
    // Flag made and written, list rewritten (temporary, write, sync,
    // rename), flag removed; after the question made and written again,
    // list removed, flag removed. Only the makings do not see it yet.
    EXPECT_EQ(g_flagAtStep, (std::vector<bool>{false, true, true, true, true, true, true, false, true, true, true}));
    EXPECT_FALSE(std::filesystem::exists(Out() + "/00fa0012.bsy"));
    EXPECT_FALSE(std::filesystem::exists(Out() + "/00FA0012.flo"));
}

class Files : public OutboundTree {
protected:
    void SetUp() override {
        lookup_.Add({2, 250, 18, 0});
        lookup_.Add({2, 250, 19, 0});
    }
};

TEST_F(Files, RequestWithPasswordAndThePollItBrings) {
    orv::FilesSession session(Manager(), orv::FilesMode::Request);
    ASSERT_TRUE(orv::asked::AcceptNode(session, "2:250/18"));
    ASSERT_EQ(session.AcceptFile("a.zip", "secret"), orv::FilesSession::Accepted::Yes);
    ASSERT_EQ(session.AcceptFile("b.zip"), orv::FilesSession::Accepted::Yes);
    ASSERT_TRUE(session.Run());
    EXPECT_EQ(Read("out/00fa0012.req"), "A.ZIP !SECRET\nB.ZIP \n");
    EXPECT_EQ(Read("out/00fa0012.flo"), "");
    // A second request appends and brings no new poll.
    std::filesystem::remove(Out() + "/00fa0012.flo");
    orv::FilesSession again(Manager(), orv::FilesMode::Request);
    again.SetFlavor(orv::FlavorCrash);
    ASSERT_TRUE(orv::asked::AcceptNode(again, "250/18"));
    ASSERT_EQ(again.AcceptFile("c.zip"), orv::FilesSession::Accepted::Yes);
    ASSERT_TRUE(again.Run());
    EXPECT_EQ(Read("out/00fa0012.req"), "A.ZIP !SECRET\nB.ZIP \nC.ZIP \n");
    EXPECT_EQ(Names("out"), (S{"00fa0012.req"}));
    EXPECT_TRUE(sink_.messages.empty());
}

TEST_F(Files, UpdateRequestCarriesTheLocalTimeStamp) {
    Mkdir("files");
    Write("files/NodeDiff.a93", "d");
    struct timespec times[2] = {{0x5F3A1B2C, 0}, {0x5F3A1B2C, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (Root() + "/files/NodeDiff.a93").c_str(), times, 0), 0);
    orv::FilesSession session(Manager(), orv::FilesMode::Update);
    ASSERT_TRUE(orv::asked::AcceptNode(session, "250/18"));
    ASSERT_EQ(session.AcceptFile(std::string(1, '>') + Root() + "/files/nodediff.A93"),
              orv::FilesSession::Accepted::Yes);
    ASSERT_TRUE(session.Run());
    EXPECT_EQ(Read("out/00fa0012.req"), Root() + "/files/NodeDiff.a93  +5F3A1B2C\n");
    EXPECT_EQ(session.Title(), "ORV - Update Files Request");
}

TEST_F(Files, SendWritesPrefixedLinesToEveryNode) {
    Mkdir("files");
    Write("files/x.zip", "x");
    Write("out/00FA0013.CLO", "/old");
    orv::FilesSession session(Manager(), orv::FilesMode::Send);
    session.SetFlavor(orv::FlavorCrash);
    ASSERT_TRUE(orv::asked::AcceptNode(session, "250/18"));
    ASSERT_TRUE(orv::asked::AcceptNode(session, "250/19"));
    ASSERT_EQ(session.AcceptFile(std::string(1, '#') + Root() + "/files/x.zip"), orv::FilesSession::Accepted::Yes);
    ASSERT_TRUE(session.Run());
    EXPECT_EQ(Read("out/00fa0012.clo"), std::string(1, '#') + Root() + "/files/x.zip\n");
    EXPECT_EQ(Read("out/00FA0013.CLO"), "/old\n#" + Root() + "/files/x.zip\n");
}

TEST_F(Files, RefusedEntriesWithTheirTexts) {
    Mkdir("files");
    Write("files/x.zip", "x");
    orv::FilesSession session(Manager(), orv::FilesMode::Send);
    EXPECT_FALSE(session.Run());  // no files
    ASSERT_EQ(session.AcceptFile(Root() + "/files/x.zip"), orv::FilesSession::Accepted::Yes);
    EXPECT_FALSE(session.Run());  // no nodes
    EXPECT_NE(session.AcceptFile(Root() + "/files/missing.zip"), orv::FilesSession::Accepted::Yes);
    EXPECT_NE(session.AcceptFile(std::string(1, '^') + Root() + "/files/X.ZIP"),
              orv::FilesSession::Accepted::Yes);  // same name, any case
    ASSERT_TRUE(orv::asked::AcceptNode(session, "250/18"));
    session.RemoveNode(0);
    EXPECT_FALSE(orv::asked::AcceptNode(session, "2:250/18"));  // removed entries still count
    EXPECT_NE(session.AcceptFile(Root() + "/files/x.zip\n/etc/passwd"), orv::FilesSession::Accepted::Yes);
    EXPECT_FALSE(session.Run());  // the only node was removed
    EXPECT_EQ(sink_.Log(),
              (S{"ORV Send Files|No file name(s) were entered", "ORV Send Files|No node number(s) were entered",
                 "ORV Send Files|Unable to find the requested file", "ORV Send Files|File name is already selected",
                 "ORV Send Files|Node number is already selected",
                 "ORV Send Files|File name or password holds a character a list line cannot carry",
                 "ORV Send Files|No node number(s) were entered"}));
    EXPECT_EQ(Names("out"), S{});
}

class Address : public OutboundTree {};

TEST_F(Address, ValidationAsksWhenTheNodeIsNotFound) {
    lookup_.Add({2, 250, 18, 0});
    EXPECT_EQ(Manager().ValidateAddress("250/18"), (orv::FidoAddress{2, 250, 18, 0}));
    EXPECT_EQ(Manager().ValidateAddress(":250/18"), (orv::FidoAddress{2, 250, 18, 0}));
    EXPECT_TRUE(sink_.messages.empty());
    EXPECT_FALSE(Manager().ValidateAddress("2 :250/17").has_value());
    sink_.Answer(Button::No);
    EXPECT_FALSE(Manager().ValidateAddress("1:1/1").has_value());
    sink_.Answer(Button::Yes);
    EXPECT_EQ(Manager().ValidateAddress("1:1/1"), (orv::FidoAddress{1, 1, 1, 0}));
    lookup_.failAll = ResultNodeIndexOpen;
    EXPECT_EQ(Manager().ValidateAddress("250/18"), (orv::FidoAddress{2, 250, 18, 0}));
    EXPECT_EQ(
        sink_.Log(),
        (S{"YO! Orvane sez...|Invalid node number", "YO! Orvane sez...|Node not found, keep node number anyway",
           "YO! Orvane sez...|Node not found, keep node number anyway", "YO! Orvane sez...|Keep node number anyway"}));
}

TEST_F(Address, NodeInformation) {
    lookup_.Add({2, 250, 18, 0}, "Ann Smith");
    lookup_.Add({2, 250, 18, 4}, "Bob Point");
    auto info = Manager().NodeInfo(orv::FidoAddress{2, 250, 18, 0});
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->node, "2:250/18.0");
    EXPECT_EQ(info->sysop, "Ann Smith");
    EXPECT_EQ(info->baud, "9600");
    EXPECT_EQ(Manager().NodeInfo(orv::FidoAddress{2, 250, 18, 4})->node, "2:250/18.4");
    EXPECT_FALSE(Manager().NodeInfo(orv::FidoAddress{2, 250, 99, 0}).has_value());
    Write("out/junk", "");
    Manager().Rescan();
    EXPECT_FALSE(Manager().NodeInfo(Item("junk")).has_value());
    EXPECT_EQ(sink_.Log(),
              (S{"YO! Orvane sez...|Nodenumber not found", "ORV sez...|Item is not addressed to a valid node"}));
}

TEST_F(Address, ZoneDirectoryListAndChange) {
    Mkdir("out.003");
    Mkdir("out.pnt");
    Mkdir("outx");
    Write("out.004", "a file");
    auto zones = Manager().ZoneDirList();
    std::sort(zones.begin(), zones.end());
    EXPECT_EQ(zones, (S{Out(), Out() + ".003"}));
    Write("out.003/00010001.out", Packet(""));
    ASSERT_TRUE(Manager().ChangeZone(Out() + ".003"));
    EXPECT_EQ(Manager().Settings().currentZone, 3);
    EXPECT_EQ(Manager().Items().front().address, (orv::FidoAddress{3, 1, 1, 0}));
    std::filesystem::remove_all(Out() + ".003");
    sink_.Clear();
    EXPECT_TRUE(Manager().ZoneDirList().empty());
    EXPECT_EQ(sink_.Log(), (S{"ORV Zone Change|There is only one outbound"}));
    EXPECT_FALSE(Manager().ChangeZone(Out() + ".pnt"));
    EXPECT_EQ(sink_.Log().back(), "YO! Orvane sez...|Outbound dir has invalid extension");
}

}  // namespace
}  // namespace orv_test
