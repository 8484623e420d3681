// The library's state behind a NodeRequest's Context, and the process-wide
// lock every exported call holds.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "kestrin.h"
#include "library/engine/engine.h"
#include "platform/file.h"

struct SearchContext {
    kestrin::CursorHandle cursor;
    platform::File data;
    int32_t dataOffset = 0;
    kestrin::CompareFunction compare = nullptr;
    int16_t keyLength = 0;
    uint8_t key[60] = {};
    // Read-ahead of the data file: a search walks records that the data file
    // mostly holds one after the other, in two runs at most (a net's nodes,
    // and its points written after all the nodes), so two windows are kept.
    // They are dropped whenever this process writes a data file; a change
    // another process makes while a search runs may be seen late, as it may be
    // missed by any reader that came earlier.
    struct Window {
        std::vector<uint8_t> bytes;
        int64_t start = 0;
        size_t length = 0;
        uint64_t used = 0;
    };
    Window windows[2];
    uint64_t windowClock = 0;
    uint64_t windowGeneration = 0;
};

namespace kestrin {

// Held for the whole of every exported call: the engine's state is per
// process and must be entered by one thread at a time.
std::mutex& LibraryLock();

// Lets V7FindNode answer through its quick path (the default) or makes every
// call take the full path through the engine; tests compare the two.
void SetQuickLookups(bool on);

// Contexts handed out and not yet released; a request whose Context is not
// among them is refused instead of followed.
SearchContext* NewSearchContext();
bool IsLiveContext(const SearchContext* context);
void FreeSearchContext(SearchContext* context);

// Reads the record at offset for a search, through the context's read-ahead;
// the result codes of ReadNodeRecord.
int ReadSearchRecord(SearchContext& context, int32_t offset, NodeRecord& r);

}  // namespace kestrin
