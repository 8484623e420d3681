// Fuzzes the data record decoder and the text packing: any bytes decode to a
// record whose texts stay inside their fields, or are refused.
#include <cstdint>
#include <cstring>
#include <string>

#include "library/api/record.h"

using namespace kestrin;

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
    std::string text = UnpackText(bytes);
    std::string raw(reinterpret_cast<const char*>(data), size);
    std::string packed(2 * (raw.size() / 3 + 1), '\0');
    PackText(raw, std::span<uint8_t>(reinterpret_cast<uint8_t*>(packed.data()), packed.size()));
    std::string key = MakeSysopKey(raw);
    CapitaliseWords(raw);
    SysopKeyOfStoredName(text);
    return 0;
}
