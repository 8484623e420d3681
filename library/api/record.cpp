// The node data file record and its packed text.
//
// Decoding never trusts a length byte from the file: every copy is bounded
// by the NodeRecord field it fills, and a record is taken only when the
// bytes its header announces are really there.
#include "library/api/record.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "common/byte_fields.h"
#include "library/engine/engine.h"

namespace kestrin {

using common::LoadS16;
using common::LoadU16;
using common::StoreS16;
using common::StoreU16;

namespace {

constexpr int kPhoneMax = 39;
constexpr int kSystemNameMax = 33;
constexpr int kSysopNameMax = 25;
constexpr int kLocationMax = 29;
constexpr int kPackRadix = 40;
constexpr int kBaudRecordMax = 65400;  // the largest multiple of 300 in 16 bits

// Code of one character in the packing alphabet; 0 (the blank) for anything
// outside it. Lower-case ASCII letters pack as their capitals.
int PackCode(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    size_t at = kPackAlphabet.find(c);
    return at == std::string_view::npos ? 0 : static_cast<int>(at);
}

// Length of a NodeRecord text field: up to its first zero byte, never past
// the field's own capacity less its terminator.
size_t FieldLength(const char* field, size_t capacity) { return common::FixedTextLength(field, capacity - 1); }

// Copies at most max characters of text into field and zero-terminates it.
void SetField(char* field, size_t capacity, std::string_view text, size_t max) {
    size_t n = std::min({text.size(), max, capacity - 1});
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// The part of t that starts at from and is at most length characters long;
// empty when from lies beyond t.
std::string_view Slice(std::string_view t, size_t from, size_t length) {
    return t.substr(std::min(from, t.size()), length);
}

void CapitaliseWordsIn(std::span<char> text);

// A name as the record gives it: cut to its field, each word capitalised.
void SetNameField(char* field, size_t capacity, std::string_view text, size_t max) {
    SetField(field, capacity, text, max);
    CapitaliseWordsIn(std::span<char>(field, std::strlen(field)));
}

}  // namespace

int PackText(std::string_view text, std::span<uint8_t> out) {
    int packedLength = 0;
    uint32_t accumulator = 0;
    int pending = 0;
    auto emit = [&](uint32_t word) {
        // A caller that sized out as documented always has room; one that did
        // not gets the words that fit and nothing written past the span.
        if (static_cast<size_t>(packedLength) + 2 > out.size()) return;
        StoreU16(out.data() + packedLength, static_cast<uint16_t>(word));
        packedLength += 2;
    };
    for (char c : text) {
        if (c == '\0') break;
        accumulator = accumulator * kPackRadix + static_cast<uint32_t>(PackCode(c));
        if (++pending == 3) {
            emit(accumulator);
            accumulator = 0;
            pending = 0;
        }
    }
    if (pending > 0) {
        for (; pending < 3; ++pending) accumulator *= kPackRadix;
        emit(accumulator);
    }
    return packedLength;
}

namespace {

// The codes of one packed word, first to last, into codes; how many there
// are. Code 39 has no character in the alphabet: it ends the word, so a word
// gives none to three codes.
int CodesOfWord(uint32_t word, uint8_t (&codes)[3]) {
    codes[0] = static_cast<uint8_t>(word / (kPackRadix * kPackRadix) % kPackRadix);
    codes[1] = static_cast<uint8_t>(word / kPackRadix % kPackRadix);
    codes[2] = static_cast<uint8_t>(word % kPackRadix);
    int n = 0;
    while (n < 3 && codes[n] < kPackAlphabet.size()) ++n;
    return n;
}

// The codes of packed text one after the other, a word unpacked at a time
// as they are asked for.
class PackedCodes {
public:
    explicit PackedCodes(std::span<const uint8_t> packed) : packed_(packed) {}

