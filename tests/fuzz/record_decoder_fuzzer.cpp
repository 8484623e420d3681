// Fuzzes the data record decoder and the text packing: any bytes decode to a
// record whose texts stay inside their fields, or are refused; and the
// sequential reader, fed the bytes in small pieces, walks them to the end or
// to the damage with ascending offsets and records as whole bytes decode them,
// and, resynchronising, walks them to the end over records and damaged
// ranges that cover every byte once.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "kestrin/tools.h"
#include "library/api/record.h"

using namespace kestrin;

namespace {

// Hands out the bytes a few at a time, the sizes taken from the bytes.
class Pieces : public DataSource {
public:
    explicit Pieces(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    int64_t Read(std::span<uint8_t> out) override {
        size_t piece =
            std::min({out.size(), bytes_.size() - at_, size_t{1} + (at_ < bytes_.size() ? bytes_[at_] % 7 : 0)});
        if (piece > 0) std::memcpy(out.data(), bytes_.data() + at_, piece);
        at_ += piece;
        return static_cast<int64_t>(piece);
    }

private:
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
};

void ReadInPieces(std::span<const uint8_t> bytes) {
    Pieces source(bytes);
    DataRecordReader reader(source, {false, 1});
    DataRecordView view;
    int64_t last = -1;
    DataRecordReader::Step step;
    while ((step = reader.Next(view)) == DataRecordReader::Step::Record) {
        if (view.offset <= last || static_cast<size_t>(view.offset) + view.bytes.size() > bytes.size())
            __builtin_trap();
        if (!std::equal(view.bytes.begin(), view.bytes.end(), bytes.begin() + view.offset)) __builtin_trap();
        NodeRecord alone;
        if (DecodeDataRecord(view.bytes, view.offset, alone).status != RecordStatus::Complete ||
            std::memcmp(&alone, &view.record, sizeof alone) != 0)
            __builtin_trap();
        last = view.offset;
    }
    if (step == DataRecordReader::Step::ReadError) __builtin_trap();
    if (step == DataRecordReader::Step::End && reader.Position() != static_cast<int64_t>(bytes.size()))
        __builtin_trap();
}

// With resynchronisation the reader walks any bytes to their end: records
// and damaged ranges in ascending order, neither overlapping the other,
// together covering every byte.
void ResynchroniseInPieces(std::span<const uint8_t> bytes) {
    Pieces source(bytes);
    DataRecordReader::Options options;
    options.readSize = 1;
    options.resynchronise = true;
    DataRecordReader reader(source, options);
    DataRecordView view;
    int64_t covered = 0;
    for (size_t steps = 0; steps <= bytes.size() + 1; ++steps) {
        DataRecordReader::Step step = reader.Next(view);
        if (step == DataRecordReader::Step::End) {
            if (covered != static_cast<int64_t>(bytes.size())) __builtin_trap();
            return;
        }
        if (step == DataRecordReader::Step::ReadError) __builtin_trap();
        if (step == DataRecordReader::Step::Damaged) {
            DataRecordReader::DamagedRange range = reader.LastDamage();
            if (range.offset != covered || range.length <= 0) __builtin_trap();
            covered += range.length;
            continue;
        }
        if (view.offset != covered) __builtin_trap();
        covered += static_cast<int64_t>(view.bytes.size());
    }
    __builtin_trap();  // more steps than bytes: the walk did not advance
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    NodeRecord r;
    std::memset(&r, 0x5A, sizeof r);
    if ((DecodeDataRecord(bytes, 0, r).status == RecordStatus::Complete)) {
        // Every text field is terminated inside its field.
        if (!std::memchr(r.SysopName, 0, sizeof r.SysopName) || !std::memchr(r.SystemName, 0, sizeof r.SystemName) ||
            !std::memchr(r.Phone, 0, sizeof r.Phone) || !std::memchr(r.Location, 0, sizeof r.Location) ||
            !std::memchr(r.Password, 0, sizeof r.Password))
            __builtin_trap();
        // A decoded record encodes again within the largest record size.
        uint8_t buffer[kRecordMaxSize];
        int length = BuildDataRecord(r, buffer);
        if (length < kRecordHeaderSize || length > kRecordMaxSize) __builtin_trap();
    }
    if (size >= kRecordHeaderSize) RecordLength(bytes);
    ReadInPieces(bytes);
    ResynchroniseInPieces(bytes);
    std::string text = UnpackText(bytes);
    std::string raw(reinterpret_cast<const char*>(data), size);
    std::string packed(2 * (raw.size() / 3 + 1), '\0');
    PackText(raw, std::span<uint8_t>(reinterpret_cast<uint8_t*>(packed.data()), packed.size()));
    std::string key = MakeSysopKey(raw);
    CapitaliseWords(raw);
    SysopKeyOfStoredName(text);
    return 0;
}
