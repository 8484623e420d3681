// The editor's reader of the data file: two 16,384-byte buffers with the
// next block read ahead on a worker, every record decoded by the library.
// Files laid out byte by byte put records across the buffer boundaries, end
// the file at them and inside records, mark records deleted and make reads
// fail; a model-based test compares random files with the library's reader
// fed the whole file at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "editor/core/dat_stream.h"
#include "tests/editor/data_files.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/test_support.h"

namespace editor_test {
namespace {

constexpr size_t kBlock = DatStream::kBufferSize;

struct StreamRead {
    std::vector<NodeRecord> records;
    int last = -1;  // what ReadDatRecord returned at the end
};

StreamRead ReadStream(DatStream& stream) {
    StreamRead out;
    NodeRecord record{};
    while ((out.last = stream.ReadDatRecord(record)) == DatStream::kRecordRead) out.records.push_back(record);
    // Once ended, a stream stays ended.
    EXPECT_EQ(stream.ReadDatRecord(record), out.last);
    return out;
}

std::unique_ptr<DatStream> OpenMemory(std::vector<uint8_t> bytes, int failAt = 0, size_t maxPiece = SIZE_MAX) {
    DatStream::OpenStatus status;
    auto stream = DatStream::Open(std::make_unique<MemorySource>(std::move(bytes), failAt, maxPiece), status);
    EXPECT_EQ(status, DatStream::OpenStatus::Ok);
    return stream;
}

std::string Phone(const NodeRecord& r) { return std::string(r.Phone, strnlen(r.Phone, sizeof r.Phone)); }

// A record is put together whatever part of it lies in the first buffer:
// every start from 44 bytes before the boundary (the whole record before
// it) to the boundary itself, at the first and at the second boundary.
TEST(DatStreamTest, ARecordThatStraddlesTheBuffersIsPutTogether) {
    for (size_t boundary : {kBlock, 2 * kBlock}) {
        for (size_t before = 0; before <= 44; ++before) {
            SCOPED_TRACE("record starts " + std::to_string(before) + " bytes before " + std::to_string(boundary));
            DataFileBuilder file;
            file.FillTo(boundary - before);
            int32_t offset = file.Add(RawRecord(2, 240, 77, FlagHost, "49-69-0123456789-ABCDEFGH"));  // 47 bytes
            file.Add(RawRecord(2, 240, 78, 0, "after"));
            file.FillTo(boundary + 3 * kBlock / 2);
            auto stream = OpenMemory(file.Bytes());
            ASSERT_TRUE(stream);
            StreamRead read = ReadStream(*stream);
            EXPECT_EQ(read.last, DatStream::kEndOfData);
            ASSERT_TRUE(SameRecords(read.records, ReferenceRecords(file.Bytes())));
            auto it = std::find_if(read.records.begin(), read.records.end(),
                                   [&](const NodeRecord& r) { return r.DataOffset == offset; });
            ASSERT_NE(it, read.records.end());
            EXPECT_EQ(+it->Node, 77);
            EXPECT_EQ(+it->Flags, FlagHost);
            EXPECT_EQ(+it->Baud, 9600);
            EXPECT_EQ(Phone(*it), "49-69-0123456789-ABCDEFGH");
            EXPECT_EQ(Phone(*(it + 1)), "after");
        }
    }
}

// Files that end exactly at a boundary, just before it and just after it.
TEST(DatStreamTest, FilesEndingAtTheBufferBoundaries) {
    for (size_t size : {size_t{0}, size_t{22}, kBlock - 1, kBlock, kBlock + 22, 2 * kBlock, 3 * kBlock - 22}) {
        SCOPED_TRACE("file of " + std::to_string(size) + " bytes");
        DataFileBuilder file;
        file.FillTo(size);
        auto stream = OpenMemory(file.Bytes());
        ASSERT_TRUE(stream);
        StreamRead read = ReadStream(*stream);
        EXPECT_EQ(read.last, DatStream::kEndOfData);
        EXPECT_TRUE(SameRecords(read.records, ReferenceRecords(file.Bytes())));
        EXPECT_EQ(read.records.empty(), size == 0);
        // Every block of the file was read once, and the end once more
        // when the file fills its last block exactly.
        int blocks = static_cast<int>(size / kBlock) + 1;
        EXPECT_EQ(stream->Fills(), blocks);
    }
}

// A file shorter than one buffer is read whole by the first fill, on the
// thread that opens the stream; no read-ahead is started.
TEST(DatStreamTest, AFileShorterThanOneBufferIsReadByTheFirstFill) {
    testing_support::TempDir dir;
    CompileList(dir.Path(), "NODEX", kSmallNodelist, kSmallPointlist);
    auto bytes = testing_support::ReadBytes(dir.File("NODEX.DAT"));
    ASSERT_GT(bytes.size(), 300u);
    ASSERT_LT(bytes.size(), kBlock);
    auto source = std::make_unique<MemorySource>(bytes);
    MemorySource* watched = source.get();
    DatStream::OpenStatus status;
    auto stream = DatStream::Open(std::move(source), status);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->Fills(), 1);
    auto threads = watched->Threads();
    EXPECT_EQ(threads, (std::vector<std::thread::id>(2, std::this_thread::get_id())))
        << "one read of the bytes and one that finds the end, both here";
    StreamRead read = ReadStream(*stream);
    EXPECT_EQ(read.last, DatStream::kEndOfData);
    EXPECT_EQ(stream->Fills(), 1);
    EXPECT_EQ(watched->Threads().size(), 2u);
    EXPECT_TRUE(SameRecords(read.records, ReferenceRecords(bytes)));
    ASSERT_EQ(read.records.size(), 12u);
    // The first record and the texts as the file gives them back: packed in
    // upper case, read with every word capitalised.
    EXPECT_EQ(read.records[0].DataOffset, 0);
    EXPECT_STREQ(read.records[0].SystemName, "Zone Two Coordinator");
    EXPECT_STREQ(read.records[0].SysopName, "Zed Coordinator");
    EXPECT_STREQ(read.records[0].Location, "Europe");
    EXPECT_EQ(read.records[0].Flags & FlagZone, FlagZone);
}

// Blocks after the first are read on the worker, in file order, each while
// the block before is decoded.
TEST(DatStreamTest, TheNextBlockIsReadAheadOnAWorker) {
    DataFileBuilder file;
    file.FillTo(5 * kBlock + 1000);
    auto source = std::make_unique<MemorySource>(file.Bytes(), 0, 5000);  // short reads, too
    MemorySource* watched = source.get();
    DatStream::OpenStatus status;
    auto stream = DatStream::Open(std::move(source), status);
    ASSERT_TRUE(stream);
    StreamRead read = ReadStream(*stream);
    EXPECT_EQ(read.last, DatStream::kEndOfData);
    EXPECT_TRUE(SameRecords(read.records, ReferenceRecords(file.Bytes())));
    EXPECT_EQ(stream->Fills(), 6);
    auto threads = watched->Threads();
    // 4 reads of 5000 bytes make the first block, here; the rest elsewhere.
    ASSERT_GT(threads.size(), 4u);
    for (size_t i = 0; i < threads.size(); ++i)
        EXPECT_EQ(threads[i] == std::this_thread::get_id(), i < 4) << "read " << i;
}

// Deleted records (zone -1) are never delivered, wherever they lie.
TEST(DatStreamTest, DeletedRecordsAreSkipped) {
    DataFileBuilder file;
    std::vector<int32_t> live, deleted;
    deleted.push_back(file.Add(RawRecord(1, 1, 1, 0, "first, deleted")));
    live.push_back(file.Add(RawRecord(1, 1, 2, 0, "live")));
    file.FillTo(kBlock - 10);
    deleted.push_back(file.Add(RawRecord(1, 1, 3, 0, "straddles, deleted")));
    live.push_back(file.Add(RawRecord(1, 1, 4, 0, "live")));
    file.FillTo(2 * kBlock - 30);
    live.push_back(file.Add(RawRecord(1, 1, 5, 0, "straddles, live")));
    deleted.push_back(file.Add(RawRecord(1, 1, 6, 0, "last, deleted")));
    for (int32_t offset : deleted) file.MarkDeleted(offset);
    auto stream = OpenMemory(file.Bytes());
    StreamRead read = ReadStream(*stream);
    for (const NodeRecord& r : read.records) {
        EXPECT_NE(+r.Zone, -1);
        EXPECT_EQ(std::count(deleted.begin(), deleted.end(), r.DataOffset), 0);
    }
    for (int32_t offset : live)
        EXPECT_EQ(std::count_if(read.records.begin(), read.records.end(),
                                [&](const NodeRecord& r) { return r.DataOffset == offset; }),
                  1);
    EXPECT_TRUE(SameRecords(read.records, ReferenceRecords(file.Bytes())));
}

// A file that ends inside its last record (a write cut short) ends the
// records there, whether the cut is in the header or after it, in the first
// buffer or a later one: the records before it are all delivered.
TEST(DatStreamTest, ATruncatedLastRecordEndsTheData) {
    for (size_t at : {size_t{600}, kBlock + 600}) {
        for (size_t keep : {size_t{1}, size_t{21}, size_t{22}, size_t{30}, size_t{46}}) {
            SCOPED_TRACE("record at " + std::to_string(at) + " cut after " + std::to_string(keep) + " bytes");
            DataFileBuilder file;
            file.FillTo(at);
            auto whole = file.Bytes();
            file.Add(RawRecord(3, 3, 3, 0, "twenty-five bytes of text"));  // 47 bytes
            std::vector<uint8_t> cut(file.Bytes().begin(), file.Bytes().begin() + static_cast<long>(at + keep));
            auto stream = OpenMemory(cut);
            StreamRead read = ReadStream(*stream);
            EXPECT_EQ(read.last, DatStream::kEndOfData);
            EXPECT_TRUE(SameRecords(read.records, ReferenceRecords(whole)));
        }
    }
}

// A read that fails: on the first block the stream does not open; later,
// the records of the blocks before are delivered and then the error.
TEST(DatStreamTest, AFailedReadIsAReadError) {
    DataFileBuilder file;
    file.FillTo(4 * kBlock);
    DatStream::OpenStatus status;
    EXPECT_FALSE(DatStream::Open(std::make_unique<MemorySource>(file.Bytes(), 1), status));
    EXPECT_EQ(status, DatStream::OpenStatus::ReadFailed);
    EXPECT_EQ(ResultOfOpen(status), ResultDataRead);

    auto all = ReferenceRecords(file.Bytes());
    for (int failAt = 2; failAt <= 4; ++failAt) {
        SCOPED_TRACE("read " + std::to_string(failAt) + " fails");
        auto stream = OpenMemory(file.Bytes(), failAt);
        ASSERT_TRUE(stream);
        StreamRead read = ReadStream(*stream);
        EXPECT_EQ(read.last, DatStream::kReadError);
        // Every record that lies whole in the blocks read is delivered.
        size_t whole = 0;
        while (whole < all.size() && all[whole].DataOffset + 277 <= static_cast<int32_t>((failAt - 1) * kBlock))
            ++whole;
        ASSERT_GE(read.records.size(), whole);
        ASSERT_LT(read.records.size(), all.size());
        std::vector<NodeRecord> prefix(all.begin(), all.begin() + static_cast<long>(read.records.size()));
        EXPECT_TRUE(SameRecords(read.records, prefix));
    }

    testing_support::TempDir dir;
    EXPECT_FALSE(DatStream::Open(dir.File("NODEX.DAT"), status));
    EXPECT_EQ(status, DatStream::OpenStatus::OpenFailed);
    EXPECT_EQ(ResultOfOpen(status), ResultDataOpen);
}

// Random files: records of random lengths, some deleted, the file cut
// anywhere, delivered by the source in pieces of random sizes. The stream
// gives exactly the records the library's reader gives for the whole file
// at once.
TEST(DatStreamTest, RandomFilesReadAsTheLibraryReadsThem) {
    std::mt19937 random(1414);
    int straddling = 0;
    for (int round = 0; round < 300; ++round) {
        DataFileBuilder file;
        size_t target = random() % (4 * kBlock);
        std::vector<int32_t> offsets;
        while (file.Size() < target) {
            size_t phone = random() % 3 == 0 ? random() % 256 : random() % 40;
            int32_t offset = file.Add(RawRecord(static_cast<int16_t>(1 + random() % 6), static_cast<int16_t>(random()),
                                                static_cast<int16_t>(offsets.size()), 0, std::string(phone, 'p')));
            offsets.push_back(offset);
            size_t end = file.Size();
            if (offset / kBlock != (end - 1) / kBlock) ++straddling;
            if (random() % 5 == 0) file.MarkDeleted(offset);
        }
        std::vector<uint8_t> bytes = file.Bytes();
        if (random() % 3 == 0 && !bytes.empty()) bytes.resize(random() % bytes.size());
        size_t piece = random() % 2 ? SIZE_MAX : 1 + random() % 9000;
        auto stream = OpenMemory(bytes, 0, piece);
        ASSERT_TRUE(stream);
        StreamRead read = ReadStream(*stream);
        ASSERT_EQ(read.last, DatStream::kEndOfData) << "round " << round;
        ASSERT_TRUE(SameRecords(read.records, ReferenceRecords(bytes))) << "round " << round;
    }
    EXPECT_GT(straddling, 100) << "records across the boundaries";
}

// The real nodelist's data file, read through the stream, gives what the
// library's reader gives.
TEST(DatStreamTest, TheRealDataFileReadsAsTheLibraryReadsIt) {
    REQUIRE_SHARED_DATA(shared);
    std::string path = shared + "/v7/fastlst-362/NODEX.DAT";
    DatStream::OpenStatus status;
    auto stream = DatStream::Open(path, status);
    ASSERT_TRUE(stream);
    StreamRead read = ReadStream(*stream);
    EXPECT_EQ(read.last, DatStream::kEndOfData);
    auto reference = ReferenceRecords(path);
    ASSERT_GT(reference.size(), 10000u);
    EXPECT_TRUE(SameRecords(read.records, reference));
    EXPECT_GT(stream->Fills(), 100);
}

}  // namespace
}  // namespace editor_test