    // The next code, or -1 after the last one.
    int Next() {
        while (taken_ == count_) {
            if (at_ + 2 > packed_.size()) return -1;
            count_ = CodesOfWord(LoadU16(packed_.data() + at_), codes_);
            at_ += 2;
            taken_ = 0;
        }
        return codes_[taken_++];
    }

private:
    std::span<const uint8_t> packed_;
    size_t at_ = 0;
    uint8_t codes_[3] = {};
    int count_ = 0, taken_ = 0;
};

}  // namespace

std::string UnpackText(std::span<const uint8_t> packed) {
    std::string out(packed.size() / 2 * 3, '\0');
    out.resize(UnpackTextInto(packed, out));
    return out;
}

size_t UnpackTextInto(std::span<const uint8_t> packed, std::span<char> out) {
    size_t length = 0;
    for (size_t i = 0; i + 2 <= packed.size() && length + 3 <= out.size(); i += 2) {
        uint8_t codes[3];
        const int n = CodesOfWord(LoadU16(packed.data() + i), codes);
        for (int c = 0; c < n; ++c) out[length++] = kPackAlphabet[codes[c]];
    }
    return length;
}

void CapitaliseWords(std::string& text) { CapitaliseWordsIn(text); }

namespace {

void CapitaliseWordsIn(std::span<char> text) {
    bool inWord = false;
    for (char& c : text) {
        bool upper = c >= 'A' && c <= 'Z';
        bool lower = c >= 'a' && c <= 'z';
        if (!upper && !lower) {
            inWord = false;
            continue;
        }
        if (inWord) {
            if (upper) c = static_cast<char>(c - 'A' + 'a');
        } else {
            if (lower) c = static_cast<char>(c - 'a' + 'A');
            inWord = true;
        }
    }
}

}  // namespace

std::string MakeSysopKey(std::string_view name) {
    size_t end = name.find('\0');
    if (end != std::string_view::npos) name = name.substr(0, end);
    std::string key;
    size_t lastBlank = name.rfind(' ');
    if (lastBlank == std::string_view::npos) {
        key.assign(name);
    } else {
        key.reserve(name.size() + 1);
        key.append(name.substr(lastBlank + 1));
        key.append(", ");
        key.append(name.substr(0, lastBlank));
    }
    CapitaliseWords(key);
    return key;
}

bool MakesSysopEntry(std::string_view sysopKey) { return sysopKey.find_first_not_of(" ,") != std::string_view::npos; }

int BuildDataRecord(const NodeRecord& r, std::span<uint8_t> out) {
    if (out.size() < static_cast<size_t>(kRecordMaxSize)) return 0;
    size_t phoneLength = FieldLength(r.Phone, sizeof r.Phone);
    size_t passwordLength = FieldLength(r.Password, sizeof r.Password);
    size_t systemLength = FieldLength(r.SystemName, sizeof r.SystemName);
    size_t sysopLength = FieldLength(r.SysopName, sizeof r.SysopName);
    size_t locationLength = FieldLength(r.Location, sizeof r.Location);

    uint8_t* h = out.data();
    StoreS16(h + 0, r.Zone);
    StoreS16(h + 2, r.Net);
    StoreS16(h + 4, r.Node);
    StoreS16(h + 6, r.HubNode);
    StoreS16(h + 8, r.CallCost);
    StoreS16(h + 10, r.UserCost);
    StoreU16(h + 12, r.Flags);
    h[14] = r.ModemType;
    h[15] = static_cast<uint8_t>(phoneLength);
    h[16] = static_cast<uint8_t>(passwordLength);
    h[17] = static_cast<uint8_t>(systemLength);
    h[18] = static_cast<uint8_t>(sysopLength);
    h[19] = static_cast<uint8_t>(locationLength);
    // Baud rates past 255 * 300 do not fit the code byte; the highest code is
    // stored rather than a wrapped one.
    h[21] = static_cast<uint8_t>(std::min(r.Baud / 300, 255));

    size_t at = kRecordHeaderSize;
    std::memcpy(h + at, r.Phone, phoneLength);
    at += phoneLength;
    std::memcpy(h + at, r.Password, passwordLength);
    at += passwordLength;

    std::string names;
    names.reserve(systemLength + sysopLength + locationLength);
    names.append(r.SystemName, systemLength);
    names.append(r.SysopName, sysopLength);
    names.append(r.Location, locationLength);
    int packedLength = PackText(names, out.subspan(at));
    h[20] = static_cast<uint8_t>(packedLength);
    return static_cast<int>(at) + packedLength;
}

int RecordLength(std::span<const uint8_t> header) {
    if (header.size() < static_cast<size_t>(kRecordHeaderSize)) return -1;
    return kRecordHeaderSize + header[15] + header[16] + header[20];
}

namespace {

// The answer for bytes that end inside the record: wait for more, unless
// the file ends there too.
RecordDecode NotWhole(size_t needed, size_t available, bool bytesEndTheFile) {
    if (bytesEndTheFile) return {RecordStatus::Damaged, available};
    return {RecordStatus::NeedMore, needed};
}

// What every record a writer makes holds in its header: packed text of
// exactly the words the three name lengths need. A header that fails it is
// damage, not a record (one bad length byte otherwise sends a reader on
// through garbage). The numbers are not judged: the format lets a caller
// store any.
bool HeaderHolds(const uint8_t* h) {
    const int characters = h[17] + h[18] + h[19];
    return h[20] == (characters + 2) / 3 * 2;
}

// True when a packed word (little-endian) of these bytes is 64,000 or more,
// that is when one of its high bytes is 0xFA or more: the words that do not
// hold three codes below 40. Eight bytes are looked at together (every
// record is checked by every scan).
bool HasWordOutOfRange(const uint8_t* packed, size_t length) {
    constexpr uint64_t kLow = 0x00FF00FF00FF00FFull, kCarry = 0x0100010001000100ull, kAdd = 0x0006000600060006ull;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t x;
        std::memcpy(&x, packed + i, 8);
        // The high byte of each 16-bit word, moved into its low half, plus 6
        // carries into bit 8 exactly when it is 0xFA or more (the byte order
        // of the machine does not matter: the high bytes are the odd ones).
        uint64_t high = std::endian::native == std::endian::little ? (x >> 8) & kLow : x & kLow;
        if ((high + kAdd) & kCarry) return true;
    }
    for (; i + 2 <= length; i += 2)
        if (packed[i + 1] >= 0xFA) return true;
    return false;
}

// True when one of the bytes is zero, eight looked at together (phone and
// password are a few dozen bytes; a call to memchr costs more than that).
bool HasZeroByte(const uint8_t* bytes, size_t length) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t x;
        std::memcpy(&x, bytes + i, 8);
        if ((x - kOnes) & ~x & kHighs) return true;  // nonzero exactly when a byte is zero
    }
    for (; i < length; ++i)
        if (bytes[i] == 0) return true;
    return false;
}

