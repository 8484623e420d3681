/*
 * Converts the editor's settings between memory and the two profile keys: the fixed 83-byte record
 * and the packed nodelist list. Reading decodes both keys and checks them against each other,
 * falling back to a zeroed first-run state on any mismatch. Writing packs only undeleted entries
 * and renumbers the default among them. It stores both keys in one call, then restores the
 * in-memory count and default so table indexes stay valid. At exit NoteFrameAtExit marks a moved
 * frame as changed, and SaveAtExit then writes only when that flag is set and this is not a first
 * run.
 */
#include "editor/core/editor_profile.h"

#include <cstring>

#include "common/byte_fields.h"
#include "platform/profile_store.h"

namespace orvnle {
namespace {

using common::LoadS16;
using common::LoadS32;
using common::LoadU32;
using common::StoreS16;
using common::StoreS32;
using common::StoreU32;

// Offsets into the 83-byte record; the five window fields take 0 through 16 in 4-byte steps and
// the font text fills the tail, 49 + 34 = 83, which the assert checks.
constexpr size_t kReservedOffset = 20, kCountOffset = 36, kDefaultOffset = 40, kLengthOffset = 44;
constexpr size_t kOptionsOffset = 48, kFontOffset = 49, kFontSize = 34;
static_assert(kFontOffset + kFontSize == kEditorProfileSize);

// Shared fallback of ReadEditorProfile: an unusable profile leaves a zeroed record, an empty table
// and firstRun set, never a partly loaded one.
void Reset(EditorSettings& settings) {
    settings.profile = EditorProfile{};
    settings.table.Clear();
    settings.firstRun = true;
}

}  // namespace

// Fields go at fixed offsets through the common store helpers; the reserved bytes are copied as
// held, so a read followed by a write keeps them.
std::array<uint8_t, kEditorProfileSize> EncodeEditorProfile(const EditorProfile& r) {
    std::array<uint8_t, kEditorProfileSize> bytes{};
    uint8_t* p = bytes.data();
    StoreU32(p + 0, r.windowFlags);
    StoreS32(p + 4, r.height);
    StoreS32(p + 8, r.width);
    StoreS32(p + 12, r.y);
    StoreS32(p + 16, r.x);
    std::memcpy(p + kReservedOffset, r.reserved.data(), r.reserved.size());
    StoreU32(p + kCountOffset, r.entryCount);
    StoreS32(p + kDefaultOffset, r.defaultIndex);
    StoreU32(p + kLengthOffset, r.dirsLength);
    p[kOptionsOffset] = r.options;
    common::StoreFixedText({p + kFontOffset, kFontSize}, r.font);
    return bytes;
}

// Only the size is checked here; count, length and default are checked by ReadEditorProfile
// against the DIRS value.
std::optional<EditorProfile> DecodeEditorProfile(std::span<const uint8_t> bytes) {
    if (bytes.size() != kEditorProfileSize) return std::nullopt;
    const uint8_t* p = bytes.data();
    EditorProfile r;
    r.windowFlags = LoadU32(p + 0);
    r.height = LoadS32(p + 4);
    r.width = LoadS32(p + 8);
    r.y = LoadS32(p + 12);
    r.x = LoadS32(p + 16);
    std::memcpy(r.reserved.data(), p + kReservedOffset, r.reserved.size());
    r.entryCount = LoadU32(p + kCountOffset);
    r.defaultIndex = LoadS32(p + kDefaultOffset);
    r.dirsLength = LoadU32(p + kLengthOffset);
    r.options = p[kOptionsOffset];
    r.font = common::LoadFixedText({p + kFontOffset, kFontSize});
    return r;
}

EncodedDirs EncodeNodelistDirs(const NodelistTable& table) {
    EncodedDirs out;
    int index = 0;
    for (const auto& entry : table.Entries()) {
        if (!entry.deleted) {
            // index counts every table entry, out.count only the written ones; with A deleted, B,
            // C and default 2, C is written second and defaultPosition becomes 1.
            if (index == table.DefaultIndex()) out.defaultPosition = static_cast<int32_t>(out.count);
            size_t at = out.bytes.size();
            out.bytes.resize(at + 4);
            StoreS16(out.bytes.data() + at, entry.zone);
            StoreS16(out.bytes.data() + at + 2, entry.net);
            out.bytes.insert(out.bytes.end(), entry.path.begin(), entry.path.end());
            out.bytes.push_back(0);
            out.bytes.insert(out.bytes.end(), entry.name.begin(), entry.name.end());
            out.bytes.push_back(0);
            ++out.count;
        }
        ++index;
    }
    return out;
}

std::optional<std::vector<NodelistEntry>> DecodeNodelistDirs(std::span<const uint8_t> bytes, uint32_t count) {
    std::vector<NodelistEntry> entries;
    size_t at = 0;
    // Reads the NUL-terminated text starting at at and moves past its NUL; false when no NUL
    // remains, including when at has reached the end.
    auto takeText = [&](std::string& out) {
        const void* nul = at < bytes.size() ? std::memchr(bytes.data() + at, 0, bytes.size() - at) : nullptr;
        if (!nul) return false;
        size_t end = static_cast<size_t>(static_cast<const uint8_t*>(nul) - bytes.data());
        out.assign(reinterpret_cast<const char*>(bytes.data() + at), end - at);
        at = end + 1;
        return true;
    };
    // Entries are at least 6 bytes, so a huge stored count fails on the
    // value's length long before it could make us allocate much.
    for (uint32_t i = 0; i < count; ++i) {
        // at never exceeds bytes.size(), since takeText leaves it just past a NUL inside the
        // value, so this subtraction cannot wrap; 6 is zone, net and two empty texts.
        if (bytes.size() - at < 6) return std::nullopt;
        NodelistEntry entry;
        entry.zone = LoadS16(bytes.data() + at);
        entry.net = LoadS16(bytes.data() + at + 2);
        at += 4;
        if (!takeText(entry.path) || !takeText(entry.name)) return std::nullopt;
        entries.push_back(std::move(entry));
    }
    return entries;
}

void ReadEditorProfile(const std::string& profilePath, EditorSettings& settings) {
    platform::ProfileStore store(profilePath);
    auto ini = store.Query(kProfileApplication, kProfileIniKey);
    auto profile = ini ? DecodeEditorProfile(*ini) : std::nullopt;
    // A count of 0 is treated as absent too, so a profile without nodelists takes the first-run
    // path.
    if (!profile || profile->entryCount == 0) return Reset(settings);
    auto dirs = store.Query(kProfileApplication, kProfileDirsKey);
    // The length must match exactly, which catches an INI and DIRS pair that are out of step.
    if (!dirs || dirs->size() != profile->dirsLength) return Reset(settings);
    auto entries = DecodeNodelistDirs(*dirs, profile->entryCount);
    // The negative check comes first so the cast to uint32_t cannot turn a negative default into a
    // large valid-looking one.
    if (!entries || profile->defaultIndex < 0 || static_cast<uint32_t>(profile->defaultIndex) >= profile->entryCount)
        return Reset(settings);
    settings.profile = *profile;
    settings.table.Assign(std::move(*entries), profile->defaultIndex);
    settings.firstRun = false;
}

bool WriteEditorProfile(const std::string& profilePath, EditorSettings& settings) {
    EncodedDirs dirs = EncodeNodelistDirs(settings.table);
    EditorProfile& record = settings.profile;
    // For the write only, the record carries the written count, the renumbered default and the
    // packed length, so the stored record describes the stored DIRS value.
    record.entryCount = dirs.count;
    record.defaultIndex = dirs.defaultPosition;
    record.dirsLength = static_cast<uint32_t>(dirs.bytes.size());
    auto ini = EncodeEditorProfile(record);
    bool written = WriteProfileKeys(profilePath, ini, dirs.bytes);
    // The running program goes on with its in-memory table, deleted entries
    // included; the indexes it hands out must stay those of that table.
    record.entryCount = static_cast<uint32_t>(settings.table.Size());
    record.defaultIndex = settings.table.DefaultIndex();
    return written;
}

bool WriteProfileKeys(const std::string& profilePath, std::span<const uint8_t> ini, std::span<const uint8_t> dirs) {
    // Both keys in one locked rewrite: a crash leaves the old pair or the
    // new one, never one key without the other, and a program that saves
    // its own keys at the same moment keeps them.
    const platform::ProfileValue values[] = {
        {kProfileApplication, kProfileDirsKey, std::vector<uint8_t>(dirs.begin(), dirs.end())},
        {kProfileApplication, kProfileIniKey, std::vector<uint8_t>(ini.begin(), ini.end())},
    };
    return platform::ProfileStore(profilePath).Write(values);
}

void NoteFrameAtExit(EditorSettings& settings, const FrameGeometry& frame) {
    EditorProfile& r = settings.profile;
    // An unchanged frame leaves changed as it was, so the frame alone causes no save.
    if (frame.flags == r.windowFlags && frame.x == r.x && frame.y == r.y && frame.width == r.width &&
        frame.height == r.height)
        return;
    r.windowFlags = frame.flags;
    // A minimised frame keeps the restored position and size it had.
    if ((frame.flags & kSwpMinimize) == 0) {
        r.x = frame.x;
        r.y = frame.y;
        r.width = frame.width;
        r.height = frame.height;
    }
    settings.changed = true;
}

bool SaveAtExit(const std::string& profilePath, EditorSettings& settings) {
    // This path never writes a first-run profile, even when something was changed.
    if (!settings.changed || settings.firstRun) return false;
    return WriteEditorProfile(profilePath, settings);
}

void ApplyFirstRunGeometry(EditorSettings& settings, int32_t maxWidth, int32_t maxHeight) {
    EditorProfile& r = settings.profile;
    r.width = 614;
    r.height = 298;
    // Centres the window: with a 1024 x 768 maximum, x = (1024 - 614) / 2 = 205 and y = (768 -
    // 298) / 2 = 235; a smaller maximum gives a negative position.
    r.x = (maxWidth - 614) / 2;
    r.y = (maxHeight - 298) / 2;
    // These five flags combine to 0x01 | 0x02 | 0x04 | 0x08 | 0x80 = 0x8F.
    r.windowFlags = kSwpSize | kSwpMove | kSwpZOrder | kSwpShow | kSwpActivate;
    r.options = static_cast<uint8_t>(r.options & ~kOptionSuppressAreYouSure);
}

}  // namespace orvnle
