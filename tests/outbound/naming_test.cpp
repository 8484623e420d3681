/*
 * Checks the outbound's name rules one function at a time: how a file name maps to a type code, a
 * table row and its label, which extension a kind and flavor get, how an address is read back from
 * a name, how stems and zone directory names are built, and how address text is parsed. The
 * fixture tests at the end build real directories under the temporary root, because
 * NodeOutboundDir, ZoneOutboundPath and PollFileName look at what exists on disk and take an
 * existing name in any case over the one the name case setting would make.
 */
#include <gtest/gtest.h>

#include "outbound/core/manager.h"
#include "outbound/core/naming.h"
#include "platform/outbound_fs.h"
#include "tests/outbound/outbound_fixture.h"

namespace orv {
namespace {

// Each case pairs a name with the type code, table row and label ClassifyByName must give. The
// label is looked up in ItemTypeTable through the returned row, so a wrong row fails even when the
// code is right. The cases show that the extension's case does not matter (clo and CLO), that
// ".flox" classifies as ".flo" while ".tr" does not classify as ".try", and that a name with no
// dot keeps the Other code but gets row 0 with an empty label.
TEST(ClassifyByName, TableOfNames) {
    struct Case {
        const char* name;
        uint32_t typeCode;
        int row;
        const char* label;
    } cases[] = {
        {"00FA0011.clo", 0x40002, 2, "FiAt Crsh"},
        {"00FA0011.CLO", 0x40002, 2, "FiAt Crsh"},
        {"00FA0011.flo", 0x00002, 1, "FiAt Norm"},
        {"00FA0011.nfo", 0x80002, 5, "FiAt Leav"},
        {"00FA0011.hut", 0x20020, 9, "Poll Hold"},
        {"0000FFFF.su0", 0x8, 11, "ArcMail"},
        {"0000FFFF.SUN", 0x8, 11, "ArcMail"},
        {"0000FFFF.sa9", 0x8, 17, "ArcMail"},
        {"00FA0011.$$5", 0x100, 20, "NoConnect"},
        {"00FA0011.bsy", 0x1, 21, "NodeBusy"},
        {"abc.tic", 0x10, 19, "Tick"},
        {"00FA0011.REQ", 0x40, 18, "FileReq"},
        {"A.Z", 0x200, 22, "BadWaZoo"},
        {"A.ZIP", 0x400, 23, "Other"},
        {"READ.ME", 0x400, 23, "Other"},
        {"NOEXTENSION", 0x400, 0, ""},
        {"A.B.FLO", 0x400, 23, "Other"},
        {"00FA0011.flox", 0x00002, 1, "FiAt Norm"},
        // The mailer's files beside the classic table.
        {"00FA0011.csy", 0x1, 26, "NodeBusy"},
        {"00fa0011.ilo", 0x100002, 24, "FiAt Immd"},
        {"00FA0011.IUT", 0x100020, 25, "Poll Immd"},
        {"00fa0011.hld", 0x800, 27, "NodeHold"},
        {"00fa0011.try", 0x800, 28, "NodeTry"},
        {"00fa0011.tr", 0x400, 23, "Other"},
    };
    // Every case is checked even after one fails, and each message carries the name so the failing
    // case can be told apart.
    for (auto& c : cases) {
        Classification got = ClassifyByName(c.name);
        EXPECT_EQ(got.typeCode, c.typeCode) << c.name;
        EXPECT_EQ(got.row, c.row) << c.name;
        EXPECT_EQ(ItemTypeTable[got.row].label, c.label) << c.name;
    }
    // An empty list shows its flavor as a poll.
    EXPECT_EQ(ItemTypeTable[PollLabelRow(2)].label, "Poll Crsh");
    // PollLabelRow maps the row of an attach list to the poll row of the same flavor: row 2 gives
    // Poll Crsh and row 24 (FiAt Immd) gives Poll Immd.
    EXPECT_EQ(ItemTypeTable[PollLabelRow(24)].label, "Poll Immd");
    // DisplayName lowers only what follows the first dot. The stem "00FA0011" stays upper, and in
    // "Ab.Cd.EF" the first part "Ab" is kept while ".Cd.EF" becomes ".cd.ef".
    EXPECT_EQ(DisplayName("00FA0011.CLO"), "00FA0011.clo");
    EXPECT_EQ(DisplayName("Ab.Cd.EF"), "Ab.cd.ef");
}

// ExtensionForType turns a kind ORed with a flavor into the extension a new file of that type
// gets. ArcMail with a flavor gets no extension at all, so callers must check has_value before
// building a name.
TEST(ExtensionForType, AttachListsAndPackets) {
    EXPECT_EQ(ExtensionForType(KindAttachList | FlavorLeave), ".nfo");
    EXPECT_EQ(ExtensionForType(KindPacket | FlavorLeave), ".not");
    EXPECT_EQ(ExtensionForType(KindAttachList), ".flo");
    EXPECT_EQ(ExtensionForType(KindAttachList | FlavorCrash), ".clo");
    EXPECT_EQ(ExtensionForType(KindPacket | FlavorDirect), ".dut");
    EXPECT_FALSE(ExtensionForType(KindArcMail | FlavorCrash).has_value());
    EXPECT_EQ(ExtensionForType(KindAttachList | FlavorImmediate), ".ilo");
    EXPECT_EQ(ExtensionForType(KindPacket | FlavorImmediate), ".iut");
    EXPECT_EQ(ExtensionForType(KindBusy), ".bsy");
}

// The own address 2:250/17 and current zone 2 are the context every name is read in. A stem holds
// net and node as two four-digit hex halves, and the third argument says whether the file lies in
// the own point directory.
TEST(AddressFromName, RelativeBundlesAndPoints) {
    OutboundSettings s;
    s.own = {2, 250, 17, 0};
    s.currentZone = 2;
    // 0x00FA = 250 and 0x0011 = 17: an absolute stem outside the point directory.
    EXPECT_EQ(AddressFromName("00FA0011.clo", KindAttachList, false, s), (FidoAddress{2, 250, 17, 0}));
    // In the point directory the stem is the point number, 0x2A = 42, under the own net and node.
    EXPECT_EQ(AddressFromName("0000002A.out", KindPacket, true, s), (FidoAddress{2, 250, 17, 42}));
    // A bundle stem is relative to the own address, which fits own minus value modulo 65536. Net
    // 250 - 0 = 250, and node 17 - 0xFFFF gives 18.
    EXPECT_EQ(AddressFromName("0000FFFF.mo1", KindArcMail, false, s), (FidoAddress{2, 250, 18, 0}));
    // A bundle in the point directory: point = 0 - B.
    EXPECT_EQ(AddressFromName("0000FFFB.th0", KindArcMail, true, s), (FidoAddress{2, 250, 17, 5}));
    // Leading hex digits only; a short name gives 0 for the missing half.
    EXPECT_EQ(AddressFromName("12zz0001.out", KindPacket, false, s), (FidoAddress{2, 0x12, 1, 0}));
    // Two hex digits fill only the net (0xAB = 171), so the node reads as 0. In "12zz0001" the net
    // stops at the first non-hex character, giving 0x12.
    EXPECT_EQ(AddressFromName("AB.out", KindPacket, false, s), (FidoAddress{2, 0xAB, 0, 0}));
    // The zone read from a name follows currentZone, not the own zone, so switching to zone 3
    // changes the result for the same name.
    s.currentZone = 3;
    EXPECT_EQ(AddressFromName("00010002.hut", KindPacket, false, s).zone, 3);
}

// Stems are upper-case hex padded to eight digits: 250 and 17 give 00FA0011, and PointStem puts
// the point alone into all eight. NewName then applies the name case to the whole name, extension
// included.
TEST(Stems, UpperCaseDesignAndNameCase) {
    EXPECT_EQ(NetNodeStem(250, 17), "00FA0011");
    EXPECT_EQ(PointStem(42), "0000002A");
    EXPECT_EQ(NewName("00FA0011.PNT", NameCase::Lower), "00fa0011.pnt");
    EXPECT_EQ(NewName("00fa0011.req", NameCase::Upper), "00FA0011.REQ");
}

TEST(ZoneFromOutbound, ExtensionOfTheLastComponent) {
    // The last component's extension is read as hex, in either case: 02a = 42.
    EXPECT_EQ(ZoneFromOutbound("/var/out.02a", 2, 7), 42);
    EXPECT_EQ(ZoneFromOutbound("/var/OUT.02A", 2, 7), 42);
    // With no extension the second argument, here 2, is the zone. An empty extension after the dot
    // leaves the third argument, 7.
    EXPECT_EQ(ZoneFromOutbound("/var/out", 2, 7), 2);
    EXPECT_EQ(ZoneFromOutbound("/var/out.", 2, 7), 7);  // nothing after the '.': zone unchanged
    // An extension that is not a zone number, such as a point directory's, gives no zone at all.
    EXPECT_FALSE(ZoneFromOutbound("/var/out.pnt", 2, 7).has_value());
    // Dotted directories above the outbound are ordinary on Linux.
    EXPECT_EQ(ZoneFromOutbound("/home/op/.fido/out", 2, 7), 2);
    // Only the last component's dot counts, so the dotted ".fido" above it does not hide the .003
    // extension.
    EXPECT_EQ(ZoneFromOutbound("/home/op/.fido/out.003", 2, 7), 3);
    // BaseOutbound strips the zone extension of the last component; a path without one comes back
    // unchanged.
    EXPECT_EQ(BaseOutbound("/home/op/.fido/out.003"), "/home/op/.fido/out");
    EXPECT_EQ(BaseOutbound("/var/out"), "/var/out");
}

// Cases cover a missing zone (it parses as 0), an empty node after '/', and refused forms: a
// second point, a space before ':', no '/', a negative part and two colons. The last two cases
// show overflowing parts wrapping, for example 65537 becoming zone 1.
TEST(ParseAddress, Forms) {
    struct Case {
        const char* text;
        bool ok;
        FidoAddress address;
    } cases[] = {
        {"250/17", true, {0, 250, 17, 0}},
        {"2:250/17.5", true, {2, 250, 17, 5}},
        {"2:250/", true, {2, 250, 0, 0}},
        {":250/17", true, {0, 250, 17, 0}},
        {"2:250/17.5.1", false, {}},
        {"2 :250/17", false, {}},
        {"2:250", false, {}},
        {"2:-1/3", false, {}},
        {"1:2:3/4", false, {}},
        {"65537:1/1", true, {1, 1, 1, 0}},
        {"99999999999999999999/1", true, {0, 65535, 1, 0}},  // each part modulo 65536
    };
    for (auto& c : cases) {
        auto got = ParseAddress(c.text);
        EXPECT_EQ(got.has_value(), c.ok) << c.text;
        // The address is compared only for texts that should parse; a text that parses when it
        // should not fails on has_value alone.
        if (got && c.ok) {
            EXPECT_EQ(*got, c.address) << c.text;
        }
    }
}

// Runs the naming functions on a real tree with the fixture's settings: own address 2:250/17,
// outbound <tmp>/out and current zone 2.
class NamingTree : public orv_test::OutboundTree {};

TEST_F(NamingTree, NodeOutboundDirFindsZoneAndPointDirectoriesInAnyCase) {
    Mkdir("out.003");
    Mkdir("out/00FA0011.PNT");
    OutboundSettings& s = config_.settings;
    // Zone 3 is not the own zone, so its nodes are in the base path plus ".003", the directory
    // made just above.
    EXPECT_EQ(NodeOutboundDir({3, 100, 5, 0}, s), Out() + ".003");
    // A point of the own node goes to the own point directory, which is found even though it was
    // made in upper case.
    EXPECT_EQ(NodeOutboundDir({2, 250, 17, 42}, s), Out() + "/00FA0011.PNT");
    EXPECT_EQ(NodeOutboundDir({2, 250, 18, 42}, s), Out());  // the boss node gets the mail
    // A zone's directory that is not there yet is named all the same.
    EXPECT_EQ(NodeOutboundDir({4, 1, 1, 0}, s), Out() + ".004");
    // While zone 4's directory is shown, zone 3 is still base.003.
    Mkdir("out.004");
    // outboundPath now names the zone 4 directory. The two lookups below check that other zones
    // are still named beside the base, not beside this path.
    s.outboundPath = Out() + ".004";
    EXPECT_EQ(NodeOutboundDir({3, 100, 5, 0}, s), Out() + ".003");
    EXPECT_EQ(NodeOutboundDir({2, 250, 18, 0}, s), Out());
}

// One rule names a zone's directory for every operation: three hexadecimal
// digits in the name-case setting's case, an existing directory in any case.
TEST_F(NamingTree, ZoneOutboundPathFollowsTheNameCaseAndFindsAnyCase) {
    // The own zone gets the base path with no extension. Any other zone gets three hex digits, 10
    // = 00a, lower case under the default setting.
    OutboundSettings& s = config_.settings;
    EXPECT_EQ(ZoneOutboundPath(s, 2), Out());
    EXPECT_EQ(ZoneOutboundPath(s, 10), Out() + ".00a");
    s.nameCase = NameCase::Upper;
    EXPECT_EQ(ZoneOutboundPath(s, 10), Out() + ".00A");
    Mkdir("out.00a");
    // Once ".00a" exists it is used even under Upper, so a second directory in the other case is
    // never made for the same zone.
    EXPECT_EQ(ZoneOutboundPath(s, 10), Out() + ".00a");
    EXPECT_EQ(NodeOutboundDir({10, 1, 1, 0}, s), Out() + ".00a");
    // From the zone 10 directory the own zone is the base again.
    s.outboundPath = Out() + ".00a";
    // The base is found from a zone directory too, so the own zone does not become ".00a" or a
    // nested name.
    EXPECT_EQ(ZoneOutboundPath(s, 2), Out());
    // DirectoryOf keeps "/" for a name right under the root and gives "." for a bare name; NameOf
    // returns the last component.
    EXPECT_EQ(platform::DirectoryOf("/a/b"), "/a");
    EXPECT_EQ(platform::DirectoryOf("/b"), "/");
    EXPECT_EQ(platform::DirectoryOf("b"), ".");
    EXPECT_EQ(platform::NameOf("/a/b"), "b");
}

TEST_F(NamingTree, PollFileNameTakesAnExistingNameOfAnyCase) {
    OutboundSettings& s = config_.settings;
    // With no file present the name is built in the name case setting's case, lower by default.
    EXPECT_EQ(PollFileName(Out(), {2, 250, 18, 0}, KindAttachList | FlavorCrash, s), Out() + "/00fa0012.clo");
    Write("out/00FA0012.CLO", "");
    // The existing "00FA0012.CLO" is returned as it is, so appending to a list never creates a
    // second file that differs only in case.
    EXPECT_EQ(PollFileName(Out(), {2, 250, 18, 0}, KindAttachList | FlavorCrash, s), Out() + "/00FA0012.CLO");
    s.nameCase = NameCase::Upper;
    EXPECT_EQ(PollFileName(Out(), {2, 250, 17, 3}, KindAttachList, s), Out() + "/00000003.flo");
    // With false, the item name is joined directly to outboundPath.
    EXPECT_EQ(ItemPath(s, "x.out", false), Out() + "/x.out");
}

}  // namespace
}  // namespace orv
