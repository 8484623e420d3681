// The one sequential reader of the node data file: records put together
// from pieces of any size, deleted records skipped on request, a file that
// ends inside a record or cannot be read reported where it happens, and
// the same walk skimmed, with names compared in the packed text.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "kestrin/tools.h"
#include "library/api/record.h"
#include "tests/support/test_support.h"

namespace kestrin {
namespace {

// A data file of random records: valid ones, deleted ones, and records
// whose length bytes announce more than a valid record holds.
std::vector<uint8_t> RandomDataFile(std::mt19937& rng, int records) {
    std::vector<uint8_t> file;
    for (int i = 0; i < records; ++i) {
        std::vector<uint8_t> rec(kRecordLimit, 0);
        NodeRecord r{};
        r.Zone = static_cast<int16_t>(1 + rng() % 6);
        r.Net = static_cast<int16_t>(rng() % 3000);
        r.Node = static_cast<int16_t>(rng() % 500);
        r.Baud = 9600;
        std::string sysop = "Sysop " + std::to_string(rng() % 1000);
        std::strncpy(r.SysopName, sysop.c_str(), sizeof r.SysopName - 1);
        std::strncpy(r.Phone, std::string(rng() % 40, '7').c_str(), sizeof r.Phone - 1);
        int length = BuildDataRecord(r, rec);
        rec.resize(static_cast<size_t>(length));
        if (rng() % 5 == 0) rec[0] = rec[1] = 0xFF;  // deleted
        if (rng() % 7 == 0) {
            // An oversized phone: 200 more bytes where 39 fit the record
            // (the rest of the record as it was).
            rec.insert(rec.begin() + kRecordHeaderSize, 200, '9');
            rec[15] = static_cast<uint8_t>(rec[15] + 200);
        }
        file.insert(file.end(), rec.begin(), rec.end());
    }
    return file;
}

// Delivers bytes in pieces of random sizes (1 byte at times), and fails
// from the failAt-th read on when it is set.
class PieceSource : public DataSource {
public:
    PieceSource(const std::vector<uint8_t>& bytes, uint32_t seed, size_t maxPiece, long failAt = 0)
        : bytes_(bytes), rng_(seed), maxPiece_(maxPiece), failAt_(failAt) {}
    int64_t Read(std::span<uint8_t> out) override {
        if (failAt_ > 0 && ++reads_ >= failAt_) return -1;
        size_t piece = std::min({out.size(), bytes_.size() - at_, 1 + rng_() % maxPiece_});
        if (piece == 0) return 0;
        std::memcpy(out.data(), bytes_.data() + at_, piece);
        at_ += piece;
        return static_cast<int64_t>(piece);
    }

private:
    const std::vector<uint8_t>& bytes_;
    std::mt19937 rng_;
    size_t maxPiece_;
    long failAt_;
    long reads_ = 0;
    size_t at_ = 0;
};

bool IsDeleted(const std::vector<uint8_t>& record) { return record[0] == 0xFF && record[1] == 0xFF; }

// The records of a file walked by their header lengths, each decoded from
// its own bytes.
struct Walked {
    int32_t offset;
    std::vector<uint8_t> bytes;
};
std::vector<Walked> WalkByLengths(const std::vector<uint8_t>& file) {
    std::vector<Walked> out;
    size_t at = 0;
    while (at + kRecordHeaderSize <= file.size()) {
        size_t length = static_cast<size_t>(RecordLength(std::span<const uint8_t>(file).subspan(at)));
        if (at + length > file.size()) break;
        out.push_back({static_cast<int32_t>(at), std::vector<uint8_t>(file.begin() + static_cast<long>(at),
                                                                      file.begin() + static_cast<long>(at + length))});
        at += length;
    }
    return out;
}

TEST(DataRecordReader, PiecesOfAnySizeGiveTheRecordsOfTheWholeFile) {
    std::mt19937 rng(99);
    for (int round = 0; round < 60; ++round) {
        std::vector<uint8_t> file = RandomDataFile(rng, 1 + static_cast<int>(rng() % 150));
        std::vector<Walked> expected = WalkByLengths(file);
        bool skipDeleted = round % 2 == 1;
        size_t maxPiece = round % 3 == 0 ? 1 : 1 + rng() % 3000;
        size_t readSize = round % 4 == 0 ? 1 : 16384;
        PieceSource source(file, static_cast<uint32_t>(round), maxPiece);
        DataRecordReader reader(source, {skipDeleted, readSize});
        DataRecordView view;
        size_t next = 0;
        DataRecordReader::Step step;
        while ((step = reader.Next(view)) == DataRecordReader::Step::Record) {
            while (next < expected.size() && skipDeleted && IsDeleted(expected[next].bytes)) ++next;
            ASSERT_LT(next, expected.size());
            const Walked& w = expected[next++];
            ASSERT_EQ(view.offset, w.offset);
            ASSERT_EQ(std::vector<uint8_t>(view.bytes.begin(), view.bytes.end()), w.bytes);
            NodeRecord alone{};
            ASSERT_EQ(DecodeDataRecord(w.bytes, w.offset, alone).status, RecordStatus::Complete);
            ASSERT_EQ(std::memcmp(&alone, &view.record, sizeof alone), 0);
            ASSERT_FALSE(skipDeleted && view.Deleted());
        }
        while (next < expected.size() && skipDeleted && IsDeleted(expected[next].bytes)) ++next;
        EXPECT_EQ(step, DataRecordReader::Step::End);
        EXPECT_EQ(next, expected.size());
        EXPECT_EQ(reader.Position(), static_cast<int64_t>(file.size()));
        EXPECT_EQ(reader.Next(view), DataRecordReader::Step::End);
    }
}

// Files that end inside a record, and sources that fail: the records
// before are given, then the failure, at the offset where it happened.
TEST(DataRecordReader, ACutFileIsDamagedWhereItsLastRecordStarts) {
    std::mt19937 rng(5);
    std::vector<uint8_t> file = RandomDataFile(rng, 40);
    std::vector<Walked> whole = WalkByLengths(file);
    for (size_t cut : {size_t{1}, size_t{10}, size_t{21}, size_t{22}, whole.back().bytes.size() - 1}) {
        std::vector<uint8_t> shorter(file.begin(), file.begin() + whole.back().offset + static_cast<long>(cut));
        PieceSource source(shorter, 1, 100);
        DataRecordReader reader(source);
        DataRecordView view;
        size_t records = 0;
        DataRecordReader::Step step;
        while ((step = reader.Next(view)) == DataRecordReader::Step::Record) ++records;
        EXPECT_EQ(step, DataRecordReader::Step::Damaged) << cut;
        EXPECT_EQ(records, whole.size() - 1) << cut;
        EXPECT_EQ(reader.Position(), whole.back().offset) << cut;
        EXPECT_EQ(reader.Next(view), DataRecordReader::Step::Damaged);
    }
    // A source that fails: what came before is given, then ReadError.
    PieceSource failing(file, 2, 64, 10);
    DataRecordReader reader(failing, {false, 64});
    DataRecordView view;
    size_t records = 0;
    DataRecordReader::Step step;
    while ((step = reader.Next(view)) == DataRecordReader::Step::Record) ++records;
    EXPECT_EQ(step, DataRecordReader::Step::ReadError);
    EXPECT_LT(records, whole.size());
    // An empty file has no record.
    std::vector<uint8_t> empty;
    PieceSource none(empty, 3, 10);
    DataRecordReader nothing(none);
    EXPECT_EQ(nothing.Next(view), DataRecordReader::Step::End);
}

TEST(DecodeDataRecord, SaysHowManyBytesItTookOrNeeds) {
    NodeRecord r{};
    r.Zone = 2;
    r.Net = 250;
    r.Node = 10;
    std::strcpy(r.SysopName, "John Smith");
    std::strcpy(r.Phone, "1-2-3");
    std::vector<uint8_t> rec(kRecordMaxSize);
    rec.resize(static_cast<size_t>(BuildDataRecord(r, rec)));
    std::vector<uint8_t> two = rec;
    two.insert(two.end(), rec.begin(), rec.end());
    NodeRecord out{};
    RecordDecode d = DecodeDataRecord(two, 77, out);
    EXPECT_EQ(d.status, RecordStatus::Complete);
    EXPECT_EQ(d.length, rec.size());
    EXPECT_EQ(+out.DataOffset, 77);
    EXPECT_STREQ(out.SysopName, "John Smith");
    struct Case {
        size_t bytes;
        bool endsFile;
        RecordStatus status;
        size_t length;
    };
    const Case cases[] = {
        {0, false, RecordStatus::NeedMore, kRecordHeaderSize},
        {21, false, RecordStatus::NeedMore, kRecordHeaderSize},
        {22, false, RecordStatus::NeedMore, rec.size()},
        {rec.size() - 1, false, RecordStatus::NeedMore, rec.size()},
        {21, true, RecordStatus::Damaged, 21},
        {rec.size() - 1, true, RecordStatus::Damaged, rec.size() - 1},
        {rec.size(), true, RecordStatus::Complete, rec.size()},
    };
    for (const Case& c : cases) {
        NodeRecord untouched{};
        untouched.Zone = 99;
        RecordDecode got = DecodeDataRecord(std::span<const uint8_t>(rec).first(c.bytes), 0, untouched, c.endsFile);
        EXPECT_EQ(got.status, c.status) << c.bytes;
        EXPECT_EQ(got.length, c.length) << c.bytes;
        if (c.status != RecordStatus::Complete) {
            EXPECT_EQ(+untouched.Zone, 99) << c.bytes;
        }
    }
}

TEST(DataFileReader, ReadsAFileAndTellsWhyItCannot) {
    testing_support::TempDir dir;
    std::mt19937 rng(8);
    std::vector<uint8_t> file = RandomDataFile(rng, 500);
    ASSERT_TRUE(testing_support::WriteBytes(dir.File("NODEX.dat"), file));
    DataFileReader reader;
    ASSERT_TRUE(reader.Open(dir.File("NODEX.DAT"), {true, 4096}));  // the name in any letter case
    EXPECT_EQ(reader.Size(), static_cast<int64_t>(file.size()));
    size_t live = 0;
    for (const Walked& w : WalkByLengths(file)) live += IsDeleted(w.bytes) ? 0 : 1;
    DataRecordView view;
    size_t records = 0;
    while (reader.Next(view) == DataRecordReader::Step::Record) ++records;
    EXPECT_EQ(records, live);
    DataFileReader missing;
    EXPECT_FALSE(missing.Open(dir.File("OTHER.DAT")));
    EXPECT_EQ(missing.LastError(), ENOENT);
    EXPECT_EQ(missing.Next(view), DataRecordReader::Step::ReadError);
}

// Skimming: records stepped over by their headers and checked without
// decoding, and names compared in the packed text. Every answer is compared
// with the whole decode, on random files with damage of every kind (bytes
// that are no record, cut records, oversized lengths, zero bytes, packed
// words out of range), on the real data files, and on random names that
// hold every character the packing knows and some it does not.

char FoldCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// What the search compared before packed names could be compared: the
// decoded name against the text, ASCII letters folded.
bool StartsWithFolded(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (FoldCase(text[i]) != FoldCase(prefix[i])) return false;
    return true;
}

template <size_t N>
std::string_view FieldText(const char (&field)[N]) {
    return std::string_view(field, strnlen(field, N));
}

// A record of random lengths and random packed words: mostly codes of the
// alphabet, at times code 39 (which ends its word, so the names shift), and
// words out of range when invalid is set.
std::vector<uint8_t> RandomRawRecord(std::mt19937& rng, bool invalid) {
    std::vector<uint8_t> rec(kRecordHeaderSize);
    for (size_t i = 0; i < 15; ++i) rec[i] = static_cast<uint8_t>(rng());
    rec[12] = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : rng() % 8);  // zone, region and host flags often
    rec[15] = static_cast<uint8_t>(rng() % 45);
    rec[16] = static_cast<uint8_t>(rng() % 10);
    rec[17] = static_cast<uint8_t>(rng() % 40);
    rec[18] = static_cast<uint8_t>(rng() % 30);
    rec[19] = static_cast<uint8_t>(rng() % 34);
    rec[20] = static_cast<uint8_t>((rec[17] + rec[18] + rec[19] + 2) / 3 * 2);
    rec[21] = static_cast<uint8_t>(rng());
    for (int i = 0; i < rec[15] + rec[16]; ++i) rec.push_back(static_cast<uint8_t>('!' + rng() % 90));
    for (int i = 0; i < rec[20] / 2; ++i) {
        uint32_t codes[3];
        for (uint32_t& c : codes) c = rng() % 12 == 0 ? 39 : rng() % 39;
        uint32_t word = (codes[0] * 40 + codes[1]) * 40 + codes[2];
        rec.push_back(static_cast<uint8_t>(word & 0xFF));
        rec.push_back(static_cast<uint8_t>(word >> 8));
    }
    if (invalid) {
        switch (rng() % 4) {
            case 0:  // a packed word of 64,000 or more
                if (rec[20] > 0) rec[kRecordHeaderSize + rec[15] + rec[16] + 1 + 2 * (rng() % (rec[20] / 2))] = 0xFA;
                break;
            case 1:  // a zero byte in the phone or the password
                if (rec[15] + rec[16] > 0) rec[kRecordHeaderSize + rng() % (rec[15] + rec[16])] = 0;
                break;
            case 2:  // a packed length that does not fit the names
                rec[20] = static_cast<uint8_t>(rec[20] + 2);
                break;
            default:  // oversized lengths: the header announces more than follows
                rec[15] = static_cast<uint8_t>(200 + rng() % 56);
                break;
        }
    }
    if (rng() % 6 == 0) rec[0] = rec[1] = 0xFF;  // deleted
    return rec;
}

// A file of random records with damage here and there: invalid records,
// bytes of garbage between records, and at times a last record cut short.
std::vector<uint8_t> RandomDamagedFile(std::mt19937& rng, int records) {
    std::vector<uint8_t> file;
    for (int i = 0; i < records; ++i) {
        std::vector<uint8_t> rec = RandomRawRecord(rng, rng() % 15 == 0);
        file.insert(file.end(), rec.begin(), rec.end());
        if (rng() % 25 == 0)
            for (uint32_t n = 1 + rng() % 30; n > 0; --n) file.push_back(static_cast<uint8_t>(rng()));
    }
    if (rng() % 3 == 0 && !file.empty()) file.resize(file.size() - 1 - rng() % std::min<size_t>(file.size(), 40));
    return file;
}

// Walks a file twice, decoding with Next and skimming with Skim, and checks
// that both give the same steps: the same records at the same offsets with
// the same bytes, a header that says what the decoded record says, a
// skimmed record that decodes to the same record, the same damage at the
// same place. Returns the number of steps.
size_t ExpectSameWalk(const std::vector<uint8_t>& file, DataRecordReader::Options options, uint32_t seed,
                      size_t maxPiece) {
    PieceSource decodedSource(file, seed, maxPiece), skimmedSource(file, seed, maxPiece);
    DataRecordReader decoding(decodedSource, options), skimming(skimmedSource, options);
    DataRecordView decoded, skimmed;
    size_t steps = 0;
    for (;; ++steps) {
        SCOPED_TRACE("step " + std::to_string(steps));
        DataRecordReader::Step step = decoding.Next(decoded);
        EXPECT_EQ(skimming.Skim(skimmed), step);
        EXPECT_EQ(skimming.Position(), decoding.Position());
        if (step == DataRecordReader::Step::Record) {
            EXPECT_EQ(skimmed.offset, decoded.offset);
            EXPECT_TRUE(
                std::equal(skimmed.bytes.begin(), skimmed.bytes.end(), decoded.bytes.begin(), decoded.bytes.end()));
            const NodeRecord& r = decoded.record;
            const RecordHeader& h = skimmed.header;
            EXPECT_EQ(+h.zone, +r.Zone);
            EXPECT_EQ(+h.net, +r.Net);
            EXPECT_EQ(+h.node, +r.Node);
            EXPECT_EQ(+h.hubNode, +r.HubNode);
            EXPECT_EQ(+h.flags, +r.Flags);
            EXPECT_EQ(skimmed.Deleted(), decoded.Deleted());
            NodeRecord late;
            std::memset(&late, 0x5A, sizeof late);
            skimmed.Decode(late);
            EXPECT_EQ(std::memcmp(&late, &r, sizeof late), 0);
        } else if (step == DataRecordReader::Step::Damaged) {
            EXPECT_EQ(skimming.LastDamage().offset, decoding.LastDamage().offset);
            EXPECT_EQ(skimming.LastDamage().length, decoding.LastDamage().length);
            if (!options.resynchronise) break;
        } else {
            break;
        }
        if (::testing::Test::HasFailure()) break;
    }
    return steps;
}

// What a record is, from the format's rules alone: a header whose packed
// length is what the three name lengths need, all the bytes its lengths
// announce, no zero byte in phone and password, and packed words below
// 40 * 40 * 40.
RecordDecode ModelCheck(std::span<const uint8_t> b, bool ends) {
    auto notWhole = [&](size_t needed) {
        return ends ? RecordDecode{RecordStatus::Damaged, b.size()} : RecordDecode{RecordStatus::NeedMore, needed};
    };
    if (b.size() < 22) return notWhole(22);
    const size_t length = 22u + b[15] + b[16] + b[20];
    if (b[20] != (b[17] + b[18] + b[19] + 2) / 3 * 2) return {RecordStatus::Invalid, length};
    if (b.size() < length) return notWhole(length);
    for (size_t i = 22; i < 22u + b[15] + b[16]; ++i)
        if (b[i] == 0) return {RecordStatus::Invalid, length};
    for (size_t i = 22u + b[15] + b[16]; i + 1 < length; i += 2)
        if (b[i] + 256 * b[i + 1] >= 64000) return {RecordStatus::Invalid, length};
    return {RecordStatus::Complete, length};
}

TEST(SkimmingReader, StepsOverTheSameRecordsAndDamageAsTheDecodingReader) {
    std::mt19937 rng(1414);
    size_t damaged = 0;
    for (int round = 0; round < 300 && !HasFailure(); ++round) {
        std::vector<uint8_t> file = RandomDamagedFile(rng, 1 + static_cast<int>(rng() % 120));
        DataRecordReader::Options options;
        options.skipDeleted = rng() % 2 == 0;
        options.resynchronise = rng() % 3 != 0;
        options.readSize = rng() % 3 == 0 ? 1 : 16384;
        size_t maxPiece = rng() % 4 == 0 ? 1 : 1 + rng() % 5000;
        ExpectSameWalk(file, options, static_cast<uint32_t>(round), maxPiece);
        // Bytes from anywhere in the file, cut anywhere, as a reader may
        // hold them: the check, the decode and the format's rules agree.
        for (int probe = 0; probe < 60 && !file.empty(); ++probe) {
            size_t at = rng() % file.size();
            size_t n = probe % 3 == 0 ? file.size() - at : std::min<size_t>(file.size() - at, rng() % 300);
            for (bool ends : {false, true}) {
                NodeRecord r{};
                auto bytes = std::span<const uint8_t>(file).subspan(at, n);
                RecordDecode d = DecodeDataRecord(bytes, 0, r, ends), c = CheckDataRecord(bytes, ends),
                             m = ModelCheck(bytes, ends);
                ASSERT_EQ(c.status, d.status) << at << "+" << n;
                ASSERT_EQ(c.length, d.length) << at << "+" << n;
                ASSERT_EQ(c.status, m.status) << at << "+" << n;
                ASSERT_EQ(c.length, m.length) << at << "+" << n;
                damaged += c.status == RecordStatus::Invalid ? 1 : 0;
            }
        }
    }
    EXPECT_GT(damaged, 100u);  // the files did hold damage of every kind
}

TEST(SkimmingReader, WalksTheRealDataFilesAsTheDecodingReader) {
    REQUIRE_SHARED_DATA(shared);
    size_t files = 0;
    for (const auto& dir : std::filesystem::directory_iterator(shared + "/v7")) {
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            std::string name = entry.path().filename().string();
            if (name != "NODEX.DAT" && name != "NODEX.dat") continue;
            std::vector<uint8_t> file = testing_support::ReadBytes(entry.path().string());
            ASSERT_FALSE(file.empty()) << entry.path();
            SCOPED_TRACE(entry.path().string());
            EXPECT_GT(ExpectSameWalk(file, {}, 7, 16384), 1000u);
            // Cut inside its last records, and damaged in its middle.
            std::vector<uint8_t> cut(file.begin(), file.end() - 17);
            for (size_t at = 1000; at < cut.size(); at += cut.size() / 7) cut[at] = 0xFF;
            DataRecordReader::Options resync;
            resync.resynchronise = true;
            ExpectSameWalk(cut, resync, 8, 16384);
            ++files;
        }
    }
    EXPECT_EQ(files, 4u);
}

