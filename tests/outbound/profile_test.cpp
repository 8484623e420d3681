// The profile record and the profile store, and address validation and node
// information against a nodelist compiled by the library's compiler.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kestrin/tools.h"
#include "outbound/core/profile.h"
#include "platform/profile_store.h"
#include "tests/outbound/outbound_fixture.h"

namespace orv_test {
namespace {

using S = std::vector<std::string>;

// Gives every field the tests check a distinct value, with frameY negative to show how signed
// values are encoded.
orv::ProfileRecord SampleRecord() {
    orv::ProfileRecord r;
    r.windowFlags = 0x8F;
    r.frameHeight = 298;
    r.frameWidth = 614;
    r.frameY = -3;
    r.frameX = 40;
    r.ownZone = 2;
    r.ownNet = 250;
    r.ownNode = 17;
    r.ownPoint = 1;
    r.filterFlags = 0x058D;
    r.font = "10.DejaVu Sans";
    r.nodelistDir = "/var/nodelist";
    r.outboundPath = "/var/spool/out.002";
    r.editorProgram = "/usr/bin/orvnle";
    r.options = orv::kOptionSuppressAreYouSure;
    return r;
}

// The encoded record is checked byte by byte at fixed offsets. 16-bit values are little-endian:
// 298 = 0x012A gives 0x2A, then 0x01. The -3 at 0x00C fills four bytes, 0xFD up to 0xFF at 0x00F.
// Texts are read as C strings from their offsets, so each must be followed by a NUL.
TEST(ProfileRecord, FieldsLieAtTheirOffsets) {
    auto bytes = orv::EncodeProfileRecord(SampleRecord());
    ASSERT_EQ(bytes.size(), 912u);
    EXPECT_EQ(bytes[0x000], 0x8F);
    EXPECT_EQ(bytes[0x004], 298 & 0xFF);
    EXPECT_EQ(bytes[0x005], 298 >> 8);
    EXPECT_EQ(bytes[0x00C], 0xFD);  // -3, little-endian
    EXPECT_EQ(bytes[0x00F], 0xFF);
    EXPECT_EQ(bytes[0x024], 2);
    EXPECT_EQ(bytes[0x026], 250);
    EXPECT_EQ(bytes[0x028], 17);
    EXPECT_EQ(bytes[0x02A], 1);
    EXPECT_EQ(bytes[0x02C], 0x8D);
    EXPECT_EQ(bytes[0x02D], 0x05);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[0x030])), "10.DejaVu Sans");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[0x08F])), "/var/nodelist");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[0x18F])), "/var/spool/out.002");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[0x28F])), "/usr/bin/orvnle");
    EXPECT_EQ(bytes[0x38F], 1);
    // Decoding and encoding again must reproduce the same 912 bytes, so no field is lost or
    // changed on the way.
    auto back = orv::DecodeProfileRecord(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(orv::EncodeProfileRecord(*back), bytes);
}

TEST(ProfileRecord, OverlongTextsAreCutAndFullFieldsReadBackBounded) {
    orv::ProfileRecord r = SampleRecord();
    r.font = std::string(200, 'f');
    r.outboundPath = std::string(300, 'o');
    auto bytes = orv::EncodeProfileRecord(r);
    auto back = orv::DecodeProfileRecord(bytes);
    // The font field spans 0x030 to 0x08F, 95 bytes, so 94 characters fit before the NUL. The
    // outbound field spans 256 bytes and keeps 255 characters.
    EXPECT_EQ(back->font, std::string(94, 'f'));
    EXPECT_EQ(back->outboundPath, std::string(255, 'o'));
    EXPECT_EQ(back->editorProgram, "/usr/bin/orvnle");
    // A field without its NUL (a damaged profile) stops at the field's end.
    std::fill(bytes.begin() + 0x18F, bytes.begin() + 0x28F, 'x');
    // The 'x' fill covers exactly the 256 bytes from 0x18F to 0x28F. Decoding returns all of them
    // and nothing of the editor field that follows.
    EXPECT_EQ(orv::DecodeProfileRecord(bytes)->outboundPath, std::string(256, 'x'));
}

