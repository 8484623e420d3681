// The list builder: one enumeration of the nodelist through the I/O thread,
// request by request, collecting the rows of a list window.
//
// The conversation:
//   1. post UM_IO_FINDFIRSTNODE (net list, key zone:net, length 4) or
//      UM_IO_FINDFIRSTSYSOP (SysOp index search, the text as sysop name);
//   2. result 0 of a find-first or find-next: keep the record as a row and
//      post UM_IO_FINDNEXT with the same block (its record pointer moved on
//      to the next row: the library writes each record found straight into
//      the row that keeps it);
//   3. result 8: post UM_IO_FINDCLOSE;
//   4. result 0 of UM_IO_FINDCLOSE: the enumeration is over;
//   5. any other result ends the build with that result, which the window
//      shows (3077 + result). After a failed find-first there is no open
//      search and nothing more is posted; after a failed find-next the open
//      search is still closed with UM_IO_FINDCLOSE before the build ends, so
//      the library does not keep its cursor and data file open.
//
// The builder runs on the mailbox it is given (the editor gives it the I/O
// thread's own) and never blocks: every step is a posted completion. It keeps its rows to itself and hands them
// over all at once when it ends, so the window shows the old list or the
// complete new one, never a half-built one.
#pragma once

#include <functional>
#include <memory>

#include "editor/core/io_thread.h"
#include "editor/core/list_entries.h"
#include "editor/core/nodelist_table.h"

namespace orvnle {

struct BuildResult {
    ListRows rows;
    int failure = 0;  // the result that ended the build early, 0 when it ran to its end
};

class ListBuilder final : public IoRequester, public std::enable_shared_from_this<ListBuilder> {
public:
    enum class Enumeration { NetNodes, SysopIndex };
    // Runs on the builder thread when the build has ended; it must only post.
    using Finished = std::function<void(BuildResult)>;

    // key: Zone and Net for a net list, SysopName for a SysOp index search.
    static std::shared_ptr<ListBuilder> Create(std::shared_ptr<Mailbox> loop, std::shared_ptr<IoWindow> ioWindow,
                                               const NodelistFiles& files, const NodeRecord& key,
                                               Enumeration enumeration, Finished finished);

    // Starts the conversation: posts the first request (from the calling thread).
    void Start();

    Mailbox& Client() override { return *loop_; }
    void OnIoDone(int result, uint16_t requestId) override;

private:
    ListBuilder() = default;
    void Post(uint16_t requestId);
    void Finish(int failure);
    // Points the block at the record of the next row, where the library
    // writes what it finds.
    void AimAtNextRow();

    std::shared_ptr<Mailbox> loop_;
    std::shared_ptr<IoWindow> ioWindow_;
    NodelistFiles files_;
    NodeRequest request_{};
    Enumeration enumeration_ = Enumeration::NetNodes;
    Finished finished_;
    BuildResult result_;
    int pendingFailure_ = 0;  // a find-next failure, reported once the search is closed
};

}  // namespace orvnle
