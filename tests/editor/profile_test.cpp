// The editor's profile: the 83-byte record and the nodelist entries as
// stored, the reasons a stored profile counts as absent, and the rewrite
// that drops deleted entries and renumbers the default.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "common/byte_fields.h"
#include "editor/core/editor_profile.h"
#include "outbound/core/profile.h"
#include "platform/outbound_fs.h"
#include "platform/profile_store.h"
#include "tests/support/test_support.h"

namespace {

using namespace orvnle;

// Builds a nodelist entry for the tests; zone and net are narrowed with static_cast to int16_t,
// the width they have in the stored entries.
NodelistEntry Entry(int zone, int net, std::string path, std::string name) {
    NodelistEntry e;
    e.zone = static_cast<int16_t>(zone);
    e.net = static_cast<int16_t>(net);
    e.path = std::move(path);
    e.name = std::move(name);
    return e;
}

// Encodes a record with a distinct value in every field and reads each one back at its byte
// offset. Four-byte values lie at 0 to 44, the 16 reserved bytes at 20 to 35, the options byte at
// 48, and the font text at 49 to 82: 34 bytes, the last of which must stay zero.
TEST(EditorProfileTest, RecordFieldsLieAtTheirOffsets) {
    EditorProfile p;
    p.windowFlags = 0x0C8F;
    p.height = 298;
    p.width = 614;
    p.y = -5;
    // 70000 does not fit in 16 bits, so this checks that x is stored as a full 32-bit signed
    // value.
    p.x = 70000;
    p.reserved[0] = 0xAA;
    p.reserved[15] = 0x55;
    p.entryCount = 3;
    p.defaultIndex = 2;
    p.dirsLength = 0x01020304;
    p.options = 1;
    p.font = "10.DejaVu Sans";
    auto bytes = EncodeEditorProfile(p);
    ASSERT_EQ(bytes.size(), 83u);
    EXPECT_EQ(common::LoadU32(&bytes[0]), 0x0C8Fu);
    EXPECT_EQ(common::LoadS32(&bytes[4]), 298);
    EXPECT_EQ(common::LoadS32(&bytes[8]), 614);
    EXPECT_EQ(common::LoadS32(&bytes[12]), -5);
    EXPECT_EQ(common::LoadS32(&bytes[16]), 70000);
    EXPECT_EQ(bytes[20], 0xAA);
    EXPECT_EQ(bytes[35], 0x55);
    EXPECT_EQ(common::LoadU32(&bytes[36]), 3u);
    EXPECT_EQ(common::LoadS32(&bytes[40]), 2);
    EXPECT_EQ(common::LoadU32(&bytes[44]), 0x01020304u);
    EXPECT_EQ(bytes[48], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[49])), "10.DejaVu Sans");
    EXPECT_EQ(bytes[82], 0);

    auto back = DecodeEditorProfile(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->x, 70000);
    EXPECT_EQ(back->reserved, p.reserved);
    EXPECT_EQ(back->font, "10.DejaVu Sans");
    // One byte short of 83 is refused, so only an exact-length record decodes.
    EXPECT_FALSE(DecodeEditorProfile(std::span(bytes.data(), 82)));

    // A font string longer than the field keeps its terminator.
    p.font = std::string(50, 'F');
    // 50 characters do not fit in the 34-byte font field; the text is cut to 33 characters and the
    // terminator at byte 82 is kept.
    auto cut = EncodeEditorProfile(p);
    EXPECT_EQ(cut[82], 0);
    EXPECT_EQ(DecodeEditorProfile(cut)->font, std::string(33, 'F'));
}