TEST(ProfileRecord, AnySizeButNineHundredTwelveIsNoProfile) {
    testing_support::TempDir tmp;
    std::string path = tmp.File("ORV.INI");
    // A profile file that does not exist reads as no record.
    EXPECT_FALSE(orv::ReadProfileRecord(path).has_value());
    platform::ProfileStore store(path);
    // Values of 911, 913 and 0 bytes under ORV/ORV_CONFIG are each rejected; only a value of
    // exactly 912 bytes decodes.
    for (size_t size : {911u, 913u, 0u}) {
        std::vector<uint8_t> value(size, 0);
        ASSERT_TRUE(store.Write("ORV", "ORV_CONFIG", value));
        EXPECT_FALSE(orv::ReadProfileRecord(path).has_value()) << size;
    }
    ASSERT_TRUE(orv::WriteProfileRecord(path, SampleRecord()));
    auto back = orv::ReadProfileRecord(path);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->outboundPath, "/var/spool/out.002");
    EXPECT_EQ(store.QuerySize("ORV", "ORV_CONFIG"), 912u);
}

// One mapping from the record to what the manager runs with, used by orv
// and orvctl alike, and back for the record orvctl writes.
TEST(ProfileRecord, ManagerSettingsOfARecordAndBack) {
    orv::ProfileRecord r = SampleRecord();
    // The own address comes from ownZone to ownPoint, and the option byte becomes
    // suppressAreYouSure.
    orv::ManagerConfig config = orv::ManagerConfigOf(r);
    EXPECT_EQ(config.settings.own, (orv::FidoAddress{2, 250, 17, 1}));
    EXPECT_EQ(config.settings.outboundPath, "/var/spool/out.002");
    EXPECT_EQ(config.settings.currentZone, 2);  // until the manager reads it from the path
    EXPECT_EQ(config.nodelistDir, "/var/nodelist");
    EXPECT_EQ(config.filterFlags, 0x058Du);
    EXPECT_TRUE(config.suppressAreYouSure);
    orv::ProfileRecord back;
    // StoreManagerConfig writes the config back into an existing record, here a fresh one, for the
    // fields shown.
    orv::StoreManagerConfig(config, back);
    EXPECT_EQ(back.ownNet, 250);
    EXPECT_EQ(back.ownPoint, 1);
    EXPECT_EQ(back.outboundPath, r.outboundPath);
    EXPECT_EQ(back.nodelistDir, r.nodelistDir);
    EXPECT_EQ(back.filterFlags, r.filterFlags);
    EXPECT_TRUE(back.SuppressAreYouSure());
    // Clearing the flag and storing again must clear the option in the record, not only set it.
    config.suppressAreYouSure = false;
    orv::StoreManagerConfig(config, back);
    EXPECT_FALSE(back.SuppressAreYouSure());
}

// The name case lives beside the record; a record write keeps it, and a
// value that is not "lower" or "upper" reads as lower.
TEST(ProfileRecord, NameCaseBesideTheRecord) {
    testing_support::TempDir tmp;
    std::string path = tmp.File("ORV.INI");
    // A missing profile reads as Lower.
    EXPECT_EQ(orv::ReadNameCase(path), orv::NameCase::Lower);
    platform::ProfileStore store(path);
    // Both values are saved in one rewrite, and the record still has its full size beside the name
    // case.
    std::vector<platform::ProfileValue> values = {orv::ProfileRecordValue(SampleRecord()),
                                                  orv::NameCaseValue(orv::NameCase::Upper)};
    ASSERT_TRUE(store.Write(values));
    EXPECT_EQ(orv::ReadNameCase(path), orv::NameCase::Upper);
    EXPECT_EQ(store.QuerySize("ORV", "ORV_CONFIG"), 912u);
    ASSERT_TRUE(orv::WriteProfileRecord(path, SampleRecord()));
    EXPECT_EQ(orv::ReadNameCase(path), orv::NameCase::Upper);
    // Matching is exact and case-sensitive: "UPPER", "upperx", an empty value and a control byte
    // all read as Lower.
    for (std::string bad : {"UPPER", "upperx", "", "\x01"}) {
        ASSERT_TRUE(store.Write("ORV", orv::kNameCaseKey, std::vector<uint8_t>(bad.begin(), bad.end())));
        EXPECT_EQ(orv::ReadNameCase(path), orv::NameCase::Lower) << bad;
    }
    ASSERT_TRUE(store.Write(std::vector<platform::ProfileValue>{orv::NameCaseValue(orv::NameCase::Lower)}));
    auto raw = store.Query("ORV", orv::kNameCaseKey);
    ASSERT_TRUE(raw);
    // The name case is stored as the plain text "lower" or "upper".
    EXPECT_EQ(std::string(raw->begin(), raw->end()), "lower");
}