// What every whole record holds beyond its header: phone and password
// without a zero byte, and packed words of three codes below 40 each.
bool BodyHolds(const uint8_t* h) {
    const uint8_t* text = h + kRecordHeaderSize;
    const size_t texts = static_cast<size_t>(h[15]) + h[16];
    return !HasZeroByte(text, texts) && !HasWordOutOfRange(text + texts, h[20]);
}

}  // namespace

RecordDecode CheckDataRecord(std::span<const uint8_t> bytes, bool bytesEndTheFile) {
    return CheckRecord(bytes, bytesEndTheFile);
}

RecordDecode CheckRecord(std::span<const uint8_t> bytes, bool bytesEndTheFile) {
    if (bytes.size() < static_cast<size_t>(kRecordHeaderSize))
        return NotWhole(kRecordHeaderSize, bytes.size(), bytesEndTheFile);
    const size_t length = static_cast<size_t>(RecordLength(bytes));
    if (!HeaderHolds(bytes.data())) return {RecordStatus::Invalid, length};
    if (bytes.size() < length) return NotWhole(length, bytes.size(), bytesEndTheFile);
    if (!BodyHolds(bytes.data())) return {RecordStatus::Invalid, length};
    return {RecordStatus::Complete, length};
}

NamePrefix::NamePrefix(RecordName name, std::string_view prefix) : name_(name) {
    codes_.reserve(prefix.size());
    for (char c : prefix) {
        // Letters of either case, as the decoded names are compared.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        size_t code = c == '\0' ? std::string_view::npos : kPackAlphabet.find(c);
        codes_.push_back(code == std::string_view::npos ? 0xFF : static_cast<uint8_t>(code));
    }
}