// Of three entries, the second is deleted and the third is the default. The encoded entries keep
// only the first and third, so the default's position becomes 1 among the two stored.
TEST(EditorProfileTest, DirsHoldUndeletedEntriesBackToBack) {
    NodelistTable table;
    table.Append(Entry(2, 240, "/nl/a", "NODEX"));
    table.Append(Entry(1, 1, "/nl/b", "OLD"));
    table.Append(Entry(-3, 32767, "/nl/c", "X"));
    table.SetDefault(2);
    table.MarkDeleted(1);
    EncodedDirs dirs = EncodeNodelistDirs(table);
    EXPECT_EQ(dirs.count, 2u);
    EXPECT_EQ(dirs.defaultPosition, 1);
    // Each entry is zone and net as little-endian 16-bit values, then path and name, each
    // zero-terminated.
    std::vector<uint8_t> expected = {2, 0, 240, 0};
    for (char c : std::string("/nl/a")) expected.push_back(static_cast<uint8_t>(c));
    expected.push_back(0);
    for (char c : std::string("NODEX")) expected.push_back(static_cast<uint8_t>(c));
    expected.push_back(0);
    // Zone -3 and net 32767 in two's complement, low byte first.
    expected.insert(expected.end(), {0xFD, 0xFF, 0xFF, 0x7F});
    for (char c : std::string("/nl/c")) expected.push_back(static_cast<uint8_t>(c));
    expected.push_back(0);
    expected.insert(expected.end(), {'X', 0});
    EXPECT_EQ(dirs.bytes, expected);
    // 6 + path + name each.
    EXPECT_EQ(dirs.bytes.size(), (6u + 5 + 5) + (6u + 5 + 1));

    auto decoded = DecodeNodelistDirs(dirs.bytes, 2);
    ASSERT_TRUE(decoded);
    EXPECT_EQ((*decoded)[1].zone, -3);
    EXPECT_EQ((*decoded)[1].net, 32767);
    EXPECT_EQ((*decoded)[1].path, "/nl/c");
    EXPECT_EQ((*decoded)[1].name, "X");
    // Asking for more entries than the value holds, or a value cut inside a
    // text, is refused rather than read past the end.
    EXPECT_FALSE(DecodeNodelistDirs(dirs.bytes, 3));
    // One byte missing cuts the last name's terminator.
    EXPECT_FALSE(DecodeNodelistDirs(std::span(dirs.bytes.data(), dirs.bytes.size() - 1), 2));
    // Three bytes end inside the first entry's zone and net.
    EXPECT_FALSE(DecodeNodelistDirs(std::span(dirs.bytes.data(), 3), 1));
    // A count near the 32-bit limit is refused as well.
    EXPECT_FALSE(DecodeNodelistDirs(dirs.bytes, 0xFFFFFFFFu));
}

// Each test gets its own profile file in a temporary directory. Store writes a raw value under the
// editor's application, bypassing the encoder, so tests can plant spoiled values.
class ProfileFileTest : public ::testing::Test {
public:
    std::string Path() const { return dir.File("ORV.INI"); }
    void Store(const char* key, const std::vector<uint8_t>& value) {
        ASSERT_TRUE(platform::ProfileStore(Path()).Write(kProfileApplication, key, value));
    }
    // A consistent profile of two entries, default the second.
    void StoreGood() {
        EditorSettings s;
        s.table.Append(Entry(2, 240, "/nl/a", "NODEX"));
        s.table.Append(Entry(1, 100, "/nl/b", "OTHER"));
        s.table.SetDefault(1);
        s.profile.width = 700;
        ASSERT_TRUE(WriteEditorProfile(Path(), s));
    }
    // These dereference the query result, so call them only after the key has been stored.
    std::vector<uint8_t> Ini() { return *platform::ProfileStore(Path()).Query(kProfileApplication, kProfileIniKey); }
    std::vector<uint8_t> Dirs() { return *platform::ProfileStore(Path()).Query(kProfileApplication, kProfileDirsKey); }

    testing_support::TempDir dir;
};

// A consistent stored pair reads back with firstRun cleared, both entries undeleted, the default
// at index 1 and the record's width.
TEST_F(ProfileFileTest, ConsistentProfileIsReadWithItsEntries) {
    StoreGood();
    EditorSettings s;
    ReadEditorProfile(Path(), s);
    EXPECT_FALSE(s.firstRun);
    ASSERT_EQ(s.table.Size(), 2u);
    EXPECT_EQ(s.table.DefaultIndex(), 1);
    EXPECT_EQ(s.table.At(1)->name, "OTHER");
    EXPECT_FALSE(s.table.At(0)->deleted);
    EXPECT_EQ(s.profile.width, 700);
}

