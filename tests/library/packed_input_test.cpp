// Lists as they arrive: a zip archive gives the bytes of the one file in
// it, a plain file itself; damaged, empty, crowded and oversized archives
// are refused with the file's name in the error.
#include "library/api/packed_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using testing_support::TempDir;

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A list long enough to be deflated, with the distribution's end mark.
std::string SampleList() {
    std::string list = ";A Nodelist for Friday, December 11, 2026 -- Day number 345 : 12345\r\n";
    for (int i = 1; i <= 500; ++i)
        list +=
            "," + std::to_string(i) + ",Node_" + std::to_string(i) + ",Somewhere,Sysop_Name,-Unpublished-,300,XA\r\n";
    list += "\x1a";
    return list;
}

TEST(PackedInput, PlainAndZippedListsGiveTheSameBytes) {
    TempDir dir;
    std::string list = SampleList();
    ASSERT_TRUE(testing_support::WriteBytes(dir.File("NODELIST.345"), std::vector<uint8_t>(list.begin(), list.end())));
    ASSERT_TRUE(testing_support::WriteZip(dir.File("NODELIST.Z45"), {{"NODELIST.345", list}}));
    // A directory entry beside the one file does not count as a second file.
    ASSERT_TRUE(testing_support::WriteZip(dir.File("WITHDIR.ZIP"), {{"lists/", ""}, {"lists/NODELIST.345", list}}));
    for (const char* name : {"NODELIST.345", "NODELIST.Z45", "WITHDIR.ZIP"}) {
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(kestrin::ReadListFile(dir.File(name), bytes, error)) << name << ": " << error;
        EXPECT_EQ(Text(bytes), list) << name;
    }
    EXPECT_LT(testing_support::ReadBytes(dir.File("NODELIST.Z45")).size(), list.size() / 2);
}

TEST(PackedInput, RefusedArchivesNameTheFileAndTheReason) {
    TempDir dir;
    std::string list = SampleList();
    ASSERT_TRUE(testing_support::WriteZip(dir.File("TWO.ZIP"), {{"A.TXT", list}, {"B.TXT", list}}));
    ASSERT_TRUE(testing_support::WriteZip(dir.File("NONE.ZIP"), {{"empty/", ""}}));
    ASSERT_TRUE(testing_support::WriteZip(dir.File("EMPTY.ZIP"), {}));
    ASSERT_TRUE(testing_support::WriteZip(dir.File("BIG.ZIP"), {{"BIG.TXT", std::string(100000, 'x')}}));
    // An archive cut in the middle of its compressed data.
    std::vector<uint8_t> whole = testing_support::ReadBytes(dir.File("BIG.ZIP"));
    ASSERT_GT(whole.size(), 60u);
    ASSERT_TRUE(
        testing_support::WriteBytes(dir.File("CUT.ZIP"), std::vector<uint8_t>(whole.begin(), whole.begin() + 60)));
    // A local header and then garbage.
    std::vector<uint8_t> garbage = {'P', 'K', 3, 4};
    garbage.resize(200, 0xA5);
    ASSERT_TRUE(testing_support::WriteBytes(dir.File("BAD.ZIP"), garbage));

    struct Case {
        const char* name;
        size_t limit;
        const char* reason;  // part of the error, "" for any
    };
    const Case cases[] = {
        {"TWO.ZIP", kestrin::kMaxUnpackedList, "more than one file"},
        {"NONE.ZIP", kestrin::kMaxUnpackedList, "holds no file"},
        {"EMPTY.ZIP", kestrin::kMaxUnpackedList, "holds no file"},
        {"BIG.ZIP", 65536, "unpacks to more than"},
        {"CUT.ZIP", kestrin::kMaxUnpackedList, ""},
        {"BAD.ZIP", kestrin::kMaxUnpackedList, ""},
        {"MISSING.ZIP", kestrin::kMaxUnpackedList, "cannot read"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_FALSE(kestrin::ReadListFile(dir.File(c.name), bytes, error, c.limit)) << c.name;
        EXPECT_NE(error.find(dir.File(c.name)), std::string::npos) << c.name << ": " << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
}

}  // namespace
