// A search of one key read straight from an index file, for the lookups that
// open the file, find one key and close it again (V7FindNode).
//
// The full path (IndexOpen, IndexFind, IndexClose) keeps an open file entry,
// a cursor and the file's blocks in the buffer pool, which pays off when a
// file stays open for many searches. A lookup of one key uses none of that
// after it returns: here the control block and the blocks of the one descent
// are read into a buffer on the stack, with exactly the checks the full path
// makes on them (invariants 1, 6, 8 and 12, the change mark). Whatever the
// full path would answer with anything but "found" or "absent" (a block that
// fails a check or cannot be read, a file that carries the change mark, a
// block larger than the pool's buffers) gives Unsure, and the caller then
// asks the full path, which tells the failures apart and carries out a dead
// writer's journal.
#pragma once

#include <cstdint>
#include <string_view>

#include "library/engine/engine.h"

namespace platform {
class QuickFile;
}

namespace kestrin {

enum class QuickFindResult { Found, Absent, Unsure };

// The entry found: its DataRef and its key text (the first 60 bytes, and
// the whole length).
struct QuickEntry {
    int32_t dataRef = 0;
    int16_t keyLength = 0;
    uint8_t key[60] = {};
};

// Searches the file (open and held shared by the caller) for the first
// entry whose text equals key by compare, as IndexFind does: Found with the
// entry, Absent when there is none, Unsure when only the full path can say.
QuickFindResult QuickFindKey(platform::QuickFile& file, CompareFunction compare, const uint8_t* key, int16_t length,
                             QuickEntry& out);

// True when this process has the index at path open through IndexOpen (a
// search or an open-index lookup holds it): a lookup of the same path then
// goes through the open file entry, as it always has.
bool IndexPathIsOpen(std::string_view path);

}  // namespace kestrin
