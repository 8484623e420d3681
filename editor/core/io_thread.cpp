#include "editor/core/io_thread.h"

#include <system_error>

namespace orvnle {

int IoExecute(NodelistCalls& calls, IoRequest& request) {
    NodeRequest* block = request.parameter;
    int result = 0;
    switch (request.requestId) {
        case UM_IO_OPENINDEX:
            result = calls.OpenIndex(block);
            break;
        case UM_IO_CLOSEINDEX:
            calls.CloseIndex(block);
            result = 0;
            break;
        case UM_IO_READINDEX:
            result = calls.ReadIndex(block);
            break;
        case UM_IO_FINDNODE:
            result = calls.FindNode(block);
            break;
        case UM_IO_FINDFIRSTNODE:
            result = calls.FindFirstNode(block);
            break;
        case UM_IO_FINDFIRSTSYSOP:
            result = calls.FindFirstSysOp(block);
            break;
        case UM_IO_FINDNEXT:
            result = calls.FindNext(block);
            break;
        case UM_IO_FINDCLOSE:
            calls.FindClose(block);
            result = 0;
            break;
        default:
            result = 0;  // not a request: nothing is called
            break;
    }
    request.result = result;
    return result;
}

IoThread::IoThread(NodelistCalls& calls, Events events)
    : calls_(calls), events_(std::move(events)), loop_(std::make_shared<EventLoop>()) {}

IoThread::~IoThread() {
    if (!thread_.joinable()) return;
    if (std::this_thread::get_id() == thread_.get_id()) {
        thread_.detach();  // cannot wait for ourselves; the loop has already ended
        return;
    }
    PostThreadEnd();
    thread_.join();
}

bool IoThread::Start() {
    try {
        thread_ = std::thread([this] { ThreadMain(); });
    } catch (const std::system_error&) {
        return false;
    }
    threadId_ = thread_.get_id();
    return true;
}

bool IoThread::PostThreadEnd() { return PostMessage(UM_THREADEND, nullptr, nullptr); }

void IoThread::Join() {
    if (thread_.joinable() && std::this_thread::get_id() != thread_.get_id()) thread_.join();
}

bool IoThread::PostRequest(uint16_t requestId, std::shared_ptr<IoRequester> requester, NodeRequest* parameter) {
    return PostMessage(requestId, std::move(requester), parameter);
}

namespace {
// The I/O thread whose loop runs on this thread, if any.
thread_local const IoThread* t_ioThread = nullptr;
}  // namespace

bool IoThread::PostMessage(uint16_t id, std::shared_ptr<IoRequester> requester, NodeRequest* parameter) {
    if (t_ioThread == this && handingOver_ && !holding_ && IsIoRequestId(id) && loop_->Empty()) {
        held_ = Held{id, std::move(requester), parameter};
        holding_ = true;
        return true;
    }
    return loop_->Post([this, id, requester = std::move(requester), parameter]() mutable {
        V7ioProc(id, std::move(requester), parameter);
    });
}

void IoThread::ThreadMain() {
    // The library is initialised on this thread; the program finishes it at exit.
    calls_.Initialize();
    t_ioThread = this;
    if (events_.ready) events_.ready();
    try {
        loop_->Run();
    } catch (...) {
        // Whatever ended the loop, the thread ends here without having been
        // asked to; the main window sees its closing bit clear and tells the
        // operator the I/O thread went south.
    }
    if (worker_.joinable()) worker_.join();
    // Requests still queued are abandoned; the completions they would have
    // had are never posted.
    loop_->Close();
    queue_.clear();
    if (events_.ended) events_.ended();
}

void IoThread::V7ioProc(uint16_t message, std::shared_ptr<IoRequester> requester, NodeRequest* parameter) {
    if (message == UM_THREADEND) {
        loop_->PostQuit();
        return;
    }
    if (IsIoRequestId(message)) {
        IoRequest& entry = queue_.emplace_back();
        entry.requester = std::move(requester);
        entry.parameter = parameter;
        entry.requestId = message;
        if (queue_.size() == 1) RunHeadHere();
        return;
    }
    if (message == UM_IO_DONE) {
        ForwardHead();
        return;
    }
    // Every other message is ignored.
}

void IoThread::RunHeadHere() {
    for (;;) {
        IoExecute(calls_, queue_.front());
        // Its UM_IO_DONE would be taken next when nothing is queued in front
        // of it; then it is taken now. Whatever is posted from now on comes
        // after it, as it would have.
        if (!loop_->Empty()) return PostDone();
        handingOver_ = true;
        bool inPlace = ForwardHead();
        handingOver_ = false;
        if (inPlace) continue;  // the requester's next request, in the head entry
        if (!holding_) return;
        // The requester's next request, which the loop would have run next:
        // run it now, in a loop rather than by recursion, so an enumeration
        // of any length takes no stack.
        holding_ = false;
        Held next = std::move(held_);
        held_ = Held{};
        IoRequest& entry = queue_.emplace_back();
        entry.requester = std::move(next.requester);
        entry.parameter = next.parameter;
        entry.requestId = next.id;
        if (queue_.size() != 1) return;  // behind a request a worker runs
    }
}

void IoThread::ExecuteHere(IoRequest& request) {
    IoExecute(calls_, request);
    PostDone();
}

void IoThread::StartWorker(IoRequest& request) {
    try {
        worker_ = std::thread([this, &request] {
            IoExecute(calls_, request);
            PostDone();
        });
    } catch (const std::system_error&) {
        // No thread to be had: run it here rather than leave the queue stuck.
        ExecuteHere(request);
    }
}

void IoThread::PostDone() {
    loop_->Post([this] { V7ioProc(UM_IO_DONE, nullptr, nullptr); });
}

bool IoRequester::PostNextInPlace(IoWindow& window, uint16_t requestId, NodeRequest* parameter) {
    IoThread* thread = handOver_;
    if (!thread || static_cast<IoWindow*>(thread) != &window || !thread->TakeNextInPlace(requestId, parameter))
        return false;
    handOver_ = nullptr;
    queueReference_ = nullptr;  // it stays in the entry, with the request
    return true;
}

bool IoThread::TakeNextInPlace(uint16_t requestId, NodeRequest* parameter) {
    // Anything queued in the loop arrived first: the request goes behind it.
    if (!IsIoRequestId(requestId) || !loop_->Empty() || queue_.size() != 1) return false;
    IoRequest& head = queue_.front();
    head.requestId = requestId;
    head.parameter = parameter;
    head.result = 0;
    nextInPlace_ = true;
    return true;
}

bool IoThread::ForwardHead() {
    // The worker that ran the head has posted its UM_IO_DONE as its last act.
    if (worker_.joinable()) worker_.join();
    if (queue_.empty()) return false;
    IoRequest& head = queue_.front();
    if (head.requester && &head.requester->Client() == loop_.get()) {
        // A requester that lives on this thread (a list builder) takes its
        // completion now. On a thread of its own it would have found nothing
        // queued before it (it has one request outstanding); here it would
        // wait behind the I/O window's messages for nothing, and cost every
        // record of an enumeration one more trip through the queue. All it
        // does is keep a row and post its next request, which reaches the
        // I/O window behind whatever was posted before it. The entry stays
        // at the head meanwhile (nothing else touches the queue during the
        // call), so the next request can take its place.
        IoRequester& requester = *head.requester;
        requester.queueReference_ = &head.requester;
        requester.handOver_ = handingOver_ ? this : nullptr;
        nextInPlace_ = false;
        requester.OnIoDone(head.result, head.requestId);
        if (nextInPlace_) {
            nextInPlace_ = false;
            return true;
        }
        // Still ours unless the requester took it over.
        if (head.requester) {
            head.requester->queueReference_ = nullptr;
            head.requester->handOver_ = nullptr;
        }
        queue_.pop_front();
    } else {
        std::shared_ptr<IoRequester> requester = std::move(head.requester);
        int result = head.result;
        uint16_t id = head.requestId;
        queue_.pop_front();
        if (requester) {
            Mailbox& client = requester->Client();
            client.Post([requester = std::move(requester), result, id] { requester->OnIoDone(result, id); });
        }
    }
    if (!queue_.empty()) StartWorker(queue_.front());
    return false;
}

}  // namespace orvnle
