#include "editor/core/list_builder.h"

namespace orvnle {

std::shared_ptr<ListBuilder> ListBuilder::Create(std::shared_ptr<Mailbox> loop, std::shared_ptr<IoWindow> ioWindow,
                                                 const NodelistFiles& files, const NodeRecord& key,
                                                 Enumeration enumeration, Finished finished) {
    std::shared_ptr<ListBuilder> builder(new ListBuilder());
    builder->loop_ = std::move(loop);
    builder->ioWindow_ = std::move(ioWindow);
    builder->files_ = files;
    builder->enumeration_ = enumeration;
    builder->finished_ = std::move(finished);
    // The block points into the builder and its rows, which the I/O queue
    // keeps alive while a request is outstanding. The find-first request
    // reads its key from the record it then writes the first node over.
    builder->result_.rows.NextRecord() = key;
    builder->request_ = builder->files_.Request(&builder->result_.rows.NextRecord());
    builder->request_.KeyLength = 4;
    return builder;
}

void ListBuilder::Start() {
    // Posted from here straight to the I/O window: one trip through its
    // loop, not two. An I/O thread that has ended answers nothing: the
    // build ends with no rows.
    uint16_t first = enumeration_ == Enumeration::SysopIndex ? UM_IO_FINDFIRSTSYSOP : UM_IO_FINDFIRSTNODE;
    if (!ioWindow_->PostRequest(first, shared_from_this(), &request_)) Finish(0);
}

void ListBuilder::Post(uint16_t requestId) {
    // Handed the completion by the I/O thread itself with nothing else
    // waiting: the next request runs there next without being posted.
    if (PostNextInPlace(*ioWindow_, requestId, &request_)) return;
    // Otherwise the reference the I/O queue held for the completion being handled,
    // when there is one, goes on with the next request. An I/O thread that
    // has ended answers nothing: the build ends with the rows it has.
    std::shared_ptr<IoRequester> reference = TakeQueueReference();
    if (!reference) reference = shared_from_this();
    if (!ioWindow_->PostRequest(requestId, std::move(reference), &request_)) Finish(0);
}

void ListBuilder::OnIoDone(int result, uint16_t requestId) {
    if (result == ResultOk && requestId == UM_IO_FINDCLOSE) return Finish(pendingFailure_);
    if (result == ResultOk &&
        (requestId == UM_IO_FINDFIRSTNODE || requestId == UM_IO_FINDFIRSTSYSOP || requestId == UM_IO_FINDNEXT)) {
        result_.rows.TakeNext();
        AimAtNextRow();
        return Post(UM_IO_FINDNEXT);
    }
    if (result == ResultNoMore) return Post(UM_IO_FINDCLOSE);
    if (requestId == UM_IO_FINDNEXT) {
        // The search is open: close it, then report.
        pendingFailure_ = result;
        return Post(UM_IO_FINDCLOSE);
    }
    Finish(result);
}

void ListBuilder::AimAtNextRow() { request_.Record = &result_.rows.NextRecord(); }

void ListBuilder::Finish(int failure) {
    result_.failure = failure;
    if (finished_) {
        Finished finished = std::move(finished_);
        finished_ = nullptr;
        finished(std::move(result_));
    }
}

}  // namespace orvnle