// Each case spoils one part of an otherwise good profile. The read must treat all of them alike:
// firstRun set, the table emptied and the record zeroed.
TEST_F(ProfileFileTest, InconsistentProfilesMeanAFirstRun) {
    struct Case {
        const char* what;
        std::function<void(ProfileFileTest&)> spoil;
    };
    std::vector<Case> cases = {
        {"no profile at all", [](ProfileFileTest&) {}},
        {"record of 82 bytes",
         [](ProfileFileTest& t) {
             t.StoreGood();
             auto ini = t.Ini();
             ini.pop_back();
             // Stored one byte short of the 83-byte record.
             t.Store(kProfileIniKey, ini);
         }},
        {"record of 84 bytes",
         [](ProfileFileTest& t) {
             t.StoreGood();
             auto ini = t.Ini();
             ini.push_back(0);
             t.Store(kProfileIniKey, ini);
         }},
        {"entry count 0",
         [](ProfileFileTest& t) {
             t.StoreGood();
             auto ini = t.Ini();
             // Offset 36 holds the entry count.
             common::StoreU32(&ini[36], 0);
             t.Store(kProfileIniKey, ini);
         }},
        {"entries longer than the record says",
         [](ProfileFileTest& t) {
             t.StoreGood();
             auto dirs = t.Dirs();
             // One extra byte makes the entries' length differ from the length the record gives at
             // offset 44.
             dirs.push_back(0);
             t.Store(kProfileDirsKey, dirs);
         }},
        {"entries missing",
         [](ProfileFileTest& t) {
             t.StoreGood();
             std::vector<uint8_t> none;
             t.Store(kProfileDirsKey, none);
         }},
        {"more entries counted than stored",
         [](ProfileFileTest& t) {
             t.StoreGood();
             auto ini = t.Ini();
             // The record now counts three entries where two are stored.
             common::StoreU32(&ini[36], 3);
             t.Store(kProfileIniKey, ini);
         }},
        {"default outside the entries",
         [](ProfileFileTest& t) {
             t.StoreGood();
             auto ini = t.Ini();
             // Offset 40 holds the default index; 2 lies past entries 0 and 1.
             common::StoreS32(&ini[40], 2);
             t.Store(kProfileIniKey, ini);
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removed first so that each case begins with no profile file; StoreGood then writes a
        // fresh one.
        std::filesystem::remove(Path());
        c.spoil(*this);
        EditorSettings s;
        // Settings filled in beforehand show that a rejected profile clears them rather than
        // leaving earlier values behind.
        s.table.Append(Entry(9, 9, "/stale", "STALE"));  // what an earlier read left
        s.profile.width = 1234;
        ReadEditorProfile(Path(), s);
        EXPECT_TRUE(s.firstRun);
        EXPECT_EQ(s.table.Size(), 0u);
        EXPECT_EQ(s.profile.width, 0);
        // Compares the encoded bytes, so every field of the record, reserved bytes and font
        // included, must equal a default-constructed one.
        EXPECT_EQ(EncodeEditorProfile(s.profile), EncodeEditorProfile(EditorProfile{}));
    }
}

// Four entries with C (index 2) as the default. A and B are deleted, and the write stores only C
// and D.
TEST_F(ProfileFileTest, WriteDropsDeletedEntriesAndRenumbersTheDefault) {
    EditorSettings s;
    s.table.Append(Entry(1, 1, "/nl/0", "A"));
    s.table.Append(Entry(1, 2, "/nl/1", "B"));
    s.table.Append(Entry(1, 3, "/nl/2", "C"));
    s.table.Append(Entry(1, 4, "/nl/3", "D"));
    s.table.SetDefault(2);
    s.table.MarkDeleted(0);
    s.table.MarkDeleted(1);
    // MarkDeleted returns false for the default entry and leaves it undeleted.
    EXPECT_FALSE(s.table.MarkDeleted(2)) << "the default cannot be deleted";
    ASSERT_TRUE(WriteEditorProfile(Path(), s));

    // Stored: two entries, the default second among them.
    auto ini = *DecodeEditorProfile(Ini());
    EXPECT_EQ(ini.entryCount, 2u);
    // C was at index 2; with A and B dropped it is first among the stored entries, so index 0.
    EXPECT_EQ(ini.defaultIndex, 0);
    EXPECT_EQ(ini.dirsLength, Dirs().size());
    // Each stored entry is 6 bytes plus a 5-byte path and a 1-byte name: 12 bytes, 24 for two.
    EXPECT_EQ(ini.dirsLength, 2u * (6 + 5 + 1));
    // In memory: the table as it was, deleted entries included.
    EXPECT_EQ(s.profile.entryCount, 4u);
    EXPECT_EQ(s.profile.defaultIndex, 2);
    EXPECT_EQ(s.profile.dirsLength, ini.dirsLength);
    EXPECT_EQ(s.table.Size(), 4u);
    EXPECT_EQ(s.table.DefaultIndex(), 2);

    EditorSettings again;
    ReadEditorProfile(Path(), again);
    ASSERT_FALSE(again.firstRun);
    ASSERT_EQ(again.table.Size(), 2u);
    EXPECT_EQ(again.table.Default()->name, "C");
    EXPECT_EQ(again.table.At(1)->name, "D");
}

// Random tables, random deletions, random defaults: what is read back is the
// undeleted entries in order, with the same default entry.
TEST_F(ProfileFileTest, RandomTablesSurviveTheRoundTrip) {
    // A fixed seed makes every run draw the same 60 tables.
    std::mt19937 random(14);
    for (int round = 0; round < 60; ++round) {
        EditorSettings s;
        int n = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < n; ++i)
            s.table.Append(Entry(static_cast<int>(random() % 7) - 1, static_cast<int>(random() % 40000) - 5000,
                                 "/p" + std::string(random() % 30, 'x') + std::to_string(i),
                                 std::string(1 + random() % 8, static_cast<char>('A' + i))));
        // The default is drawn before deletions, and the loop below never deletes it.
        s.table.SetDefault(static_cast<int>(random() % static_cast<unsigned>(n)));
        std::vector<NodelistEntry> expected;
        int expectedDefault = -1;
        for (int i = 0; i < n; ++i) {
            // Deletion and the expected list are built in one pass, so the expected entries keep
            // table order.
            if (i != s.table.DefaultIndex() && random() % 3 == 0) s.table.MarkDeleted(i);
            if (!s.table.At(i)->deleted) {
                // The expected default is the default's position among the undeleted entries, not
                // its index in the table.
                if (i == s.table.DefaultIndex()) expectedDefault = static_cast<int>(expected.size());
                expected.push_back(*s.table.At(i));
            }
        }
        ASSERT_TRUE(WriteEditorProfile(Path(), s));
        // The in-memory count stays n even when entries were dropped from the stored copy.
        EXPECT_EQ(s.profile.entryCount, static_cast<uint32_t>(n));
        EditorSettings back;
        ReadEditorProfile(Path(), back);
        ASSERT_FALSE(back.firstRun);
        ASSERT_EQ(back.table.Size(), expected.size());
        EXPECT_EQ(back.table.DefaultIndex(), expectedDefault);
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(back.table.At(static_cast<int>(i))->zone, expected[i].zone);
            EXPECT_EQ(back.table.At(static_cast<int>(i))->net, expected[i].net);
            EXPECT_EQ(back.table.At(static_cast<int>(i))->path, expected[i].path);
            EXPECT_EQ(back.table.At(static_cast<int>(i))->name, expected[i].name);
        }
    }
}