// Texts compared with names: the decoded name's start with its case and
// characters changed, cut, run on, or random; with characters outside the
// packing alphabet and zero bytes.
std::string RandomPrefix(std::mt19937& rng, std::string_view name) {
    static const std::string odd = std::string("&.,!/\xE9\xC4_@#") + std::string(1, '\0');
    std::string text(name.substr(0, rng() % (name.size() + 1)));
    for (char& c : text) {
        uint32_t roll = rng() % 20;
        if (roll == 0) c = odd[rng() % odd.size()];
        if (roll == 1) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (roll == 2) c = kPackAlphabet[rng() % kPackAlphabet.size()];
    }
    if (rng() % 8 == 0) text.push_back(kPackAlphabet[rng() % kPackAlphabet.size()]);
    if (rng() % 10 == 0) text.push_back(odd[rng() % odd.size()]);
    if (rng() % 30 == 0) text = std::string(rng() % 40, 'E');
    return text;
}

TEST(NamePrefix, AnswersAsTheDecodedNamesAnswer) {
    std::mt19937 rng(31);
    const RecordName names[] = {RecordName::System, RecordName::Sysop, RecordName::Location};
    size_t matches = 0, tries = 0;
    for (int round = 0; round < 20000; ++round) {
        std::vector<uint8_t> rec = RandomRawRecord(rng, false);
        NodeRecord r{};
        ASSERT_EQ(DecodeDataRecord(rec, 0, r).status, RecordStatus::Complete);
        const std::string_view decoded[] = {FieldText(r.SystemName), FieldText(r.SysopName), FieldText(r.Location)};
        // The names as long as the header says, before the record's fields
        // cut them: prefixes longer than a field holds.
        const std::string text =
            UnpackText(std::span<const uint8_t>(rec).subspan(kRecordHeaderSize + rec[15] + rec[16], rec[20]));
        const size_t starts[] = {0, rec[17], static_cast<size_t>(rec[17]) + rec[18]};
        for (int which = 0; which < 3; ++which) {
            std::string whole = starts[which] < text.size() ? text.substr(starts[which], rec[17 + which]) : "";
            std::string prefix = RandomPrefix(rng, rng() % 2 ? whole : std::string(decoded[which]));
            bool expected = StartsWithFolded(decoded[which], prefix);
            ASSERT_EQ(NamePrefix(names[which], prefix).Matches(rec), expected)
                << "name \"" << decoded[which] << "\" prefix \"" << prefix << "\"";
            matches += expected ? 1 : 0;
            ++tries;
        }
    }
    // Both answers came often.
    EXPECT_GT(matches, tries / 5);
    EXPECT_LT(matches, tries * 4 / 5);
}

