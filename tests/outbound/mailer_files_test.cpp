// The mailer's own files beside ours: binkd's immediate flavor (.ilo lists,
// .iut packets), its control files (.hld, .trY) and call flags (.csy), the
// point directories of other nodes, and the directories a mailer makes on
// demand.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "outbound/core/asked.h"
#include "tests/outbound/outbound_fixture.h"

namespace orv_test {
namespace {

using S = std::vector<std::string>;

std::string Packet(const std::string& messages) { return std::string(58, 'H') + messages + std::string(2, '\0'); }

class MailerFiles : public OutboundTree {
protected:
    void SetUp() override {
        lookup_.Add({2, 250, 18, 0});
        lookup_.Add({2, 250, 18, 1});
        lookup_.Add({2, 250, 19, 0});
        lookup_.Add({2, 250, 17, 5});
        lookup_.Add({2, 250, 17, 6});
        lookup_.Add({3, 100, 5, 0});
    }
    // "address|type|size|name" of the rows, date and time left out.
    S RowsOf() { return Rows(); }
};

// What the list shows for each of binkd's files: the immediate flavor as a
// flavor of its own, the control files and call flags under their node.
TEST_F(MailerFiles, BinkdFilesAreListedUnderTheirNode) {
    Write("out/00fa0012.ilo", "");
    Write("out/00fa0012.iut", Packet("m"));
    Write("out/00fa0013.ilo", "/nowhere/x\n");
    Write("out/00fa0012.hld", "1797131623");
    Write("out/00fa0012.try", std::string("\x01\x00\x01\x00\x12", 5) + "Connection refused");
    Write("out/00fa0014.try", "x");  // not of binkd's layout: the plain name
    Write("out/00fa0012.csy", "");
    S rows = RowsOf();
    ASSERT_EQ(rows.size(), 8u) << ::testing::PrintToString(rows);
    EXPECT_EQ(rows[0], "250/18.0|NodeBusy|      0|00fa0012.csy");
    EXPECT_EQ(rows[1], "|Poll Immd|      0|00fa0012.ilo");
    EXPECT_EQ(rows[2], "|Poll Immd|     61|00fa0012.iut");
    // The two control files are of one kind: in the order they were found.
    std::sort(rows.begin() + 3, rows.begin() + 5);
    EXPECT_EQ(rows[3].substr(0, 43), "|NodeHold|     10|00fa0012.hld (hold until ");
    EXPECT_EQ(rows[4], "|NodeTry|     23|00fa0012.try (Connection refused)");
    EXPECT_EQ(rows[5], "250/19.0|FiAt Immd|     11|00fa0013.ilo");
    EXPECT_EQ(rows[6], "||Missing|/nowhere/x");
    EXPECT_EQ(rows[7], "250/20.0|NodeTry|      1|00fa0014.try");
}

TEST_F(MailerFiles, NoCleanupDeletesThem) {
    Write("out/00fa0012.ilo", "");
    Write("out/00fa0012.iut", Packet("m"));
    Write("out/00fa0012.hld", "1797131623");
    Write("out/00fa0012.try", "x");
    Write("out/junk.txt", "");
    ASSERT_TRUE(orv::asked::Cleanup(Manager(), orv::CleanupCommand::OtherFiles));
    ASSERT_TRUE(orv::asked::Cleanup(Manager(), orv::CleanupCommand::All));
    EXPECT_EQ(Names("out"), (S{"00fa0012.hld", "00fa0012.ilo", "00fa0012.iut", "00fa0012.try"}));
}

// Wherever a flavor is taken from a list's extension, the immediate flavor
// is one: a change from and to it, the merge into an existing list of it,
// the existing poll, the request that is no orphan.
TEST_F(MailerFiles, ImmediateIsAFlavorOfItsOwn) {
    Write("out/00fa0012.ilo", "/a\n");
    Write("out/00fa0012.clo", "/b\n");
    // To crash: a .clo exists, so the change asks to merge.
    ASSERT_TRUE(orv::asked::ChangeFlavor(Manager(), Item("00fa0012.ilo"), orv::FlavorCrash));
    EXPECT_EQ(Names("out"), (S{"00fa0012.clo"}));
    EXPECT_EQ(Read("out/00fa0012.clo"), "/b\n/a\n");
    EXPECT_EQ(sink_.Log(), (S{"Flavor Change Error|New type exists, merge into it?"}));
    // A poll for a node with an immediate list exists already as a Normal poll.
    Write("out/00fa0013.ilo", "");
    Reset();
    sink_.Clear();
    EXPECT_FALSE(orv::asked::Poll(Manager(), "250/19", orv::FlavorNormal));
    EXPECT_EQ(sink_.Log(), (S{"YO! Orvane sez...|Poll of requested type already exists"}));
    // A request whose node has an immediate packet waiting is no orphan.
    Write("out/00fa0014.req", "A.ZIP \n");
    Write("out/00fa0014.iut", Packet("m"));
    Reset();
    sink_.Clear();
    EXPECT_TRUE(Manager().CheckUnorphan(Item("00fa0014.req")).refused);
    EXPECT_EQ(sink_.Log(), (S{"YO! Orvane sez...|Selected file is not an orphan"}));
}

// binkd keeps the outbound of another node's point in <boss>.pnt; its
// items carry the point's address and every operation works on them there.
TEST_F(MailerFiles, OtherNodesPointDirectoriesAreScanned) {
    Mkdir("out/00fa0012.pnt");
    Mkdir("out/00FA0011.PNT");
    Write("out/00fa0012.pnt/00000001.dlo", "");
    Write("out/00fa0012.pnt/00000001.req", "A.ZIP \n");
    Write("out/00FA0011.PNT/00000005.out", Packet("m"));
    S rows = RowsOf();
    EXPECT_EQ(rows, (S{"250/17.5|Poll Norm|     61|00000005.out", "250/18.1|Poll Drec|      0|00000001.dlo",
                       "|FileReq|      7|00000001.req", "|||A.ZIP "}));
    EXPECT_EQ(Manager().ItemSpec(Item("00fa0012.pnt/00000001.dlo")), "00fa0012.pnt/00000001.dlo");
    // A flavor change renames in the point directory.
    ASSERT_TRUE(orv::asked::ChangeFlavor(Manager(), Item("00fa0012.pnt/00000001.dlo"), orv::FlavorCrash));
    EXPECT_EQ(Names("out/00fa0012.pnt"), (S{"00000001.clo", "00000001.req"}));
    // Deleting the point's mail leaves the boss alone.
    Write("out/00fa0012.flo", "");
    Reset();
    sink_.Clear();
    ASSERT_TRUE(orv::asked::DeleteAllMail(Manager(), "2:250/18.1"));
    EXPECT_TRUE(Names("out/00fa0012.pnt").empty());
    EXPECT_TRUE(Exists("out/00fa0012.flo"));
    // Sending to the point goes through its boss, as always.
    Mkdir("files");
    Write("files/x.zip", "x");
    Reset();
    orv::FilesSession session(Manager(), orv::FilesMode::Send);
    ASSERT_TRUE(orv::asked::AcceptNode(session, "2:250/18.1"));
    ASSERT_EQ(session.AcceptFile(Root() + "/files/x.zip"), orv::FilesSession::Accepted::Yes);
    ASSERT_TRUE(session.Run());
    EXPECT_EQ(Read("out/00fa0012.flo"), Root() + "/files/x.zip\n");
}

// The own point directory in another case than the name case setting's is
// still the own one: listed as such, and used, not made a second time.
TEST_F(MailerFiles, OwnPointDirectoryInAnyCase) {
    config_.settings.nameCase = orv::NameCase::Upper;
    Mkdir("out/00fa0011.pnt");
    Write("out/00fa0011.pnt/00000005.out", Packet("m"));
    Write("out/00FA0011.out", Packet("n"));
    EXPECT_TRUE(Item("00fa0011.pnt/00000005.out").inOwnPointDir);
    ASSERT_TRUE(orv::asked::Readdress(Manager(), Item("00FA0011.out"), "2:250/17.6"));
    EXPECT_EQ(Names("out"), (S{"00fa0011.pnt"}));
    EXPECT_EQ(Names("out/00fa0011.pnt"), (S{"00000005.out", "00000006.out"}));
}

TEST_F(MailerFiles, RequestInAnotherNodesPointDirectoryGetsItsPollThere) {
    Mkdir("out/00fa0012.pnt");
    Write("out/00fa0012.pnt/00000001.req", "A.ZIP \n");
    ASSERT_TRUE(orv::asked::Unorphan(Manager(), Item("00fa0012.pnt/00000001.req"), orv::FlavorChoice{}));
    EXPECT_EQ(Names("out/00fa0012.pnt"), (S{"00000001.flo", "00000001.req"}));
}

// A zone directory or the own point directory that does not exist yet is
// made when an operation needs it, with the base outbound's permissions.
TEST_F(MailerFiles, DirectoriesAreMadeOnDemandLikeTheBase) {
    ASSERT_EQ(::chmod(Out().c_str(), 02770), 0);
    ASSERT_TRUE(orv::asked::Poll(Manager(), "2:250/17.5", orv::FlavorCrash));
    ASSERT_TRUE(orv::asked::Poll(Manager(), "3:100/5", orv::FlavorNormal));
    EXPECT_EQ(Names("out/00fa0011.pnt"), (S{"00000005.clo"}));
    EXPECT_EQ(Names("out.003"), (S{"00640005.flo"}));
    for (std::string dir : {Out() + "/00fa0011.pnt", Out() + ".003"}) {
        struct stat st;
        ASSERT_EQ(::stat(dir.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 02770u) << dir;
    }
    EXPECT_TRUE(sink_.messages.empty()) << ::testing::PrintToString(sink_.Log());
    // A re-address into a zone whose directory is not there yet makes it too.
    Write("out/00fa0012.flo", "/a\n");
    Reset();
    ASSERT_TRUE(orv::asked::Readdress(Manager(), Item("00fa0012.flo"), "4:1/2"));
    EXPECT_EQ(Names("out.004"), (S{"00010002.flo"}));
    // Send and request to a point whose directory is not there.
    std::filesystem::remove_all(Out() + "/00fa0011.pnt");
    Reset();
    orv::FilesSession session(Manager(), orv::FilesMode::Request);
    ASSERT_TRUE(orv::asked::AcceptNode(session, "2:250/17.5"));
    ASSERT_EQ(session.AcceptFile("a.zip"), orv::FilesSession::Accepted::Yes);
    ASSERT_TRUE(session.Run());
    EXPECT_EQ(Names("out/00fa0011.pnt"), (S{"00000005.flo", "00000005.req"}));
}

}  // namespace
}  // namespace orv_test
