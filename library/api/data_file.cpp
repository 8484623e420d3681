// Records of the node data file read and written in the file.
#include "library/api/data_file.h"

#include <array>
#include <atomic>
#include <climits>

#include "common/byte_fields.h"
#include "library/api/record.h"
#include "platform/file.h"

namespace kestrin {
namespace {

std::atomic<uint64_t> g_dataWrites{0};

bool OpenData(platform::File& file, const char* path, platform::Access access, platform::Share share) {
    if (path == nullptr) return false;
    platform::OpenOptions options;
    options.access = access;
    options.share = share;
    // A lookup reads a data file the user may not write.
    options.readOnlyFallback = share == platform::Share::DenyNone;
    options.reopenIfRemoved = true;
    return file.Open(path, options);
}

bool OpenForAppend(platform::File& file, const char* path) {
    return OpenData(file, path, platform::Access::WriteOnly, platform::Share::DenyWrite);
}

}  // namespace

bool OpenDataFile(platform::File& file, const char* path) {
    return OpenData(file, path, platform::Access::ReadWrite, platform::Share::DenyNone);
}

bool OpenDataForLookup(platform::File& file, const char* path) {
    if (path == nullptr) return false;
    platform::OpenOptions options;
    options.access = platform::Access::ReadOnly;
    options.unlocked = true;
    return file.Open(path, options);
}

bool OpenDataForChange(platform::File& file, const char* path) {
    return OpenData(file, path, platform::Access::ReadWrite, platform::Share::DenyWrite);
}

namespace {

// The one record reader, for a file of either kind.
template <typename DataFile>
int ReadRecordFrom(DataFile& dataFile, int32_t offset, NodeRecord& r) {
    if (offset < 0) return ResultDataSeek;
    // One read takes the header and as much as the records this library
    // writes can be long; a longer one (the length bytes can announce up to
    // kRecordLimit) is read on in a second. The buffer bounds every later
    // copy. Only a short read asks the file's size, to tell a position past
    // the end (7) from a record cut short (6).
    std::array<uint8_t, kRecordLimit> buffer;
    constexpr size_t kFirstRead = (kRecordMaxSize + 63) / 64 * 64;
    static_assert(kFirstRead >= static_cast<size_t>(kRecordHeaderSize) && kFirstRead <= kRecordLimit);
    int64_t got = dataFile.ReadSomeAt(offset, std::span<uint8_t>(buffer).first(kFirstRead));
    if (got < 0) return ResultDataRead;
    if (got < kRecordHeaderSize) {
        int64_t size = dataFile.Size();
        return size < 0 || offset > size ? ResultDataSeek : ResultDataRead;
    }
    bool toEnd = static_cast<size_t>(got) < kFirstRead;
    const size_t length = static_cast<size_t>(RecordLength(buffer));
    if (!toEnd && length > static_cast<size_t>(got)) {
        std::span<uint8_t> rest = std::span<uint8_t>(buffer).subspan(static_cast<size_t>(got), length - kFirstRead);
        int64_t more = dataFile.ReadSomeAt(offset + got, rest);
        if (more < 0) return ResultDataRead;
        got += more;
        toEnd = static_cast<size_t>(more) < rest.size();
    }
    std::span<const uint8_t> bytes = std::span<const uint8_t>(buffer).first(static_cast<size_t>(got));
    return DecodeDataRecord(bytes, offset, r, toEnd).status == RecordStatus::Complete ? ResultOk : ResultDataRead;
}

}  // namespace

int ReadNodeRecord(platform::File& dataFile, int32_t offset, NodeRecord& r) {
    return ReadRecordFrom(dataFile, offset, r);
}

int ReadNodeRecord(platform::QuickFile& dataFile, int32_t offset, NodeRecord& r) {
    return ReadRecordFrom(dataFile, offset, r);
}

uint64_t DataWriteGeneration() { return g_dataWrites.load(); }

int AppendNodeRecord(platform::File& file, NodeRecord& record) {
    ++g_dataWrites;
    int64_t end = file.Size();
    if (end < 0 || end > INT32_MAX) return ResultDataSeek;
    std::array<uint8_t, kRecordMaxSize> buffer{};
    int length = BuildDataRecord(record, buffer);
    if (!file.WriteAt(end, std::span<const uint8_t>(buffer).first(static_cast<size_t>(length)))) {
        // A record cut short at the end would stop every walk of the file
        // there; take back whatever part of it reached the disk.
        bool cutBack = file.Truncate(end);
        static_cast<void>(cutBack);  // the write failed either way
        return ResultDataWrite;
    }
    record.DataOffset = static_cast<int32_t>(end);
    return ResultOk;
}

int AppendNodeRecord(NodeRequest& request) {
    if (request.Record == nullptr) return ResultDataWrite;
    platform::File file;
    if (!OpenForAppend(file, request.DataPath)) return ResultDataOpen;
    return AppendNodeRecord(file, *request.Record);
}

void MarkRecordDeleted(platform::File& file, int32_t offset) {
    ++g_dataWrites;
    int64_t size = file.Size();
    if (offset < 0 || size < 0 || int64_t{offset} + kRecordHeaderSize > size) return;
    uint8_t deleted[2];
    common::StoreS16(deleted, kDeletedZone);
    file.WriteAt(offset, deleted);
}

void MarkRecordDeleted(const NodeRequest& request, int32_t offset) {
    platform::File file;
    if (offset < 0 || !OpenForAppend(file, request.DataPath)) return;
    MarkRecordDeleted(file, offset);
}

}  // namespace kestrin
