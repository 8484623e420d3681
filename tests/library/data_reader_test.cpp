// The one sequential reader of the node data file: records put together
// from pieces of any size, deleted records skipped on request, and a file
// that ends inside a record or cannot be read reported where it happens.
#include <gtest/gtest.h>

#include <cstring>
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

}  // namespace
}  // namespace kestrin
