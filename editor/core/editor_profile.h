// The editor's settings in the private profile file, application "ORVNLE":
//
// "ORVNLE_INI", EditorProfile, exactly 83 bytes, little-endian:
//
//   0  u32 main window state flags      36 u32 entries stored under "ORVNLE_DIRS"
//   4  s32 main window height           40 s32 default nodelist (index among them)
//   8  s32 main window width            44 u32 length of the "ORVNLE_DIRS" value
//   12 s32 main window y                48 u8  option bits (bit 0: suppress "Are You Sure")
//   16 s32 main window x                49 34  list font "%d.%s", NUL-terminated, "" = default
//   20 16  reserved, zero when created, kept as read
//
// "ORVNLE_DIRS", the nodelists that are not deleted, back to back, each:
// zone (2 bytes), net (2 bytes), path NUL-terminated, name NUL-terminated.
//
// A profile whose "ORVNLE_INI" is not 83 bytes, whose entry count is 0, or
// whose "ORVNLE_DIRS" is not as long as the record says counts as absent: the
// record is zeroed and the program takes its first-run path. So does a
// "ORVNLE_DIRS" that does not hold the stored number of entries, or a default
// index outside them: such a profile cannot be used without reading past the
// value.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "editor/core/nodelist_table.h"

namespace orvnle {

inline constexpr size_t kEditorProfileSize = 83;
inline constexpr const char* kProfileApplication = "ORVNLE";
inline constexpr const char* kProfileIniKey = "ORVNLE_INI";
inline constexpr const char* kProfileDirsKey = "ORVNLE_DIRS";
inline constexpr uint8_t kOptionSuppressAreYouSure = 0x01;

// Window state flags as the original window manager numbered them.
inline constexpr uint32_t kSwpSize = 0x0001, kSwpMove = 0x0002, kSwpZOrder = 0x0004, kSwpShow = 0x0008,
                          kSwpActivate = 0x0080, kSwpMinimize = 0x0400, kSwpMaximize = 0x0800, kSwpRestore = 0x1000;

struct EditorProfile {
    uint32_t windowFlags = 0;
    int32_t height = 0;
    int32_t width = 0;
    int32_t y = 0;
    int32_t x = 0;
    std::array<uint8_t, 16> reserved{};
    uint32_t entryCount = 0;
    int32_t defaultIndex = 0;
    uint32_t dirsLength = 0;
    uint8_t options = 0;
    std::string font;  // at most 33 characters

    bool SuppressAreYouSure() const { return (options & kOptionSuppressAreYouSure) != 0; }
};

std::array<uint8_t, kEditorProfileSize> EncodeEditorProfile(const EditorProfile& profile);
// nullopt unless bytes holds exactly 83 bytes.
std::optional<EditorProfile> DecodeEditorProfile(std::span<const uint8_t> bytes);

// The "ORVNLE_DIRS" value of the table's undeleted entries, in table order.
struct EncodedDirs {
    std::vector<uint8_t> bytes;
    uint32_t count = 0;
    // Position of the default entry among the written ones (0 when the
    // default itself is deleted, which the configuration dialog prevents).
    int32_t defaultPosition = 0;
};
EncodedDirs EncodeNodelistDirs(const NodelistTable& table);
// The count entries of a "ORVNLE_DIRS" value; nullopt when the value does not
// hold them (an entry cut short, a text without its NUL).
std::optional<std::vector<NodelistEntry>> DecodeNodelistDirs(std::span<const uint8_t> bytes, uint32_t count);

// Program-wide settings state: the profile record as in memory, the table,
// and the flags the start-up and exit paths look at.
struct EditorSettings {
    EditorProfile profile;
    NodelistTable table;
    bool changed = false;         // something was changed that the exit routine must save
    bool firstRun = false;        // the profile was missing or inconsistent
    bool mainDialogOpen = false;  // the main window is running a modal dialog
};

// Reads both keys. On an absent or inconsistent profile the record is zeroed,
// the table emptied and firstRun set; otherwise the table is replaced by the
// stored entries (none deleted).
void ReadEditorProfile(const std::string& profilePath, EditorSettings& settings);

// Writes the undeleted entries with the default renumbered among them, then
// puts the in-memory count and default index back to the values of the
// in-memory table (which still holds its deleted entries); the length stays.
// False when the profile file could not be written.
bool WriteEditorProfile(const std::string& profilePath, EditorSettings& settings);

// The one place where the editor writes its two keys: one atomic rewrite
// of the profile under its lock, so both are stored or neither is. (A
// reader that still finds them out of step, say after another program
// wrote one of them, takes the first-run path on the DIRS length.)
bool WriteProfileKeys(const std::string& profilePath, std::span<const uint8_t> ini, std::span<const uint8_t> dirs);

// The main frame as the windowed program finds it at exit.
struct FrameGeometry {
    uint32_t flags = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
};
// Exit step 1: when the frame differs from the record, store its state flags
// and, unless it is minimised, its position and size; mark the profile changed.
void NoteFrameAtExit(EditorSettings& settings, const FrameGeometry& frame);
// Exit step 2: writes the profile when it is marked changed and this is not a
// first run. True when it was written.
bool SaveAtExit(const std::string& profilePath, EditorSettings& settings);
// First run: 614 x 298 centred on a maximised window of maxWidth x maxHeight,
// state flags 0x8F, option bit 0 cleared.
void ApplyFirstRunGeometry(EditorSettings& settings, int32_t maxWidth, int32_t maxHeight);

}  // namespace orvnle