bool NamePrefix::Matches(std::span<const uint8_t> record) const {
    // Bytes that do not hold the whole record its header announces are no
    // record to compare (and are never read past).
    const int length = RecordLength(record);
    if (length < 0 || record.size() < static_cast<size_t>(length)) return false;
    const uint8_t* h = record.data();
    // Where the name starts in the unpacked text, and the most of it a
    // decoded record keeps.
    size_t from = 0, keeps = 0;
    switch (name_) {
        case RecordName::System:
            keeps = std::min<size_t>(h[17], kSystemNameMax);
            break;
        case RecordName::Sysop:
            from = h[17];
            keeps = std::min<size_t>(h[18], kSysopNameMax);
            break;
        case RecordName::Location:
            from = static_cast<size_t>(h[17]) + h[18];
            keeps = std::min<size_t>(h[19], kLocationMax);
            break;
    }
    if (codes_.empty()) return true;
    if (keeps < codes_.size()) return false;
    PackedCodes codes(record.subspan(kRecordHeaderSize + h[15] + h[16], h[20]));
    for (size_t i = 0; i < from; ++i)
        if (codes.Next() < 0) return false;
    for (uint8_t wanted : codes_)
        if (codes.Next() != wanted) return false;  // a shorter text, or another character
    return true;
}

RecordDecode DecodeDataRecord(std::span<const uint8_t> bytes, int32_t offset, NodeRecord& r, bool bytesEndTheFile) {
    const RecordDecode checked = CheckRecord(bytes, bytesEndTheFile);
    if (checked.status != RecordStatus::Complete) return checked;
    const size_t length = checked.length;
    const uint8_t* h = bytes.data();
    int phoneLength = h[15];
    int passwordLength = h[16];
    int systemLength = h[17];
    int sysopLength = h[18];
    int locationLength = h[19];
    int packedLength = h[20];

    NodeRecord d;
    std::memset(&d, 0, sizeof d);
    d.Zone = LoadS16(h + 0);
    d.Net = LoadS16(h + 2);
    d.Node = LoadS16(h + 4);
    d.HubNode = LoadS16(h + 6);
    d.CallCost = LoadS16(h + 8);
    d.UserCost = LoadS16(h + 10);
    d.Flags = LoadU16(h + 12);
    d.ModemType = h[14];
    // NodeRecord.Baud is 16 bits wide: codes above 218 (65400 bps) would wrap
    // to a small, wrong speed, so they read as the highest speed it holds.
    d.Baud = static_cast<uint16_t>(std::min(h[21] * 300, kBaudRecordMax));
    d.DataOffset = offset;

    // Every text is cut to its field: a phone longer than 39 characters gives
    // its first 39, a password longer than 8 its first 8, and the names take
    // what fits of the unpacked text, however long the record says they are.
    const char* variable = reinterpret_cast<const char*>(h + kRecordHeaderSize);
    SetField(d.Phone, sizeof d.Phone, std::string_view(variable, phoneLength), kPhoneMax);
    SetField(d.Password, sizeof d.Password, std::string_view(variable + phoneLength, passwordLength), kPasswordMax);

    // At most 255 packed bytes: 127 words of three characters.
    std::array<char, 384> unpacked;
    std::string_view text(
        unpacked.data(),
        UnpackTextInto(bytes.subspan(kRecordHeaderSize + phoneLength + passwordLength, packedLength), unpacked));
    SetNameField(d.SystemName, sizeof d.SystemName, Slice(text, 0, std::min(systemLength, kSystemNameMax)),
                 kSystemNameMax);
    SetNameField(d.SysopName, sizeof d.SysopName, Slice(text, systemLength, std::min(sysopLength, kSysopNameMax)),
                 kSysopNameMax);
    SetNameField(d.Location, sizeof d.Location,
                 Slice(text, static_cast<size_t>(systemLength) + sysopLength, std::min(locationLength, kLocationMax)),
                 kLocationMax);
    r = d;
    return {RecordStatus::Complete, length};
}

NodeKey MakeNodeKey(int16_t zone, int16_t net, int16_t node, int16_t fourth, int16_t length) {
    NodeKey k;
    StoreS16(k.bytes + 0, zone);
    StoreS16(k.bytes + 2, net);
    StoreS16(k.bytes + 4, node);
    StoreS16(k.bytes + 6, fourth);
    k.length = std::clamp<int16_t>(length, 0, 8);
    return k;
}

NodeKey NodeKeyOfRecord(const NodeRecord& r) {
    bool point = (r.Flags & FlagPoint) != 0;
    return MakeNodeKey(r.Zone, r.Net, r.Node, point ? r.HubNode : 0, point ? 8 : 6);
}

