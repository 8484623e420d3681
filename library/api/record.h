// The node data file record (NODEX.DAT) and its packed text.
//
// The data file is a sequence of variable-length records with no header and
// no gaps. A record is a 22-byte header, the phone text, the password text and
// the packed text (system name, sysop name and location written one after the
// other and packed three characters to a 16-bit word in a radix-40 alphabet).
// Records are only ever appended; a replaced or removed record stays where it
// is with its Zone set to -1.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kestrin.h"

namespace platform {
class File;
}

namespace kestrin {

constexpr int kRecordHeaderSize = 22;
// The variable part a reader accepts: phone, password and packed text.
constexpr int kRecordVariableMax = 220;
// The longest text the packed part may unpack to.
constexpr int kUnpackedTextMax = 159;
constexpr int kPasswordMax = 8;
// Largest record BuildDataRecord writes from a valid NodeRecord.
constexpr int kRecordMaxSize = kRecordHeaderSize + 39 + 8 + 58;
constexpr int16_t kDeletedZone = -1;

// The packing alphabet; code 0 is the blank.
inline constexpr std::string_view kPackAlphabet = " EANROSTILCHBDMUGPKYWFVJXZQ-'0123456789";

// Packs text into little-endian words; returns the packed length in bytes
// (always even). out must hold 2 * ceil(text.size() / 3) bytes.
int PackText(std::string_view text, std::span<uint8_t> out);

// Unpacks whole 2-byte units of packed; a byte left over is ignored.
std::string UnpackText(std::span<const uint8_t> packed);

// Letters that start a word become upper case, the others lower case; only
// ASCII letters change.
void CapitaliseWords(std::string& text);

// The sysop index key of a name: the part after the last blank, a comma and a
// blank, then the part before it, with capitalised words ("John Q Public"
// gives "Public, John Q"); a name without a blank is its own key.
std::string MakeSysopKey(std::string_view name);

// Writes the record of r into out (at least kRecordMaxSize bytes); returns its
// length. Texts longer than the NodeRecord fields allow are cut there.
int BuildDataRecord(const NodeRecord& r, std::span<uint8_t> out);

// Decodes a whole record held in bytes (header and variable part). Returns
// false when the bytes are shorter than the record's header says; r is then
// untouched. A record whose lengths exceed what a writer of valid records
// produces (variable part above 220 bytes, names unpacking to more than 159
// characters, a password above 8) is decoded as far as it fits: each text is
// cut to its NodeRecord field (phone 39, password 8, system name 33, sysop
// name 25, location 29), and a name that starts past the unpacked text is
// empty. A BaudCode above 218 does not fit the 16-bit Baud field and reads
// as 65400, the highest multiple of 300 it holds.
bool DecodeNodeRecord(std::span<const uint8_t> bytes, int32_t offset, NodeRecord& r);

// Length of the record that starts with this header (22 bytes at least).
int RecordLength(std::span<const uint8_t> header);

// Reads the record at offset into r: 0, or ResultDataSeek when the offset is
// negative or past the end of the file, or ResultDataRead when the header or
// the variable part cannot be read whole (a record cut short at the end of
// the file). On failure r is unchanged. Oversized lengths are handled as
// DecodeNodeRecord says.
int ReadNodeRecord(platform::File& dataFile, int32_t offset, NodeRecord& r);

// Appends the record of request.Record to the data file request.DataPath,
// opened for writing and denying other writers; the file must exist. 0 and
// the record's DataOffset set; ResultDataOpen when the open fails;
// ResultDataSeek when the end of the file is not a 32-bit offset;
// ResultDataWrite when the record cannot be written whole, and then the file
// is cut back to its old length so that no partial record stays at its end
// and DataOffset is unchanged.
int AppendNodeRecord(NodeRequest& request);

// Writes -1 over the Zone of the record at offset in request.DataPath. Fails
// silently (callers do not depend on it); an offset that is not the start of
// a whole record header inside the file changes nothing, so the file never
// grows.
void MarkRecordDeleted(const NodeRequest& request, int32_t offset);

// Counts the writes this process made to data files (appends and deletion
// marks); a reader that keeps bytes of a data file drops them when it moves.
uint64_t DataWriteGeneration();

// The same on a data file already open: OpenDataForChange opens it for
// reading and writing, denying other writers, as an update needs it for the
// whole of its work.
bool OpenDataForChange(platform::File& file, const char* path);
int AppendNodeRecord(platform::File& file, NodeRecord& record);
void MarkRecordDeleted(platform::File& file, int32_t offset);

// The node index key of a record: zone, net, node and, for a point
// (FlagPoint), the point number from HubNode; 6 or 8 bytes.
std::string NodeKeyOf(const NodeRecord& record);

// The sysop key of a record as the data file gives it back: the sysop name
// cut to the record's 25 characters, packed and unpacked, with capitalised
// words, then MakeSysopKey ("John Q. Public" comes back as "John Q  Public"
// and keys as "Public, John Q ").
std::string SysopKeyOfStoredName(std::string_view sysopName);

}  // namespace kestrin