TEST(ProfileStore, KeepsOtherValuesAndLinesItCannotRead) {
    testing_support::TempDir tmp;
    std::string path = tmp.File("ORV.INI");
    {
        std::ofstream out(path);
        // Each line is application, key and hex value separated by tabs. A comment line and an
        // unreadable line are included to check that a rewrite keeps them.
        out << "ORVNLE\tORVNLE_INI\t0102\n# a note of the operator\nbroken line\n";
    }
    platform::ProfileStore store(path);
    EXPECT_EQ(store.Query("ORVNLE", "ORVNLE_INI"), (std::vector<uint8_t>{1, 2}));
    std::vector<uint8_t> value{0xAB, 0x00, 0xFF};
    ASSERT_TRUE(store.Write("ORV", "ORV_CONFIG", value));
    ASSERT_TRUE(store.Write("ORV", "ORV_CONFIG", value));  // replaced, not added twice
    EXPECT_EQ(store.Query("ORV", "ORV_CONFIG"), value);
    EXPECT_EQ(store.Query("ORVNLE", "ORVNLE_INI"), (std::vector<uint8_t>{1, 2}));
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The lines the store cannot read stay where they were, and the new key is appended at the
    // end.
    EXPECT_EQ(text, "ORVNLE\tORVNLE_INI\t0102\n# a note of the operator\nbroken line\nORV\tORV_CONFIG\tAB00FF\n");
    // An application name with a newline cannot be stored in this line format, so the write is
    // refused.
    EXPECT_FALSE(store.Write("OR\nV", "K", value));
    // No temporary file is left behind; the lock file stays for the next writer.
    std::vector<std::string> files;
    for (auto& e : std::filesystem::directory_iterator(tmp.Path()))
        if (e.is_regular_file()) files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"ORV.INI", "ORV.INI.lock"}));
}

// Two programs saving several keys each, at the same time and over and
// over: every key of both is there at the end with its last value. Without
// the lock and the reading inside it, one program's rewrite would drop what
// the other had just written.
TEST(ProfileStore, TwoProcessesWritingAtOnceKeepEachOthersKeys) {
    testing_support::TempDir tmp;
    std::string path = tmp.File("ORV.INI");
    // 150 rounds stay below 256, so each round number fits the single byte it is stored in.
    constexpr int kRounds = 150;
    constexpr int kKeys = 4;
    // Each round writes the round number under every key, and one more key
    // of that round, in one rewrite.
    auto writer = [&](const std::string& application) {
        platform::ProfileStore store(path);
        for (int round = 0; round < kRounds; ++round) {
            std::vector<platform::ProfileValue> values;
            for (int k = 0; k < kKeys; ++k)
                values.push_back({application, "KEY" + std::to_string(k), {uint8_t(round), uint8_t(k)}});
            values.push_back({application, "ROUND" + std::to_string(round), {uint8_t(round)}});
            if (!store.Write(values)) return false;
        }
        return true;
    };
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves with _exit, which skips atexit handlers and stdio flushing, so the parent's
    // copy of the test state is not run or written a second time.
    if (child == 0) ::_exit(writer("ORVNLE") ? 0 : 1);
    bool parentOk = writer("ORV");
    int status = 0;
    // The wait comes before any assertion, so a failing parent never leaves the child running.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(parentOk);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    platform::ProfileStore store(path);
    for (const char* application : {"ORV", "ORVNLE"}) {
        // Each shared key must hold the last round's value, 149, and every ROUND key of both
        // processes must exist. Any key dropped by a concurrent rewrite would be missing here.
        for (int k = 0; k < kKeys; ++k)
            EXPECT_EQ(store.Query(application, "KEY" + std::to_string(k)),
                      (std::vector<uint8_t>{uint8_t(kRounds - 1), uint8_t(k)}))
                << application << " KEY" << k;
        for (int round = 0; round < kRounds; ++round)
            EXPECT_EQ(store.Query(application, "ROUND" + std::to_string(round)), (std::vector<uint8_t>{uint8_t(round)}))
                << application << " ROUND" << round;
    }
}

