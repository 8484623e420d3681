// The node data record: packing, key texts, encoding and decoding, reading
// at an offset, and a walk over a data file another compiler wrote.
#include "library/api/record.h"
#include "library/api/data_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "library/engine/format.h"
#include "platform/file.h"
#include "tests/support/test_support.h"

namespace kestrin {
namespace {

NodeRecord ZeroRecord() {
    NodeRecord r;
    std::memset(&r, 0, sizeof r);
    return r;
}

void SetText(char* field, size_t capacity, const std::string& text) {
    std::memset(field, 0, capacity);
    std::memcpy(field, text.data(), std::min(text.size(), capacity - 1));
}

std::vector<uint8_t> Build(const NodeRecord& r) {
    std::vector<uint8_t> out(kRecordMaxSize + 16, 0xEE);
    int n = BuildDataRecord(r, out);
    out.resize(static_cast<size_t>(n));
    return out;
}

// A record written by hand, with whatever length bytes a damaged or foreign
// file may hold.
std::vector<uint8_t> RawRecord(const std::string& phone, const std::string& password, const std::string& names,
                               int systemLength, int sysopLength, int locationLength, int baudCode = 32) {
    std::vector<uint8_t> packed(2 * ((names.size() + 2) / 3) + 2);
    size_t n = static_cast<size_t>(PackText(names, packed));
    // Laid out in one buffer of the whole record's size (GCC 12 at -O3 warns
    // falsely of bounds when a vector grows by insertion here).
    std::vector<uint8_t> rec(kRecordHeaderSize + phone.size() + password.size() + n, 0);
    StoreS16(rec.data() + 0, 1);
    StoreS16(rec.data() + 2, 2);
    StoreS16(rec.data() + 4, 3);
    rec[15] = static_cast<uint8_t>(phone.size());
    rec[16] = static_cast<uint8_t>(password.size());
    rec[17] = static_cast<uint8_t>(systemLength);
    rec[18] = static_cast<uint8_t>(sysopLength);
    rec[19] = static_cast<uint8_t>(locationLength);
    rec[20] = static_cast<uint8_t>(n);
    rec[21] = static_cast<uint8_t>(baudCode);
    uint8_t* at = rec.data() + kRecordHeaderSize;
    std::copy(phone.begin(), phone.end(), at);
    std::copy(password.begin(), password.end(), at + phone.size());
    std::copy(packed.begin(), packed.begin() + static_cast<long>(n), at + phone.size() + password.size());
    return rec;
}

TEST(PackText, KnownWordsAndUnpacking) {
    uint8_t out[8] = {};
    ASSERT_EQ(PackText("abc", out), 2);
    EXPECT_EQ(out[0], 0x6A);
    EXPECT_EQ(out[1], 0x0E);

    uint8_t smith[8] = {};
    ASSERT_EQ(PackText("Smith, John", smith), 8);
    EXPECT_EQ(UnpackText(smith), "SMITH  JOHN ");

    // Full stop, slash, ampersand and bytes above 127 all become blanks;
    // digits, hyphen and apostrophe stay.
    uint8_t mixed[16] = {};
    int n = PackText("a.b/c&d\xE9-'09", mixed);
    EXPECT_EQ(UnpackText(std::span<const uint8_t>(mixed, n)), "A B C D -'09");

    // Packing stops at a zero byte and never writes past a short span.
    uint8_t tiny[2] = {};
    EXPECT_EQ(PackText(std::string_view("abcdef", 6), tiny), 2);
    EXPECT_EQ(PackText(std::string_view("ab\0cd", 5), out), 2);
    EXPECT_EQ(UnpackText(std::span<const uint8_t>(out, 2)), "AB ");
}

TEST(UnpackText, CodeThirtyNineEndsTheWordAndOddByteIsIgnored) {
    struct Case {
        uint16_t word;
        std::string expect;
    };
    const Case cases[] = {
        {static_cast<uint16_t>(39 * 1600), ""},            // c1 = 39: nothing
        {static_cast<uint16_t>(2 * 1600 + 39 * 40), "A"},  // c2 = 39: only c1
        {static_cast<uint16_t>(2 * 1600 + 3 * 40 + 39), "AN"},
        {static_cast<uint16_t>(38 * 1600 + 27 * 40 + 28), "9-'"},
    };
    for (const Case& c : cases) {
        // The trailing third byte is a lone byte and is not unpacked.
        uint8_t b[3] = {static_cast<uint8_t>(c.word), static_cast<uint8_t>(c.word >> 8), 0x41};
        EXPECT_EQ(UnpackText(std::span<const uint8_t>(b, 3)), c.expect) << c.word;
    }
}

TEST(SysopKeys, TableOfNames) {
    struct Case {
        const char* name;
        const char* key;
    };
    const Case cases[] = {
        {"John Smith", "Smith, John"},
        {"JOHN SMITH", "Smith, John"},
        {"john smith", "Smith, John"},
        {"John Q Public", "Public, John Q"},
        {"Smith", "Smith"},
        {"John ", ", John"},
        {"", ""},
        {"o'brien-smith jr", "Jr, O'Brien-Smith"},
    };
    for (const Case& c : cases) EXPECT_EQ(MakeSysopKey(c.name), c.key) << c.name;

    std::string s = "JOHN O'BRIEN-SMITH";
    CapitaliseWords(s);
    EXPECT_EQ(s, "John O'Brien-Smith");
    s = "MACDONALD \xC4XEL";
    CapitaliseWords(s);
    EXPECT_EQ(s, "Macdonald \xC4Xel");  // only ASCII letters change

    // The key of the name as the data file gives it back.
    EXPECT_EQ(SysopKeyOfStoredName("John Q. Public"), "Public, John Q ");
    EXPECT_EQ(SysopKeyOfStoredName("bj\xF6rn felten"), "Felten, Bj Rn");
    // The record keeps 25 characters, and so does the key.
    EXPECT_EQ(SysopKeyOfStoredName("Abcdefghij Klmnopqrstu Vwxyz"), "Vw, Abcdefghij Klmnopqrstu");
}

TEST(DataRecord, EdgeCases) {
    NodeRecord r = ZeroRecord();
    r.Zone = 2;
    r.Net = 250;
    r.Node = 10;
    r.Baud = 9600;
    SetText(r.SystemName, sizeof r.SystemName, "abcdefghij");
    SetText(r.SysopName, sizeof r.SysopName, "klmnopqrst");
    SetText(r.Location, sizeof r.Location, "uvwxyzabcd");
    std::vector<uint8_t> rec = Build(r);
    EXPECT_EQ(rec[20], 20);
    EXPECT_EQ(rec[21], 32);
    EXPECT_EQ(static_cast<int>(rec.size()), RecordLength(rec));

    SetText(r.SystemName, sizeof r.SystemName, "abcde");
    SetText(r.SysopName, sizeof r.SysopName, "fghij");
    SetText(r.Location, sizeof r.Location, "klmno");
    r.Baud = 2400;
    rec = Build(r);
    EXPECT_EQ(rec[20], 10);
    EXPECT_EQ(rec[21], 8);

    SetText(r.SystemName, sizeof r.SystemName, "Tom & Jerry BBS");
    std::string phone39(39, '7');
    SetText(r.Phone, sizeof r.Phone, phone39);
    r.Baud = 9600;
    rec = Build(r);
    NodeRecord back = ZeroRecord();
    ASSERT_TRUE((DecodeDataRecord(rec, 1234, back).status == RecordStatus::Complete));
    EXPECT_STREQ(back.SystemName, "Tom   Jerry Bbs");
    EXPECT_STREQ(back.Phone, phone39.c_str());
    EXPECT_EQ(+back.Baud, 9600);
    EXPECT_EQ(+back.DataOffset, 1234);

    // A deleted record reads back with Zone -1 and its old contents.
    StoreS16(rec.data(), kDeletedZone);
    ASSERT_TRUE((DecodeDataRecord(rec, 0, back).status == RecordStatus::Complete));
    EXPECT_EQ(+back.Zone, -1);
    EXPECT_EQ(+back.Net, 250);
    EXPECT_STREQ(back.SystemName, "Tom   Jerry Bbs");
}

// Records whose length bytes exceed what a writer of valid records produces:
// each text is cut to its field and nothing is read or written outside the
// record's bytes (the sanitizer build watches the copies).
TEST(DataRecord, OversizedLengthsAreCutToTheFields) {
    NodeRecord r = ZeroRecord();
    std::string phone45(45, '5');
    ASSERT_TRUE((DecodeDataRecord(RawRecord(phone45, "", "SYSTEM", 6, 0, 0), 0, r).status == RecordStatus::Complete));
    EXPECT_EQ(std::string(r.Phone), std::string(39, '5'));

    ASSERT_TRUE((DecodeDataRecord(RawRecord("1", "PASSWORD1234", "", 0, 0, 0), 0, r).status == RecordStatus::Complete));
    EXPECT_STREQ(r.Password, "PASSWORD");
    EXPECT_EQ(+r.CallCost, 0);  // the password did not run into the numbers

    // 200 characters of names (more than 159) and a variable part of
    // 255 + 255 + 134 bytes (more than 220).
    std::string names(200, 'A');
    std::vector<uint8_t> big = RawRecord(std::string(255, '1'), std::string(255, 'p'), names, 100, 60, 40);
    ASSERT_TRUE((DecodeDataRecord(big, 0, r).status == RecordStatus::Complete));
    EXPECT_EQ(std::string(r.SystemName), "A" + std::string(32, 'a'));
    EXPECT_EQ(std::strlen(r.SysopName), 25u);
    EXPECT_EQ(std::strlen(r.Location), 29u);
    EXPECT_EQ(std::strlen(r.Password), 8u);

    // Name lengths that point past the packed text: no writer makes such a
    // record (one damaged length byte does), so it is refused as no record
    // and r is left as it was.
    NodeRecord before = r;
    EXPECT_EQ(DecodeDataRecord(RawRecord("", "", "AB", 250, 250, 250), 0, r).status, RecordStatus::Invalid);
    EXPECT_EQ(std::memcmp(&before, &r, sizeof r), 0);

    // A code past 218 does not fit NodeRecord.Baud: the highest speed it holds.
    ASSERT_TRUE((DecodeDataRecord(RawRecord("", "", "", 0, 0, 0, 255), 0, r).status == RecordStatus::Complete));
    EXPECT_EQ(+r.Baud, 65400);

    // Too few bytes for the header or the announced variable part: refused,
    // record untouched.
    NodeRecord keep = ZeroRecord();
    keep.Zone = 77;
    std::vector<uint8_t> rec = RawRecord("123", "", "NAME", 4, 0, 0);
    for (size_t cut : {size_t{0}, size_t{10}, size_t{21}, rec.size() - 1}) {
        NodeRecord x = keep;
        EXPECT_FALSE(
            (DecodeDataRecord(std::span<const uint8_t>(rec).first(cut), 0, x).status == RecordStatus::Complete))
            << cut;
        EXPECT_EQ(std::memcmp(&x, &keep, sizeof x), 0);
    }
}

TEST(ReadNodeRecord, OffsetsAndShortFiles) {
    testing_support::TempDir dir;
    NodeRecord a = ZeroRecord();
    a.Zone = 1;
    a.Net = 2;
    a.Node = 3;
    a.Baud = 2400;
    SetText(a.SysopName, sizeof a.SysopName, "John Smith");
    SetText(a.Phone, sizeof a.Phone, "1-234-567");
    std::vector<uint8_t> one = Build(a);
    a.Node = 4;
    std::vector<uint8_t> two = Build(a);
    std::vector<uint8_t> file = one;
    file.insert(file.end(), two.begin(), two.end());
    ASSERT_TRUE(testing_support::WriteBytes(dir.File("full.dat"), file));
    // Files cut inside the second record's header and inside its variable part.
    std::vector<uint8_t> shortHeader(file.begin(), file.begin() + static_cast<long>(one.size()) + 10);
    std::vector<uint8_t> shortVariable(file.begin(), file.end() - 1);
    ASSERT_TRUE(testing_support::WriteBytes(dir.File("head.dat"), shortHeader));
    ASSERT_TRUE(testing_support::WriteBytes(dir.File("var.dat"), shortVariable));

    struct Case {
        const char* file;
        int32_t offset;
        int result;
        int16_t node;
    };
    const int32_t second = static_cast<int32_t>(one.size());
    const Case cases[] = {
        {"full.dat", 0, ResultOk, 3},
        {"full.dat", second, ResultOk, 4},
        {"full.dat", static_cast<int32_t>(file.size()), ResultDataRead, 0},
        {"full.dat", static_cast<int32_t>(file.size()) + 100, ResultDataSeek, 0},
        {"full.dat", -1, ResultDataSeek, 0},
        {"head.dat", second, ResultDataRead, 0},
        {"var.dat", second, ResultDataRead, 0},
        {"var.dat", 0, ResultOk, 3},
    };
    for (const Case& c : cases) {
        platform::File f;
        ASSERT_TRUE(f.Open(dir.File(c.file), platform::OpenOptions{.access = platform::Access::ReadOnly}));
        NodeRecord r = ZeroRecord();
        r.Zone = 99;
        int result = ReadNodeRecord(f, c.offset, r);
        EXPECT_EQ(result, c.result) << c.file << " @" << c.offset;
        if (c.result == ResultOk) {
            EXPECT_EQ(+r.Node, c.node);
            EXPECT_EQ(+r.DataOffset, c.offset);
            EXPECT_STREQ(r.SysopName, "John Smith");
            EXPECT_STREQ(r.Phone, "1-234-567");
        } else {
            EXPECT_EQ(+r.Zone, 99) << "record changed on failure";
        }
    }
}

TEST(AppendNodeRecord, AppendsMarksAndTakesBackAFailedWrite) {
    testing_support::TempDir dir;
    std::string path = dir.File("NODEX.DAT");
    NodeRecord r = ZeroRecord();
    r.Zone = 2;
    r.Net = 250;
    r.Node = 10;
    r.Baud = 2400;
    SetText(r.SysopName, sizeof r.SysopName, "Ann Adams");
    NodeRequest request{nullptr, nullptr, path.c_str(), &r, 0, 0, nullptr};
    EXPECT_EQ(AppendNodeRecord(request), ResultDataOpen);  // the file must exist

    ASSERT_TRUE(testing_support::WriteBytes(path, {}));
    ASSERT_EQ(AppendNodeRecord(request), ResultOk);
    EXPECT_EQ(+r.DataOffset, 0);
    r.Node = 11;
    ASSERT_EQ(AppendNodeRecord(request), ResultOk);
    int32_t second = r.DataOffset;
    EXPECT_GT(second, 0);
    size_t size = testing_support::ReadBytes(path).size();

    // A write that fails leaves the file as it was and DataOffset unchanged.
    r.Node = 12;
    platform::FaultInjection::FailWrite(1);
    EXPECT_EQ(AppendNodeRecord(request), ResultDataWrite);
    platform::FaultInjection::Reset();
    EXPECT_EQ(+r.DataOffset, second);
    EXPECT_EQ(testing_support::ReadBytes(path).size(), size);

    // Marking: the second record reads back with Zone -1; offsets that are
    // not a whole header inside the file change nothing.
    MarkRecordDeleted(request, second);
    for (int32_t bad : {-5, static_cast<int32_t>(size) - 10, static_cast<int32_t>(size) + 100})
        MarkRecordDeleted(request, bad);
    std::vector<uint8_t> bytes = testing_support::ReadBytes(path);
    ASSERT_EQ(bytes.size(), size);
    NodeRecord back = ZeroRecord();
    ASSERT_TRUE((DecodeDataRecord(std::span<const uint8_t>(bytes).subspan(second), second, back).status ==
                 RecordStatus::Complete));
    EXPECT_EQ(+back.Zone, -1);
    EXPECT_EQ(+back.Node, 11);
    EXPECT_STREQ(back.SysopName, "Ann Adams");
    ASSERT_TRUE((DecodeDataRecord(bytes, 0, back).status == RecordStatus::Complete));
    EXPECT_EQ(+back.Zone, 2);
    EXPECT_EQ(+back.Node, 10);
}

// Random records survive BuildDataRecord and DecodeNodeRecord with every
// field as the packing defines it.
TEST(DataRecord, RoundTripProperty) {
    std::mt19937 rng(20260512);
    const std::string chars = "abcxyzABCXYZ0123456789 -'.,/&_!`";
    auto text = [&](size_t max) {
        std::string s(std::uniform_int_distribution<size_t>(0, max)(rng), ' ');
        for (char& c : s) c = chars[std::uniform_int_distribution<size_t>(0, chars.size() - 1)(rng)];
        return s;
    };
    auto stored = [](std::string s) {
        for (char& c : s) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (kPackAlphabet.find(c) == std::string_view::npos) c = ' ';
        }
        CapitaliseWords(s);
        return s;
    };
    for (int i = 0; i < 5000; ++i) {
        NodeRecord r = ZeroRecord();
        auto num = [&] { return static_cast<int16_t>(std::uniform_int_distribution<int>(-32768, 32767)(rng)); };
        r.Zone = num();
        r.Net = num();
        r.Node = num();
        r.UserCost = num();
        r.CallCost = num();
        r.HubNode = num();
        r.Baud = static_cast<uint16_t>(std::uniform_int_distribution<int>(0, 65535)(rng));
        r.ModemType = static_cast<uint8_t>(rng());
        r.Flags = static_cast<uint16_t>(rng());
        std::string sysop = text(25), system = text(33), location = text(29), phone = text(39), password = text(8);
        SetText(r.SysopName, sizeof r.SysopName, sysop);
        SetText(r.SystemName, sizeof r.SystemName, system);
        SetText(r.Location, sizeof r.Location, location);
        SetText(r.Phone, sizeof r.Phone, phone);
        SetText(r.Password, sizeof r.Password, password);

        std::vector<uint8_t> rec = Build(r);
        ASSERT_LE(rec.size(), static_cast<size_t>(kRecordMaxSize));
        ASSERT_EQ(static_cast<int>(rec.size()), RecordLength(rec));
        NodeRecord back = ZeroRecord();
        ASSERT_TRUE((DecodeDataRecord(rec, i, back).status == RecordStatus::Complete));
        ASSERT_EQ(+back.Zone, +r.Zone);
        ASSERT_EQ(+back.Net, +r.Net);
        ASSERT_EQ(+back.Node, +r.Node);
        ASSERT_EQ(+back.UserCost, +r.UserCost);
        ASSERT_EQ(+back.CallCost, +r.CallCost);
        ASSERT_EQ(+back.HubNode, +r.HubNode);
        ASSERT_EQ(+back.Baud, +r.Baud / 300 * 300);
        ASSERT_EQ(+back.ModemType, +r.ModemType);
        ASSERT_EQ(+back.Flags, +r.Flags);
        ASSERT_EQ(+back.DataOffset, i);
        ASSERT_EQ(std::string(back.Phone), phone);
        ASSERT_EQ(std::string(back.Password), password);
        ASSERT_EQ(std::string(back.SystemName), stored(system));
        ASSERT_EQ(std::string(back.SysopName), stored(sysop));
        ASSERT_EQ(std::string(back.Location), stored(location));
        ASSERT_EQ(MakeSysopKey(back.SysopName), SysopKeyOfStoredName(sysop));
    }
}

// Every record of a data file another compiler wrote decodes, the walk by
// record lengths ends exactly at the end of the file, and reading at each
// offset gives the same record.
TEST(DataRecord, WalksAForeignDataFile) {
    REQUIRE_SHARED_DATA(data);
    std::string path = data + "/v7/fastlst-122/NODEX.DAT";
    std::vector<uint8_t> bytes = testing_support::ReadBytes(path);
    ASSERT_FALSE(bytes.empty());
    platform::File f;
    ASSERT_TRUE(f.Open(path, platform::OpenOptions{.access = platform::Access::ReadOnly}));
    size_t offset = 0;
    int count = 0, zoneCoordinators = 0;
    while (offset < bytes.size()) {
        std::span<const uint8_t> rest(bytes.data() + offset, bytes.size() - offset);
        int length = RecordLength(rest);
        ASSERT_GT(length, 0) << "at " << offset;
        NodeRecord r = ZeroRecord();
        ASSERT_TRUE((DecodeDataRecord(rest, static_cast<int32_t>(offset), r).status == RecordStatus::Complete))
            << "at " << offset;
        NodeRecord viaFile = ZeroRecord();
        ASSERT_EQ(ReadNodeRecord(f, static_cast<int32_t>(offset), viaFile), ResultOk);
        ASSERT_EQ(std::memcmp(&r, &viaFile, sizeof r), 0);
        ASSERT_GT(+r.Zone, 0);
        ASSERT_EQ(+r.Baud % 300, 0);
        if (r.Flags & FlagZone) ++zoneCoordinators;
        if (count == 0) {
            EXPECT_EQ(+r.Zone, 2);
            EXPECT_EQ(+r.Net, 2);
            EXPECT_EQ(+r.Node, 0);
            EXPECT_STREQ(r.SysopName, "Ward Dossche");
            EXPECT_STREQ(r.Phone, "32-3-4480880");
            EXPECT_EQ(+r.Baud, 33600);
        }
        offset += static_cast<size_t>(length);
        ++count;
    }
    EXPECT_EQ(offset, bytes.size());
    EXPECT_EQ(count, 2581);
    EXPECT_EQ(zoneCoordinators, 4);  // zones 1 to 4
}

}  // namespace
}  // namespace kestrin
