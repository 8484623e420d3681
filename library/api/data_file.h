// Records of the node data file read and written in the file: the reads of
// the lookups, the appends of additions and updates, and deletion marks.
#pragma once

#include <cstdint>

#include "kestrin.h"

namespace platform {
class File;
class QuickFile;
}  // namespace platform

namespace kestrin {

// Opens the data file for reading and writing, shared (read-only when the
// user may not write it), as lookups and searches use it.
bool OpenDataFile(platform::File& file, const char* path);

// Opens it read-only and without a lock of its own, for one lookup made
// while the node index is held shared: every change of the set holds the
// node index exclusively while it writes the data file, so that lock keeps
// them all out. The file is not checked to be a regular one (a read from
// anything else fails; IsRegularFile tells why).
bool OpenDataForLookup(platform::File& file, const char* path);

// Opens it for reading and writing, denying other writers, as a change
// needs it for the whole of its work.
bool OpenDataForChange(platform::File& file, const char* path);

// Reads the record at offset into r: 0, or ResultDataSeek when the offset is
// negative or past the end of the file, or ResultDataRead when the header or
// the variable part cannot be read whole (a record cut short at the end of
// the file). On failure r is unchanged. Oversized lengths are handled as
// DecodeDataRecord says.
int ReadNodeRecord(platform::File& dataFile, int32_t offset, NodeRecord& r);
int ReadNodeRecord(platform::QuickFile& dataFile, int32_t offset, NodeRecord& r);

// Appends the record to the data file (opened by OpenDataForChange): 0 and
// the record's DataOffset set; ResultDataSeek when the end of the file is not
// a 32-bit offset; ResultDataWrite when the record cannot be written whole,
// and then the file is cut back to its old length so that no partial record
// stays at its end, and DataOffset is unchanged.
int AppendNodeRecord(platform::File& file, NodeRecord& record);

// The same on request.DataPath, opened for writing and denying other
// writers; the file must exist (ResultDataOpen otherwise).
int AppendNodeRecord(NodeRequest& request);

// Writes -1 over the Zone of the record at offset. Fails silently (callers
// do not depend on it); an offset that is not the start of a whole record
// header inside the file changes nothing, so the file never grows.
void MarkRecordDeleted(platform::File& file, int32_t offset);
void MarkRecordDeleted(const NodeRequest& request, int32_t offset);

// Counts the writes this process made to data files (appends and deletion
// marks); a reader that keeps bytes of a data file drops them when it moves.
uint64_t DataWriteGeneration();

}  // namespace kestrin