TEST(ProfileStore, SeveralKeysInOneRewriteAndNamesThatCannotBeStored) {
    testing_support::TempDir tmp;
    // Neither "sub" nor "dir" exists yet.
    std::string path = tmp.File("sub/dir/ORV.INI");  // the directory is made on the first write
    platform::ProfileStore store(path);
    std::vector<platform::ProfileValue> values = {{"ORVNLE", "ORVNLE_INI", {1}}, {"ORVNLE", "ORVNLE_DIRS", {2, 3}}};
    ASSERT_TRUE(store.Write(values));
    EXPECT_EQ(store.Query("ORVNLE", "ORVNLE_DIRS"), (std::vector<uint8_t>{2, 3}));
    // One bad name and nothing of the write is stored.
    values = {{"ORVNLE", "ORVNLE_INI", {9}}, {"ORVNLE", "BAD\tKEY", {9}}};
    // The bad key fails the whole write, so ORVNLE_INI keeps its earlier value 1.
    EXPECT_FALSE(store.Write(values));
    // An empty application name is refused as well.
    EXPECT_FALSE(store.Write("", "KEY", std::vector<uint8_t>{1}));
    EXPECT_EQ(store.Query("ORVNLE", "ORVNLE_INI"), (std::vector<uint8_t>{1}));
}