// A value under the outbound manager's application must survive the editor writing its own keys
// into the same file.
TEST_F(ProfileFileTest, WritingKeepsTheOutboundManagersKeys) {
    std::vector<uint8_t> orvConfig(912, 0x5A);
    ASSERT_TRUE(platform::ProfileStore(Path()).Write("ORV", "ORV_CONFIG", orvConfig));
    StoreGood();
    EXPECT_EQ(platform::ProfileStore(Path()).Query("ORV", "ORV_CONFIG"), orvConfig);
}

// A rewrite that fails at any of its steps (the temporary file's open, its
// write, its sync, the rename over the profile) leaves both keys as they
// were; every save either stores the new pair or none of it.
TEST_F(ProfileFileTest, AFailedWriteLeavesBothKeysAsTheyWere) {
    // The fault injector fails the step-th operation of the write. The loop raises step until a
    // write completes without a fault, so every step is failed once in turn.
    StoreGood();
    const auto ini = Ini();
    const auto dirs = Dirs();
    EditorSettings s;
    ReadEditorProfile(Path(), s);
    s.table.Append(Entry(3, 30, "/nl/new", "NEW"));
    s.profile.width = 999;
    long step = 1;
    for (;; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        platform::OutboundFaults::FailStep(step);
        bool written = WriteEditorProfile(Path(), s);
        bool triggered = platform::OutboundFaults::Triggered();
        // Cleared before the checks and the next attempt, so only the write under test meets the
        // injected fault.
        platform::OutboundFaults::Reset();
        if (!triggered) {
            ASSERT_TRUE(written);
            break;
        }
        // Each failed attempt must report failure and leave both stored keys byte for byte as
        // before.
        EXPECT_FALSE(written);
        EXPECT_EQ(Ini(), ini);
        EXPECT_EQ(Dirs(), dirs);
    }
    // Reaching step 3 means steps 1 and 2 each failed a write.
    EXPECT_GE(step, 3) << "the rewrite has at least an open, a write and a rename";
    EditorSettings back;
    ReadEditorProfile(Path(), back);
    // The final write succeeded, so the added third entry and width 999 are stored.
    EXPECT_EQ(back.table.Size(), 3u);
    EXPECT_EQ(back.profile.width, 999);
}

