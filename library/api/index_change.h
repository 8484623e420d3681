// An index opened by a maintenance call for one change: the change reaches
// the disk whole when Commit writes it, and is taken back on every other way
// out (invariant 15 at the library's calls).
#pragma once

#include "library/engine/engine.h"

namespace kestrin {

class IndexChange {
public:
    IndexChange(const char* path, platform::Share share, CompareFunction compare) {
        if (!path) return;
        cursor_.reset(IndexOpen(platform::Access::ReadWrite, share, path, compare));
        if (cursor_ && IndexBeginChange(cursor_.get()) != 1) cursor_.reset();
    }
    ~IndexChange() {
        if (cursor_) IndexAbandonChange(cursor_.get());
    }
    IndexChange(const IndexChange&) = delete;
    IndexChange& operator=(const IndexChange&) = delete;

    explicit operator bool() const { return cursor_ != nullptr; }
    IndexCursor* Cursor() const { return cursor_.get(); }

    // Flushes and closes: 1 when the change is on the disk whole, -1 when a
    // write failed and the change was taken back.
    int16_t Commit() { return CloseCursor(cursor_); }
    // Takes back what the change did so far; the index stays open for a
    // change that starts again.
    void Abandon() {
        if (cursor_ && IndexAbandonChange(cursor_.get()) == 1) IndexBeginChange(cursor_.get());
    }

private:
    CursorHandle cursor_;
};

}  // namespace kestrin
