// Skimming the data file: records stepped over by their headers and checked
// without decoding, and names compared in the packed text. Every answer is
// compared with the whole decode, on random files with damage of every kind
// (bytes that are no record, cut records, oversized lengths, zero bytes,
// packed words out of range), on the real data files, and on random names
// that hold every character the packing knows and some it does not.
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

// Delivers the bytes in pieces of random sizes; the same seed gives the same pieces.
class PieceSource : public DataSource {
public:
    PieceSource(const std::vector<uint8_t>& bytes, uint32_t seed, size_t maxPiece)
        : bytes_(bytes), rng_(seed), maxPiece_(maxPiece) {}
    int64_t Read(std::span<uint8_t> out) override {
        size_t piece = std::min({out.size(), bytes_.size() - at_, 1 + rng_() % maxPiece_});
        std::memcpy(out.data(), bytes_.data() + at_, piece);
        at_ += piece;
        return static_cast<int64_t>(piece);
    }

private:
    const std::vector<uint8_t>& bytes_;
    std::mt19937 rng_;
    size_t maxPiece_;
    size_t at_ = 0;
};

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
}

}  // namespace
}  // namespace kestrin