// The outbound manager and the editor save into one profile at the same
// moments, over and over, from two processes. Neither loses its own keys
// nor the other's, and each always finds the other's keys whole: the
// editor's record always goes with its own entries (the entry count, and
// with it the length of "ORVNLE_DIRS", changes with every save).
TEST_F(ProfileFileTest, TwoProgramsSavingAtOnceLoseNothing) {
    constexpr int kEditorRounds = 60;
    const std::string done = dir.File("editor-done");
    const std::string orvRoundsFile = dir.File("orv-rounds");
    // The pipe lets the parent wait until the child process is running before it starts saving.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The outbound manager: its record with the round in it, saved until
        // the editor has made all its saves.
        close(ready[0]);
        // The child leaves with _exit, so it runs no exit handlers or test framework teardown
        // inherited through fork.
        if (write(ready[1], "x", 1) != 1) _exit(64);
        int bad = 0;
        int editorRound = 0;
        int round = 0;
        // The child saves until the parent creates the done file; the round cap stops it if that
        // file never appears.
        while (!std::filesystem::exists(done) && round < 100000) {
            ++round;
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            orv::ProfileRecord record;
            record.frameX = round;
            record.outboundPath = "/outbound/" + std::to_string(round);
            // Bit 1: a write failed. Bit 2: the child read back something other than its own
            // latest record.
            if (!orv::WriteProfileRecord(Path(), record)) bad |= 1;
            auto back = orv::ReadProfileRecord(Path());
            if (!back || back->frameX != round || back->outboundPath != record.outboundPath) bad |= 2;
            EditorSettings editor;
            ReadEditorProfile(Path(), editor);
            if (!editor.firstRun) {
                // The editor stores its round in x, so a smaller value means an older save
                // reappeared.
                if (editor.profile.x < editorRound) bad |= 4;  // went back to an older save
                editorRound = editor.profile.x;
                // The editor saves 1 + round % 4 entries, so the entry count shows whether record
                // and entries belong to the same save.
                if (editor.table.Size() != static_cast<size_t>(1 + editorRound % 4)) bad |= 8;
            } else if (editorRound > 0) {
                bad |= 16;  // the editor's keys were lost or out of step
            }
        }
        std::string rounds = std::to_string(round);
        testing_support::WriteBytes(orvRoundsFile, std::vector<uint8_t>(rounds.begin(), rounds.end()));
        _exit(bad);
    }
    close(ready[1]);
    char go = 0;
    ASSERT_EQ(read(ready[0], &go, 1), 1);
    close(ready[0]);
    // The editor saves at least kEditorRounds times and on until the manager
    // has saved 20 times in between. Both pause a little between saves: a
    // writer waiting for the lock polls for it every 2 ms, so a tight loop
    // of saves could keep the other out for long.
    int orvRound = 0;
    int round = 1;
    // The loop runs at least kEditorRounds rounds, then continues until the manager's record shows
    // 20 saves, giving up at round 3000.
    for (; round <= kEditorRounds || (orvRound < 20 && round < 3000); ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        EditorSettings s;
        for (int i = 0; i < 1 + round % 4; ++i) s.table.Append(Entry(2, i, "/nl/" + std::to_string(round), "NODEX"));
        // The default always lies inside the table; for round 7 there are 1 + 3 = 4 entries and
        // the default is 7 % 4 = 3.
        s.table.SetDefault(round % (1 + round % 4));
        s.profile.x = round;
        ASSERT_TRUE(WriteEditorProfile(Path(), s));
        EditorSettings back;
        ReadEditorProfile(Path(), back);
        ASSERT_FALSE(back.firstRun) << "round " << round;
        EXPECT_EQ(back.profile.x, round);
        EXPECT_EQ(back.table.Size(), static_cast<size_t>(1 + round % 4));
        EXPECT_EQ(back.table.DefaultIndex(), round % (1 + round % 4));
        // The manager's round in frameX must never go down; before its first save, none is
        // expected.
        if (auto orv = orv::ReadProfileRecord(Path())) {
            EXPECT_GE(orv->frameX, orvRound) << "the manager's record went back to an older save";
            orvRound = orv->frameX;
        } else {
            EXPECT_EQ(orvRound, 0) << "the manager's record was lost";
        }
    }
    // The done file tells the child to stop; its exit status then carries the bad bits.
    testing_support::WriteBytes(done, {});
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "bits: 1 write failed, 2 own record lost, 4 editor's went back, "
                                         "8 editor's entries out of step, 16 editor's keys lost";
    // Both programs' last saves are there.
    auto rounds = testing_support::ReadBytes(orvRoundsFile);
    int orvRounds = std::stoi(std::string(rounds.begin(), rounds.end()));
    EXPECT_GE(orvRounds, 20);
    auto orv = orv::ReadProfileRecord(Path());
    ASSERT_TRUE(orv);
    // The child's last save, numbered by its round count, must be the record left in the file.
    EXPECT_EQ(orv->frameX, orvRounds);
    EditorSettings last;
    ReadEditorProfile(Path(), last);
    // The loop increments round once more after its last save, so the last stored round is round -
    // 1.
    EXPECT_EQ(last.profile.x, round - 1);
}

