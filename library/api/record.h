// The node data file record (NODEX.DAT) and its packed text.
//
// A record is a 22-byte header, the phone text, the password text and the
// packed text (system name, sysop name and location written one after the
// other and packed three characters to a 16-bit word in a radix-40
// alphabet). Everything here works on bytes in memory; data_file.h reads
// and writes records in a file, and the sequential reader is in
// kestrin/tools.h.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kestrin.h"
#include "kestrin/tools.h"

namespace kestrin {

// The variable part a writer of valid records stays within: phone, password
// and packed text.
constexpr int kRecordVariableMax = 220;
// The longest text the packed part of a valid record unpacks to.
constexpr int kUnpackedTextMax = 159;
constexpr int kPasswordMax = 8;

// The packing alphabet; code 0 is the blank.
inline constexpr std::string_view kPackAlphabet = " EANROSTILCHBDMUGPKYWFVJXZQ-'0123456789";

// Packs text into little-endian words; returns the packed length in bytes
// (always even). out must hold 2 * ceil(text.size() / 3) bytes.
int PackText(std::string_view text, std::span<uint8_t> out);

// Unpacks whole 2-byte units of packed; a byte left over is ignored.
std::string UnpackText(std::span<const uint8_t> packed);
// The same into out: the characters written (whole words of three only,
// as many as out holds).
size_t UnpackTextInto(std::span<const uint8_t> packed, std::span<char> out);

// Letters that start a word become upper case, the others lower case; only
// ASCII letters change.
void CapitaliseWords(std::string& text);

// The sysop index key of a name: the part after the last blank, a comma and a
// blank, then the part before it, with capitalised words ("John Q Public"
// gives "Public, John Q"); a name without a blank is its own key.
std::string MakeSysopKey(std::string_view name);

// The sysop key of a record as the data file gives it back: the sysop name
// cut to the record's 25 characters, packed and unpacked, with capitalised
// words, then MakeSysopKey ("John Q. Public" comes back as "John Q  Public"
// and keys as "Public, John Q ").
std::string SysopKeyOfStoredName(std::string_view sysopName);

// The name a sysop key was made from: "Public, John Q" gives "John Q Public".
// A key without ", " is its own name.
std::string SysopNameOfKey(std::string_view key);

// True when key was made from a spelling of the name that a record stores as
// storedName. Another compiler makes its keys from the nodelist's own
// spelling ("G.Kovalchuk, Sergey", "Fox, Jym & Myra", names longer than 25
// characters in full), which the record keeps only in the packing alphabet
// and to 25 characters: such a key still names the record's sysop.
bool SysopKeySpellsStoredName(std::string_view key, std::string_view storedName);

// The texts a sysop entry of the record's name may begin with, besides the
// key made from the stored name: the leading letters and digits of each word
// of the stored name, last word first. A key made from the nodelist's
// spelling begins with one of them, unless it begins with a character outside
// the letters and digits or its last word lies beyond the 25 stored
// characters (see SysopKeySpellsStoredName).
std::vector<std::string> SysopKeyPrefixesOfStoredName(std::string_view storedName);

// True when the record's 25 characters may have cut the name short.
bool StoredSysopNameMayBeCut(std::string_view storedName);

// True when a sysop key names someone: a record whose name makes a key of
// blanks and a comma alone gets no sysop index entry.
bool MakesSysopEntry(std::string_view sysopKey);

// Writes the record of r into out (at least kRecordMaxSize bytes); returns its
// length. Texts longer than the NodeRecord fields allow are cut there.
int BuildDataRecord(const NodeRecord& r, std::span<uint8_t> out);

// CheckDataRecord for the library's own callers (no call through the
// library's exported table).
RecordDecode CheckRecord(std::span<const uint8_t> bytes, bool bytesEndTheFile);

// Length of the record that starts with this header; -1 when header holds
// fewer than 22 bytes.
int RecordLength(std::span<const uint8_t> header);

// A node index key: zone, net, node and a fourth number as signed 16-bit
// numbers, of which the first length bytes (4, 6 or 8) count.
struct NodeKey {
    uint8_t bytes[8] = {};
    int16_t length = 0;
    std::string Text() const { return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)); }
};

NodeKey MakeNodeKey(int16_t zone, int16_t net, int16_t node, int16_t fourth, int16_t length);

// The node index key of a record: zone, net, node and, for a point
// (FlagPoint), the point number from HubNode; 6 or 8 bytes.
NodeKey NodeKeyOfRecord(const NodeRecord& record);
std::string NodeKeyOf(const NodeRecord& record);

// True when the record is the one a node index entry with this key text
// leads to: the same zone, net and node, and the same point (0 for a key of
// 6 bytes). A record marked deleted carries no key.
bool RecordCarriesNodeKey(const NodeRecord& record, const uint8_t* key, int16_t length);

// Zone, net, node and point (0 for a node) as one number, for telling the
// addresses of records apart.
uint64_t AddressNumber(const NodeRecord& record);

}  // namespace kestrin