std::string NodeKeyOf(const NodeRecord& r) { return NodeKeyOfRecord(r).Text(); }

bool RecordCarriesNodeKey(const NodeRecord& r, const uint8_t* key, int16_t length) {
    if (length != 6 && length != 8) return false;
    const int16_t point = (r.Flags & FlagPoint) ? r.HubNode : 0;
    const int16_t keyPoint = length == 8 ? common::LoadS16(key + 6) : 0;
    return r.Zone == common::LoadS16(key) && r.Net == common::LoadS16(key + 2) && r.Node == common::LoadS16(key + 4) &&
           point == keyPoint;
}

std::string AddressText(const NodeRecord& r) {
    std::string s = std::to_string(r.Zone) + ":" + std::to_string(r.Net) + "/" + std::to_string(r.Node);
    if (r.Flags & FlagPoint) s += "." + std::to_string(r.HubNode);
    return s;
}

uint64_t AddressNumber(const NodeRecord& r) {
    uint16_t point = (r.Flags & FlagPoint) ? static_cast<uint16_t>(r.HubNode) : 0;
    return (static_cast<uint64_t>(static_cast<uint16_t>(r.Zone)) << 48) |
           (static_cast<uint64_t>(static_cast<uint16_t>(r.Net)) << 32) |
           (static_cast<uint64_t>(static_cast<uint16_t>(r.Node)) << 16) | point;
}

std::string SysopKeyOfStoredName(std::string_view sysopName) {
    size_t end = sysopName.find('\0');
    if (end != std::string_view::npos) sysopName = sysopName.substr(0, end);
    // The record keeps at most 25 characters of the name, and every character
    // comes back as the packing alphabet has it, with capitalised words.
    sysopName = sysopName.substr(0, std::min<size_t>(sysopName.size(), kSysopNameMax));
    std::array<uint8_t, 2 * ((kSysopNameMax + 2) / 3)> packed{};
    int packedLength = PackText(sysopName, packed);
    std::string stored = UnpackText(std::span<const uint8_t>(packed).first(packedLength)).substr(0, sysopName.size());
    CapitaliseWords(stored);
    return MakeSysopKey(stored);
}

std::string SysopNameOfKey(std::string_view key) {
    size_t comma = key.find(", ");
    if (comma == std::string_view::npos) return std::string(key);
    std::string name(key.substr(comma + 2));
    name += ' ';
    name += key.substr(0, comma);
    return name;
}

bool SysopKeySpellsStoredName(std::string_view key, std::string_view storedName) {
    std::string spelled = SysopKeyOfStoredName(SysopNameOfKey(key));
    std::string stored = SysopKeyOfStoredName(storedName);
    return SysopKeyOrder(reinterpret_cast<const uint8_t*>(spelled.data()), static_cast<int16_t>(spelled.size()),
                         reinterpret_cast<const uint8_t*>(stored.data()), static_cast<int16_t>(stored.size())) == 0;
}

std::vector<std::string> SysopKeyPrefixesOfStoredName(std::string_view storedName) {
    size_t end = storedName.find('\0');
    if (end != std::string_view::npos) storedName = storedName.substr(0, end);
    storedName = storedName.substr(0, std::min<size_t>(storedName.size(), kSysopNameMax));
    auto alnum = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    std::vector<std::string> prefixes;
    size_t wordEnd = storedName.size();
    while (wordEnd > 0) {
        size_t wordStart = storedName.rfind(' ', wordEnd - 1);
        wordStart = wordStart == std::string_view::npos ? 0 : wordStart + 1;
        size_t run = wordStart;
        while (run < wordEnd && alnum(storedName[run])) ++run;
        std::string prefix(storedName.substr(wordStart, run - wordStart));
        if (!prefix.empty() && std::find(prefixes.begin(), prefixes.end(), prefix) == prefixes.end())
            prefixes.push_back(std::move(prefix));
        wordEnd = wordStart == 0 ? 0 : wordStart - 1;
    }
    return prefixes;
}

bool StoredSysopNameMayBeCut(std::string_view storedName) {
    return strnlen(storedName.data(), storedName.size()) >= static_cast<size_t>(kSysopNameMax);
}

}  // namespace kestrin
