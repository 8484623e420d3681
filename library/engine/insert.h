// Insertion of one pair into an open index file.
#pragma once

#include <cstdint>

#include "library/engine/engine.h"

namespace kestrin {

// Adds the pair (key text, dataRef): 1 on success, -1 on failure. With
// allowDuplicates false a key whose text equals a neighbour's is refused
// (class 17); a pair already present is refused (class 18). A key longer
// than a node of the file can hold (its block size, or the pool's buffer
// size if smaller, less 28 bytes) is refused without an error class.
int16_t IndexInsert(IndexCursor* cursor, const uint8_t* text, int16_t length, int32_t dataRef, bool allowDuplicates);

}  // namespace kestrin