// NoteFrameAtExit compares the frame at exit with the record. A minimised frame records only its
// flags and keeps the earlier position and size, while other frames record their geometry.
TEST_F(ProfileFileTest, ExitSavesTheFrameButAMinimisedOneKeepsItsPlace) {
    StoreGood();
    EditorSettings s;
    ReadEditorProfile(Path(), s);
    s.profile.x = 10;
    s.profile.y = 20;
    s.profile.width = 600;
    s.profile.height = 300;
    s.profile.windowFlags = kSwpShow;

    NoteFrameAtExit(s, {kSwpShow, 10, 20, 600, 300});
    // The frame equals the stored one, so nothing is marked for saving.
    EXPECT_FALSE(s.changed) << "nothing moved";

    NoteFrameAtExit(s, {kSwpShow | kSwpMinimize, -32000, -32000, 160, 30});
    EXPECT_TRUE(s.changed);
    EXPECT_EQ(s.profile.windowFlags, kSwpShow | kSwpMinimize);
    EXPECT_EQ(s.profile.x, 10);
    EXPECT_EQ(s.profile.width, 600);
    ASSERT_TRUE(SaveAtExit(Path(), s));
    EXPECT_EQ(DecodeEditorProfile(Ini())->windowFlags, kSwpShow | kSwpMinimize);
    EXPECT_EQ(DecodeEditorProfile(Ini())->x, 10);

    NoteFrameAtExit(s, {kSwpShow | kSwpMaximize, 0, 0, 1024, 768});
    // A maximised frame's size is taken.
    EXPECT_EQ(s.profile.width, 1024);

    // A first run that was never configured writes nothing at exit.
    EditorSettings first;
    ReadEditorProfile(dir.File("none.ini"), first);
    ASSERT_TRUE(first.firstRun);
    ApplyFirstRunGeometry(first, 1024, 768);
    // The first-run frame is 614 by 298, centred on the screen: (1024 - 614) / 2 = 205 and (768 -
    // 298) / 2 = 235.
    EXPECT_EQ(first.profile.x, (1024 - 614) / 2);
    EXPECT_EQ(first.profile.y, (768 - 298) / 2);
    EXPECT_EQ(first.profile.windowFlags, 0x8Fu);
    first.changed = true;
    // Although changed is set, a first run that was never configured returns false and creates no
    // file.
    EXPECT_FALSE(SaveAtExit(dir.File("none.ini"), first));
    EXPECT_FALSE(std::filesystem::exists(dir.File("none.ini")));
}

}  // namespace
