// Data files laid out byte by byte for the tests of the editor's own reader
// of the data file, sources of their bytes that can fail, and the records
// the library's sequential reader finds in a file (the reference).
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kestrin.h"
#include "kestrin/tools.h"

namespace editor_test {

// One record as the data file holds it: the 22-byte header, the phone, no
// password and no packed names (so its length is 22 + the phone's).
std::vector<uint8_t> RawRecord(int16_t zone, int16_t net, int16_t node, uint16_t flags, std::string_view phone);

// A data file put together record by record, remembering where each starts.
class DataFileBuilder {
public:
    // Appends a record; returns its offset.
    int32_t Add(const std::vector<uint8_t>& record);
    // Appends records of phone-only filler until the file is exactly size
    // bytes long (at least 22 bytes must be missing, or none). Their nodes
    // count up from 1 in net 9999.
    void FillTo(size_t size);
    // Marks the record at offset deleted (zone -1), as the library does.
    void MarkDeleted(int32_t offset);

    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    size_t Size() const { return bytes_.size(); }
    bool Write(const std::string& path) const;

private:
    std::vector<uint8_t> bytes_;
    int16_t filler_ = 1;
};

// The bytes of a file from memory, as a data file's source delivers them:
// in pieces of at most maxPiece bytes, failing from the failAt-th read on
// (0: never). Notes the thread of every read.
class MemorySource : public kestrin::DataSource {
public:
    explicit MemorySource(std::vector<uint8_t> bytes, int failAt = 0, size_t maxPiece = SIZE_MAX)
        : bytes_(std::move(bytes)), failAt_(failAt), maxPiece_(maxPiece) {}
    int64_t Read(std::span<uint8_t> out) override;
    std::vector<std::thread::id> Threads() const;

private:
    std::vector<uint8_t> bytes_;
    size_t next_ = 0;
    int failAt_;
    size_t maxPiece_;
    int reads_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::thread::id> threads_;
};

// The live records of a data file as the library's sequential reader gives
// them, read from memory in one piece.
std::vector<NodeRecord> ReferenceRecords(const std::vector<uint8_t>& bytes);
// The same of a file.
std::vector<NodeRecord> ReferenceRecords(const std::string& path);

// Records compared byte for byte (both come zero-filled from the decoder).
bool SameRecords(const std::vector<NodeRecord>& a, const std::vector<NodeRecord>& b);

}  // namespace editor_test
