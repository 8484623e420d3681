// The one sequential reader of the node data file: a record at a time from
// whatever pieces the source delivers, every record checked by
// CheckDataRecord and decoded by DecodeDataRecord unless the caller skims.
#include <algorithm>
#include <climits>
#include <cstring>

#include "kestrin/tools.h"
#include "library/api/record.h"
#include "platform/file.h"

namespace kestrin {

DataSource::~DataSource() = default;

DataRecordReader::DataRecordReader(DataSource& source) : DataRecordReader(source, Options{}) {}

DataRecordReader::DataRecordReader(DataSource& source, Options options) : source_(source), options_(options) {
    options_.readSize = std::max<size_t>(options_.readSize, kRecordLimit);
}

// Makes at least wanted bytes available from begin_ on, reading as much as
// the source gives; false when the file ends before or cannot be read.
bool DataRecordReader::Fill(size_t wanted) {
    if (end_ - begin_ >= wanted) return true;
    if (atEnd_ || failed_) return false;
    // What is left of the last piece moves to the front, so that a record
    // that straddles two pieces lies in one place.
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (buffer_.size() < end_ + options_.readSize) buffer_.resize(end_ + options_.readSize);
    while (end_ < wanted) {
        int64_t got = source_.Read(std::span<uint8_t>(buffer_).subspan(end_));
        if (got < 0) {
            failed_ = true;
            return false;
        }
        if (got == 0) {
            atEnd_ = true;
            return false;
        }
        end_ += static_cast<size_t>(got);
    }
    return true;
}

bool DataRecordReader::RecordsStartAt(size_t at) {
    size_t first = 0;
    for (int records = 0; records < 2; ++records) {
        for (;;) {
            const size_t from = at + first;
            Fill(from + kRecordLimit);
            if (end_ - begin_ <= from) return records > 0 && atEnd_;  // the file ends after the first
            std::span<const uint8_t> bytes(buffer_.data() + begin_ + from, end_ - begin_ - from);
            RecordDecode decoded = CheckRecord(bytes, atEnd_);
            if (decoded.status == RecordStatus::NeedMore) {
                if (!Fill(from + decoded.length)) return false;
                continue;
            }
            if (decoded.status != RecordStatus::Complete) return false;
            first += decoded.length;
            break;
        }
    }
    return true;
}

// Steps over damage a byte at a time until whole records start again (or
// the file ends), and reports the range stepped over.
DataRecordReader::Step DataRecordReader::SkipDamage() {
    lastDamage_.offset = position_;
    do {
        ++begin_;
        ++position_;
    } while (!failed_ && (begin_ < end_ || Fill(1)) && !RecordsStartAt(0));
    if (failed_) return Step::ReadError;
    lastDamage_.length = position_ - lastDamage_.offset;
    return Step::Damaged;
}

DataRecordReader::Step DataRecordReader::Next(DataRecordView& out) { return Advance(out, true); }
DataRecordReader::Step DataRecordReader::Skim(DataRecordView& out) { return Advance(out, false); }

DataRecordReader::Step DataRecordReader::Advance(DataRecordView& out, bool decode) {
    for (;;) {
        if (damaged_) return Step::Damaged;
        if (begin_ == end_ && !Fill(1)) return failed_ ? Step::ReadError : Step::End;
        // A record past 2 GiB cannot be named by a DataOffset.
        if (position_ > INT32_MAX) {
            lastDamage_ = {position_, 0};
            damaged_ = true;
            return Step::Damaged;
        }
        std::span<const uint8_t> bytes(buffer_.data() + begin_, end_ - begin_);
        int32_t offset = static_cast<int32_t>(position_);
        RecordDecode decoded =
            decode ? DecodeDataRecord(bytes, offset, out.record, atEnd_) : CheckRecord(bytes, atEnd_);
        if (decoded.status == RecordStatus::NeedMore) {
            // The record goes on in the next piece; at the end of the file
            // the decoder is asked again and calls it damaged.
            if (!Fill(decoded.length) && failed_) return Step::ReadError;
            continue;
        }
        if (decoded.status == RecordStatus::Damaged || decoded.status == RecordStatus::Invalid) {
            if (options_.resynchronise) return SkipDamage();
            lastDamage_ = {position_, 0};
            damaged_ = true;
            return Step::Damaged;
        }
        out.header = ReadRecordHeader(bytes);
        out.offset = offset;
        out.bytes = bytes.first(decoded.length);
        begin_ += decoded.length;
        position_ += static_cast<int64_t>(decoded.length);
        if (options_.skipDeleted && out.Deleted()) continue;
        return Step::Record;
    }
}

// A data file read from its start, a piece at a time.
struct KESTRIN_LOCAL DataFileSource::Parts {
    platform::File file;
    int64_t size = 0;
    int64_t next = 0;
};

DataFileSource::DataFileSource() : parts_(std::make_unique<Parts>()) {}
DataFileSource::~DataFileSource() = default;

bool DataFileSource::Open(const std::string& path) {
    parts_ = std::make_unique<Parts>();
    platform::OpenOptions open;
    open.access = platform::Access::ReadOnly;
    open.share = platform::Share::DenyNone;
    if (!parts_->file.Open(path, open)) return false;
    parts_->size = parts_->file.Size();
    return true;
}

int64_t DataFileSource::Read(std::span<uint8_t> out) {
    int64_t got = parts_->file.ReadSomeAt(parts_->next, out);
    if (got > 0) parts_->next += got;
    return got;
}

int64_t DataFileSource::Size() const { return parts_->size; }
int DataFileSource::LastError() const { return parts_->file.LastError(); }

struct KESTRIN_LOCAL DataFileReader::Parts {
    DataFileSource source;
    std::unique_ptr<DataRecordReader> reader;
};

DataFileReader::DataFileReader() : parts_(std::make_unique<Parts>()) {}
DataFileReader::~DataFileReader() = default;

bool DataFileReader::Open(const std::string& path, DataRecordReader::Options options) {
    parts_ = std::make_unique<Parts>();
    if (!parts_->source.Open(path)) return false;
    parts_->reader = std::make_unique<DataRecordReader>(parts_->source, options);
    return true;
}

DataRecordReader::Step DataFileReader::Next(DataRecordView& out) {
    if (!parts_->reader) return DataRecordReader::Step::ReadError;
    return parts_->reader->Next(out);
}

DataRecordReader::Step DataFileReader::Skim(DataRecordView& out) {
    if (!parts_->reader) return DataRecordReader::Step::ReadError;
    return parts_->reader->Skim(out);
}

int64_t DataFileReader::Position() const { return parts_->reader ? parts_->reader->Position() : 0; }
DataRecordReader::DamagedRange DataFileReader::LastDamage() const {
    return parts_->reader ? parts_->reader->LastDamage() : DataRecordReader::DamagedRange{};
}
int64_t DataFileReader::Size() const { return parts_->source.Size(); }
int DataFileReader::LastError() const { return parts_->source.LastError(); }

}  // namespace kestrin
