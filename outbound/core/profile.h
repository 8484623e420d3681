// ProfileRecord: the settings that survive a run, one binary value of exactly
// 912 bytes under application "ORV", key "ORV_CONFIG" in the profile store.
//
//   0x000 u32 window state flags   0x024 u16 own zone   0x02C u32 FilterFlags
//   0x004 s32 frame height         0x026 u16 own net    0x030 95  list font ("8.Helv")
//   0x008 s32 frame width          0x028 u16 own node   0x08F 256 nodelist directory
//   0x00C s32 frame y              0x02A u16 own point  0x18F 256 outbound directory
//   0x010 s32 frame x                                   0x28F 256 nodelist editor program
//   0x014 16  reserved, zero                            0x38F u8  option bits (bit 0: suppress
//                                                                 "ARE YOU SURE?")
//
// Little-endian, texts NUL-terminated and NUL-padded. A stored value of any
// other size counts as no profile.
//
// The record has no room for the outbound name-case setting: it is kept
// beside it, under key "ORV_NAME_CASE", as the text "lower" or "upper"
// (what orvctl's --case takes); missing or anything else is lower case.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "outbound/core/manager_config.h"
#include "platform/profile_store.h"

namespace orv {

constexpr size_t kProfileRecordSize = 912;
constexpr uint8_t kOptionSuppressAreYouSure = 0x01;
inline constexpr const char* kProfileApplication = "ORV";
inline constexpr const char* kProfileKey = "ORV_CONFIG";
inline constexpr const char* kNameCaseKey = "ORV_NAME_CASE";

struct ProfileRecord {
    uint32_t windowFlags = 0;
    int32_t frameHeight = 0;
    int32_t frameWidth = 0;
    int32_t frameY = 0;
    int32_t frameX = 0;
    std::array<uint8_t, 16> reserved{};
    uint16_t ownZone = 0, ownNet = 0, ownNode = 0, ownPoint = 0;
    uint32_t filterFlags = 0;
    std::string font;           // at most 94 characters
    std::string nodelistDir;    // at most 255 characters
    std::string outboundPath;   // at most 255 characters
    std::string editorProgram;  // at most 255 characters
    uint8_t options = 0;

    bool SuppressAreYouSure() const { return (options & kOptionSuppressAreYouSure) != 0; }
};

// Texts longer than their field are cut to fit with their NUL.
std::array<uint8_t, kProfileRecordSize> EncodeProfileRecord(const ProfileRecord& record);
// nullopt unless bytes holds exactly 912 bytes.
std::optional<ProfileRecord> DecodeProfileRecord(std::span<const uint8_t> bytes);

// The manager's settings of a record: own address, outbound path (its zone
// the own zone until the manager reads it from the path), nodelist
// directory, file filter and the suppress option.
ManagerConfig ManagerConfigOf(const ProfileRecord& record);
// Stores the settings that a record keeps of config into record.
void StoreManagerConfig(const ManagerConfig& config, ProfileRecord& record);

// Reads the record from the profile file; nullopt when there is none (or a
// value of another size: the first run).
std::optional<ProfileRecord> ReadProfileRecord(const std::string& profilePath);
// Writes the whole record; false when the profile could not be written.
bool WriteProfileRecord(const std::string& profilePath, const ProfileRecord& record);

// The record as a profile value, for a rewrite of several keys at once.
platform::ProfileValue ProfileRecordValue(const ProfileRecord& record);

// The name-case setting kept beside the record; lower when none is stored.
NameCase ReadNameCase(const std::string& profilePath);
platform::ProfileValue NameCaseValue(NameCase nameCase);
// "lower" or "upper"; nullopt for any other text.
std::optional<NameCase> ParseNameCase(std::string_view text);

}  // namespace orv