// Where a program finds its profile: --profile, $ORV_INI, ORV.INI in the
// current directory when it exists, else the XDG configuration directory.
TEST(ProfileStore, LocateTakesTheOptionTheEnvironmentTheCurrentDirectoryThenXdg) {
    testing_support::TempDir tmp;
    auto saved = std::filesystem::current_path();
    // Saves variables that the test changes for the whole process, so they can be restored at the
    // end.
    auto keep = [](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    auto savedIni = keep("ORV_INI"), savedXdg = keep("XDG_CONFIG_HOME"), savedHome = keep("HOME");
    std::filesystem::current_path(tmp.Path());
    ::unsetenv("ORV_INI");
    ::setenv("XDG_CONFIG_HOME", tmp.File("xdg").c_str(), 1);
    ::setenv("HOME", tmp.File("home").c_str(), 1);
    struct Case {
        const char* option;
        const char* env;
        bool localFile;
        bool xdg;
        std::string expected;
    } cases[] = {
        {"/etc/orv.ini", "/env.ini", true, true, "/etc/orv.ini"},
        {"", "/env.ini", true, true, "/env.ini"},
        {"", nullptr, true, true, "ORV.INI"},
        {"", nullptr, false, true, tmp.File("xdg") + "/kestrin/ORV.INI"},
        {"", nullptr, false, false, tmp.File("home") + "/.config/kestrin/ORV.INI"},
    };
    for (auto& c : cases) {
        if (c.env)
            ::setenv("ORV_INI", c.env, 1);
        else
            ::unsetenv("ORV_INI");
        if (c.xdg)
            ::setenv("XDG_CONFIG_HOME", tmp.File("xdg").c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        // The local file is removed before every case, so only localFile decides whether it is
        // there.
        std::filesystem::remove(tmp.File("ORV.INI"));
        if (c.localFile) std::ofstream(tmp.File("ORV.INI")) << "";
        EXPECT_EQ(platform::ProfileStore::Locate(c.option), c.expected) << c.expected;
    }
    // The XDG profile and its directory come with the first write.
    std::filesystem::remove(tmp.File("ORV.INI"));
    ::setenv("XDG_CONFIG_HOME", tmp.File("xdg").c_str(), 1);
    std::string located = platform::ProfileStore::Locate();
    // Neither the xdg directory nor its kestrin subdirectory exists yet; the write must make them.
    ASSERT_TRUE(orv::WriteProfileRecord(located, SampleRecord()));
    EXPECT_EQ(orv::ReadProfileRecord(tmp.File("xdg") + "/kestrin/ORV.INI")->outboundPath, "/var/spool/out.002");
    std::filesystem::current_path(saved);
    auto restore = [](const char* name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    };
    restore("ORV_INI", savedIni);
    restore("XDG_CONFIG_HOME", savedXdg);
    restore("HOME", savedHome);
}

// Address validation and node information through V7FindNode on a
// nodelist that the library's compiler made.
class CompiledNodelist : public OutboundTree {
protected:
    // Compiles a small nodelist with one zone, net 250 and nodes 17 and 18, into the same
    // directory that V7NodeLookup is later pointed at.
    void SetUp() override {
        Mkdir("nodelist");
        Write("nodelist/NODELIST.001",
              ";A test list\r\n"
              "Zone,2,Zone_Two,Europe,Zed_Coordinator,49-1-1,9600,CM\r\n"
              "Host,250,Net_250,Town,Hal_Host,49-2-1,9600\r\n"
              ",17,Our_System,Town,Own_Sysop,49-2-17,9600\r\n"
              ",18,Other_BBS,Village,Ann_Smith,49-2-18,2400\r\n");
        kestrin::CompileOptions options;
        options.nodelistPath = Root() + "/nodelist/NODELIST.001";
        options.outDir = Root() + "/nodelist";
        auto result = kestrin::CompileNodelist(options);
        ASSERT_TRUE(result.ok) << result.error;
        // V7Initialize returning 1 counts as success. TearDown's V7Finish pairs with it after
        // every test of this fixture.
        ASSERT_EQ(V7Initialize(), 1);
    }
    void TearDown() override { V7Finish(); }
};

TEST_F(CompiledNodelist, ValidationAndNodeInformation) {
    orv::V7NodeLookup v7(Root() + "/nodelist");
    orv::OutboundManager manager(config_, sink_, v7);
    // The missing zone is filled in as 2, and a listed node raises no message.
    EXPECT_EQ(manager.ValidateAddress("250/18"), (orv::FidoAddress{2, 250, 18, 0}));
    EXPECT_TRUE(sink_.messages.empty());
    auto info = manager.NodeInfo(orv::FidoAddress{2, 250, 18, 0});
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->node, "2:250/18.0");
    EXPECT_EQ(info->sysop, "Ann Smith");
    EXPECT_EQ(info->system, "Other Bbs");  // the packed text keeps no case of its own
    EXPECT_EQ(info->location, "Village");
    EXPECT_EQ(info->phone, "49-2-18");
    EXPECT_EQ(info->baud, "2400");
    // The scripted No answers the keep-anyway question for the unlisted 250/99, so no address
    // comes back.
    sink_.Answer(orv::Button::No);
    EXPECT_FALSE(manager.ValidateAddress("250/99").has_value());
    EXPECT_FALSE(manager.NodeInfo(orv::FidoAddress{2, 250, 99, 0}).has_value());
    // No nodelist at all: the index does not open.
    orv::V7NodeLookup none(Root() + "/missing");
    orv::OutboundManager blind(config_, sink_, none);
    // A lookup whose directory does not exist still lets validation go on once the question is
    // answered.
    EXPECT_EQ(blind.ValidateAddress("250/18"), (orv::FidoAddress{2, 250, 18, 0}));  // answered Yes
    EXPECT_FALSE(blind.NodeInfo(orv::FidoAddress{2, 250, 18, 0}).has_value());
    // Both managers write to the one sink in call order. The first two messages come from the
    // 250/99 calls on the compiled list, and the last two from the manager without a nodelist.
    EXPECT_EQ(sink_.Log(),
              (S{"YO! Orvane sez...|Node not found, keep node number anyway", "YO! Orvane sez...|Nodenumber not found",
                 "YO! Orvane sez...|Keep node number anyway", "YO! Orvane sez...|Keep node number anyway"}));
}

}  // namespace
}  // namespace orv_test
