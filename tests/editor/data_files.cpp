/*
 * Builds data files byte by byte, serves them from memory through the library's source interface,
 * and gets reference records by running the library's sequential reader with deleted records
 * skipped. RawRecord writes the 22-byte header (zone, net and node at offsets 0, 2 and 4, flags at
 * 12, phone length at 15, a baud code at 21) and then the phone. DataFileBuilder appends such
 * records and pads to an exact size. MemorySource hands the bytes out in capped pieces, can fail
 * from a chosen read on, and notes each reading thread under its mutex.
 */
#include "tests/editor/data_files.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "common/byte_fields.h"
#include "tests/support/test_support.h"

namespace editor_test {

std::vector<uint8_t> RawRecord(int16_t zone, int16_t net, int16_t node, uint16_t flags, std::string_view phone) {
    // The phone's length is stored in the single byte at offset 15.
    if (phone.size() > 255) throw std::invalid_argument("a phone of at most 255 bytes");
    std::vector<uint8_t> r(22 + phone.size(), 0);
    common::StoreS16(&r[0], zone);
    common::StoreS16(&r[2], net);
    common::StoreS16(&r[4], node);
    common::StoreU16(&r[12], flags);
    r[15] = static_cast<uint8_t>(phone.size());
    r[21] = 32;  // 9600 baud
    std::memcpy(r.data() + 22, phone.data(), phone.size());
    return r;
}

int32_t DataFileBuilder::Add(const std::vector<uint8_t>& record) {
    auto offset = static_cast<int32_t>(bytes_.size());
    bytes_.insert(bytes_.end(), record.begin(), record.end());
    return offset;
}

void DataFileBuilder::FillTo(size_t size) {
    // A gap of 1 to 21 bytes cannot hold even a bare header, so no record sequence fills it
    // exactly.
    if (size < bytes_.size() || (size > bytes_.size() && size - bytes_.size() < 22))
        throw std::invalid_argument("cannot fill to that size");
    while (bytes_.size() < size) {
        size_t missing = size - bytes_.size();
        // The longest record, unless that would leave less than a header.
        size_t length = std::min<size_t>(missing, 22 + 255);
        // Example: 290 bytes missing gives 277, leaving 13, less than a header, so 268 is taken
        // instead and the next pass fills the last 22 with an empty-phone record.
        if (missing - length != 0 && missing - length < 22) length = missing - 22;
        Add(RawRecord(1, 9999, filler_++, 0, std::string(length - 22, 'F')));
    }
}

// Overwrites the record's zone; offset must be one that Add returned, or the bytes of some other
// field are changed.
void DataFileBuilder::MarkDeleted(int32_t offset) { common::StoreS16(&bytes_[static_cast<size_t>(offset)], -1); }

bool DataFileBuilder::Write(const std::string& path) const { return testing_support::WriteBytes(path, bytes_); }

int64_t MemorySource::Read(std::span<uint8_t> out) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        threads_.push_back(std::this_thread::get_id());
    }
    // Every call is counted, failing ones too, so once reads_ reaches failAt_ each later read also
    // returns -1; failAt 1 fails the very first read.
    ++reads_;
    if (failAt_ > 0 && reads_ >= failAt_) return -1;
    // Returns 0 once every byte has been handed out, and never more than maxPiece_ per call.
    size_t n = std::min({out.size(), bytes_.size() - next_, maxPiece_});
    if (n > 0) std::memcpy(out.data(), bytes_.data() + next_, n);  // an empty file has no data pointer
    next_ += n;
    return static_cast<int64_t>(n);
}

std::vector<std::thread::id> MemorySource::Threads() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return threads_;
}

namespace {

// Collects records until the reader's first step that is not a record, so a cut or failing file
// yields only the records before that point.
std::vector<NodeRecord> ReadAll(kestrin::DataSource& source) {
    kestrin::DataRecordReader::Options options;
    options.skipDeleted = true;
    kestrin::DataRecordReader reader(source, options);
    std::vector<NodeRecord> out;
    kestrin::DataRecordView view;
    while (reader.Next(view) == kestrin::DataRecordReader::Step::Record) out.push_back(view.record);
    return out;
}

}  // namespace

std::vector<NodeRecord> ReferenceRecords(const std::vector<uint8_t>& bytes) {
    MemorySource source(bytes);
    return ReadAll(source);
}

std::vector<NodeRecord> ReferenceRecords(const std::string& path) {
    kestrin::DataFileSource source;
    // A path that cannot be opened gives an empty list.
    if (!source.Open(path)) return {};
    return ReadAll(source);
}

bool SameRecords(const std::vector<NodeRecord>& a, const std::vector<NodeRecord>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof a[i]) != 0) return false;
    return true;
}

}  // namespace editor_test
