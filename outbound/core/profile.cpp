/*
 * Converts the 912-byte profile record to and from its bytes at fixed offsets, and maps it to and
 * from the manager's configuration. It also reads and writes the record and the separate name-case
 * text in the profile store. Encode and Decode touch no file. ReadProfileRecord,
 * WriteProfileRecord and ReadNameCase each open a ProfileStore for one call. StoreManagerConfig
 * changes only the fields the configuration carries: the own address, paths, filter flags and bit
 * 0 of the options. The window frame, font and editor keep their record values, so a caller can
 * update one part and write the whole record back.
 */
#include "outbound/core/profile.h"

#include <algorithm>
#include <cstring>

#include "common/byte_fields.h"
#include "platform/profile_store.h"

namespace orv {
namespace {

using common::LoadS32;
using common::LoadU16;
using common::LoadU32;
using common::StoreS32;
using common::StoreU16;
using common::StoreU32;

// The fields lie back to back. The font ends at 0x030 + 95 = 0x08F, where the nodelist directory
// begins. The three 256-byte paths end at 0x38F, the options byte.
constexpr size_t kFontOffset = 0x030, kFontSize = 95;
constexpr size_t kNodelistOffset = 0x08F, kOutboundOffset = 0x18F, kEditorOffset = 0x28F, kPathSize = 256;
constexpr size_t kOptionsOffset = 0x38F;
// Checks that the options byte is the last of the 912.
static_assert(kOptionsOffset + 1 == 0x390 && kProfileRecordSize == 912);

void StoreText(uint8_t* field, size_t size, const std::string& text) { common::StoreFixedText({field, size}, text); }

std::string LoadText(const uint8_t* field, size_t size) { return common::LoadFixedText({field, size}); }

}  // namespace

std::array<uint8_t, kProfileRecordSize> EncodeProfileRecord(const ProfileRecord& r) {
    // Value-initialized to zero, so every byte that no field writes is NUL.
    std::array<uint8_t, kProfileRecordSize> bytes{};
    uint8_t* p = bytes.data();
    StoreU32(p + 0x000, r.windowFlags);
    StoreS32(p + 0x004, r.frameHeight);
    StoreS32(p + 0x008, r.frameWidth);
    StoreS32(p + 0x00C, r.frameY);
    StoreS32(p + 0x010, r.frameX);
    // The 16 reserved bytes 0x014-0x023 are copied raw, whatever they hold.
    std::memcpy(p + 0x014, r.reserved.data(), r.reserved.size());
    StoreU16(p + 0x024, r.ownZone);
    StoreU16(p + 0x026, r.ownNet);
    StoreU16(p + 0x028, r.ownNode);
    StoreU16(p + 0x02A, r.ownPoint);
    StoreU32(p + 0x02C, r.filterFlags);
    StoreText(p + kFontOffset, kFontSize, r.font);
    StoreText(p + kNodelistOffset, kPathSize, r.nodelistDir);
    StoreText(p + kOutboundOffset, kPathSize, r.outboundPath);
    StoreText(p + kEditorOffset, kPathSize, r.editorProgram);
    // The whole byte is stored, so option bits other than bit 0 survive a round trip.
    p[kOptionsOffset] = r.options;
    return bytes;
}

std::optional<ProfileRecord> DecodeProfileRecord(std::span<const uint8_t> bytes) {
    // A stored value of any other size is treated like no profile at all.
    if (bytes.size() != kProfileRecordSize) return std::nullopt;
    const uint8_t* p = bytes.data();
    ProfileRecord r;
    r.windowFlags = LoadU32(p + 0x000);
    r.frameHeight = LoadS32(p + 0x004);
    r.frameWidth = LoadS32(p + 0x008);
    r.frameY = LoadS32(p + 0x00C);
    r.frameX = LoadS32(p + 0x010);
    std::memcpy(r.reserved.data(), p + 0x014, r.reserved.size());
    r.ownZone = LoadU16(p + 0x024);
    r.ownNet = LoadU16(p + 0x026);
    r.ownNode = LoadU16(p + 0x028);
    r.ownPoint = LoadU16(p + 0x02A);
    r.filterFlags = LoadU32(p + 0x02C);
    r.font = LoadText(p + kFontOffset, kFontSize);
    r.nodelistDir = LoadText(p + kNodelistOffset, kPathSize);
    r.outboundPath = LoadText(p + kOutboundOffset, kPathSize);
    r.editorProgram = LoadText(p + kEditorOffset, kPathSize);
    r.options = p[kOptionsOffset];
    return r;
}

ManagerConfig ManagerConfigOf(const ProfileRecord& record) {
    ManagerConfig config;
    config.settings.own = {record.ownZone, record.ownNet, record.ownNode, record.ownPoint};
    config.settings.outboundPath = record.outboundPath;
    // The zone shown starts as the own zone.
    config.settings.currentZone = record.ownZone;
    config.nodelistDir = record.nodelistDir;
    config.filterFlags = record.filterFlags;
    config.suppressAreYouSure = record.SuppressAreYouSure();
    return config;
}

void StoreManagerConfig(const ManagerConfig& config, ProfileRecord& record) {
    record.ownZone = config.settings.own.zone;
    record.ownNet = config.settings.own.net;
    record.ownNode = config.settings.own.node;
    record.ownPoint = config.settings.own.point;
    record.outboundPath = config.settings.outboundPath;
    record.nodelistDir = config.nodelistDir;
    record.filterFlags = config.filterFlags;
    // Only bit 0 changes. The mask is cast to uint8_t because ~ on the promoted int would not fit
    // the byte.
    if (config.suppressAreYouSure)
        record.options |= kOptionSuppressAreYouSure;
    else
        record.options &= static_cast<uint8_t>(~kOptionSuppressAreYouSure);
}

std::optional<ProfileRecord> ReadProfileRecord(const std::string& profilePath) {
    platform::ProfileStore store(profilePath);
    auto value = store.Query(kProfileApplication, kProfileKey);
    // No stored value gives nullopt; a value of the wrong size gives nullopt through
    // DecodeProfileRecord.
    if (!value) return std::nullopt;
    return DecodeProfileRecord(*value);
}

bool WriteProfileRecord(const std::string& profilePath, const ProfileRecord& record) {
    platform::ProfileStore store(profilePath);
    // The whole record is always written. The result is the store's Write result.
    auto bytes = EncodeProfileRecord(record);
    return store.Write(kProfileApplication, kProfileKey, bytes);
}

platform::ProfileValue ProfileRecordValue(const ProfileRecord& record) {
    auto bytes = EncodeProfileRecord(record);
    return {kProfileApplication, kProfileKey, std::vector<uint8_t>(bytes.begin(), bytes.end())};
}

std::optional<NameCase> ParseNameCase(std::string_view text) {
    // Exact, case-sensitive match: "Upper" gives nullopt.
    if (text == "lower") return NameCase::Lower;
    if (text == "upper") return NameCase::Upper;
    return std::nullopt;
}

NameCase ReadNameCase(const std::string& profilePath) {
    auto value = platform::ProfileStore(profilePath).Query(kProfileApplication, kNameCaseKey);
    if (!value) return NameCase::Lower;
    // The stored bytes are read as text with no NUL needed. An unknown text falls back to lower
    // case, the same as a missing key.
    return ParseNameCase(std::string_view(reinterpret_cast<const char*>(value->data()), value->size()))
        .value_or(NameCase::Lower);
}

platform::ProfileValue NameCaseValue(NameCase nameCase) {
    std::string_view text = nameCase == NameCase::Upper ? "upper" : "lower";
    // Stored without a NUL, as ReadNameCase expects.
    return {kProfileApplication, kNameCaseKey, std::vector<uint8_t>(text.begin(), text.end())};
}

}  // namespace orv
