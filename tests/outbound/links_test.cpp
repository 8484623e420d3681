// Symbolic links inside the outbound: whoever can write the outbound must
// not be able to make the operator's cleanup, send or merge change files
// elsewhere. Links to files that list lines name stay as they are.
#include <gtest/gtest.h>

#include <filesystem>

#include "outbound/core/asked.h"
#include "tests/outbound/outbound_fixture.h"

namespace orv_test {
namespace {

namespace fs = std::filesystem;
using S = std::vector<std::string>;

class Links : public OutboundTree {
protected:
    void SetUp() override {
        lookup_.Add({2, 250, 18, 0});
        lookup_.Add({2, 250, 17, 5});
        Mkdir("etc");
        Write("etc/passwd", "root\n");
        Write("etc/hostname", "box\n");
    }
};

TEST_F(Links, AnOwnPointDirectoryLinkedOutIsNotReadNorCleaned) {
    fs::create_directory_symlink(Root() + "/etc", Out() + "/00fa0011.pnt");
    Write("out/junk", "");
    orv::OutboundManager manager(config_, sink_, lookup_);
    manager.Rescan();
    manager.Rescan();
    // Said once, however often the outbound is scanned; nothing of it listed.
    EXPECT_EQ(sink_.Log(), (S{"YO! Orvane sez...|Point directory " + Out() +
                              "/00fa0011.pnt is a symbolic link that leads out of the outbound; it is not read or "
                              "changed"}));
    auto rows = manager.FillListView();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].cells[5], "junk");
    sink_.Clear();
    ASSERT_TRUE(orv::asked::Cleanup(manager, orv::CleanupCommand::All));
    EXPECT_EQ(Names("etc"), (S{"hostname", "passwd"}));
    // Nor is anything written there.
    sink_.Clear();
    EXPECT_FALSE(orv::asked::Poll(manager, "2:250/17.5", orv::FlavorCrash));
    EXPECT_EQ(sink_.Log(), (S{"YO! Orvane sez...|" + Out() +
                              "/00fa0011.pnt is a symbolic link that leads out of the outbound; nothing is changed "
                              "there"}));
    EXPECT_EQ(Names("etc"), (S{"hostname", "passwd"}));
}

TEST_F(Links, ALinkedListThatLeadsOutIsNotAppendedToNorMerged) {
    fs::create_symlink(Root() + "/etc/passwd", Out() + "/00fa0012.flo");
    Write("out/00fa0012.clo", "/b\n");
    Mkdir("files");
    Write("files/x.zip", "x");
    orv::FilesSession session(Manager(), orv::FilesMode::Send);
    ASSERT_TRUE(orv::asked::AcceptNode(session, "250/18"));
    ASSERT_EQ(session.AcceptFile(Root() + "/files/x.zip"), orv::FilesSession::Accepted::Yes);
    EXPECT_FALSE(session.Run());
    std::string refused = Out() + "/00fa0012.flo is a symbolic link that leads out of the outbound; it is not changed";
    EXPECT_EQ(sink_.Log(), (S{"ORV Send Files|" + refused}));
    sink_.Clear();
    EXPECT_FALSE(orv::asked::ChangeFlavor(Manager(), Item("00fa0012.clo"), orv::FlavorNormal));
    EXPECT_EQ(sink_.Log(), (S{"Flavor Change Error|New type exists, merge into it?", "Merge File Error|" + refused}));
    sink_.Clear();
    EXPECT_FALSE(orv::asked::Erase(Manager(), Item("00fa0012.flo:1"), false));
    EXPECT_EQ(sink_.Log(), (S{"Erase File Error|" + refused}));
    EXPECT_EQ(Read("etc/passwd"), "root\n");
    EXPECT_EQ(Read("out/00fa0012.clo"), "/b\n");
}

// A point directory linked to a directory inside the outbound is the point
// directory: read, changed, cleaned.
TEST_F(Links, LinksInsideTheOutboundAreFollowed) {
    Mkdir("out/points");
    fs::create_directory_symlink(Out() + "/points", Out() + "/00fa0011.pnt");
    Write("out/points/00000005.out", std::string(58, 'H') + std::string(2, '\0'));
    Write("out/points/junk", "");
    EXPECT_EQ(Item("00fa0011.pnt/00000005.out").address, (orv::FidoAddress{2, 250, 17, 5}));
    ASSERT_TRUE(orv::asked::ChangeFlavor(Manager(), Item("00fa0011.pnt/00000005.out"), orv::FlavorHold));
    ASSERT_TRUE(orv::asked::Cleanup(Manager(), orv::CleanupCommand::OtherFiles));
    EXPECT_EQ(Names("out/points"), (S{"00000005.hut"}));
    // A line naming a file through a link stays as it is.
    fs::create_symlink(Root() + "/etc/hostname", Root() + "/host-link");
    Write("out/00fa0012.flo", "^" + Root() + "/host-link\n");
    Reset();
    EXPECT_EQ(Item("00fa0012.flo:1").sizeText, "      4");
}

}  // namespace
}  // namespace orv_test