// Names as writers store them: typed text packed, names longer than the
// record keeps, and the cases a search meets.
TEST(NamePrefix, ComparesStoredNamesAsTheyComeBack) {
    NodeRecord r{};
    std::strcpy(r.SystemName, "Tom & Jerry's BBS");
    std::strcpy(r.SysopName, "John Q. Public");
    std::strcpy(r.Location, "St. Louis, MO");
    std::vector<uint8_t> rec(kRecordMaxSize);
    rec.resize(static_cast<size_t>(BuildDataRecord(r, rec)));
    struct Case {
        RecordName name;
        const char* prefix;
        bool matches;
    };
    const Case cases[] = {
        {RecordName::System, "", true},
        {RecordName::System, "tom", true},
        {RecordName::System, "TOM   JERRY'S BBS", true},
        {RecordName::System, "Tom & Jerry", false},  // '&' comes back as a blank
        {RecordName::System, "Tom   Jerry's BBSX", false},
        {RecordName::Sysop, "john q  p", true},
        {RecordName::Sysop, "John Q. P", false},
        {RecordName::Location, "st  louis  mo", true},
        {RecordName::Location, "Louis", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NamePrefix(c.name, c.prefix).Matches(rec), c.matches) << static_cast<int>(c.name) << c.prefix;
    // Bytes cut short of the record match nothing, however little is compared.
    for (size_t cut : {size_t{0}, size_t{21}, rec.size() - 1})
        EXPECT_FALSE(NamePrefix(RecordName::System, "").Matches(std::span<const uint8_t>(rec).first(cut))) << cut;
}

}  // namespace
}  // namespace kestrin
